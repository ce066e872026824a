// The stack of the calling thread, and work run on a stack the layer made for it: a database's
// parser or prepare recurses once per level of a text's nesting (and of what a database file's
// schema expands it to), and a web server's thread may have 1 MiB or less.
//
// Any thread may call these.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace qorva::db {

// What stays untouched at the end of a thread's stack: the kernel keeps a gap of 1 MiB below the
// main thread's stack, which may grow up to the mapping beneath it.
inline constexpr std::size_t kStackReserve = 1024 * 1024;

// The stack left to the calling thread below this frame: 0 when it cannot be told, as on a stack
// of the caller's own making (a coroutine's) that is not the thread's.
inline std::size_t stackLeft() {
    struct Bounds {
        std::uintptr_t low = 0, high = 0;
    };
    thread_local const Bounds stack = [] {
        Bounds b;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
        void* address = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &address, &size) == 0) {
            b.low = reinterpret_cast<std::uintptr_t>(address);
            b.high = b.low + size;
        }
        pthread_attr_destroy(&attr);
        return b;
    }();
    const char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here);
    if (stack.low == 0 || top > stack.high || top < stack.low + kStackReserve) return 0;
    return top - stack.low - kStackReserve;
}

// `work`, run where what it throws cannot pass (another thread, another stack): what it throws
// is kept, and thrown again by rethrow().
template <class F>
struct CarriedWork {
    F* work;
    std::exception_ptr failure;
    static void run(void* p) {
        auto* c = static_cast<CarriedWork*>(p);
        try {
            (*c->work)();
        } catch (...) {
            c->failure = std::current_exception();
        }
    }
    void rethrow() const {
        if (failure) std::rethrow_exception(failure);
    }
};

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it; false when no
// such thread could be started. What `work` throws is thrown here.
template <class F>
bool runWithStack(std::size_t bytes, F& work) {
    CarriedWork<F> job{&work, nullptr};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    const bool sized = pthread_attr_setstacksize(&attr, bytes) == 0;
    pthread_t thread;
    const bool started = sized && pthread_create(&thread, &attr, [](void* p) -> void* {
                                      CarriedWork<F>::run(p);
                                      return nullptr;
                                  }, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    job.rethrow();
    return true;
}

// The layer's own stacks. The calling thread switches onto a stack the layer mapped, runs the
// work there and switches back: no second thread, no wait, and what the work touches of the
// thread (its thread-local state) is the caller's own. Whatever the caller's stack (a web
// server's thread of 256 KiB, a coroutine's), the work has a stack whose base and size are known
// exactly, so a stack test on it (ownStackLeft) works at every size.

// The stack of the layer's own that each thread keeps for the work it runs (mapped on first use,
// touched only as deep as work reaches, unmapped when the thread ends).
inline constexpr std::size_t kOwnStack = 16 * 1024 * 1024;

// Runs fn(arg) on this thread on a stack of the layer's of `bytes`: the thread's kept stack when
// `bytes` is kOwnStack, else one mapped for the call. False, with nothing run, when no such stack
// could be mapped. Work may run within work (each on a stack of its own).
bool runOnOwnStack(std::size_t bytes, void (*fn)(void*), void* arg);

// The same for `work`; what it throws is thrown here.
template <class F>
bool runOnOwnStack(std::size_t bytes, F& work) {
    CarriedWork<F> job{&work, nullptr};
    const bool ran = runOnOwnStack(bytes, &CarriedWork<F>::run, &job);
    job.rethrow();
    return ran;
}

// Whether the calling code runs on one of the layer's own stacks, the bytes left on it below
// this frame (0 when not on one), and its whole size (0 when not on one).
bool onOwnStack();
std::size_t ownStackLeft();
std::size_t ownStackSize();

// Runs `work` on a stack of the layer's: in place when the calling code runs on one already (its
// stack tests then measure that stack), else on the thread's kept one. False, with nothing run,
// when no stack could be mapped. What `work` throws is thrown here.
template <class F>
bool runOnLayerStack(F& work) {
    if (onOwnStack()) {
        work();
        return true;
    }
    return runOnOwnStack(kOwnStack, work);
}

}  // namespace qorva::db
