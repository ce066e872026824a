#include "platform/webserver/apache.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process/process.h"

namespace qorva::webserver {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlockStart = "# virtual-directory ";
constexpr std::string_view kBlockEnd = "# end ";
constexpr std::string_view kHeader =
    "# Virtual directories of the Qorva web application, written by the setup. Each block is\n"
    "# replaced as a whole when the setup runs again.\n";

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string configQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::string> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target and renames, so the file is always whole.
bool writeFileAtomically(const fs::path& target, const std::string& text) {
    std::string tmp = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<std::size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The server's user group and pid file, as its control program sees them (from envvars).
struct ServerVariables {
    std::string group;
    std::string pidFile;
};

ServerVariables serverVariables(const fs::path& confDir) {
    ServerVariables vars;
    const fs::path envvars = confDir / "envvars";
    if (!fs::exists(envvars)) return vars;
    const auto r = process::run({"/bin/sh", "-c", ". \"$1\" >/dev/null 2>&1; printf '%s\\n%s\\n' \"$APACHE_RUN_GROUP\" \"$APACHE_PID_FILE\"",
                                 "sh", envvars.string()},
                                {}, std::chrono::seconds(10));
    if (r.exitCode != 0) return vars;
    std::istringstream lines(r.output);
    std::getline(lines, vars.group);
    std::getline(lines, vars.pidFile);
    return vars;
}

bool serverRunning(const std::string& pidFile) {
    if (pidFile.empty()) return false;
    const auto text = readFile(pidFile);
    if (!text) return false;
    char* end = nullptr;
    const long pid = std::strtol(text->c_str(), &end, 10);
    if (pid <= 1) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Lets the server's group write the folder (created when missing); new files keep the group.
bool grantWrite(const fs::path& folder, const std::string& group, std::string* detail) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) {
        if (detail) *detail = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (detail) *detail = folder.string() + " is not a folder";
        return false;
    }
    if (!group.empty()) {
        const ::group* g = ::getgrnam(group.c_str());
        if (!g) {
            if (detail) *detail = "unknown group " + group;
            return false;
        }
        if (st.st_gid != g->gr_gid && ::chown(folder.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) {
            if (detail) *detail = "cannot give " + folder.string() + " to group " + group + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXG | S_ISGID) != 0) {
        if (detail) *detail = "cannot let group write " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

ApacheSettings ApacheSettings::fromEnvironment(std::string confName) {
    ApacheSettings s;
    const char* dir = std::getenv("APACHE_CONFDIR");
    s.confDir = (dir && *dir) ? fs::path(dir) : fs::path("/etc/apache2");
    const char* ctl = std::getenv("APACHE_CTL");
    if (ctl && *ctl) s.control = ctl;
    s.confName = std::move(confName);
    return s;
}

std::optional<ApacheConfiguration> ApacheConfiguration::open(ApacheSettings settings) {
    if (!process::findProgram(settings.control)) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(settings.confDir / "apache2.conf", ec)) return std::nullopt;
    ApacheConfiguration config(std::move(settings));
    const auto text = readFile(config.file());
    if (text) {
        std::istringstream lines(*text);
        std::string line;
        Block* current = nullptr;
        while (std::getline(lines, line)) {
            if (line.rfind(kBlockStart, 0) == 0) {
                config.blocks_.push_back({line.substr(kBlockStart.size()), "", std::nullopt});
                current = &config.blocks_.back();
            }
            if (current) current->text += line + "\n";
            if (current && line.rfind(kBlockEnd, 0) == 0) current = nullptr;
        }
    }
    return config;
}

bool ApacheConfiguration::acceptsPath(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == '*' || c == '?' || c == '[' || c == ']') return false;
        if (c == '$' && i + 1 < path.size() && path[i + 1] == '{') return false;
        if (c == '\\' && (i + 1 == path.size() || path[i + 1] == '"')) return false;
    }
    return true;
}

fs::path ApacheConfiguration::file() const {
    return settings_.confDir / "conf-available" / (settings_.confName + ".conf");
}

fs::path ApacheConfiguration::enabledLink() const {
    return settings_.confDir / "conf-enabled" / (settings_.confName + ".conf");
}

std::vector<std::string> ApacheConfiguration::names() const {
    std::vector<std::string> out;
    for (const auto& b : blocks_) out.push_back(b.name);
    return out;
}

bool ApacheConfiguration::remove(std::string_view name) {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (sameName(it->name, name)) {
            blocks_.erase(it);
            return true;
        }
    }
    return false;
}

