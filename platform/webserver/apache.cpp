#include "platform/webserver/apache.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/files/replace.h"
#include "platform/files/trusted_file.h"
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

// A configuration file the tool reads and may replace. Run as root, it is read from the
// descriptor that was judged (platform/files/trusted_file.h), and so is every folder of its real
// path: nullopt with `refused` naming the file and why when another user may change either; a
// missing file is nullopt with `refused` empty. Not root: read as it is.
std::optional<std::string> readConfiguration(const fs::path& p, std::string& refused) {
    refused.clear();
    if (::geteuid() != 0) return readFile(p);
    std::string why;
    const files::TrustedFd fd = files::openTrusted(p, why);
    std::string text;
    if (fd && files::readBounded(fd.get(), files::kTrustedReadLimit, text, why)) return text;
    if (fd || !why.empty()) refused = "refusing to use the Apache configuration as root: " + (why.empty() ? p.string() : why);
    return std::nullopt;
}

// Run as root: why the folder that root writes `p` into, or one of its real path, may be changed
// by another user ("" when it may not, or not run as root).
std::string configurationFolderRefused(const fs::path& p) {
    if (::geteuid() != 0) return "";
    const std::string why = files::folderUntrusted(p.parent_path());
    return why.empty() ? "" : "refusing to write the Apache configuration " + p.string() + " as root: " + why;
}

// Writes beside the target and renames, so the file is always whole; a replaced file keeps its
// mode.
bool writeFileAtomically(const fs::path& target, const std::string& text) {
    return files::replaceWithText(target, text, 0644) == 0;
}

// The server's user group and pid file, as its control program sees them (from envvars).
struct ServerVariables {
    std::string group;
    std::string pidFile;
};

