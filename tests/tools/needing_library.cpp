// A library that needs another (the planted library's constructor, linked as a shared library):
// loading it loads that one, from the folder its RUNPATH names.
extern "C" int qorvaNeedingLibrary() { return 1; }
