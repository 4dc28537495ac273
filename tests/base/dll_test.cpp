// Tests of dll.
