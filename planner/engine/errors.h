// Error codes of the planner (0 and 101 to 117), their component names and messages, the checks
// that raise them after sizing, and the error document of the categorizing call. Codes travel
// as PlanningError exceptions inside a call and become error elements at the method boundary.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace qorva::planner {

class SolutionPlanner;
class Solution;

// A planning error code raised inside a call.
struct PlanningError : std::exception {
    explicit PlanningError(int c) : code(c) {}
    const char* what() const noexcept override { return "planning error"; }
    int code;
};

// Input that the request reader refuses with its own component name and message (a window
// time that does not read). The call ends with the error document as its output.
struct InputError : std::exception {
    InputError(std::string component, std::string message)
        : componentName(std::move(component)), description(std::move(message)) {}
    const char* what() const noexcept override { return "input error"; }
    std::string componentName;
    std::string description;
};

[[noreturn]] inline void Raise(int code) { throw PlanningError(code); }

// The reason of the exception being handled, for the diagnostics stream (call it in a catch block
// only): an input error's description, a planning code, or the exception's own text.
std::string HandledExceptionReason();

// Fills the component name and message of a code. Codes 112, 115 and 116 leave the component
// name as it was; a code outside the table empties it ("Error Occured"). Code 115's message is
// not computed here: `requiredWindowMessage` gives it.
void GetErrorMessage(int code, const SolutionPlanner& planner, std::string& componentName, std::string& message,
                     const std::string& requiredWindowMessage = {});

// Examines a sized solution flag by flag; 1 when it passes, 0 for none while the planner holds
// solutions; otherwise raises the first code that applies.
int CheckSolutionOrThrow(const SolutionPlanner& planner, const Solution* solution);
// After the categorizing call chose its winners.
int CheckCategorizedSolutionOrThrow(const SolutionPlanner& planner, const std::vector<std::string>& categoryDeviceNames);

// "<QORVA><Error><ComponentName>…</ComponentName><Description>…</Description></Error></QORVA>",
// the texts escaped.
std::string ErrorDocument(const std::string& componentName, const std::string& description);
void BuildErrorDocument(const std::string& componentName, const std::string& description, com::Variant* output);

// The cartridges of a solution: the sum of its devices' cartridges.
int GetSolutionCartridges(const Solution& solution);

}  // namespace qorva::planner
