// Leak reports the sanitizer build leaves out: none at present. The hook stays so that a client
// library's known leak can be named here for every test program that opens databases.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return ""; }
