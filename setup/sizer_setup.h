// The setup's steps: on the first run on a machine it runs the product's registration script,
// makes the web server's virtual directories TQ and ToolResults and writes the installation
// marker; on later runs it opens the browser on the application. One thread.
#pragma once

#include <string>
#include <string_view>

#include "setup/setup_support.h"

namespace qorva::setup {

// The folder of a path: the text before its last separator ('/' or '\'), empty without one.
std::string FolderOf(std::string_view path);
// The web site folder: the installation folder without its last two components.
std::string WebSiteFolderOf(std::string_view visioPath);

class CSizerSetup {
public:
    void SetPath(std::string path) {
        path_ = path;
        pathCopy_ = std::move(path);
    }
    std::string GetPath() const { return pathCopy_; }

    // True at once when the machine is set up; otherwise runs the first-run steps and answers
    // false: the caller then ends the program, with exit code 0 when the site was configured and
    // marked installed, else with failure() saying why (the marker is then left unset).
    bool RunSetup();
    const std::string& failure() const { return failure_; }
    bool IsInstalled() const { return support_.IsInstalled(); }
    bool SetInstalled(int value) const { return support_.SetInstalled(value); }
    bool ChangeToPath();
    void InstallCallbackTLB(const std::string& path);
    int ReadVisioPath(std::string& out) const;
    // Logs the result's text and answers the result code (kVirtualDirectoryCreated on success).
    int CreateVirtualDirectory(std::string_view folder, std::string_view name, int execute, int write) const;
    // True when ToolResults was made.
    bool SetFolderPermissions() const;
    void LaunchSizer(const std::string& text);

    CSetupSupport& support() { return support_; }

private:
    CSetupSupport support_;
    std::string path_;
    std::string pathCopy_;
    std::string failure_;
};

}  // namespace qorva::setup
