// Starting other programs: run one and wait for it (with its output captured and a time limit),
// or start one and leave it running on its own. Programs are started directly, never through a
// shell, so no argument is ever parsed as a command line. Safe to call from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/trusted_file.h"

namespace qorva::process {

struct RunResult {
    bool started = false;   // false: not found or not executable (nothing ran)
    bool timedOut = false;  // the program was killed at the time limit
    int exitCode = -1;      // the exit code; -1 when it was ended by a signal or never started
    std::string output;     // standard output and standard error together, at most 256 KiB kept
};

// The program's path: `name` itself when it holds a slash, else the first executable regular
// file of that name on PATH.
std::optional<std::filesystem::path> findProgram(std::string_view name);

// Runs argv (argv[0] looked up with findProgram), writes `input` to its standard input, and waits
// until it ends or `timeout` passes (then it is killed and reaped).
RunResult run(const std::vector<std::string>& argv, std::string_view input = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Starts argv (argv[0] looked up with findProgram) in a session of its own, with its standard
// streams on /dev/null, and does not wait for it; no child of the caller is left behind.
// False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

// A program to start: the file executed and, when it is executed through a descriptor this process
// holds (/proc/self/fd/N) or is a shell handed a script by that name, that descriptor, numbered
// above the standard streams (files::openTrustedToRun). The started program alone receives it open,
// so that a script's interpreter can read the script by that name after the exec; no other program
// this process starts gets it.
struct Program {
    std::string file;
    files::TrustedFd held;
};

// Finds `name` as findProgram does. Run as root, the file found is judged as root's tools judge
// every file they run (platform/files/trusted_file.h) and is executed through the descriptor that
// was judged, so a file put there after the judgement is never what runs. nullopt with `why` empty
// when nothing is found; nullopt with `why` ("refusing to run NAME as root: cause") when refused.
std::optional<Program> findJudged(std::string_view name, std::string& why);

// run() and startDetached() of `program`, with argv[0] handed to it as it is.
RunResult run(const Program& program, const std::vector<std::string>& argv, std::string_view input = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
bool startDetached(const Program& program, const std::vector<std::string>& argv);

}  // namespace qorva::process
