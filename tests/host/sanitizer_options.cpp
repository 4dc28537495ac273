// The sanitizers' settings for the host unit test programs, built in: CTest's ENVIRONMENT of
// discovered tests carries one variable only, and the programs should behave the same when run by hand.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
