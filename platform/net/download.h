// Downloading one URL to a file, with the platform's status codes as the result. Only http and
// https are fetched (redirects too); a server that does not connect or stops sending within the
// limits fails; a download that takes longer than the total time or brings more bytes than the
// size cap fails; an HTTP error status fails; the file is written under a temporary name beside
// the target and renamed when whole, so a failed download leaves nothing behind. Blocks until
// the download ends. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qorva::net {

// Status codes of a download (the platform's numbers).
inline constexpr std::int32_t kDownloadOk = 0;
inline constexpr std::int32_t kInvalidUrl = static_cast<std::int32_t>(0x800C0002u);        // malformed URL
inline constexpr std::int32_t kNoSession = static_cast<std::int32_t>(0x800C0003u);         // library not usable
inline constexpr std::int32_t kCannotConnect = static_cast<std::int32_t>(0x800C0004u);     // host unreachable
inline constexpr std::int32_t kResourceNotFound = static_cast<std::int32_t>(0x800C0005u);  // HTTP error status
inline constexpr std::int32_t kDownloadFailure = static_cast<std::int32_t>(0x800C0008u);   // transfer broke off
inline constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0x800C000Bu);          // connect or stall
inline constexpr std::int32_t kUnknownProtocol = static_cast<std::int32_t>(0x800C000Du);   // not http/https
inline constexpr std::int32_t kCannotWrite = static_cast<std::int32_t>(0x80030005u);       // target not writable
inline constexpr std::int32_t kTooLarge = static_cast<std::int32_t>(0x800700DFu);          // past the size cap

struct DownloadLimits {
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);  // no byte for this long
    std::chrono::milliseconds totalTimeout = std::chrono::minutes(30);  // the whole download, kTimedOut past it
    std::uint64_t maxBytes = std::uint64_t{1} << 30;                    // the body, kTooLarge past it
    long maxRedirects = 10;
};

std::int32_t downloadToFile(const std::string& url, const std::string& destination, const DownloadLimits& limits = {});

}  // namespace qorva::net
