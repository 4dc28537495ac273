// Tests of dynarray.
