// Tests of the native and volume function tables.