ServerVariables serverVariables(const fs::path& confDir) {
    ServerVariables vars;
    fs::path envvars = confDir / "envvars";
    if (!fs::exists(envvars)) return vars;
    if (::geteuid() == 0) {
        // Root runs the file only when no other user may change it or a folder of its real path,
        // and by that real path; else the variables stay unknown.
        std::string why;
        const files::TrustedFd fd = files::openTrusted(envvars, why);
        const std::string real = fd ? files::realPath(fd.get()) : "";
        if (real.empty()) return vars;
        envvars = real;
    }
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

std::function<void(const fs::path&)>& folderCheckedHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

// Lets the server's group write the folder (created when missing); new files keep the group. The
// folder is opened once, without following a link, and changed through that descriptor: a name
// swapped for a link after the check changes nothing outside.
bool grantWrite(const fs::path& folder, const std::string& group, std::string* detail) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) {
        if (detail) *detail = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        if (detail) *detail = folder.string() + " is not a folder";
        return false;
    }
    if (folderCheckedHook()) folderCheckedHook()(folder);
    bool ok = true;
    if (!group.empty()) {
        const ::group* g = ::getgrnam(group.c_str());
        if (!g) {
            if (detail) *detail = "unknown group " + group;
            ok = false;
        } else if (st.st_gid != g->gr_gid && ::fchown(fd, static_cast<uid_t>(-1), g->gr_gid) != 0) {
            if (detail) *detail = "cannot give " + folder.string() + " to group " + group + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (ok && ::fchmod(fd, (st.st_mode & 07777) | S_IRWXG | S_ISGID) != 0) {
        if (detail) *detail = "cannot let group write " + folder.string() + ": " + std::strerror(errno);
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Whether a line is one of our own header lines (written afresh at every commit).
bool headerLine(std::string_view line) {
    std::string_view header = kHeader;
    while (!header.empty()) {
        const auto nl = header.find('\n');
        if (header.substr(0, nl) == line) return true;
        header.remove_prefix(nl == std::string_view::npos ? header.size() : nl + 1);
    }
    return false;
}

// What the server reads and loads as root by the configuration's own directives, from
// apache2.conf down: every file an Include or IncludeOptional names (a wildcard or a folder is read
// only inside the configuration folder, whose tree is judged whole, and only from folders not every
// user may add to), and every module or library a LoadModule or LoadFile names, wherever it is,
// judged as every program root runs is. A directive's path is read as the server reads it: relative
// to ServerRoot (else the configuration folder); one naming a variable is refused, not guessed.
class DirectiveWalk {
public:
    explicit DirectiveWalk(const fs::path& confDir) : top_(fs::absolute(confDir).lexically_normal()) {
        if (top_.has_parent_path() && top_.filename().empty()) top_ = top_.parent_path();  // "/etc/apache2/"
        base_ = top_;
    }

    std::string run() { return file(top_ / "apache2.conf", 0); }

private:
    static constexpr int kDepthLimit = 16;
    static constexpr std::size_t kFileLimit = 4000;
    static constexpr std::size_t kFileBytes = std::size_t{4} << 20;

    // The words of a directive line, quotes removed as the server removes them.
    static std::vector<std::string> words(const std::string& line) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < line.size();) {
            if (line[at] == ' ' || line[at] == '\t') {
                ++at;
                continue;
            }
            std::string word;
            if (line[at] == '"' || line[at] == '\'') {
                const char quote = line[at++];
                for (; at < line.size() && line[at] != quote; ++at) {
                    if (line[at] == '\\' && at + 1 < line.size() && line[at + 1] == quote) ++at;
                    word += line[at];
                }
                ++at;
            } else {
                while (at < line.size() && line[at] != ' ' && line[at] != '\t') word += line[at++];
            }
            out.push_back(std::move(word));
        }
        return out;
    }

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static bool wildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

    // Inside the configuration folder as the name is written: no ".." on its way.
    bool inside(const fs::path& path) const {
        for (const fs::path& part : path)
            if (part == "..") return false;
        const std::string normal = path.lexically_normal().string(), top = top_.string();
        return normal.size() > top.size() && normal.compare(0, top.size(), top) == 0 && normal[top.size()] == '/';
    }

    // Reads the file at `path` (judged as root's tools judge every file they read) and judges what
    // its directives name.
    std::string file(const fs::path& path, int depth) {
        if (depth > kDepthLimit) return path.string() + " is included more than " + std::to_string(kDepthLimit) + " deep, deeper than is judged";
        std::string why;
        struct stat st {};
        const files::TrustedFd fd = files::openTrusted(path, why, &st);
        if (!fd) return why.empty() ? files::missingUntrusted(path.string()) : why;
        if (!read_.emplace(st.st_dev, st.st_ino).second) return "";
        if (read_.size() > kFileLimit)
            return "the configuration includes more than " + std::to_string(kFileLimit) + " files, more than are judged";
        std::string text;
        if (!files::readBounded(fd.get(), kFileBytes, text, why)) return "cannot read " + path.string() + ": " + why;
        std::istringstream lines(text);
        std::string line, joined;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\\') {
                joined += line.substr(0, line.size() - 1);
                continue;
            }
            joined += line;
            const std::vector<std::string> w = words(joined);
            joined.clear();
            if (w.empty() || w[0].empty() || w[0][0] == '#' || w[0][0] == '<') continue;
            const std::string directive = lower(w[0]);
            if (directive == "serverroot" && w.size() > 1) {
                if (w[1].find("${") != std::string::npos || w[1].empty() || w[1][0] != '/')
                    return path.string() + ": its ServerRoot " + w[1] + " is not an absolute folder without variables, which is all that is judged here";
                base_ = fs::path(w[1]).lexically_normal();
            } else if ((directive == "include" || directive == "includeoptional") && w.size() > 1) {
                if (std::string why = include(path, w[0], w[1], depth); !why.empty()) return why;
            } else if (directive == "loadmodule" && w.size() > 2) {
                if (std::string why = program(path, w[0], w[2]); !why.empty()) return why;
            } else if (directive == "loadfile") {
                for (std::size_t i = 1; i < w.size(); ++i)
                    if (std::string why = program(path, w[0], w[i]); !why.empty()) return why;
            }
        }
        return "";
    }

    // The name a directive of `from` gives, as the server reads it, or "" with `why` set.
    fs::path resolved(const fs::path& from, const std::string& directive, const std::string& name, std::string& why) const {
        if (name.empty() || name.find("${") != std::string::npos) {
            why = from.string() + ": its " + directive + " " + name + " names a variable or nothing, which is not judged here";
            return {};
        }
        return name[0] == '/' ? fs::path(name) : base_ / name;
    }

    // A module or library the server loads as root.
    std::string program(const fs::path& from, const std::string& directive, const std::string& name) {
        std::string why;
        const fs::path path = resolved(from, directive, name, why);
        if (path.empty()) return why;
        const files::TrustedFd fd = files::openTrustedToRun(path, why);
        if (!fd && why.empty()) why = files::missingUntrusted(path.string());
        return why.empty() ? "" : from.string() + ": its " + directive + " " + path.string() + " is refused (" + why + ")";
    }

    std::string include(const fs::path& from, const std::string& directive, const std::string& name, int depth) {
        std::string why;
        const fs::path path = resolved(from, directive, name, why);
        if (path.empty()) return why;
        struct stat st {};
        const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!wildcard(path.string()) && !folder) {
            why = file(path, depth + 1);
            return why.empty() ? "" : from.string() + ": its " + directive + " " + path.string() + " is refused (" + why + ")";
        }
        if (!inside(path))
            return from.string() + ": its " + directive + " " + path.string() +
                   " names a folder or a wildcard outside the configuration folder " + top_.string() +
                   ", which is not judged here; name each file, or keep them in the configuration folder";
        std::vector<fs::path> found;
        if (std::string why = expand(path, found); !why.empty()) return from.string() + ": its " + directive + " " + path.string() + ": " + why;
        for (const fs::path& each : found)
            if (std::string why = file(each, depth + 1); !why.empty())
                return from.string() + ": its " + directive + " " + path.string() + " reads " + each.string() + ", which is refused (" + why + ")";
        return "";
    }

    // The files a wildcard or folder inside the configuration folder stands for, in name order;
    // a folder read for them may not be one every user may add to.
    std::string expand(const fs::path& pattern, std::vector<fs::path>& found) {
        std::vector<fs::path> at{"/"};
        std::vector<std::string> parts;
        for (const fs::path& part : pattern.lexically_normal().relative_path()) parts.push_back(part.string());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::vector<fs::path> next;
            for (const fs::path& folder : at) {
                if (!wildcard(parts[i])) {
                    next.push_back(folder / parts[i]);
                    continue;
                }
                if (std::string why = openToAll(folder); !why.empty()) return why;
                std::error_code ec;
                std::vector<fs::path> names;
                for (const auto& entry : fs::directory_iterator(folder, ec)) {
                    const std::string leaf = entry.path().filename().string();
                    if (::fnmatch(parts[i].c_str(), leaf.c_str(), FNM_PERIOD) == 0) names.push_back(entry.path());
                }
                std::sort(names.begin(), names.end());
                next.insert(next.end(), names.begin(), names.end());
            }
            at = std::move(next);
            if (at.size() > kFileLimit) return "it matches more than " + std::to_string(kFileLimit) + " names, more than are judged";
        }
        for (const fs::path& each : at) {
            struct stat st {};
            if (::stat(each.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                found.push_back(each);
                continue;
            }
            // A folder: every file under it.
            if (std::string why = openToAll(each); !why.empty()) return why;
            std::error_code ec;
            std::vector<fs::path> names;
            for (auto it = fs::recursive_directory_iterator(each, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_directory(ec)) {
                    if (std::string why = openToAll(it->path()); !why.empty()) return why;
                } else {
                    names.push_back(it->path());
                }
                if (names.size() > kFileLimit) return "it holds more than " + std::to_string(kFileLimit) + " files, more than are judged";
            }
            std::sort(names.begin(), names.end());
            found.insert(found.end(), names.begin(), names.end());
        }
        return "";
    }

    // Why every user may add a file to `folder` (sticky bit or not), or "".
    static std::string openToAll(const fs::path& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return "";
        if (!(st.st_mode & S_IWOTH)) return "";
        return "the folder " + folder.string() + " whose files it reads may be written by every user (mode " + files::modeText(st.st_mode) +
               "), so any user could add one";
    }

    fs::path top_, base_;
    std::set<std::pair<dev_t, ino_t>> read_;
};

