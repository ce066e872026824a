// The setup's system work: the installation marker, the name of the operating-system version,
// starting a file, starting the browser on a URL, and the web server's virtual directories
// (setup/virtual_directories.cpp). Messages go to the setup log. One thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/version.h"
#include "setup/registry_helper.h"

namespace qorva::setup {

inline constexpr std::string_view kProductSubKey = "SOFTWARE\\Nelvar\\QORVA";
inline constexpr int kInstalledMarker = 5;

// The file kind of ExecuteFile: 1 "BAT", 2 "EXE", 3 "ASP" (the text after the last dot, in any
// case), 0 without a dot, -1 for any other extension.
int FileKind(std::string_view file);

// The name of a version: "2000", "XP", "NT/95", "98", "ME" or "UnKnown OS".
std::string OsNameOf(const std::optional<os::Version>& version);

// Result codes of CreateVirtualDirectory.
enum VirtualDirectoryResult : int {
    kVirtualDirectoryCreated = 6,
    kVirtualDirectoryNotCreated = -1,
    kVirtualDirectoryNoProperties = -2,
    kVirtualDirectoryPutFailed = -3,
    kVirtualDirectoryCommitFailed = -4,
    kWebServerUnreachable = -5,
};

class CSetupSupport {
public:
    void SetUrl(std::string url) { url_ = std::move(url); }
    std::string GetUrl() const { return url_; }

    std::string ReadRegString(RootKey root, std::string_view subKey, std::string_view name) const;
    std::string GetOsName() const { return OsNameOf(versionQuery()); }
    bool IsInstalled() const;
    bool SetInstalled(int value) const;
    // Starts the file with the verb and parameters and does not wait; logs when it cannot start.
    void ExecuteFile(std::string_view verb, std::string_view file, std::string_view parameters) const;
    // 1 to 3: a registration value of the browser's class is missing, nothing started; 4: started.
    int LaunchInternetExplorer() const;

    int CreateVirtualDirectory(std::string_view folder, std::string_view name, int execute, int write) const;
    // Why the last CreateVirtualDirectory did not create its directory ("" after one that did).
    const std::string& lastFailure() const { return lastFailure_; }

    // The version the platform reports; tests put another version here.
    std::function<std::optional<os::Version>()> versionQuery = os::queryVersion;

private:
    std::string url_;
    CRegistryHelper registry_;
    mutable std::string lastFailure_;
};

}  // namespace qorva::setup
