/*
 * Ends the process when a call on SQLite runs past its hard end. arm() fills the calling thread's
 * slot, which Holder takes from the process's Registry on first use, and one detached thread
 * running watch() scans the slots. When the earliest end has passed, endProcess() builds the
 * answer's text, hands it to the answerer and exits. Calling threads update their slots through
 * atomics; the registry's mutex guards the slot lists and the kept answers, and the note has a
 * mutex of its own. Setters such as setPhase() and committed() work only on a slot the thread
 * already has, so arm() has to come first.
 */
#include "platform/database/sqlite/watchdog.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorva::db::sqlite_guard::watchdog {

namespace {

using Clock = std::chrono::steady_clock;

// One thread's call: when it is ended (0: no call), its limit, its phase. A slot outlives its
// thread (the watchdog may be looking at it) and is handed to the next thread.
struct Slot {
    // Ticks of the steady clock since its epoch, not milliseconds.
    std::atomic<Clock::rep> end{0};
    std::atomic<Clock::rep> start{0};
    std::atomic<std::int64_t> limitMs{0};
    std::atomic<Phase> phase{Phase::runningSystem};
    std::atomic<bool> committed{false};
    pthread_t thread{};
    // What the answer adds to the phase (setNote), read by the watchdog as it ends the call.
    std::mutex noteMutex;
    std::string note;
    // The answer the thread keeps (KeptAnswer), set and cleared under the registry's mutex.
    const std::string* kept = nullptr;
};

// The process's slots and its watchdog thread. A child forked from a process that had one starts
// with none of the parent's calls and no thread: a registry of its own.
struct Registry {
    // Held by the watchdog except while it waits, so also while endProcess() reads a kept answer:
    // a KeptAnswer being destroyed blocks here before its string goes away.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Slot*> slots;
    std::vector<Slot*> unused;
    bool started = false;
    std::atomic<bool> idle{false};
};
std::atomic<Registry*> registry{nullptr};
std::atomic<unsigned> generation{0};

// How often the watchdog looks while a call is armed.
constexpr auto kLook = std::chrono::milliseconds(50);

std::atomic<Answerer> installedAnswerer{nullptr};

// The host's answerer, else the one the program installed; nullptr when there is none.
Answerer answerer() {
    // Looked up once, on the first call, and remembered even when nothing is found; the installed
    // answerer is read afresh each time.
    static const auto host = reinterpret_cast<Answerer>(::dlsym(RTLD_DEFAULT, "qorva_host_end_call"));
    return host ? host : installedAnswerer.load(std::memory_order_acquire);
}

// Runs with the registry's mutex held by watch(), which keeps slot.kept and the string behind it
// valid. The note is copied under its own mutex because the call's thread may be replacing it.
[[noreturn]] void endProcess(Answerer answer, const Slot& slot, Clock::time_point now) {
    const std::int64_t limitMs = slot.limitMs.load(std::memory_order_relaxed);
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - Clock::time_point(Clock::duration(slot.start.load(std::memory_order_relaxed))));
    std::string note;
    {
        std::lock_guard noteLock(const_cast<Slot&>(slot).noteMutex);
        note = slot.note;
    }
    const Phase phase = slot.phase.load(std::memory_order_relaxed);
    const std::string text = slot.kept ? keptText(*slot.kept, limitMs, phase, ran)
                                       : endedText(limitMs, phase, ran, note, slot.committed.load(std::memory_order_relaxed));
    answer(slot.thread, text.c_str());
    // write and _exit go past stdio's buffers and the exit handlers, so the ending does not run
    // static destructors under threads that are still working.
    const std::string line = text + "\n";
    (void)!::write(2, line.data(), line.size());
    ::_exit(1);
}

