#include "setup/sizer_setup.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/install_folder.h"
#include "setup/setup_log.h"

namespace qorva::setup {

std::string FolderOf(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string WebSiteFolderOf(std::string_view visioPath) { return FolderOf(FolderOf(visioPath)); }

bool CSizerSetup::RunSetup() {
    if (IsInstalled()) return true;
    ChangeToPath();
    InstallCallbackTLB(GetPath());
    std::string visioPath;
    ReadVisioPath(visioPath);
    CreateVirtualDirectory(WebSiteFolderOf(visioPath), "TQ", 1, 0);
    SetFolderPermissions();
    SetInstalled(kInstalledMarker);
    // The XML parser is linked into every component here, so it has no registration step.
    return false;
}

bool CSizerSetup::ChangeToPath() {
    if (path_.empty()) {
        char buffer[500] = {};
        if (::getcwd(buffer, sizeof buffer) == nullptr) buffer[0] = '\0';
        SetPath(buffer);
        return true;
    }
    const std::string folder = FolderOf(path_);
    SetPath(folder);
    const bool ok = !folder.empty() && ::chdir(folder.c_str()) == 0;
    messageBox((ok ? "Path set to " : "Unable to set the current directory to ") + folder);
    return ok;
}

void CSizerSetup::InstallCallbackTLB(const std::string& path) {
    const std::string os = support_.GetOsName();
    support_.SetUrl(path);
    messageBox(path);
    if (os == "XP") {
        const std::string file = path + "/dlls/register.sh";
        messageBox(file);
        // The script is the administrator's own registration steps and may be left out: its
        // absence is logged as such, not as a failure to start it.
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) && !ec) {
            messageBox("No registration script " + file + ": none run (optional)");
            return;
        }
        support_.ExecuteFile("open", file, "");
    }
}

int CSizerSetup::ReadVisioPath(std::string& out) const { return readVisioPath(out); }

void CSizerSetup::CreateVirtualDirectory(std::string_view folder, std::string_view name, int execute, int write) const {
    switch (support_.CreateVirtualDirectory(folder, name, execute, write)) {
        case kVirtualDirectoryCreated: messageBox("Virtual Folder Creation Success"); break;
        case kVirtualDirectoryNotCreated:
            messageBox("Failed to create Virtual Directory.\n Please check the name that it is not existing before");
            break;
        case kVirtualDirectoryNoProperties:
            messageBox("Unable to retrive the properties of the Virtual Directory created");
            break;
        case kVirtualDirectoryPutFailed: messageBox("Unable to set the put value"); break;
        case kVirtualDirectoryCommitFailed: messageBox("Intializing of the properties failed"); break;
        case kWebServerUnreachable: messageBox("Unable to connect to the IIS. \n Check whether the IIS is running"); break;
        default: break;
    }
}

bool CSizerSetup::SetFolderPermissions() const {
    messageBox("SetFolderPermissions:\t" + GetPath());
    std::string visioPath;
    ReadVisioPath(visioPath);
    const std::string folder = WebSiteFolderOf(visioPath) + "/ToolResults";
    messageBox(folder);
    messageBox("ToolResults");
    CreateVirtualDirectory(folder, "ToolResults", 0, 1);
    return true;
}

void CSizerSetup::LaunchSizer(const std::string& text) {
    support_.SetUrl(text);
    support_.LaunchInternetExplorer();
}

}  // namespace qorva::setup
