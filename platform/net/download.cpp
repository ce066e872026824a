#include "platform/net/download.h"

#include <curl/curl.h>
#include <dlfcn.h>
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

// libcurl's entry points. The library is loaded on the first download rather than with the
// program: it brings TLS, Kerberos, LDAP and their libraries with it, which only a download uses,
// and a process that maps them (a portal page call) pays for loading them whether it downloads or
// not.
struct Curl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) setOption = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
};

template <class F>
bool entry(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(::dlsym(library, name));
    return to != nullptr;
}

// The loaded and initialised library, or nullptr when it cannot be loaded (every download then
// answers kNoSession). Bound at once, so a missing entry point is found here, not mid-download.
const Curl* library() {
    static const Curl* const loaded = []() -> const Curl* {
        void* h = ::dlopen(QORVA_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!h) return nullptr;
        static Curl c;
        if (!entry(h, "curl_global_init", c.globalInit) || !entry(h, "curl_easy_init", c.easyInit) ||
            !entry(h, "curl_easy_setopt", c.setOption) || !entry(h, "curl_easy_perform", c.perform) ||
            !entry(h, "curl_easy_cleanup", c.cleanup))
            return nullptr;
        return c.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &c : nullptr;
    }();
    return loaded;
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
    const Curl* const lib = library();
    if (!lib) return kNoSession;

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

    CURL* curl = lib->easyInit();
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl) {
        lib->setOption(curl, CURLOPT_URL, url.c_str());
        lib->setOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        lib->setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        lib->setOption(curl, CURLOPT_FOLLOWLOCATION, 1L);
        lib->setOption(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
        lib->setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        // A transfer slower than one byte per second for the stall time is a stall.
        lib->setOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        lib->setOption(curl, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>((limits.stallTimeout.count() + 999) / 1000)));
        lib->setOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
        // A declared length past the cap fails before the body; a body without one is counted.
        lib->setOption(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::uint64_t>(limits.maxBytes, INT64_MAX)));
        lib->setOption(curl, CURLOPT_FAILONERROR, 1L);
        lib->setOption(curl, CURLOPT_NOSIGNAL, 1L);
        lib->setOption(curl, CURLOPT_WRITEFUNCTION, writeBody);
        lib->setOption(curl, CURLOPT_WRITEDATA, &sink);
        rc = lib->perform(curl);
        if (sink.overCap) rc = CURLE_FILESIZE_EXCEEDED;
        lib->cleanup(curl);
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
