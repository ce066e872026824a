// The stack of the calling thread, and work run on a thread whose stack is sized for it: a
// database's parser or prepare recurses once per level of a text's nesting, and a web server's
// thread may have 2 MiB or less.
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

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it; false when no
// such thread could be started. What `work` throws is thrown here.
template <class F>
bool runWithStack(std::size_t bytes, F& work) {
    struct Job {
        F* work;
        std::exception_ptr failure;
    } job{&work, nullptr};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    const bool sized = pthread_attr_setstacksize(&attr, bytes) == 0;
    pthread_t thread;
    const bool started = sized && pthread_create(&thread, &attr, [](void* p) -> void* {
                                      auto* j = static_cast<Job*>(p);
                                      try {
                                          (*j->work)();
                                      } catch (...) {
                                          j->failure = std::current_exception();
                                      }
                                      return nullptr;
                                  }, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

}  // namespace qorva::db
