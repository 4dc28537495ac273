// Tests of fmt.
