// The layer's own stacks (stack.h): a stack mapped by the layer, and a call that switches the
// calling thread onto it and back.
#include "platform/database/stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Calls fn(arg) with the stack pointer at `top` (16-byte aligned), and returns on the caller's
// stack. The frame pointer keeps the caller's stack pointer, and the unwind information names it,
// so a debugger's backtrace (and an unwinder) passes from the layer's stack to the caller's.
extern "C" void qorva_db_call_on_stack(void* top, void (*fn)(void*), void* arg);

#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .globl qorva_db_call_on_stack
    .hidden qorva_db_call_on_stack
    .type qorva_db_call_on_stack, @function
qorva_db_call_on_stack:
    .cfi_startproc
    endbr64
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdi, %rsp
    movq %rdx, %rdi
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size qorva_db_call_on_stack, .-qorva_db_call_on_stack
)");
#elif defined(__aarch64__)
asm(R"(
    .text
    .p2align 2
    .globl qorva_db_call_on_stack
    .hidden qorva_db_call_on_stack
    .type qorva_db_call_on_stack, %function
qorva_db_call_on_stack:
    .cfi_startproc
    stp x29, x30, [sp, #-16]!
    .cfi_def_cfa_offset 16
    .cfi_offset x29, -16
    .cfi_offset x30, -8
    mov x29, sp
    .cfi_def_cfa_register x29
    mov sp, x0
    mov x0, x2
    blr x1
    mov sp, x29
    .cfi_def_cfa sp, 16
    ldp x29, x30, [sp], #16
    .cfi_def_cfa_offset 0
    .cfi_restore x29
    .cfi_restore x30
    ret
    .cfi_endproc
    .size qorva_db_call_on_stack, .-qorva_db_call_on_stack
)");
#else
#error "the layer's own stacks need a stack switch for this processor"
#endif

namespace qorva::db {

namespace {

// Below each stack, a gap no frame skips over (SQLite's largest frames are a few KiB).
constexpr std::size_t kGuard = 64 * 1024;
// Of the thread's kept stack, what stays resident after work that went deeper: the pages below
// are given back, so that one deep statement does not hold a thread's memory for its lifetime.
constexpr std::size_t kKeptResident = 1024 * 1024;

struct Mapping {
    void* base = nullptr;
    std::size_t bytes = 0;  // the guard included
    std::uintptr_t low() const { return reinterpret_cast<std::uintptr_t>(base) + kGuard; }
    std::uintptr_t high() const { return reinterpret_cast<std::uintptr_t>(base) + bytes; }
};

bool map(Mapping& m, std::size_t usable) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = kGuard + (usable + page - 1) / page * page;
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                        -1, 0);
    if (base == MAP_FAILED) return false;
    if (::mprotect(base, kGuard, PROT_NONE) != 0) {
        ::munmap(base, bytes);
        return false;
    }
    m.base = base;
    m.bytes = bytes;
    return true;
}

void unmap(Mapping& m) {
    if (m.base) ::munmap(m.base, m.bytes);
    m = {};
}

// The thread's kept stack, and whether work runs on it now.
struct Kept {
    Mapping stack;
    bool busy = false;
    ~Kept() { unmap(stack); }
};
thread_local Kept kept;

// The layer's stack the thread runs on now ({0, 0}: none), and the deepest point of it that a
// stack test saw.
struct Current {
    std::uintptr_t low = 0, high = 0;
    std::uintptr_t lowest = 0;
};
constinit thread_local Current current{};

std::uintptr_t here() {
    const char at = 0;
    return reinterpret_cast<std::uintptr_t>(&at);
}

// Runs fn(arg) on `stack`, telling the address sanitizer of both switches.
void callOn(const Mapping& stack, void (*fn)(void*), void* arg) {
    const auto top = reinterpret_cast<void*>(stack.high() & ~std::uintptr_t{15});
#if defined(__SANITIZE_ADDRESS__)
    struct Switch {
        void (*fn)(void*);
        void* arg;
        const void* callerBottom = nullptr;
        std::size_t callerSize = 0;
    } job{fn, arg};
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, reinterpret_cast<const void*>(stack.low()), stack.high() - stack.low());
    qorva_db_call_on_stack(top, [](void* p) {
        auto* s = static_cast<Switch*>(p);
        __sanitizer_finish_switch_fiber(nullptr, &s->callerBottom, &s->callerSize);
        s->fn(s->arg);
        // The frames on the layer's stack are gone: its fake stack goes with them.
        __sanitizer_start_switch_fiber(nullptr, s->callerBottom, s->callerSize);
    }, &job);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    qorva_db_call_on_stack(top, fn, arg);
#endif
}

}  // namespace

bool runOnOwnStack(std::size_t bytes, void (*fn)(void*), void* arg) {
    const bool useKept = bytes == kOwnStack && !kept.busy;
    Mapping own;
    if (useKept) {
        if (!kept.stack.base && !map(kept.stack, kOwnStack)) return false;
    } else if (!map(own, bytes)) {
        return false;
    }
    const Mapping& stack = useKept ? kept.stack : own;
    const Current outer = current;
    current = {stack.low(), stack.high(), stack.high()};
    if (useKept) kept.busy = true;
    callOn(stack, fn, arg);
    const std::uintptr_t lowest = current.lowest;
    current = outer;
    if (useKept) {
        kept.busy = false;
        const std::uintptr_t keep = stack.high() - kKeptResident;
        if (lowest < keep) ::madvise(reinterpret_cast<void*>(stack.low()), keep - stack.low(), MADV_DONTNEED);
    } else {
        unmap(own);
    }
    return true;
}

bool onOwnStack() { return current.high != 0; }

std::size_t ownStackSize() { return current.high - current.low; }

std::size_t ownStackLeft() {
    const std::uintptr_t at = here();
    if (current.high == 0 || at < current.low || at > current.high) return 0;
    current.lowest = std::min(current.lowest, at);
    return at - current.low;
}

}  // namespace qorva::db
