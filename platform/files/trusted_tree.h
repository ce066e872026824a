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
    std::string wayOut;               // the way out when it is not the offender's to give to root, else ""
    std::size_t entries = 0;          // entries judged
};

// What differs between the trees judged: a site the web server serves without following links, or
// a configuration folder whose reader follows them.
struct TreeRules {
    // Folders directly in the top that the caller itself lets a group write (a web server's results
    // folder): such a folder passes with its group's write access and its contents are not walked.
    std::vector<std::string> groupWritable;
    bool walkLinkedFolders = false;    // a folder reached through a link is walked too
    bool linkOwnerMatches = false;     // a link passes only when it and what it leads to have one owner
    bool linkToNothingPasses = false;  // a link to nothing passes where no other user could make what it names
    bool pathFirst = false;            // refusals start with the entry's path (a configuration folder's)
    std::size_t entryLimit = kTreeEntryLimit;
    int depthLimit = kTreeDepthLimit;
};

// Judges every entry under `top` (the folder itself and its real path are judged by
// folderUntrusted, by the caller, first), in name order: a folder or file (any kind but a link)
// passes when no user other than root and the caller may change it (othersMayChange, its ACL
// included), and a folder, the top included, also only when not every user may add to it, sticky
// bit or not (what another user adds there is read as part of the tree); a link passes when the
// walk of its name (walkName: the link and every folder and link on its target's way, at any depth)
// passes and it leads to a regular file or folder that passes the same rule; a link that leads
// nowhere is refused unless the rules let it pass. A folder reached again (a link to a folder
// already walked, or being walked) is not walked twice.
TreeJudgement judgeTree(const std::filesystem::path& top, const TreeRules& rules);

// judgeTree with the rules of a web site that the server serves following a link only when the
// link and what it leads to have one owner: a folder reached through a link is walked with the same
// rules, at any depth, a link owned otherwise than what it leads to is refused (the server would
// answer 403 for it), and a link to nothing is refused.
TreeJudgement judgeTree(const std::filesystem::path& top, const std::vector<std::string>& groupWritable = {},
                        std::size_t entryLimit = kTreeEntryLimit, int depthLimit = kTreeDepthLimit);

}  // namespace qorva::files
