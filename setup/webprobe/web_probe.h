// The web-server check that an installer calls through the library's two plain exports
// (web_probe_exports.cpp): whether the web server is installed, and the registration steps
// this machine needs. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/version.h"

namespace qorva::webprobe {

inline constexpr std::string_view kNotInstalledWarning =
    "Internet Information Services(IIS) is not installed on the system. \nPlease install IIS and run the setup";

// The folder of the product's libraries: the installation folder with its first "visio" (that
// letter case) replaced by "Dlls"; nullopt when the folder holds no "visio".
std::optional<std::string> LibrariesFolderOf(std::string_view visioPath);

// True when the web server is installed; otherwise shows the warning and answers false.
bool WebProbe();
// Runs the registration steps for that version: false when the version or the installation
// folder cannot be found (nothing done) or the registry script was refused (the reason on
// standard error), true once the steps were done.
bool OSVersionInfo(const std::optional<os::Version>& version);

}  // namespace qorva::webprobe
