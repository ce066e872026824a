// The user's desktop: warning boxes, file choosers and opening a URL or document with the
// desktop's own program. Dialogs appear through zenity (QORVA_ZENITY names another program with
// the same arguments) when a desktop session exists (DISPLAY or WAYLAND_DISPLAY); without one a
// warning goes to standard error and a chooser answers "cancelled". Calls block while a dialog
// is open. Run as root, the dialog program and xdg-open are judged and run as root's tools run
// every program (process::findJudged); a refusal is written to standard error and nothing is
// shown or opened. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorva::desktop {

bool hasSession();

// Shows a warning with an OK button and waits until it is closed.
void showWarning(std::string_view text);

struct FileChooser {
    std::string title;
    bool save = false;            // a Save chooser (asks before replacing a file), else Open
    std::string folder;           // starting folder
    std::string suggestedName;    // file name offered by a Save chooser
    std::string filterName;       // one filter entry: its display text ...
    std::string filterPattern;    // ... and its pattern
};

// The chosen path, or nullopt when the chooser was cancelled or cannot be shown.
std::optional<std::string> chooseFile(const FileChooser& chooser);

// Opens a URL or file with the desktop's default program (xdg-open); does not wait.
bool openWithDefault(std::string_view target);

}  // namespace qorva::desktop
