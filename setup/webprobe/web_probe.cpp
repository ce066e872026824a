#include "setup/webprobe/web_probe.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/install_folder.h"
#include "common/product_key.h"
#include "platform/desktop/desktop.h"
#include "platform/files/trusted_file.h"
#include "platform/registry/registry.h"
#include "platform/webserver/apache.h"
#include "tools/store_rules.h"

namespace qorva::webprobe {

std::optional<std::string> LibrariesFolderOf(std::string_view visioPath) { return librariesFolderOf(visioPath); }

bool WebProbe() {
    std::string refused;
    if (webserver::ApacheConfiguration::open(webserver::ApacheSettings::fromEnvironment("qorva"), &refused)) return true;
    // A server that is there but refused (a file of its another user may change) is named, not
    // taken for one that is missing.
    if (!refused.empty()) std::fprintf(stderr, "WebProbe: %s\n", refused.c_str());
    desktop::showWarning(kNotInstalledWarning);
    return false;
}

bool OSVersionInfo(const std::optional<os::Version>& version) {
    if (!version) return false;
    // Root reads the site's folder from the store and copies settings (a password among them) into
    // it: a store that another user could read through owning it, change or replace is refused.
    if (::geteuid() == 0) {
        if (const std::string why = store_rules::storeOthersMayWrite(registry::Store::fromEnvironment()); !why.empty()) {
            std::fprintf(stderr, "OSVersionInfo: nothing imported: refusing to run as root: %s\n", why.c_str());
            return false;
        }
    }
    std::string visioPath;
    if (!readVisioPath(visioPath)) return false;
    const auto libraries = LibrariesFolderOf(visioPath);
    if (!libraries) return false;
    // The XML parser is linked into every component here, so it has no registration step.
    if (version->major == 5 && version->minor == 1) {
        // The product's registry script, imported under the rules of `qorva import`: a script it
        // refuses (malformed, a password for a store others can read, a file another user may
        // have written when run as root) imports nothing and answers false with the reason on
        // standard error. The script is looked for in that folder, else beside this library (an
        // installed set keeps its libraries together in its lib folder, not in the web site); with
        // none, nothing is imported and the answer is true.
        std::string script = joinFolder(*libraries, "qorva.reg");
        std::error_code ec;
        if (!std::filesystem::exists(script, ec)) {
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(&LibrariesFolderOf), &info) != 0 && info.dli_fname) {
                const auto beside = std::filesystem::absolute(files::loadedFile(info.dli_fname), ec).parent_path() / "qorva.reg";
                if (std::filesystem::exists(beside, ec)) script = beside.string();
            }
        }
        if (!std::filesystem::exists(script, ec)) return true;
        std::string refusal;
        try {
            refusal = store_rules::importUnderRules(registry::Store::fromEnvironment(), script);
        } catch (const std::exception& e) {
            refusal = "cannot import " + script + ": " + e.what();
        }
        if (!refusal.empty()) {
            std::fprintf(stderr, "OSVersionInfo: nothing imported: %s\n", refusal.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace qorva::webprobe
