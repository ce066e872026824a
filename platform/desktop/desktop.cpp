/*
 * Shows warnings and file choosers through a zenity-style dialog program and opens targets with
 * xdg-open. Each program is first found and judged by desktopProgram(), then run or started
 * detached. Without a session or a usable program, a warning goes to standard error and a chooser
 * gives no path.
 */
#include "platform/desktop/desktop.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process/process.h"

namespace qorva::desktop {
namespace {

// An empty QORVA_ZENITY counts as unset.
std::string dialogName() {
    const char* p = std::getenv("QORVA_ZENITY");
    return (p && *p) ? p : "zenity";
}

// A desktop program, found and (run as root) judged; a refusal goes to standard error.
std::optional<process::Program> desktopProgram(const std::string& name) {
    std::string refused;
    auto program = process::findJudged(name, refused);
    if (!refused.empty()) std::fprintf(stderr, "%s\n", refused.c_str());
    return program;
}

// A dialog waits for its user; a day is the limit.
constexpr auto kDialogLimit = std::chrono::hours(24);

}  // namespace

bool hasSession() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Only a dialog that failed to start falls through to standard error; its exit code is not looked
// at.
void showWarning(std::string_view text) {
    if (hasSession()) {
        const std::string name = dialogName();
        if (const auto program = desktopProgram(name)) {
            const auto r = process::run(*program, {name, "--warning", "--no-markup", "--text=" + std::string(text)}, {},
                                        kDialogLimit);
            if (r.started) return;
        }
    }
    // The view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::optional<std::string> chooseFile(const FileChooser& c) {
    if (!hasSession()) return std::nullopt;
    const std::string name = dialogName();
    const auto program = desktopProgram(name);
    if (!program) return std::nullopt;
    std::vector<std::string> argv = {name, "--file-selection", "--title=" + c.title};
    if (c.save) {
        argv.emplace_back("--save");
        argv.emplace_back("--confirm-overwrite");
    }
    // The slash marks the start as a folder: "/srv/data" becomes "/srv/data/", and when saving
    // "a.xml" it becomes "/srv/data/a.xml".
    std::string start = c.folder;
    if (!start.empty() && start.back() != '/') start += '/';
    if (c.save) start += c.suggestedName;
    if (!start.empty()) argv.push_back("--filename=" + start);
    if (!c.filterPattern.empty()) argv.push_back("--file-filter=" + c.filterName + " | " + c.filterPattern);
    const auto r = process::run(*program, argv, {}, kDialogLimit);
    // A cancelled dialog exits with a nonzero code and so gives no path.
    if (!r.started || r.exitCode != 0) return std::nullopt;
    // Trailing line ends go first; otherwise the text after the last newline would be empty.
    std::string path = r.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // zenity may print warnings before the answer; the path is its last line.
    const auto nl = path.rfind('\n');
    if (nl != std::string::npos) path = path.substr(nl + 1);
    if (path.empty()) return std::nullopt;
    return path;
}

bool openWithDefault(std::string_view target) {
    if (target.empty()) return false;
    const auto program = desktopProgram("xdg-open");
    return program && process::startDetached(*program, {"xdg-open", std::string(target)});
}

}  // namespace qorva::desktop
