// Leak reports the sanitizer build leaves out: the PostgreSQL ODBC driver keeps a small block of
// each parameterised statement that failed at the server. The driver is not ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:psqlodbcw.so\nleak:psqlodbca.so\n";
}
