#include "setup/webprobe/web_probe.h"

#include <dlfcn.h>

#include <filesystem>

#include "common/install_folder.h"
#include "common/product_key.h"
#include "platform/desktop/desktop.h"
#include "platform/registry/registry.h"
#include "platform/webserver/apache.h"

namespace qorva::webprobe {

std::optional<std::string> LibrariesFolderOf(std::string_view visioPath) {
    const auto at = visioPath.find("visio");
    if (at == std::string_view::npos) return std::nullopt;
    std::string out(visioPath);
    out.replace(at, 5, "Dlls");
    return out;
}

bool WebProbe() {
    if (webserver::ApacheConfiguration::open(webserver::ApacheSettings::fromEnvironment("qorva"))) return true;
    desktop::showWarning(kNotInstalledWarning);
    return false;
}

bool OSVersionInfo(const std::optional<os::Version>& version) {
    if (!version) return false;
    std::string visioPath;
    if (!readVisioPath(visioPath)) return false;
    const auto libraries = LibrariesFolderOf(visioPath);
    if (!libraries) return false;
    // The XML parser is linked into every component here, so it has no registration step.
    if (version->major == 5 && version->minor == 1) {
        // The product's registry script; like the import it stands for, a failure is not reported.
        // The script is looked for in that folder, else beside this library (an installed set
        // keeps its libraries together in its lib folder, not in the web site).
        std::string script = joinFolder(*libraries, "qorva.reg");
        std::error_code ec;
        if (!std::filesystem::exists(script, ec)) {
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(&LibrariesFolderOf), &info) != 0 && info.dli_fname) {
                const auto beside = std::filesystem::absolute(info.dli_fname, ec).parent_path() / "qorva.reg";
                if (std::filesystem::exists(beside, ec)) script = beside.string();
            }
        }
        try {
            registry::Store::fromEnvironment().importFile(script);
        } catch (const std::exception&) {
        }
    }
    return true;
}

}  // namespace qorva::webprobe
