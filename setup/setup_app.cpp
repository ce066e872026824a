#include "setup/setup_app.h"

#include "setup/setup_log.h"
#include "setup/sizer_setup.h"

namespace qorva::setup {

int CSetupApp::DoMessageBox(std::string_view prompt) {
    messageBox(prompt);
    return 1;
}

int CSetupApp::InitInstance(const std::vector<std::string>& args) {
    // The first argument that is not an option names a page of the installed application.
    std::string fileName;
    for (const auto& a : args) {
        if (!a.empty() && a.front() == '-') continue;
        fileName = a;
        break;
    }
    std::string commandLine;
    for (const auto& a : args) commandLine += (commandLine.empty() ? "" : " ") + a;

    DoMessageBox("Command line : Before\t" + fileName);
    CSizerSetup setup;
    setup.SetPath(fileName);
    if (!setup.RunSetup()) return 0;  // the first run ends here
    DoMessageBox("\nThe command line is :\t" + commandLine);
    DoMessageBox("Command line : After\t" + fileName);
    if (!fileName.empty()) setup.LaunchSizer(commandLine);
    return 0;
}

}  // namespace qorva::setup