// Run as root: why the control program may not run, "" when it may. It reads as root the file of
// variables it sources (APACHE_ENVVARS, else envvars in the configuration folder), the server
// program it starts (APACHE_HTTPD, else /usr/sbin/apache2), the whole configuration folder and
// what its directives include or load: each is judged as root's tools judge every file they read or
// run (platform/files/trusted_file.h), the folder as a tree, the directives by DirectiveWalk. A file
// not there passes only where no other user could make it.
std::string controlInputsRefused(const ApacheSettings& settings) {
    const auto named = [](const char* variable, const fs::path& otherwise) {
        const char* value = std::getenv(variable);
        return value && *value ? fs::path(value) : otherwise;
    };
    std::string why;
    const fs::path envvars = named("APACHE_ENVVARS", settings.confDir / "envvars");
    if (!files::openTrusted(envvars, why) && (!why.empty() || !(why = files::missingUntrusted(envvars.string())).empty()))
        return why;
    // The server program is run as every program root runs is judged: with its interpreter and the
    // libraries it loads; one not there passes only where no other user could make it.
    const fs::path server = named("APACHE_HTTPD", "/usr/sbin/apache2");
    if (!files::openTrustedToRun(server, why) && (!why.empty() || !(why = files::missingUntrusted(server)).empty()))
        return why;
    if (std::string why = files::treeUntrusted(settings.confDir); !why.empty()) return why;
    return DirectiveWalk(settings.confDir).run();
}

}  // namespace

