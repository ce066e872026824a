#include "setup/sizer_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/install_folder.h"
#include "platform/files/trusted_file.h"
#include "platform/files/trusted_tree.h"
#include "platform/files/way_out.h"
#include "platform/registry/registry.h"
#include "setup/setup_log.h"
#include "tools/store_rules.h"

namespace qorva::setup {
namespace {

// The site's results folder, published writable for the web server.
constexpr const char* kResultsFolder = "ToolResults";

// The way out of a refusal of the site folder `site` that names no link: the folder the refusal
// names as another user's (a folder of the site's path, which may be reached through a link) is
// the one to give to root; a site that is not there is made or named, never given to root.
std::string siteWayOut(const std::string& site, const std::string& why) {
    constexpr std::string_view kFolder = ": its folder ", kAlone = " is not root's or the caller's alone (";
    if (const auto at = why.find(kFolder); at != std::string::npos) {
        const auto from = at + kFolder.size();
        if (const auto to = why.find(kAlone, from); to != std::string::npos)
            return files::folderToRootAdvice(why.substr(from, to - from));
    }
    struct stat st {};
    if (::stat(site.c_str(), &st) != 0 && errno == ENOENT)
        return "install the site at " + site + " in a folder of root's, or name the installed site's folder in VisioPath";
    return files::folderToRootAdvice(site);
}

}  // namespace

std::string FolderOf(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string WebSiteFolderOf(std::string_view visioPath) {
    // A folder written with a closing separator ("/srv/site/tools/visio/") names the same folder.
    while (visioPath.size() > 1 && (visioPath.back() == '/' || visioPath.back() == '\\')) visioPath.remove_suffix(1);
    return FolderOf(FolderOf(visioPath));
}

bool CSizerSetup::RunSetup() {
    failure_.clear();
    // Root trusts the store it reads the site's folder from and marks installed: one that another
    // user could change or replace would have root publish and open up that user's choice.
    if (::geteuid() == 0) {
        const std::string why = store_rules::storeOthersMayWrite(registry::Store::fromEnvironment());
        if (!why.empty()) {
            failure_ = "refusing to run as root: " + why + "; " + files::copyToRootAdvice(registry::Store::fromEnvironment().path());
            messageBox(failure_);
            return false;
        }
    }
    if (IsInstalled()) return true;
    ChangeToPath();
    // The store must name the site before anything runs as its registration: a store without
    // VisioPath (another store than the installer wrote, say) configures nothing and starts no
    // script.
    std::string visioPath;
    ReadVisioPath(visioPath);
    const std::string site = WebSiteFolderOf(visioPath);
    if (site.empty()) {
        std::string store;
        try {
            store = registry::Store::defaultPath().string();
        } catch (const std::exception&) {
        }
        failure_ = "the registry store " + store + " names no web site: it holds no VisioPath under HKEY_LOCAL_MACHINE\\" +
                   std::string(kProductSubKey) + " (or one without a folder), so dlls/register.sh was not run";
        messageBox(failure_);
        return false;
    }
    // Root publishes and opens up only a site no other user may change, the site folder and its
    // real path and everything in it: another user's folder or page would be served, and run, with
    // root's registry store named to its pages. A site directly under "/" is never published (the
    // configuration step refuses it with its own message, which is the answer), so it is not
    // judged here.
    const std::filesystem::path sitePath = std::filesystem::path(site).lexically_normal();
    const bool underRoot = sitePath.is_absolute() && (sitePath == sitePath.root_path() ||
                                                      sitePath.parent_path() == sitePath.root_path());
    if (::geteuid() == 0 && !underRoot) {
        // The server is given the path as written and follows it at each request: every link on
        // it, and every link inside a link's target, is judged as well as the folders passed through.
        std::string refusedLink;
        const std::string why = files::folderUntrusted(site, &refusedLink);
        const std::string wayOut = refusedLink.empty()
                                       ? siteWayOut(site, why)
                                       : "name the site by its real path in VisioPath, or keep the links on the way and "
                                         "their folders root's alone";
        if (!why.empty()) {
            failure_ = "refusing to publish the web site " + site + " as root: " + why + "; " + wayOut;
            messageBox(failure_);
            return false;
        }
        // The results folder is the web server's group's to write, and is served without running
        // anything in it (the setup makes it so below). A folder a link leads to is served as part
        // of the site, so it is walked on the same terms.
        const files::TreeJudgement tree = files::judgeTree(site, {kResultsFolder});
        if (!tree.why.empty()) {
            failure_ = "refusing to publish the web site " + site + " as root: " + tree.why + "; " +
                       (!tree.wayOut.empty()       ? tree.wayOut
                        : tree.offenderIsFolder ? files::folderToRootAdvice(tree.offender)
                                                : files::copyToRootAdvice(tree.offender));
            messageBox(failure_);
            return false;
        }
    }
    // A site directly under "/" is refused by the configuration step below, which writes nothing
    // for it: the registration script is not run for a site that is not published either.
    if (!underRoot) {
        InstallCallbackTLB(GetPath());
        if (!support_.lastFailure().empty()) {
            failure_ = support_.lastFailure();
            return false;
        }
    }
    const bool served = CreateVirtualDirectory(site, "TQ", 1, 0) == kVirtualDirectoryCreated;
    std::string why = support_.lastFailure();
    // A site that is not served gets no results folder either: a refused site publishes nothing,
    // and makes or changes no folder.
    if (served && !SetFolderPermissions() && why.empty()) why = support_.lastFailure();
    if (!served || !why.empty()) {
        failure_ = "the web server's configuration was not written and enabled: " + why;
        return false;
    }
    // Only a site that is served marks the machine set up, so a failed run is tried again.
    if (!SetInstalled(kInstalledMarker)) {
        failure_ = "the site is served, but the marker Installed could not be written into the registry store";
        return false;
    }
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
    if (os == "XP" && !path.empty()) {
        const std::string file = path + "/dlls/register.sh";
        messageBox(file);
        // A missing script is logged as a file that cannot be started.
        support_.ExecuteFile("open", file, "");
    }
}

int CSizerSetup::ReadVisioPath(std::string& out) const { return readVisioPath(out); }

int CSizerSetup::CreateVirtualDirectory(std::string_view folder, std::string_view name, int execute, int write) const {
    const int result = support_.CreateVirtualDirectory(folder, name, execute, write);
    switch (result) {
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
    return result;
}

bool CSizerSetup::SetFolderPermissions() const {
    messageBox("SetFolderPermissions:\t" + GetPath());
    std::string visioPath;
    ReadVisioPath(visioPath);
    const std::string folder = WebSiteFolderOf(visioPath) + "/" + kResultsFolder;
    messageBox(folder);
    messageBox("ToolResults");
    return CreateVirtualDirectory(folder, "ToolResults", 0, 1) == kVirtualDirectoryCreated;
}

void CSizerSetup::LaunchSizer(const std::string& text) {
    support_.SetUrl(text);
    support_.LaunchInternetExplorer();
}

}  // namespace qorva::setup
