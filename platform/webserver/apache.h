// The web server's virtual directories, on Apache 2.4 in the Debian layout: one configuration
// file of our own (conf-available/NAME.conf, enabled through conf-enabled/NAME.conf) holds one
// block per virtual directory, each an alias of a URL path onto a folder.
//
// A change is built in memory (remove, add) and written by commit(): the file is replaced
// atomically, the server's own configuration test runs before the change counts (a file not yet
// enabled is tested by including it for the test, and linked into conf-enabled only when the test
// passes), and when the test fails the old file (or no file) is put back; lines an administrator
// added outside our blocks are kept; a running server is then reloaded
// gracefully, a stopped one is left stopped. Writable folders are never served with scripts or
// programs and are read-only over HTTP: the server's user gets write access on the filesystem.
//
// One thread at a time per object; two processes committing at once can lose one change.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorva::webserver {

struct ApacheSettings {
    std::filesystem::path confDir;            // APACHE_CONFDIR, else /etc/apache2
    std::string control = "apache2ctl";       // APACHE_CTL, else apache2ctl on PATH
    std::string confName;                     // our file: conf-available/<confName>.conf
    static ApacheSettings fromEnvironment(std::string confName);
};

struct VirtualDirectory {
    std::string name;        // the URL path "/name"
    std::string path;        // the folder served
    bool execute = false;    // programs (CGI) may run
    bool scripts = true;     // script handlers keep working
    bool writable = false;   // the server's user may write the folder (served read-only, no scripts)
    // Variables given to the programs the folder serves (SetEnv), e.g. the registry store.
    std::vector<std::pair<std::string, std::string>> environment;
    // Folders inside `path` that are never served (403), whatever they hold: the administrator's
    // scripts and the libraries' folder with its registry script.
    std::vector<std::string> deniedFolders;
};

// Tests only: called with a writable folder's path after it has been opened and checked and before
// its group and mode change (an empty function removes the hook).
void setFolderCheckedHook(std::function<void(const std::filesystem::path&)> hook);

enum class CommitResult { Done, RefusedPath, CheckFailed, PermissionFailed, WriteFailed, ReloadFailed };

class ApacheConfiguration {
public:
    // The server's configuration, or nullopt when no Apache is installed there (the control
    // program or the folder's apache2.conf is missing). Run as root, the control program is
    // judged as root's tools judge every program they run (platform/files/trusted_file.h) and run
    // by its real path; one another user may change is refused, nullopt with `refused` (when
    // given) naming it and why. So are the server's apache2.conf and our own file, which is read
    // from the judged descriptor; commit() then refuses to replace our file, or to link it, in a
    // folder another user may change.
    static std::optional<ApacheConfiguration> open(ApacheSettings settings, std::string* refused = nullptr);

    // Whether a folder can be written into the configuration unchanged: no control characters,
    // wildcard characters (* ? [ ]), "${" or a backslash before a quote or at the end (quotes are
    // escaped). commit() also refuses a folder that is not an absolute path.
    static bool acceptsPath(std::string_view path);

    const ApacheSettings& settings() const { return settings_; }
    std::filesystem::path file() const;
    std::filesystem::path enabledLink() const;

    // Names of the directories the file holds, in file order.
    std::vector<std::string> names() const;
    // Drops the block of that name (ASCII case-insensitive); false when there is none.
    bool remove(std::string_view name);
    // Adds a block, replacing one of the same name.
    void add(const VirtualDirectory& dir);

    // Writes, tests, enables and reloads (above). `detail` gets the reason of a failure.
    CommitResult commit(std::string* detail = nullptr);

    // The text of one directory's block. A folder whose programs may run maps `.cgi` to the CGI
    // handler only while a CGI module (cgid or cgi) is loaded; without one such a file is refused
    // (403), never served as its text. In every folder a registry script or a shell script (a
    // name with a `.reg` or `.sh` extension, in any case, also followed by another extension or a
    // backup's "~") is refused (403): such files hold settings, passwords included, and commands.
    static std::string render(const VirtualDirectory& dir);

    // The CGI module the server loads ("cgid_module" or "cgi_module"), "" when none, as its
    // control program lists the loaded modules; nullopt when it cannot tell.
    std::optional<std::string> cgiModule() const;

private:
    explicit ApacheConfiguration(ApacheSettings settings) : settings_(std::move(settings)) {}
    struct Block {
        std::string name;
        std::string text;
        std::optional<VirtualDirectory> added;  // set for blocks added since open()
        std::string before;                     // lines of others between the previous block and this one
    };
    ApacheSettings settings_;
    std::string control_;  // the name the control program is run by
    std::vector<Block> blocks_;
    std::string tail_;  // lines of others after the last block
};

}  // namespace qorva::webserver
