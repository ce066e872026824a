// A stand-in for the system's sendmail interface: a script that records its arguments and the
// message it receives in a folder, and exits with the code written in that folder's "exit" file
// (0 when there is none).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qorva::testing {

inline std::filesystem::path writeStandInSendmail(const std::filesystem::path& folder) {
    const auto script = folder / "sendmail";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "d='" << folder.string() << "'\n"
                          << "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                          << "cat > \"$d/message\"\n"
                          << "[ -f \"$d/exit\" ] && exit \"$(cat \"$d/exit\")\"\n"
                          << "exit 0\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

}  // namespace qorva::testing
