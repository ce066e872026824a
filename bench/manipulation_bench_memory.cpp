// The allocator settings of the manipulation benchmark program (not of the programs that share
// its stored-answer generator, which keep the allocator's defaults).
#include <malloc.h>

namespace {

// The documents of these benchmarks take tens of megabytes. The allocator's defaults hand large
// blocks back to the system after each iteration and fetch fresh pages in the next, whose first
// touch costs more than the parsing itself on a virtual machine and varies from run to run. The
// program keeps what it frees instead, so every figure (the floor included) measures the work.
[[maybe_unused]] const bool kKeepFreedMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    return true;
}();

}  // namespace
