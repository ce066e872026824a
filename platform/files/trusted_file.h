// The one rule for every file that root's tools read, load or run: the file and every folder on its
// real path (links resolved, up to "/") are root's or the caller's alone, judged on the descriptor
// that is then read, loaded or run, so nothing can be swapped between the judgement and the use.
// "The caller" is this process's user and, under root, the user who ran it through sudo. A folder
// writable by everyone passes only with its sticky bit, and then only for the entry below it that
// the walk judges as root's or the caller's. Stateless; any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qorva::files {

// Files root's tools read whole are at most this large: a registry store or script is a few
// kilobytes, and nothing larger is read into memory.
inline constexpr std::size_t kTrustedReadLimit = std::size_t{64} << 20;

// A mode's permission bits as four octal digits ("0640"), as refusals name them.
std::string modeText(mode_t mode);

// Whether `uid` is root, this process's user, or (run as root) the user who ran it through sudo.
bool callerOrRoot(uid_t uid);

// Why a user other than root and the caller may change what `st` describes, or "" when none may:
// its owner, a group other than root's with write access, or write access for everyone (for a
// folder, unless its sticky bit keeps others from replacing entries they do not own).
std::string othersMayChange(const struct stat& st, bool folder);

// The same judgement of the file or folder `fd` holds (a descriptor opened with O_PATH will do),
// which also reads its access ACL: any entry that lets a named user other than root and the
// caller, or a named group other than root's, write it is a cause, as is an ACL this code cannot
// read. A file system without ACLs has none to judge.
std::string othersMayChange(int fd, const struct stat& st, bool folder);