void setFolderCheckedHook(std::function<void(const fs::path&)> hook) { folderCheckedHook() = std::move(hook); }

ApacheSettings ApacheSettings::fromEnvironment(std::string confName) {
    ApacheSettings s;
    const char* dir = std::getenv("APACHE_CONFDIR");
    s.confDir = (dir && *dir) ? fs::path(dir) : fs::path("/etc/apache2");
    const char* ctl = std::getenv("APACHE_CTL");
    if (ctl && *ctl) s.control = ctl;
    s.confName = std::move(confName);
    return s;
}

std::optional<ApacheConfiguration> ApacheConfiguration::open(ApacheSettings settings, std::string* refused) {
    const auto found = process::findProgram(settings.control);
    if (!found) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(settings.confDir / "apache2.conf", ec)) return std::nullopt;
    // The server's own configuration (which its control program reads as root) and ours, which is
    // read here and replaced by commit(), are judged as root's tools judge every file they read.
    std::string why;
    if (::geteuid() == 0 && !files::openTrusted(settings.confDir / "apache2.conf", why)) {
        if (refused)
            *refused = "refusing to use the Apache configuration as root: " +
                       (why.empty() ? "cannot open " + (settings.confDir / "apache2.conf").string() : why);
        return std::nullopt;
    }
    std::string control = settings.control;
    if (::geteuid() == 0) {
        // Judged as every program root runs is, its interpreter and libraries included; every
        // folder and link on its name is root's or the caller's alone once judged, so the program at
        // its real path stays the one judged.
        std::string why;
        const files::TrustedFd fd = files::openTrustedToRun(*found, why);
        control = fd ? files::realPath(fd.get()) : "";
        if (control.empty()) {
            if (refused)
                *refused = "refusing to run " + settings.control + " as root: " +
                           (why.empty() ? "cannot open " + found->string() : why);
            return std::nullopt;
        }
    }
    ApacheConfiguration config(std::move(settings));
    config.control_ = std::move(control);
    const auto text = readConfiguration(config.file(), why);
    if (!why.empty()) {
        if (refused) *refused = why;
        return std::nullopt;
    }
    if (text) {
        std::istringstream lines(*text);
        std::string line;
        Block* current = nullptr;
        // Lines outside our blocks are an administrator's: they stay where they stand.
        std::string outside;
        while (std::getline(lines, line)) {
            if (line.rfind(kBlockStart, 0) == 0) {
                config.blocks_.push_back({line.substr(kBlockStart.size()), "", std::nullopt, std::move(outside)});
                outside.clear();
                current = &config.blocks_.back();
            }
            if (current) {
                current->text += line + "\n";
                if (line.rfind(kBlockEnd, 0) == 0) current = nullptr;
            } else if (!headerLine(line)) {
                outside += line + "\n";
            }
        }
        config.tail_ = std::move(outside);
    }
    // Every later use of the control program runs it as root over what it reads: refused here, it
    // never runs.
    if (::geteuid() == 0) {
        if (const std::string why = controlInputsRefused(config.settings_); !why.empty()) {
            if (refused) *refused = "refusing to run " + config.settings_.control + " as root: " + why;
            return std::nullopt;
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
            // The administrator's lines before the block stay before whatever follows it.
            std::string& next = std::next(it) == blocks_.end() ? tail_ : std::next(it)->before;
            next = it->before + next;
            blocks_.erase(it);
            return true;
        }
    }
    return false;
}

