#include "platform/net/download.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/files/replace.h"

namespace qorva::net {
namespace {

bool libraryReady() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

bool schemeAllowed(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scheme == "http" || scheme == "https";
}

// Where the body goes: the open temporary file, and what is allowed into it.
struct Sink {
    FILE* out;
    std::uint64_t written = 0;
    std::uint64_t cap;
    bool overCap = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (n > sink->cap - sink->written) {
        sink->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    sink->written += n;
    return std::fwrite(data, 1, n, sink->out);
}

std::int32_t statusOf(CURLcode rc) {
    switch (rc) {
        case CURLE_OK: return kDownloadOk;
        case CURLE_UNSUPPORTED_PROTOCOL: return kUnknownProtocol;
        case CURLE_URL_MALFORMAT: return kInvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return kCannotConnect;
        case CURLE_OPERATION_TIMEDOUT: return kTimedOut;
        case CURLE_HTTP_RETURNED_ERROR: return kResourceNotFound;
        case CURLE_WRITE_ERROR: return kCannotWrite;
        case CURLE_FILESIZE_EXCEEDED: return kTooLarge;
        default: return kDownloadFailure;
    }
}

}  // namespace

std::int32_t downloadToFile(const std::string& url, const std::string& destination, const DownloadLimits& limits) {
    if (!schemeAllowed(url)) return kUnknownProtocol;
    if (destination.empty()) return kCannotWrite;
    if (!libraryReady()) return kNoSession;

    // A downloaded file is an ordinary file (0644), or keeps the mode of the file it replaces.
    const files::Replacement replacement = files::openReplacement(destination, 0644);
    if (replacement.fd < 0) return kCannotWrite;
    const int fd = replacement.fd;
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        files::finishReplacement(replacement, destination, false);
        return kCannotWrite;
    }
    Sink sink{out, 0, limits.maxBytes};

    CURL* curl = curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        // A transfer slower than one byte per second for the stall time is a stall.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>((limits.stallTimeout.count() + 999) / 1000)));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
        // A declared length past the cap fails before the body; a body without one is counted.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::uint64_t>(limits.maxBytes, INT64_MAX)));
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        rc = curl_easy_perform(curl);
        if (sink.overCap) rc = CURLE_FILESIZE_EXCEEDED;
        curl_easy_cleanup(curl);
    }
    bool ok = rc == CURLE_OK;
    ok = (std::fflush(out) == 0) && ok;
    ok = (::fsync(fd) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    if (rc == CURLE_OK && !ok) rc = CURLE_WRITE_ERROR;
    if (files::finishReplacement(replacement, destination, ok) != 0 && ok) {
        ok = false;
        rc = CURLE_WRITE_ERROR;
    }
    return ok ? kDownloadOk : (rc == CURLE_FAILED_INIT ? kNoSession : statusOf(rc));
}

}  // namespace qorva::net
