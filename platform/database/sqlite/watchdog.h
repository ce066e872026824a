// The clock behind every call of the layer on SQLite. The guard ends a call at its time limit
// wherever SQLite calls back into the layer (its progress handler, allocations, the layer's own
// functions); where it calls nothing (resolving names, expanding generated columns, weighing
// partial indexes as it plans), only the clock can. A call still running at twice its limit (its
// limit and a second at least: time for a step the layer cannot cut, and for the layer's own
// ending at the limit to undo what the call did) is ended from outside with the process it runs
// in: the host that made the call answers it with HYT00, naming the phase
// SQLite was in, and the process ends. SQLite's journal keeps the file whole (what the call had
// not committed is not there, what it had committed is), and the kernel frees its locks.
//
// A host program answers such a call itself by exporting
//   extern "C" void qorva_host_end_call(pthread_t thread, const char* description);
// which writes `description` as the answer of the call running on `thread` (a failure) and
// ends the process; a program that links the layer itself may install such an answerer
// (setAnswerer). A process with neither is not ended: its calls keep the layer's own bounds.
//
// Thread-safe.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qorva::db::sqlite_guard::watchdog {

// What SQLite was doing for the call, as the answer names it ("as SQLite <phase>").
enum class Phase : std::uint8_t {
    opening, readingSchema, preparingPage, runningPage, preparingSystem, runningSystem, checkpointing
};
const char* phaseText(Phase phase);

// The call on this thread started with `limitMs` of time (at most 0: no limit, nothing is
// watched) at `start`, and ended. Nested calls are the caller's to count: one arm, one disarm.
void arm(std::int64_t limitMs, std::chrono::steady_clock::time_point start, Phase phase);
void disarm();
// What the answer of the call on this thread says after its phase, should it be ended (empty:
// nothing; set while the call is armed, kept until set again).
void setNote(std::string note);
// The phase of the call on this thread (nothing when none is armed); the previous one answered.
Phase setPhase(Phase phase);
// The call on this thread has committed a write (SQLite's commit returned): should it be ended
// later (copying the log into the file, or a later statement), its answer says that what it
// committed is kept.
void committed();
// The layer has stopped the call on this thread at its time limit (SQLite's progress handler
// interrupted its statement, which then ends at once) and is undoing what it did (SQLite frees
// what the statement held, the transaction rolls back): that ending is left two seconds more
// before the call is ended from outside. (An allocation refused at the limit is no such sign:
// SQLite may go on planning or resolving for seconds before it looks.)
void ending();

// While one lives, a call ended from outside on this thread is answered with `description` (the
// failure the thread is recording, such as a page's own error whose event-log row is being
// written), followed by what was ended: the recording's own limit is not the failure's answer.
class KeptAnswer {
public:
    explicit KeptAnswer(std::string description);
    ~KeptAnswer();
    KeptAnswer(const KeptAnswer&) = delete;
    KeptAnswer& operator=(const KeptAnswer&) = delete;

private:
    std::string description_;
    const std::string* previous_ = nullptr;
};

// The answer of a call so ended on a thread that keeps `kept` (see KeptAnswer).
std::string keptText(const std::string& kept, std::int64_t limitMs, Phase phase, std::chrono::milliseconds ran);

// The answerer of calls ended from outside in a program that links the layer itself (nullptr:
// none; a host's exported one is used first). It answers and ends the process; if it returns,
// the description goes to standard error and the process ends with status 1.
using Answerer = void (*)(pthread_t thread, const char* description);
void setAnswerer(Answerer answerer);

// When a call of `limitMs` started at `start` is ended.
std::chrono::steady_clock::time_point hardEnd(std::int64_t limitMs, std::chrono::steady_clock::time_point start);
// The answer of a call so ended; `note` follows the phase (" (…)", or empty); `committed`: the
// call had committed a write before.
std::string endedText(std::int64_t limitMs, Phase phase, std::chrono::milliseconds ran, const std::string& note = {},
                      bool committed = false);

}  // namespace qorva::db::sqlite_guard::watchdog
