// Linked into the executable and the unit tests of a sanitized build
// (-DML_SANITIZE=ON) only. Any report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer ends the process with SIGABRT, also where no
// ASAN_OPTIONS or UBSAN_OPTIONS is set (a test may run the plugin in an
// environment of its own): a report can never pass for a command's own exit
// status 1. The variables, when set, are read after these defaults.

extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options() {
  return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}