void ApacheConfiguration::add(const VirtualDirectory& dir) {
    remove(dir.name);
    blocks_.push_back({dir.name, render(dir), dir, std::exchange(tail_, std::string())});
}

std::string ApacheConfiguration::render(const VirtualDirectory& dir) {
    const std::string path = configQuoted(dir.path);
    std::string t;
    t += std::string(kBlockStart) + dir.name + "\n";
    t += "Alias " + configQuoted("/" + dir.name) + " " + path + "\n";
    t += "<Directory " + path + ">\n";
    t += "    AllowOverride None\n";
    if (dir.execute && !dir.writable) {
        // A handler that no loaded module serves falls to the default one, which sends the file's
        // text: the handler is named only under a CGI module, and without one a program (any name
        // with a ".cgi" extension, in any case, as the handler matches) is refused.
        // A link in the site is served when it and what it leads to have one owner (the setup's
        // walk passed only links of root's or the caller's to what they alone may change), and
        // the server checks that again at each request.
        t += "    Options ExecCGI SymLinksIfOwnerMatch\n";
        for (const char* module : {"mod_cgid.c", "mod_cgi.c"})
            t += std::string("    <IfModule ") + module + ">\n        AddHandler cgi-script .cgi\n    </IfModule>\n";
        t += "    <IfModule !mod_cgid.c>\n        <IfModule !mod_cgi.c>\n";
        t += "            <FilesMatch \"(?i)\\.cgi\">\n                Require all denied\n            </FilesMatch>\n";
        t += "        </IfModule>\n    </IfModule>\n";
    } else {
        t += "    Options None\n";
    }
    if (dir.writable || !dir.scripts) {
        t += "    <FilesMatch \".\">\n        SetHandler default-handler\n    </FilesMatch>\n";
    }
    for (const auto& [name, value] : dir.environment) t += "    SetEnv " + name + " " + configQuoted(value) + "\n";
    // A writable folder is read-only over HTTP: only reading methods are granted.
    t += dir.writable ? "    Require method GET HEAD OPTIONS\n" : "    Require all granted\n";
    // Never served, by what the name holds whatever follows (an editor's or a version-control
    // copy such as "#a.reg#", "a.reg,v" or "page.cgi~" is the same text): registry scripts (settings,
    // a database password among them), shell scripts, and a program's text (a name that holds
    // ".cgi" other than a page that runs, and in a folder that runs nothing any such name).
    t += std::string("    <FilesMatch \"(?i)\\.(reg|sh|cgi") + (dir.execute && !dir.writable ? "." : "") +
         ")\">\n        Require all denied\n    </FilesMatch>\n";
    t += "</Directory>\n";
    // Nor anything inside a folder whose name holds one of those endings ("old.reg.d/settings"),
    // nor any name or folder that starts with a dot (a version-control folder such as ".git" holds
    // every file's text): judged on the whole request path under the alias, as the server has
    // decoded and normalised it.
    std::string alias;
    for (char c : dir.name) {
        if (c == '.') alias += '\\';
        alias += c;
    }
    t += "<LocationMatch \"(?i)^/" + alias + "/(?:[^/]*/)*(?:[^/]*\\.(?:reg|sh|cgi)[^/]*/|\\.)\">\n";
    t += "    Require all denied\n</LocationMatch>\n";
    for (const auto& folder : dir.deniedFolders)
        t += "<Directory " + configQuoted(folder) + ">\n    Require all denied\n</Directory>\n";
    t += std::string(kBlockEnd) + dir.name + "\n";
    return t;
}

