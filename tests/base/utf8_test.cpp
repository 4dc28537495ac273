// Tests of utf8.
