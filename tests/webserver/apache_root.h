// A throwaway Apache 2.4 server root for tests: its own apache2.conf (loading only the modules
// our configuration uses), envvars naming this user's group and a pid file in a folder beside it,
// and empty conf-available / conf-enabled folders. Nothing of the machine's own server is used.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qorva::testing {

inline void writeApacheRoot(const std::filesystem::path& root, bool withAlias = true) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "conf-available");
    fs::create_directories(root / "conf-enabled");
    // What the server makes as it runs (its pid file, log, cgid's socket folder, which belongs to
    // its run user) lies outside the configuration folder, as on a Debian server.
    const fs::path run = root.parent_path() / (root.filename().string() + "-run");
    fs::create_directories(run);
    const ::group* g = ::getgrgid(::getgid());
    const std::string modules = "/usr/lib/apache2/modules/";
    std::ofstream(root / "envvars") << "export APACHE_RUN_USER=" << "nobody\n"
                                    << "export APACHE_RUN_GROUP=" << (g ? g->gr_name : "") << "\n"
                                    << "export APACHE_PID_FILE=" << (run / "apache2.pid").string() << "\n"
                                    << "export APACHE_RUN_DIR=" << run.string() << "\n"
                                    << "export APACHE_LOCK_DIR=" << run.string() << "\n"
                                    << "export APACHE_LOG_DIR=" << run.string() << "\n";
    std::ofstream conf(root / "apache2.conf");
    conf << "ServerRoot \"" << root.string() << "\"\nServerName localhost\nPidFile ${APACHE_PID_FILE}\n"
         << "Mutex file:${APACHE_LOCK_DIR} default\nListen 127.0.0.1:1\n"
         << "LoadModule mpm_event_module " << modules << "mod_mpm_event.so\n"
         << "LoadModule authz_core_module " << modules << "mod_authz_core.so\n"
         << "LoadModule mime_module " << modules << "mod_mime.so\n"
         << "LoadModule env_module " << modules << "mod_env.so\n";
    if (withAlias) conf << "LoadModule alias_module " << modules << "mod_alias.so\n";
    conf << "ErrorLog " << (run / "error.log").string() << "\nIncludeOptional conf-enabled/*.conf\n";
}

}  // namespace qorva::testing
