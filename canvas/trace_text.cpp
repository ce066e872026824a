/*
 * Holds one process-wide string and its mutex as function-local statics, so both are constructed
 * on first use, whichever caller comes first.
 */
#include "canvas/trace_text.h"

#include <mutex>

namespace qorva::canvas {

namespace {
std::mutex& traceMutex() {
    static std::mutex m;
    return m;
}
std::string& traceValue() {
    static std::string text;
    return text;
}
}  // namespace

void setTraceText(std::string_view text) {
    std::lock_guard lock(traceMutex());
    traceValue().assign(text);
}

void appendTraceText(std::string_view text) {
    std::lock_guard lock(traceMutex());
    traceValue().append(text);
}

// The copy is made before the lock is released.
std::string traceText() {
    std::lock_guard lock(traceMutex());
    return traceValue();
}

}  // namespace qorva::canvas
