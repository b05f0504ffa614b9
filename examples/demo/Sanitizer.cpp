// Under LeakSanitizer the demo suppresses the one-time allocations of fontconfig (used to measure
// the default font), which live for the whole process and are reported as leaks at exit. The
// same suppression is in scripts/lsan-suppressions.txt for the test programs.

extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
