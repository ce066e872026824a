#include "setup/setup_app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/text/shown.h"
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

    makeSetupLogFolder();
    DoMessageBox("Command line : Before\t" + fileName);
    // The first run changes folder before it starts the registration script: a store named
    // relative to the folder the administrator ran this from is made absolute first, for this
    // program, the script and the server's configuration alike.
    if (const char* store = std::getenv("QORVA_REGISTRY"); store && *store && store[0] != '/') {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(store, ec);
        if (!ec) ::setenv("QORVA_REGISTRY", absolute.lexically_normal().c_str(), 1);
    }
    CSizerSetup setup;
    setup.SetPath(fileName);
    if (!setup.RunSetup()) {
        // The first run ends here; one that did not configure the site says so and fails, and the
        // next run tries again.
        if (setup.failure().empty()) return 0;
        // The log is named only when this run's steps are in it to be read.
        const std::string log = setupLogPath().string();
        const std::string where = setupLogWritten() ? "the log " + log + " has every step"
                                                    : "no log could be written at " + log;
        std::fprintf(stderr, "qorva-setup: the first run did not set up the site: %s; Installed is left unset, so the next run tries again (%s)\n",
                     text::shownEscaped(setup.failure()).c_str(), text::shownEscaped(where).c_str());
        return 1;
    }
    DoMessageBox("\nThe command line is :\t" + commandLine);
    DoMessageBox("Command line : After\t" + fileName);
    if (!fileName.empty()) {
        setup.LaunchSizer(commandLine);
        // A browser or page that root refused to run or hand on is this run's failure: nothing
        // was opened.
        if (const std::string& why = setup.support().lastFailure(); !why.empty()) {
            std::fprintf(stderr, "qorva-setup: the page was not opened: %s\n", text::shownEscaped(why).c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace qorva::setup
