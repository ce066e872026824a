// How a portal method reports a failure: the guard logs it to the event log (online edition)
// and raises it to the caller with the number, the description and the source
// "WexoCore.<class word> - <method>". Bodies throw; nothing escapes the method boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/status.h"
#include "platform/com/unknown.h"

namespace qorva::portal {

// The numbered errors the portal raises itself.
namespace errors {
inline constexpr std::int32_t kNotInDownloaded = 100;
inline constexpr std::int32_t kDataNotFound = 501;
inline constexpr std::int32_t kUserLimit = 601;
inline constexpr std::int32_t kHeaderNotWritten = 602;
inline constexpr std::int32_t kAreaNameTaken = 603;
inline constexpr std::int32_t kNotASolution = 605;
inline constexpr std::int32_t kNameTaken = 606;
inline constexpr std::int32_t kNameTooLong = 607;
// Run-time errors the server raises as the platform would.
inline constexpr std::int32_t kInvalidArgument = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
// A document that is not one (it has no document element to work on).
inline constexpr std::int32_t kNoObject = 91;
}  // namespace errors

// A failure inside a portal method body.
struct PortalError : std::exception {
    PortalError(std::int32_t n, std::string d) : number(n), description(std::move(d)) {}
    const char* what() const noexcept override { return description.c_str(); }
    std::int32_t number;
    std::string description;
};
[[noreturn]] inline void raise(std::int32_t number, std::string description) {
    throw PortalError(number, std::move(description));
}

// Turns the failed call of another object into a PortalError carrying its number and
// description (asked of that object).
void check(com::HRESULT hr, com::IDispatch* object);

// The method's own clean-up on failure (removing a half-written file), run after the failure is
// logged and before it is raised.
struct Guard {
    std::function<void()> onFailure;
};

// Runs `body` as the guarded method `method` of the class `classWord` ("SolutionsManager").
// A transaction the body left open on the current session is rolled back before the failure is
// logged.
com::HRESULT guarded(std::string_view classWord, std::string_view method, const std::function<void(Guard&)>& body);

// Runs the body of a method without a guard: a failure reaches the caller as raised, with the
// source "WexoCore", and nothing is logged.
com::HRESULT unguarded(const std::function<void()>& body);

}  // namespace qorva::portal
