// QorvaSetup: prepares this machine to serve the application on its first run, opens the
// application in the browser on every later run. Messages go to the setup log; a first run that
// did not set up the site also says why on standard error and exits 1.
#include "setup/setup_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    qorva::setup::CSetupApp app;
    return app.InitInstance(args);
}
