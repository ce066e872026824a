#include "setup/setup_support.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files/trusted_file.h"
#include "platform/process/process.h"
#include "setup/setup_log.h"

namespace qorva::setup {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool endsWithShellScript(std::string_view file) {
    return file.size() > 3 && upper(file.substr(file.size() - 3)) == ".SH";
}

// An address ("http://host/page"): a scheme of two or more letters, digits, '+', '-' or '.',
// starting with a letter, then ':'. A browser reads such a text as an address, not a file name.
bool hasScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text.front())) return false;
    for (char c : text.substr(0, colon))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

int FileKind(std::string_view file) {
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos) return 0;
    const std::string ext = upper(file.substr(dot + 1));
    if (ext == "BAT") return 1;
    if (ext == "EXE") return 2;
    if (ext == "ASP") return 3;
    return -1;
}

std::string OsNameOf(const std::optional<os::Version>& v) {
    if (!v) return "UnKnown OS";
    if (v->major == 5) return v->minor == 0 ? "2000" : "XP";
    if (v->major == 4) {
        if (v->minor == 0) return "NT/95";
        if (v->minor == 10) return "98";
        if (v->minor == 90) return "ME";
    }
    return "UnKnown OS";
}

std::string CSetupSupport::ReadRegString(RootKey root, std::string_view subKey, std::string_view name) const {
    return registry_.ReadStringValue(root, subKey, name);
}

bool CSetupSupport::IsInstalled() const {
    const auto data = registry_.ReadDwordValue(HKEY_LOCAL_MACHINE_KEY, kProductSubKey, "Installed", RegType::DWord);
    if (!data) return false;
    std::int32_t marker = 0;
    if (data->size() >= 4)
        marker = static_cast<std::int32_t>((*data)[0] | ((*data)[1] << 8) | ((*data)[2] << 16) |
                                           (static_cast<std::uint32_t>((*data)[3]) << 24));
    if (data->size() >= 4 && marker == kInstalledMarker) {
        messageBox("VKRA Sizer entries already installed");
        return true;
    }
    messageBox("Preparing to install VKRA Sizer entries");
    return false;
}

bool CSetupSupport::SetInstalled(int value) const {
    const auto v = static_cast<std::uint32_t>(value);
    const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    // The marker makes its key when the installer has not, so the next start counts as set up.
    return registry_.SetValue(HKEY_LOCAL_MACHINE_KEY, kProductSubKey, "Installed", RegType::DWord, data, true);
}