// Holds the mutex for the whole loop and gives it up only in the two waits; that is when threads
// can take or return slots.
void watch(Registry* r) {
    std::unique_lock lock(r->mutex);
    for (;;) {
        Clock::rep earliest = 0;
        Slot* due = nullptr;
        for (Slot* s : r->slots) {
            const Clock::rep end = s->end.load(std::memory_order_seq_cst);
            if (end != 0 && (earliest == 0 || end < earliest)) {
                earliest = end;
                due = s;
            }
        }
        if (!due) {
            r->idle.store(true, std::memory_order_seq_cst);
            r->wake.wait(lock);
            r->idle.store(false, std::memory_order_relaxed);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now.time_since_epoch().count() >= earliest) {
            if (const Answerer answer = answerer()) endProcess(answer, *due, now);
            due->end.store(0, std::memory_order_seq_cst);  // no answerer any more: not ended
            continue;
        }
        // Sleeps to the nearest end but no longer than one look: with 20 ms left it waits 20 ms,
        // with 10 s left 50 ms. A call armed meanwhile with an earlier end is thus found at the
        // next look, without a notification.
        r->wake.wait_for(lock, std::min<Clock::duration>(kLook, Clock::duration(earliest) - now.time_since_epoch()));
    }
}

// The early return also serves a forked child: the fork handler has put a registry in place, so
// the child does not touch a once flag that another thread may have held at the fork.
Registry* currentRegistry() {
    Registry* r = registry.load(std::memory_order_acquire);
    if (r) return r;
    static std::once_flag once;
    std::call_once(once, [] {
        // The new generation makes the Holder copied into the child stale, so its next get() takes
        // a slot from the child's registry.
        pthread_atfork(nullptr, nullptr, [] {
            // The child: the parent's calls and thread are not its own (the old registry is left).
            registry.store(new Registry, std::memory_order_release);
            generation.fetch_add(1, std::memory_order_relaxed);
        });
        Registry* expected = nullptr;
        auto* fresh = new Registry;
        if (!registry.compare_exchange_strong(expected, fresh)) delete fresh;
    });
    return registry.load(std::memory_order_acquire);
}

// The thread's claim on a slot, good only while its generation matches the process's.
struct Holder {
    Slot* slot = nullptr;
    Registry* owner = nullptr;
    unsigned generation = ~0u;
    Slot* get() {
        const unsigned now = watchdog::generation.load(std::memory_order_relaxed);
        if (slot && generation == now) return slot;
        Registry* r = currentRegistry();
        std::lock_guard lock(r->mutex);
        if (r->unused.empty()) {
            slot = new Slot;
            r->slots.push_back(slot);
        } else {
            slot = r->unused.back();
            r->unused.pop_back();
        }
        slot->thread = pthread_self();
        owner = r;
        generation = now;
        // The watchdog starts with the registry's first slot, once per registry. It blocks on the
        // mutex held here until get() returns.
        if (!r->started) {
            r->started = true;
            std::thread(watch, r).detach();
        }
        return slot;
    }
    // After a fork the slot belongs to the parent's registry, whose mutex may have been copied
    // locked, so it is left alone. Otherwise the end and the kept pointer are cleared before the
    // slot is offered again, or the next thread would inherit them.
    ~Holder() {
        if (!slot || generation != watchdog::generation.load(std::memory_order_relaxed)) return;
        slot->end.store(0, std::memory_order_release);
        std::lock_guard lock(owner->mutex);
        slot->kept = nullptr;
        owner->unused.push_back(slot);
    }
};
thread_local Holder holder;

