// The web application's virtual directories on the local web server (Apache 2.4), made through
// the one configuration file of platform/webserver.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/install_folder.h"
#include "platform/registry/registry.h"
#include "platform/webserver/apache.h"
#include "setup/setup_log.h"
#include "setup/setup_support.h"

namespace qorva::setup {
namespace {

constexpr const char* kConfigurationName = "qorva";

// A directory name becomes a URL path: letters, digits, '_', '-' and '.' only.
bool acceptableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string withSlashes(std::string_view folder) {
    std::string out(folder);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// A folder that is the filesystem root or lies directly in it is what an empty installation
// folder gives ("/ToolResults"); it is never served or made writable.
bool atFilesystemRoot(const std::string& path) {
    const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    return p.is_absolute() && (p == p.root_path() || p.parent_path() == p.root_path());
}

// `folder` written without "." or ".." steps and closing separators when it lies strictly inside
// the absolute folder `site`, else "".
std::string folderInside(const std::string& folder, const std::string& site) {
    const std::filesystem::path f = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path s = std::filesystem::path(site).lexically_normal();
    if (!f.is_absolute() || !s.is_absolute()) return "";
    const std::filesystem::path rel = f.lexically_relative(s);
    if (rel.empty() || *rel.begin() == ".." || rel == ".") return "";
    std::string out = f.string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void DeleteVirtualDirectory(std::string_view name, webserver::ApacheConfiguration& root) {
    if (root.remove(name)) {
        char text[512];
        std::snprintf(text, sizeof text, "%.*s directory already exists. The web sharing is deleted",
                      static_cast<int>(std::min<std::size_t>(name.size(), 400)), name.data());
        messageBox(text);
    }
}

}  // namespace

int CSetupSupport::CreateVirtualDirectory(std::string_view folder, std::string_view name, int execute, int write) const {
    lastFailure_.clear();
    const auto settings = webserver::ApacheSettings::fromEnvironment(kConfigurationName);
    std::string refused;
    auto root = webserver::ApacheConfiguration::open(settings, &refused);
    if (!root && !refused.empty()) {
        lastFailure_ = refused;
        return kWebServerUnreachable;
    }
    if (!root) {
        lastFailure_ = "no Apache web server is installed at " + settings.confDir.string() + " (" + settings.control +
                       " and apache2.conf are needed)";
        return kWebServerUnreachable;
    }
    if (!acceptableName(name)) {
        lastFailure_ = "the name " + std::string(name) + " cannot be a URL path";
        return kVirtualDirectoryNotCreated;
    }
    DeleteVirtualDirectory(name, *root);

    webserver::VirtualDirectory dir;
    dir.name = std::string(name);
    if (execute != 0) {
        dir.execute = true;
    } else {
        dir.scripts = true;
    }
    dir.writable = write != 0;
    if (dir.execute && !dir.writable) {
        // The pages run by the server read the registry store this setup uses (the server's
        // environment has no QORVA_REGISTRY, and no HOME).
        std::string store;
        try {
            store = std::filesystem::absolute(registry::Store::defaultPath()).lexically_normal().string();
        } catch (const std::exception&) {
        }
        if (!store.empty()) dir.environment.emplace_back("QORVA_REGISTRY", store);
    }
    const std::string path = withSlashes(folder);
    if (!webserver::ApacheConfiguration::acceptsPath(path)) {
        lastFailure_ = "the folder " + path + " cannot be written into the configuration";
        return kVirtualDirectoryPutFailed;
    }
    dir.path = path;
    if (dir.execute && !dir.writable) {
        // The site's registration scripts and the libraries' folder with its registry script
        // (settings, a database password among them) are never served.
        // The libraries' folder is looked for where the installation folder's first "visio" gives
        // (which may lie outside the site when the site's own path holds one): the site's own
        // tools/Dlls is denied whatever that lookup answers, and so is the folder it answers when
        // that lies inside the site.
        dir.deniedFolders.push_back(path + "/dlls");
        dir.deniedFolders.push_back(path + "/tools/Dlls");
        std::string visioPath;
        readVisioPath(visioPath);
        if (const auto libraries = librariesFolderOf(withSlashes(visioPath))) {
            const std::string inside = folderInside(*libraries, path);
            if (!inside.empty() && webserver::ApacheConfiguration::acceptsPath(inside) &&
                std::find(dir.deniedFolders.begin(), dir.deniedFolders.end(), inside) == dir.deniedFolders.end())
                dir.deniedFolders.push_back(inside);
        }
    }
    root->add(dir);

    std::string detail;
    if (atFilesystemRoot(path)) {
        lastFailure_ = "No installation folder: " + path + " is not served";
        messageBox(lastFailure_);
        return kVirtualDirectoryCommitFailed;
    }
    if (root->commit(&detail) != webserver::CommitResult::Done) {
        lastFailure_ = detail;
        messageBox(detail);
        return kVirtualDirectoryCommitFailed;
    }
    messageBox(std::string(name) + " Permissions set");
    if (dir.execute && !dir.writable) {
        // Say whether the folder's programs will run: without a CGI module they are refused.
        const auto module = root->cgiModule();
        if (!module)
            messageBox(std::string(name) + ": cannot tell whether a CGI module is loaded; .cgi pages run only with one (a2enmod cgid) and are refused without");
        else if (module->empty())
            messageBox(std::string(name) + ": no CGI module is loaded, so .cgi pages are refused (403) until one is: a2enmod cgid");
        else
            messageBox(std::string(name) + ": .cgi pages run through " + *module);
    }
    return kVirtualDirectoryCreated;
}

}  // namespace qorva::setup