// A descriptor that owns its file.
class TrustedFd {
public:
    TrustedFd() = default;
    explicit TrustedFd(int fd) : fd_(fd) {}
    ~TrustedFd();
    TrustedFd(TrustedFd&& other) noexcept : fd_(other.release()) {}
    TrustedFd& operator=(TrustedFd&& other) noexcept;
    TrustedFd(const TrustedFd&) = delete;
    TrustedFd& operator=(const TrustedFd&) = delete;
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Judges what `path` names (links followed) on a handle that opens nothing (O_PATH): a regular
// file that no user other than root and the caller may change, every folder of its real path
// likewise; only then opens that same file for reading (non-blocking, never as a controlling
// terminal), so a device, pipe or terminal at `path` is refused without being opened. Answers the
// read descriptor; else an empty one with `why` naming the path and the cause, or with `why` empty
// and errno ENOENT when nothing is at `path`. `st` (when given) receives what fstat() said.
TrustedFd openTrusted(const std::filesystem::path& path, std::string& why, struct stat* st = nullptr);

// openTrusted for a program (or script) root runs through its descriptor (descriptorPath): the
// descriptor is numbered above the standard streams, which a started program has replaced, and
// keeps its close-on-exec flag, which the starter clears in the started program alone.
TrustedFd openTrustedToRun(const std::filesystem::path& path, std::string& why);

// openTrusted for the entry `name` of the folder `dirFd` (a link there followed and its end judged
// by its real path); `shown` names the file in `why`.
TrustedFd openTrustedAt(int dirFd, const std::string& name, const std::string& shown, std::string& why,
                        struct stat* st = nullptr);

// How walkName resolves a name and what it may end on.
struct NameWalk {
    bool file = false;                // ends on whatever the last name holds (a file), not on a folder
    bool create = false;              // a missing folder is made (0700, by mkdirat() in the folder judged above it)
    bool closedWhereMissing = false;  // a name not there passes only where no user other than root and the caller could make it
    std::optional<uid_t> owner;       // this user's folders and links pass too (a database's user), but never
                                      // directly in a folder every user may write
};

// What walkName met at the end.
struct WalkEnd {
    bool missing = false;      // a name was not there: the deepest folder reached is answered
    std::string refusedLink;   // the link refused, as walked, when that was the refusal
};

// Resolves `name` as the kernel does, one component at a time and never letting the kernel follow a
// link: every folder passed through (the working folder's whole real path for a relative name) must
// be root's or the caller's alone (a sticky folder every user may write passes, and then only for
// an entry of root's or the caller's), and every link met, at any depth (a link inside a link's
// target included, up to the kernel's bound of 40), is root's or the caller's and is followed by
// walking its target's components the same way. Answers the O_PATH descriptor the walk ended on:
// the last folder (judged too), or, with `how.file`, whatever the last name holds, for the caller
// to judge. Else an empty one with `why`. A name not there is a refusal for a folder and, for a
// file, an empty answer with `why` empty and errno ENOENT; with `end` given, the walk stops at the
// deepest folder there instead and answers it with end->missing set, refusing it with
// `how.closedWhereMissing` when every user may add entries to it. With `how.create`, missing folders
// are made; `why` then starts "cannot create " when a folder could not be made or a file stands
// where one would be.
TrustedFd walkName(const std::filesystem::path& name, const NameWalk& how, std::string& why, WalkEnd* end = nullptr);

// Walks `folder` as the kernel resolves it, one name at a time and never following a link by
// itself: every folder passed through (the working folder's whole real path for a relative name)
// must be root's or the caller's alone, and every link followed root's or the caller's, so that no
// other user decides where the name leads. Answers the O_PATH descriptor of the folder reached;
// else an empty one with `why` (which starts "cannot create " when a folder could not be made or a
// file stands where one would be). A missing folder is made (0700, by mkdirat() in the folder judged
// above it, then judged itself) when `create`; else, with `missing` given, the walk stops at the
// deepest folder that exists, answers it and sets *missing; without either it is a refusal.
TrustedFd openJudgedFolder(const std::filesystem::path& folder, bool create, std::string& why, bool* missing = nullptr);

// Judges the folder `folder` (links followed) and every folder of its real path, as openTrusted
// judges a file's: "" when no user other than root and the caller may change them, else why. Run as
// root, the name is also walked (walkName), so a link met at any depth on the way is judged;
// `refusedLink` (when given) receives the link refused, when that was the cause.
std::string folderUntrusted(const std::filesystem::path& folder, std::string* refusedLink = nullptr);

// Judges the folder `folder` as folderUntrusted does and then everything under it (judgeTree of
// trusted_tree.h, which this is the form of for a configuration folder whose reader follows links):
// every folder and file is root's or the caller's alone, a link is judged by the walk of its name
// (walkName) and a folder reached through one is walked too, and a link to nothing passes where no
// other user could make what it names. "" when all passes, else why, naming the entry. The walk is
// bounded: more than `maxEntries` entries, or folders nested deeper than `maxDepth`, are refused
// naming the bound.
std::string treeUntrusted(const std::filesystem::path& folder, std::size_t maxEntries = 20000, int maxDepth = 32);

// Run as root, for a file that a program opens again by its name and keeps files of its own
// beside (SQLite: its journal and write-ahead log): judges the file as openTrusted does, and
// refuses its folder also when every user may write it, sticky bit or not (another user could make
// those files first). Answers the file's real path, on which every folder is root's or the
// caller's alone, so that no other user can change what it names between the judgement and the
// open. "" with `why` naming the cause when refused; "" with `why` empty and errno ENOENT when
// nothing is at `path`.
std::string judgedRealPath(const std::filesystem::path& path, std::string& why);

// Run as root: "" when the folder `folder` passes folderUntrusted and no user other than root and
// the caller may add entries to it (sticky bit or not), else why. Used before root makes a file
// there that it later opens by name.
std::string folderNotClosed(const std::filesystem::path& folder);

// The owner of the folder `folder` (links followed) or, when it is not there yet, of the deepest
// folder of its path that is, when that owner is neither root nor the caller: the user whose
// database (SQLite) it holds, whom root's tools leave the database's work to. nullopt otherwise,
// and when no folder of the path can be looked at.
// `found` (when given) receives the folder whose owner is answered.
std::optional<uid_t> foreignFolderOwner(const std::filesystem::path& folder, std::filesystem::path* found = nullptr);

// Run as root, about the SQLite file `file` that the rule refused or whose folder another user
// owns: the way out, as a refusal names it. The database's user is the owner of the file's folder,
// else of the file, when that is neither root nor the caller: "run it as the database's user
// (runuser -P -u NAME -- ...)". A folder of root's (or the caller's) that a group other than root's
// may write, the layout that shared it with a web server's group, or one every user may write, is to
// be left for a new folder of the database's user's ("install -d -m 0700 -o NAME -g GROUP
// /var/lib/wexo", a name not taken yet): the advice never changes an existing folder, whose owner
// and mode everything else in it depends on. "" when none of these applies.
std::string databaseWayOut(const std::filesystem::path& file);

// The real path of what `fd` holds, as the kernel names it; "" when it has none (deleted, or no
// /proc). After openTrusted, no user other than root and the caller can change what it names.
std::string realPath(int fd);

// Reads what is left of `fd` into `out`, at most `limit` bytes: false with `why` when the file is
// larger or cannot be read.
bool readBounded(int fd, std::size_t limit, std::string& out, std::string& why);

// The name under which the process reaches what `fd` holds (/proc/self/fd/N): a library loaded
// or a script run by this name is the file that was judged, whatever is at its path by then.
std::string descriptorPath(int fd);

// Run as root, about a library or program that openTrusted judged (`fd`, named `shown` in the
// refusal) and that is to be loaded or run: the loader also loads the libraries it needs, searching
// first the folders the file itself names (DT_RUNPATH, else DT_RPATH, with those of the libraries
// that led to it). Read from the ELF file through `fd`: each such folder must be absolute, hold no
// "$" token, pass folderUntrusted and hold none of the loader's processor subfolders; each needed
// library that one of them holds (the first folder holding it) or that is needed by a path must
// pass openTrusted, and what it needs is judged the same way, at most 64 libraries; a program's
// interpreter must pass openTrusted. What no such folder holds is left to the system's folders.
// "" when all passes, else why, naming the file and the folder or library refused; a file not
// understood here (not ELF, another machine's, malformed) is refused naming why.
std::string dependenciesUntrusted(int fd, const std::string& shown);

// Run as root, about a name that openTrusted found nothing at and that the loader or the kernel
// would use once it is there (an interpreter, a library named by a path, a program): why it may not
// be left so, "" when no user other than root and the caller could make it (walkName: every folder
// and link on its way passes, and the folder it would be in is not one every user may write).
std::string missingUntrusted(const std::string& name);

// The name to load or run `path` by. Run as root: the descriptor that openTrusted judged goes into
// `held` (keep it open while the file is loaded or run) and its name (/proc/self/fd/N) is
// answered, or "" with `why` when the file or what the loader would load with it
// (dependenciesUntrusted) is refused, or the file is missing. Run as another user: `path`.
std::string judgedName(const std::filesystem::path& path, TrustedFd& held, std::string& why);

// Closes the descriptor a library was loaded through (by judgedName's name) once the loader no
// longer holds the library; while it does, the descriptor stays open for the process, since the
// loader knows the library by that name and a new file opened under the same number would
// otherwise be taken for it.
void releaseLoaded(TrustedFd held);

// The loader's error text (dlerror()) with the descriptor's name it used replaced by the path it
// stands for, so that a refusal names the file the administrator gave.
std::string loaderError(const char* error, const std::string& name, const std::string& path);

// The file that the loader's name of a library stands for: a descriptor's name (/proc/self/fd/N,
// as judgedName gives it) is resolved to the file it holds; any other name is answered as it is.
std::filesystem::path loadedFile(const std::string& loaderName);

}  // namespace qorva::files
