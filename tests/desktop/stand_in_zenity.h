// A stand-in for the desktop's dialog program: records its arguments (one per line) in the
// folder's "args" file, prints the folder's "answer" file when there is one and exits 0, and
// exits 1 (cancelled) otherwise.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace qorva::testing {

inline std::filesystem::path writeStandInZenity(const std::filesystem::path& folder) {
    const auto script = folder / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "d='" << folder.string() << "'\n"
                          << "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                          << "[ -f \"$d/answer\" ] || exit 1\n"
                          << "cat \"$d/answer\"\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

}  // namespace qorva::testing
