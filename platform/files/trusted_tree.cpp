#include "platform/files/trusted_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/trusted_file.h"

namespace qorva::files {
namespace {

namespace fs = std::filesystem;

int openAt(int dir, const char* name, int flags) {
    int fd;
    do fd = ::openat(dir, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class TreeWalk {
public:
    TreeWalk(const fs::path& top, const std::vector<std::string>& groupWritable, std::size_t entryLimit, int depthLimit)
        : top_(top), groupWritable_(groupWritable), entryLimit_(entryLimit), depthLimit_(depthLimit) {}

    TreeJudgement run() {
        TrustedFd dir(openAt(AT_FDCWD, top_.c_str(), O_RDONLY | O_DIRECTORY));
        if (!dir) return refuse(top_, true, "cannot open the folder " + top_.string() + ": " + std::strerror(errno));
        walk(std::move(dir), top_, 1);
        return std::move(result_);
    }

private:
    TreeJudgement& refuse(const fs::path& path, bool folder, std::string why) {
        if (result_.why.empty()) {
            result_.why = std::move(why);
            result_.offender = path;
            result_.offenderIsFolder = folder;
        }
        return result_;
    }

    // Judges the entries of the folder `dir` holds (at `path`, `depth` folders below the top).
    void walk(TrustedFd dir, const fs::path& path, int depth) {
        // The stream reads a duplicate, so `dir` stays valid for the openat() of each entry.
        const int copy = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
        DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!stream) {
            if (copy >= 0) ::close(copy);
            refuse(path, true, "cannot read the folder " + path.string() + ": " + std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (++result_.entries > entryLimit_) {
                ::closedir(stream);
                refuse(path, true, "the tree " + top_.string() + " holds more than " + std::to_string(entryLimit_) +
                                       " entries, more than are judged");
                return;
            }
            names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(stream);
        if (error != 0) {
            refuse(path, true, "cannot read the folder " + path.string() + ": " + std::strerror(error));
            return;
        }
        // In name order, so the first offender named is the same at every run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            judge(dir.get(), path / name, name, depth);
            if (!result_.why.empty()) return;
        }
    }

    void judge(int dir, const fs::path& path, const std::string& name, int depth) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            refuse(path, false, "cannot look at " + path.string() + ": " + std::strerror(errno));
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            judgeLink(path);
            return;
        }
        const bool folder = S_ISDIR(st.st_mode);
        // Judged on the descriptor: what is walked into, or named as passing, is what was judged.
        TrustedFd fd(openAt(dir, name.c_str(), folder ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW : O_PATH | O_NOFOLLOW));
        struct stat held {};
        if (!fd || ::fstat(fd.get(), &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
            refuse(path, folder, path.string() + " was changed while it was judged");
            return;
        }
        const bool shared = folder && depth == 1 &&
                            std::find(groupWritable_.begin(), groupWritable_.end(), name) != groupWritable_.end();
        if (shared) held.st_mode &= ~static_cast<mode_t>(S_IWGRP);
        if (const std::string change = othersMayChange(fd.get(), held, folder); !change.empty()) {
            refuse(path, folder, (folder ? "the folder " : "") + path.string() + " is not root's or the caller's alone (" + change + ")");
            return;
        }
        if (!folder || shared) return;
        if (depth > depthLimit_) {
            refuse(path, true, "the tree " + top_.string() + " holds folders more than " + std::to_string(depthLimit_) +
                                   " deep, deeper than are judged (" + path.string() + ")");
            return;
        }
        walk(std::move(fd), path, depth + 1);
    }

    // A link is judged by where it leads (the file or folder and every folder of its real path),
    // and never walked into.
    void judgeLink(const fs::path& path) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) {
            refuse(path, false, "the link " + path.string() + " leads nowhere (" + std::strerror(errno) + ")");
            return;
        }
        std::string why;
        if (S_ISDIR(target.st_mode)) {
            why = folderUntrusted(path);
        } else {
            const TrustedFd fd = openTrusted(path, why);
            if (!fd && why.empty()) why = "the link " + path.string() + " leads nowhere";
        }
        if (!why.empty()) refuse(path, S_ISDIR(target.st_mode), "the link " + path.string() + " leads to what may be changed by another user: " + why);
    }

    fs::path top_;
    const std::vector<std::string>& groupWritable_;
    std::size_t entryLimit_;
    int depthLimit_;
    TreeJudgement result_;
};

}  // namespace

TreeJudgement judgeTree(const fs::path& top, const std::vector<std::string>& groupWritable, std::size_t entryLimit,
                        int depthLimit) {
    return TreeWalk(top, groupWritable, entryLimit, depthLimit).run();
}

std::string linksOnPathUntrusted(const fs::path& path) {
    const fs::path written = path.lexically_normal();
    if (!written.is_absolute()) return "the path " + path.string() + " is not absolute";
    fs::path prefix = written.root_path();
    for (const fs::path& part : written.relative_path()) {
        if (part.empty()) continue;
        const fs::path folder = prefix;
        prefix /= part;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0) return "cannot look at " + prefix.string() + ": " + std::strerror(errno);
        if (!S_ISLNK(st.st_mode)) continue;
        if (!callerOrRoot(st.st_uid))
            return "the link " + prefix.string() + " on its path is not root's or the caller's (it is owned by user " +
                   std::to_string(st.st_uid) + ")";
        if (std::string why = folderUntrusted(folder); !why.empty()) return "the link " + prefix.string() + " on its path: " + why;
    }
    return "";
}

}  // namespace qorva::files