void CSetupSupport::ExecuteFile(std::string_view verb, std::string_view file, std::string_view parameters) const {
    lastFailure_.clear();
    const int kind = FileKind(file);
    std::string program(file);
    // A registered command may be quoted as a whole.
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"') program = program.substr(1, program.size() - 2);
    std::vector<std::string> argv;
    std::error_code ec;
    // Root runs only a file no other user may change (platform/files/trusted_file.h), through the
    // descriptor it judged: the started program inherits it, so a file swapped in after the
    // judgement is never what runs.
    const bool root = ::geteuid() == 0;
    files::TrustedFd held;
    std::string refused;
    const auto judge = [&](const std::string& run) {
        held = files::openTrustedToRun(run, refused);
        if (!held && refused.empty()) refused = "cannot open " + run;
        return static_cast<bool>(held);
    };
    // A document handed to the opener is judged as well and named by its real path: the program
    // the desktop picks reads it by name, and no other user can change what that path names.
    std::string document;
    const auto judgeDocument = [&](const std::string& file) {
        const files::TrustedFd fd = files::openTrusted(file, refused);
        document = fd ? files::realPath(fd.get()) : "";
        if (document.empty() && refused.empty()) refused = "cannot open " + file;
        return !document.empty();
    };
    // A page handed on as the parameter (the browser's, on later runs) is a document as well: run
    // as root, whatever stands at its name is judged and handed on by its real path. A file: address
    // is judged by the path it names; one this cannot read as a plain path is refused.
    std::string parameter(parameters);
    if (root && !parameter.empty()) {
        const bool address = parameter.size() >= 5 && ::strncasecmp(parameter.c_str(), "file:", 5) == 0;
        std::string named = parameter;
        if (address) named = parameter.size() > 7 && parameter.compare(5, 2, "//") == 0 ? parameter.substr(7) : "";
        struct stat st {};
        if (address && (named.empty() || named.front() != '/' || named.find_first_of("%?#") != std::string::npos))
            refused = "the address " + parameter + " does not name a plain path that can be judged";
        else if (address || ::lstat(named.c_str(), &st) == 0)
            parameter = judgeDocument(named) ? document : "";
        else if (named.front() == '/' || !hasScheme(named)) {
            // A page not there yet is handed on only when no other user could make it meanwhile:
            // the deepest folder of it that is there passes the rule and not everyone may add to it.
            // A relative name is judged as the absolute name it stands for in the working folder,
            // which the started program inherits; an address (http:) names no file here.
            if (named.front() != '/') {
                std::error_code absoluteError;
                const std::filesystem::path absolute = std::filesystem::absolute(named, absoluteError);
                if (absoluteError) {
                    refused = "the page " + named + " is not there, and the working folder cannot be named: " + absoluteError.message();
                    named.clear();
                } else {
                    named = absolute.string();
                }
            }
            std::filesystem::path reached = named;
            for (int up = 0; up < 64 && ::lstat(reached.c_str(), &st) != 0 && errno == ENOENT; ++up)
                reached = reached.parent_path();
            if (std::string why = named.empty() ? "" : files::folderNotClosed(reached); !why.empty())
                refused = "the page " + named + " is not there, and its folder is not root's or the caller's alone (" + why + ")";
        }
    }
    if (!refused.empty()) {
        lastFailure_ = "refusing to run " + program + " as root: " + refused;
        messageBox(lastFailure_);
        return;
    }
    if (!program.empty() && (kind == 1 || endsWithShellScript(program)) && std::filesystem::is_regular_file(program, ec)) {
        // Run as root, the shell reads the judged script through its descriptor; the script's
        // name and parameter stay $0 and $1.
        // The shell is started detached with its output dropped, so a script the user may not
        // read is caught here and logged as a file that cannot be started.
        if (!root) {
            if (::faccessat(AT_FDCWD, program.c_str(), R_OK, AT_EACCESS) == 0) argv = {"/bin/sh", program};
        } else if (judge(program)) argv = {"/bin/sh", "-c", ". " + files::descriptorPath(held.get()), program};
    } else if (const auto found = program.empty() ? std::nullopt : process::findProgram(program)) {
        if (!root) argv = {program};
        else if (judge(found->string())) argv = {files::descriptorPath(held.get())};
    } else if (!program.empty() && std::filesystem::exists(program, ec)) {
        const auto opener = process::findProgram("xdg-open");
        if (!root) argv = {"xdg-open", program};  // a document: opened by the desktop's own choice
        else if (opener && judgeDocument(program) && judge(opener->string()))
            argv = {files::descriptorPath(held.get()), document};
    }
    if (!refused.empty()) {
        lastFailure_ = "refusing to run " + program + " as root: " + refused;
        messageBox(lastFailure_);
        return;
    }
    if (!argv.empty() && !parameter.empty()) argv.emplace_back(parameter);
    // The judged descriptor reaches the started program alone.
    const auto found = argv.empty() ? std::nullopt : process::findProgram(argv[0]);
    if (!found || !process::startDetached(process::Program{found->string(), std::move(held)}, argv)) {
        char text[64];
        std::snprintf(text, sizeof text, "%d", kind);
        messageBox("Failed to execute ShellExecuteEx With \nVerb:" + std::string(verb) + "\nFile:" + std::string(file) +
                   "\nParameters:" + std::string(parameters) + "\niBatOrExeOrASP:" + text);
    }
}

int CSetupSupport::LaunchInternetExplorer() const {
    const std::string classes = "SOFTWARE\\Classes\\";
    const std::string progId = ReadRegString(HKEY_LOCAL_MACHINE_KEY, classes + "InternetExplorer.Application\\CurVer", "");
    if (progId.empty()) return 1;
    const std::string clsid = ReadRegString(HKEY_LOCAL_MACHINE_KEY, classes + progId + "\\CLSID", "");
    if (clsid.empty()) return 2;
    const std::string command =
        ReadRegString(HKEY_LOCAL_MACHINE_KEY, classes + "CLSID\\" + clsid + "\\LocalServer32", "");
    if (command.empty()) return 3;
    ExecuteFile("open", command, url_);
    return 4;
}

}  // namespace qorva::setup
