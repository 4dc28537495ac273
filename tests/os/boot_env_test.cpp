// Tests of boot_env.
