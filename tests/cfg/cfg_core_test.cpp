// Tests of the settings store core.
