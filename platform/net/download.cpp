#include "platform/net/download.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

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
        default: return kDownloadFailure;
    }
}

}  // namespace

std::int32_t downloadToFile(const std::string& url, const std::string& destination, const DownloadLimits& limits) {
    if (!schemeAllowed(url)) return kUnknownProtocol;
    if (destination.empty()) return kCannotWrite;
    if (!libraryReady()) return kNoSession;

    const std::filesystem::path target(destination);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string tmp = (folder / ("." + target.filename().string() + ".part-XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return kCannotWrite;
    ::fchmod(fd, 0644);  // a downloaded file is an ordinary file, not a private temporary one
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return kCannotWrite;
    }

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
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
        rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    bool ok = rc == CURLE_OK;
    ok = (std::fflush(out) == 0) && ok;
    ok = (::fsync(fd) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    if (rc == CURLE_OK && !ok) rc = CURLE_WRITE_ERROR;
    if (ok && ::rename(tmp.c_str(), destination.c_str()) != 0) {
        ok = false;
        rc = CURLE_WRITE_ERROR;
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok ? kDownloadOk : (rc == CURLE_FAILED_INIT ? kNoSession : statusOf(rc));
}

}  // namespace qorva::net
