#include "platform/files/trusted_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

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
    TreeWalk(const fs::path& top, const TreeRules& rules) : top_(top), rules_(rules) {}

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

    void tooDeep(const fs::path& path) {
        refuse(path, true,
               rules_.pathFirst ? "the folder " + path.string() + " is nested deeper than " + std::to_string(rules_.depthLimit) +
                                      " folders, more than is judged"
                                : "the tree " + top_.string() + " holds folders more than " + std::to_string(rules_.depthLimit) +
                                      " deep, deeper than are judged (" + path.string() + ")");
    }

    // A tree's folder passes only when not every user may add to it, sticky bit or not: what another
    // user adds there (a page, a configuration file) is read as part of the tree all the same.
    static std::string everyoneAdds(const struct stat& st) {
        return (st.st_mode & S_IWOTH) ? "every user may write it (mode " + modeText(st.st_mode) + ")" : "";
    }

    // Judges the entries of the folder `dir` holds (at `path`, `depth` folders below the top); a
    // folder already walked, or being walked (reached again through a link), is not walked again.
    void walk(TrustedFd dir, const fs::path& path, int depth) {
        struct stat self {};
        if (::fstat(dir.get(), &self) != 0) {
            refuse(path, true, "cannot look at the folder " + path.string() + ": " + std::strerror(errno));
            return;
        }
        if (!walked_.emplace(self.st_dev, self.st_ino).second) return;
        if (const std::string open = everyoneAdds(self); !open.empty()) {
            refuse(path, true, (rules_.pathFirst ? "" : "the folder ") + path.string() + " is not root's or the caller's alone (" + open + ")");
            return;
        }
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
            if (++result_.entries > rules_.entryLimit) {
                ::closedir(stream);
                refuse(path, true,
                       rules_.pathFirst ? "the folder " + top_.string() + " and what it holds have more than " +
                                              std::to_string(rules_.entryLimit) + " entries, more than is judged"
                                        : "the tree " + top_.string() + " holds more than " + std::to_string(rules_.entryLimit) +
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
            judgeLink(path, st.st_uid, depth);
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
                            std::find(rules_.groupWritable.begin(), rules_.groupWritable.end(), name) != rules_.groupWritable.end();
        if (shared) held.st_mode &= ~static_cast<mode_t>(S_IWGRP);
        std::string change = othersMayChange(fd.get(), held, folder);
        if (change.empty() && folder && !shared) change = everyoneAdds(held);
        if (!change.empty()) {
            refuse(path, folder, (folder && !rules_.pathFirst ? "the folder " : "") + path.string() +
                                     " is not root's or the caller's alone (" + change + ")");
            return;
        }
        if (!folder || shared) return;
        if (depth > rules_.depthLimit) {
            tooDeep(path);
            return;
        }
        walk(std::move(fd), path, depth + 1);
    }

    // A link is judged by the walk of its name (walkName: the link itself, and every folder and link
    // its target passes through, at any depth) and by what it leads to; a folder there is walked
    // into only when the tree's reader follows links.
    void judgeLink(const fs::path& path, uid_t linkOwner, int depth) {
        std::string why;
        WalkEnd end;
        NameWalk how;
        how.file = true;
        how.closedWhereMissing = rules_.linkToNothingPasses;
        TrustedFd target = walkName(path, how, why, &end);
        struct stat st {};
        if (target && end.missing) {
            if (!rules_.linkToNothingPasses) refuse(path, false, "the link " + path.string() + " leads nowhere (" + std::strerror(ENOENT) + ")");
            return;
        }
        if (target && ::fstat(target.get(), &st) != 0) why = "cannot look at " + path.string() + ": " + std::strerror(errno);
        const bool folder = target && why.empty() && S_ISDIR(st.st_mode);
        if (target && why.empty()) {
            if (!folder && !S_ISREG(st.st_mode)) why = path.string() + " is not a regular file";
            else if (std::string change = othersMayChange(target.get(), st, folder); !change.empty())
                why = (folder ? "the folder " : "") + path.string() + " is not root's or the caller's alone (" + change + ")";
        }
        if (!target && why.empty()) why = "cannot look at " + path.string() + ": " + std::strerror(errno);
        if (!why.empty()) {
            refuse(path, folder, (rules_.pathFirst ? "" : "the link ") + path.string() +
                                     " leads to what may be changed by another user: " + why);
            return;
        }
        // A web server that follows a link only when it and what it leads to have one owner would
        // answer 403 for it: refused here, so what is published is what is served.
        if (rules_.linkOwnerMatches && linkOwner != st.st_uid) {
            refuse(path, folder, "the link " + path.string() + " is owned by user " + std::to_string(linkOwner) +
                                     " and what it leads to by user " + std::to_string(st.st_uid) +
                                     ": the web server follows a link only when both have one owner, so it would answer 403 (Forbidden) for it");
            result_.wayOut = "give the link the owner of what it leads to (chown -h " + std::to_string(st.st_uid) + " " +
                             path.string() + ") or put a copy in its place";
            return;
        }
        if (!folder || !rules_.walkLinkedFolders) return;
        if (depth > rules_.depthLimit) {
            tooDeep(path);
            return;
        }
        // Walked as the same folder that was judged.
        TrustedFd readable(openAt(AT_FDCWD, descriptorPath(target.get()).c_str(), O_RDONLY | O_DIRECTORY));
        struct stat held {};
        if (!readable || ::fstat(readable.get(), &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
            refuse(path, true, path.string() + " was changed while it was judged");
            return;
        }
        walk(std::move(readable), path, depth + 1);
    }

    fs::path top_;
    const TreeRules& rules_;
    std::set<std::pair<dev_t, ino_t>> walked_;
    TreeJudgement result_;
};

}  // namespace

TreeJudgement judgeTree(const fs::path& top, const TreeRules& rules) { return TreeWalk(top, rules).run(); }

TreeJudgement judgeTree(const fs::path& top, const std::vector<std::string>& groupWritable, std::size_t entryLimit,
                        int depthLimit) {
    TreeRules rules;
    rules.groupWritable = groupWritable;
    rules.walkLinkedFolders = true;
    rules.linkOwnerMatches = true;
    rules.entryLimit = entryLimit;
    rules.depthLimit = depthLimit;
    return judgeTree(top, rules);
}

std::string treeUntrusted(const fs::path& folder, std::size_t maxEntries, int maxDepth) {
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    if (std::string why = folderUntrusted(named); !why.empty()) return why;
    TreeRules rules;
    rules.walkLinkedFolders = true;
    rules.linkToNothingPasses = true;
    rules.pathFirst = true;
    rules.entryLimit = maxEntries;
    rules.depthLimit = maxDepth;
    return judgeTree(named, rules).why;
}

}  // namespace qorva::files