// Whole seconds read as such: 5000 gives "5 s", 1500 gives "1500 ms".
std::string seconds(std::int64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

const char* phaseText(Phase phase) {
    switch (phase) {
        case Phase::opening: return "opened the database file";
        case Phase::readingSchema: return "read the database file's schema";
        case Phase::preparingPage: return "prepared the page's statement";
        case Phase::runningPage: return "ran the page's statement";
        case Phase::preparingSystem: return "prepared the system's statement";
        case Phase::runningSystem: return "ran the system's statement";
        case Phase::checkpointing: return "copied the write-ahead log into the file after the call's commit";
    }
    return "worked";
}

// The grace equals the limit but is at least a second: a limit of 5000 ms ends at 10000 ms, one of
// 300 ms at 1300 ms.
Clock::time_point hardEnd(std::int64_t limitMs, Clock::time_point start) {
    return start + std::chrono::milliseconds(limitMs + std::max<std::int64_t>(limitMs, 1000));
}

std::string endedText(std::int64_t limitMs, Phase phase, std::chrono::milliseconds ran, const std::string& note,
                      bool committed) {
    return "[SQLSTATE HYT00] the call was ended " + seconds(ran.count()) + " after it started, past its time limit (" +
           seconds(limitMs) + "), as SQLite " + phaseText(phase) + note +
           " where nothing could stop it sooner: the process that ran it ended, and nothing the call had not "
           "committed was kept" +
           (committed ? std::string("; the call's write was committed before it ended and is kept") : std::string());
}

std::string keptText(const std::string& kept, std::int64_t limitMs, Phase phase, std::chrono::milliseconds ran) {
    return kept + " (its record was not written: the database's work on it was ended " + seconds(ran.count()) +
           " after it started, past the record's own time limit (" + seconds(limitMs) + "), as SQLite " +
           phaseText(phase) + " where nothing could stop it sooner; the process that ran it ended)";
}

// Registers a pointer to this object's own member, which is why the class cannot be copied. The
// pointer it replaces is remembered, so nested objects form a chain.
KeptAnswer::KeptAnswer(std::string description) : description_(std::move(description)) {
    if (!answerer()) return;
    Slot* s = holder.get();
    std::lock_guard lock(holder.owner->mutex);
    previous_ = s->kept;
    s->kept = &description_;
}

// Reads holder.slot rather than calling get(), so destruction does not create a slot. An object
// that registered nothing finds another pointer in kept and leaves it.
KeptAnswer::~KeptAnswer() {
    Slot* s = holder.slot;
    if (!s || !holder.owner || holder.generation != generation.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(holder.owner->mutex);
    if (s->kept == &description_) s->kept = previous_;
}

void setAnswerer(Answerer answerer) { installedAnswerer.store(answerer, std::memory_order_release); }

void arm(std::int64_t limitMs, Clock::time_point start, Phase phase) {
    if (limitMs <= 0 || !answerer()) return;
    Slot* s = holder.get();
    // These go in before the end time, whose store publishes them: a watchdog that reads the new
    // end also sees this call's limit, phase and start.
    s->limitMs.store(limitMs, std::memory_order_relaxed);
    s->phase.store(phase, std::memory_order_relaxed);
    s->committed.store(false, std::memory_order_relaxed);
    s->start.store(start.time_since_epoch().count(), std::memory_order_relaxed);
    // Seen by the watchdog's look, or the watchdog is seen idle and woken: never neither.
    s->end.store(hardEnd(limitMs, start).time_since_epoch().count(), std::memory_order_seq_cst);
    if (Registry* r = holder.owner; r->idle.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(r->mutex);
        r->wake.notify_one();
    }
}

void disarm() {
    if (holder.slot) holder.slot->end.store(0, std::memory_order_release);
}

// Moves the end to twice the limit plus two seconds, counted from the start: for a limit of 5000
// ms from 10000 to 12000 ms. Since it counts from the start, calling it again gains no more time.
void ending() {
    Slot* s = holder.slot;
    if (!s) return;
    const Clock::rep end = s->end.load(std::memory_order_relaxed);
    if (end == 0) return;
    const std::int64_t limitMs = s->limitMs.load(std::memory_order_relaxed);
    const Clock::rep later = (Clock::time_point(Clock::duration(s->start.load(std::memory_order_relaxed))) +
                              std::chrono::milliseconds(2 * limitMs + 2000))
                                 .time_since_epoch()
                                 .count();
    if (later > end) s->end.store(later, std::memory_order_seq_cst);
}

void committed() {
    if (Slot* s = holder.slot) s->committed.store(true, std::memory_order_relaxed);
}

void setNote(std::string note) {
    Slot* s = holder.slot;
    if (!s) return;
    std::lock_guard lock(s->noteMutex);
    s->note = std::move(note);
}

// Without a slot the given phase comes back, so a caller can pass the result to a later setPhase()
// either way.
Phase setPhase(Phase phase) {
    Slot* s = holder.slot;
    if (!s) return phase;
    return s->phase.exchange(phase, std::memory_order_relaxed);
}

}  // namespace qorva::db::sqlite_guard::watchdog