std::optional<std::string> ApacheConfiguration::cgiModule() const {
    const auto r = process::run({control_, "-M"}, {}, std::chrono::seconds(60));
    if (r.exitCode != 0) return std::nullopt;
    std::istringstream lines(r.output);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        // Lines read " NAME (static)" or " NAME (shared)".
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "cgid_module" || (name == "cgi_module" && found.empty())) found = name;
    }
    return found;
}

CommitResult ApacheConfiguration::commit(std::string* detail) {
    for (const auto& b : blocks_) {
        if (b.added && (b.added->path.empty() || b.added->path.front() != '/' || !acceptsPath(b.added->path))) {
            if (detail) *detail = "the folder of " + b.name + " is not an absolute path that can be served";
            return CommitResult::RefusedPath;
        }
        if (!b.added) continue;
        for (const auto& folder : b.added->deniedFolders) {
            if (folder.empty() || folder.front() != '/' || !acceptsPath(folder)) {
                if (detail) *detail = "a folder hidden from " + b.name + " is not an absolute path that can be written";
                return CommitResult::RefusedPath;
            }
        }
        for (const auto& [name, value] : b.added->environment) {
            const bool plainName = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
            if (!plainName || !acceptsPath(value)) {
                if (detail) *detail = "the variable " + name + " of " + b.name + " cannot be written into the configuration";
                return CommitResult::RefusedPath;
            }
        }
    }
    const ServerVariables vars = serverVariables(settings_.confDir);
    for (const auto& b : blocks_) {
        if (b.added && b.added->writable && !grantWrite(b.added->path, vars.group, detail))
            return CommitResult::PermissionFailed;
    }

    std::string text(kHeader);
    for (const auto& b : blocks_) text += b.before + b.text;
    text += tail_;
    const fs::path target = file();
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::create_directories(enabledLink().parent_path(), ec);
    std::string refused;
    const auto old = readConfiguration(target, refused);
    for (const fs::path& written : {target, enabledLink()})
        if (refused.empty()) refused = configurationFolderRefused(written);
    if (!refused.empty()) {
        if (detail) *detail = refused;
        return CommitResult::WriteFailed;
    }
    const bool linkExisted = fs::is_symlink(enabledLink(), ec) || fs::exists(enabledLink(), ec);
    if (!writeFileAtomically(target, text)) {
        if (detail) *detail = "cannot write " + target.string();
        return CommitResult::WriteFailed;
    }
    // Tested before it is enabled: a file that is not linked yet is included for the test only.
    std::vector<std::string> check = {control_, "-t"};
    if (!linkExisted) {
        check.push_back("-c");
        check.push_back("Include " + configQuoted(target.string()));
    }
    const auto result = process::run(check, {}, std::chrono::seconds(60));
    if (result.exitCode != 0) {
        if (old) {
            writeFileAtomically(target, *old);
        } else {
            fs::remove(target, ec);
        }
        if (detail) *detail = "the configuration test failed: " + result.output;
        return CommitResult::CheckFailed;
    }
    if (!linkExisted) {
        fs::create_symlink(fs::path("..") / "conf-available" / target.filename(), enabledLink(), ec);
        if (ec) {
            if (detail) *detail = "cannot enable " + target.string() + ": " + ec.message();
            return CommitResult::WriteFailed;
        }
    }
    if (serverRunning(vars.pidFile)) {
        const auto reload = process::run({control_, "graceful"}, {}, std::chrono::seconds(60));
        if (reload.exitCode != 0) {
            if (detail) *detail = "the graceful reload failed: " + reload.output;
            return CommitResult::ReloadFailed;
        }
    }
    for (auto& b : blocks_) b.added.reset();
    return CommitResult::Done;
}

}  // namespace qorva::webserver
