/*
 * Keeps at most one error record per thread and converts between error numbers and status codes.
 */
#include "platform/com/error_info.h"

#include <utility>

namespace qorva::com {

namespace {
thread_local std::optional<ErrorInfo> threadErrorInfo;
constexpr std::uint32_t kControlFacility = 0x800A0000u;
}  // namespace

HRESULT statusOfErrorNumber(std::int32_t number) {
    // Number 5 becomes 0x800A0005, while 0 and 70000 fall through to E_FAIL.
    if (number >= 1 && number <= 0xFFFF) return makeStatus(kControlFacility | static_cast<std::uint32_t>(number));
    if (failed(number)) return number;
    return E_FAIL;
}

std::int32_t errorNumberOfStatus(HRESULT status) {
    const auto s = static_cast<std::uint32_t>(status);
    // 0x800A0005 gives back 5; 0x800A0000 is returned whole, so a failure never turns into number
    // 0.
    if ((s & 0xFFFF0000u) == kControlFacility && (s & 0xFFFFu) != 0) return static_cast<std::int32_t>(s & 0xFFFFu);
    return status;
}

void setErrorInfo(ErrorInfo info) { threadErrorInfo = std::move(info); }

void clearErrorInfo() { threadErrorInfo.reset(); }

// Exchanging with nullopt empties the store; a plain move would leave the optional engaged with a
// moved-from record.
std::optional<ErrorInfo> takeErrorInfo() { return std::exchange(threadErrorInfo, std::nullopt); }

HRESULT raiseError(std::int32_t number, std::string source, std::string description) {
    setErrorInfo({std::move(source), std::move(description)});
    return statusOfErrorNumber(number);
}

}  // namespace qorva::com
