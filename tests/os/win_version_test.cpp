// Tests of win_version.
