/*
 * Finds a program by name, then starts it either with its input and output piped through this
 * process or detached in a session of its own. The argv forms look the name up with findProgram
 * and wrap the path in a Program without a descriptor; findJudged makes a Program that, for root,
 * runs through a held descriptor. Both end in the Program forms, which do the work. No state is
 * kept between calls, and pipe ends are owned by Fd, so early returns close them.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qorva::process {
namespace {

// Output past this size is still read but dropped, so the child does not block on a full pipe.
constexpr std::size_t kMaxOutput = 256 * 1024;

// The regular-file test matters because directories carry execute bits too. stat follows links, so
// a link to a program counts.
bool isExecutableFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The pointers lead into the strings of args, which must stay alive and unchanged until the exec.
// The closing null ends the array, as exec requires.
std::vector<char*> argvPointers(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Close-on-exec is set as the pipe is made, so a program started meanwhile by another thread does
// not inherit an end and hold the pipe open.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<std::filesystem::path> findProgram(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path p(name);
        if (isExecutableFile(p)) return p;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // The fixed list serves when PATH is unset; a PATH set to nothing is one empty entry.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry means the current directory: "/opt/bin::/bin" tries /opt/bin, then ".",
        // then /bin.
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<Program> findJudged(std::string_view name, std::string& why) {
    why.clear();
    const auto found = findProgram(name);
    if (!found) return std::nullopt;
    Program program{found->string(), {}};
    // For other users the program is started by its path and holds no descriptor.
    if (::geteuid() != 0) return program;
    const auto refuse = [&](const std::string& cause) {
        why = "refusing to run " + std::string(name) + " as root: " + cause;
        return std::nullopt;
    };
    program.held = files::openTrustedToRun(*found, why);
    if (!program.held) return refuse(why.empty() ? "cannot open " + found->string() + ": " + std::strerror(errno) : why);
    // From here on the file is named through the descriptor, so replacing the file at the found
    // path changes nothing.
    program.file = files::descriptorPath(program.held.get());
    return program;
}

RunResult run(const std::vector<std::string>& argv, std::string_view input, std::chrono::milliseconds timeout) {
    if (argv.empty()) return {};
    const auto found = findProgram(argv[0]);
    if (!found) return {};
    return run(Program{found->string(), {}}, argv, input, timeout);
}

RunResult run(const Program& program, const std::vector<std::string>& argv, std::string_view input,
              std::chrono::milliseconds timeout) {
    RunResult result;
    if (argv.empty()) return result;

    Fd inRead, inWrite, outRead, outWrite;
    if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite)) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0, 1 and 2 survive the exec while the original pipe ends close. Output and
    // errors share one pipe and so keep the order in which they were written.
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 2);
    // A descriptor duplicated onto itself loses its close-on-exec flag in the child alone.
    if (program.held) posix_spawn_file_actions_adddup2(&actions, program.held.get(), program.held.get());
    std::vector<std::string> args = argv;
    auto ptrs = argvPointers(args);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.file.c_str(), &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    result.started = true;
    // The child's ends must be closed here: with outWrite still open, reading would not reach the
    // end of the output.
    inRead.reset();
    outWrite.reset();
    if (input.empty()) inWrite.reset();
    ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);

    // A child that ignores its input must not kill us: SIGPIPE is blocked in this thread while we
    // write, and one raised meanwhile is consumed before the mask is restored.
    sigset_t pipeSet, oldMask;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t written = 0;
    char buffer[8192];
    while (outRead.get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {inWrite.get(), POLLOUT, 0}};
        // A closed input pipe is left out of the poll. The wait is cut to one second, which also
        // keeps the value within int.
        const int n = ::poll(fds, inWrite.get() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        // A timeout or an interrupted poll goes back to the deadline check.
        if (n <= 0) continue;
        if (inWrite.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = ::write(inWrite.get(), input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR) inWrite.reset();
            // Closing the pipe is what tells the child that its input has ended.
            if (written == input.size()) inWrite.reset();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t r = ::read(outRead.get(), buffer, sizeof buffer);
            if (r > 0) {
                // With 262000 bytes kept and 8192 read, 144 more fit below 262144; after that keep
                // is 0.
                const std::size_t keep = std::min(static_cast<std::size_t>(r), kMaxOutput - result.output.size());
                result.output.append(buffer, keep);
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                outRead.reset();
            }
        }
    }
    inWrite.reset();
    const timespec noWait{0, 0};
    // A caller that had SIGPIPE blocked already may have one of its own pending, so nothing is
    // consumed then.
    if (!sigismember(&oldMask, SIGPIPE))
        while (::sigtimedwait(&pipeSet, nullptr, &noWait) > 0) {
        }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    result.exitCode = waitExit(pid);
    // The child may have ended by itself just before the kill; a timeout still reports -1.
    if (result.timedOut) result.exitCode = -1;
    return result;
}

bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const auto found = findProgram(argv[0]);
    if (!found) return false;
    return startDetached(Program{found->string(), {}}, argv);
}

bool startDetached(const Program& program, const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // The argument copies are made before the fork, because allocating memory in the child is not
    // async-signal-safe.
    std::vector<std::string> args = argv;
    auto ptrs = argvPointers(args);
    const std::string& path = program.file;
    const int held = program.held.get();
    // This pipe reports the exec: success closes its write end and leaves it empty, failure writes
    // errno into it.
    Fd errRead, errWrite;
    if (!makePipe(errRead, errWrite)) return false;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return false;

    // Two forks: the middle child ends at once and is reaped here, so the program is adopted by
    // init and never stays our zombie. Only async-signal-safe calls happen after the fork.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(devNull);
        return false;
    }
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0) ::_exit(child < 0 ? 1 : 0);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        // Clears close-on-exec in this child alone, so a script's interpreter can open the held
        // file.
        if (held >= 0) ::fcntl(held, F_SETFD, 0);
        ::execve(path.c_str(), ptrs.data(), environ);
        const int error = errno;
        [[maybe_unused]] ssize_t ignored = ::write(errWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    ::close(devNull);
    // The parent's write end must go first, or the read below would wait for ever.
    errWrite.reset();
    const int middleExit = waitExit(middle);
    int error = 0;
    ssize_t r;
    while ((r = ::read(errRead.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // Both tests are needed: when the second fork fails the pipe is empty as well, but the middle
    // child exits with 1.
    return middleExit == 0 && r == 0;
}

}  // namespace qorva::process