void ApacheConfiguration::add(const VirtualDirectory& dir) {
    remove(dir.name);
    blocks_.push_back({dir.name, render(dir), dir});
}

std::string ApacheConfiguration::render(const VirtualDirectory& dir) {
    const std::string path = configQuoted(dir.path);
    std::string t;
    t += std::string(kBlockStart) + dir.name + "\n";
    t += "Alias " + configQuoted("/" + dir.name) + " " + path + "\n";
    t += "<Directory " + path + ">\n";
    t += "    AllowOverride None\n";
    if (dir.execute && !dir.writable) {
        t += "    Options ExecCGI\n";
        t += "    AddHandler cgi-script .cgi\n";
    } else {
        t += "    Options None\n";
    }
    if (dir.writable || !dir.scripts) {
        t += "    <FilesMatch \".\">\n        SetHandler default-handler\n    </FilesMatch>\n";
    }
    // A writable folder is read-only over HTTP: only reading methods are granted.
    t += dir.writable ? "    Require method GET HEAD OPTIONS\n" : "    Require all granted\n";
    t += "</Directory>\n";
    t += std::string(kBlockEnd) + dir.name + "\n";
    return t;
}

CommitResult ApacheConfiguration::commit(std::string* detail) {
    for (const auto& b : blocks_) {
        if (b.added && (b.added->path.empty() || b.added->path.front() != '/' || !acceptsPath(b.added->path))) {
            if (detail) *detail = "the folder of " + b.name + " is not an absolute path that can be served";
            return CommitResult::RefusedPath;
        }
    }
    const ServerVariables vars = serverVariables(settings_.confDir);
    for (const auto& b : blocks_) {
        if (b.added && b.added->writable && !grantWrite(b.added->path, vars.group, detail))
            return CommitResult::PermissionFailed;
    }

    std::string text(kHeader);
    for (const auto& b : blocks_) text += b.text;
    const fs::path target = file();
    const auto old = readFile(target);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::create_directories(enabledLink().parent_path(), ec);
    if (!writeFileAtomically(target, text)) {
        if (detail) *detail = "cannot write " + target.string();
        return CommitResult::WriteFailed;
    }
    const bool linkExisted = fs::is_symlink(enabledLink(), ec) || fs::exists(enabledLink(), ec);
    if (!linkExisted) fs::create_symlink(fs::path("..") / "conf-available" / target.filename(), enabledLink(), ec);

    const auto check = process::run({settings_.control, "-t"}, {}, std::chrono::seconds(60));
    if (check.exitCode != 0) {
        if (old) {
            writeFileAtomically(target, *old);
        } else {
            fs::remove(target, ec);
        }
        if (!linkExisted) fs::remove(enabledLink(), ec);
        if (detail) *detail = "the configuration test failed: " + check.output;
        return CommitResult::CheckFailed;
    }
    if (serverRunning(vars.pidFile)) {
        const auto reload = process::run({settings_.control, "graceful"}, {}, std::chrono::seconds(60));
        if (reload.exitCode != 0) {
            if (detail) *detail = "the graceful reload failed: " + reload.output;
            return CommitResult::ReloadFailed;
        }
    }
    for (auto& b : blocks_) b.added.reset();
    return CommitResult::Done;
}

}  // namespace qorva::webserver
