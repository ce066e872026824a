// The one rule of trusted_file.h applied to a whole tree that root publishes (a web site): every
// folder and file under a folder, walked without following links, is root's or the caller's
// alone; a link is judged by where it leads. Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qorva::files {

// The walk stops, refusing, beyond this many entries or at a folder nested deeper than this: a
// tree it has not judged whole is not trusted.
inline constexpr std::size_t kTreeEntryLimit = 100000;
inline constexpr int kTreeDepthLimit = 64;

struct TreeJudgement {
    std::string why;                  // "" when every entry passed
    std::filesystem::path offender;   // the first entry refused, as a path under the tree's folder
    bool offenderIsFolder = false;
    std::size_t entries = 0;          // entries judged
};

// Judges every entry under `top` (the folder itself and its real path are judged by
// folderUntrusted, by the caller, first): a folder or file (any kind but a link) passes when no
// user other than root and the caller may change it (othersMayChange, its ACL included); a link
// passes when what it leads to passes openTrusted (a file) or folderUntrusted (a folder) and is not
// walked into; a link that leads nowhere is refused. The names in `groupWritable` are folders
// directly in `top` that the caller itself lets a group write (a web server's results folder):
// such a folder passes with its group's write access and its contents are not walked.
TreeJudgement judgeTree(const std::filesystem::path& top, const std::vector<std::string>& groupWritable = {},
                        std::size_t entryLimit = kTreeEntryLimit, int depthLimit = kTreeDepthLimit);

// Judges the links on the absolute path `path` as it is written, which a program given that path
// (a web server) resolves again at each use: each link is root's or the caller's and its folder
// passes folderUntrusted, so no other user can change what the written path names. "" when none
// may, else why. The folders of the real path are folderUntrusted's to judge.
std::string linksOnPathUntrusted(const std::filesystem::path& path);

}  // namespace qorva::files
