// The setup program's application object: one run from the command line to the exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorva::setup {

class CSetupApp {
public:
    // The whole run; the program's exit code: 0, or 1 when a first run did not set up the site
    // (the reason on standard error).
    int InitInstance(const std::vector<std::string>& args);
    // Every message of the program: one record of the setup log, nothing shown. Answers OK (1).
    int DoMessageBox(std::string_view prompt);
};

}  // namespace qorva::setup
