// What the loader loads with a library or program root loads or runs: the libraries it needs that
// the folders named in the file itself (DT_RUNPATH, DT_RPATH) hold, read from the ELF file's
// dynamic section through the judged descriptor.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/trusted_file.h"
#include "platform/files/way_out.h"

namespace qorva::files {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#else
constexpr std::uint16_t kMachine = EM_NONE;  // nothing is understood: every file is refused
#endif

// Bounds on what is read of a file: more program headers or dynamic entries than any linker makes
// for a library are refused, not read.
constexpr std::size_t kMaxProgramHeaders = 512;
constexpr std::size_t kMaxDynamicBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxString = 4096;
constexpr std::size_t kMaxLibraries = 64;
constexpr std::uint64_t kMaxSegment = std::uint64_t{1} << 47;  // the user address space

// The subfolders the loader tries in each folder it searches, before the folder itself (the
// hardware-capability folders of x86-64 and of the older scheme, some absent on a given CPU).
constexpr const char* kCapabilityFolders[] = {"glibc-hwcaps", "tls", "x86_64", "haswell", "xeon_phi", "avx512_1"};

bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// What the dynamic section of an ELF file says the loader is to load with it.
struct Needs {
    std::vector<std::string> needed;
    std::vector<std::string> rpath, runpath;  // each the colon-separated list as written
    bool hasRunpath = false;
    std::string interpreter;
};

// Reads `fd` (named `shown`) as an ELF file of this machine; "" or why it is not understood.
std::string readNeeds(int fd, const std::string& shown, Needs& needs) {
    const std::string notUnderstood = shown + " is not an ELF file of this machine that is understood here (";
    Elf64_Ehdr eh{};
    char start[SELFMAG] = {};
    if (!readAt(fd, start, sizeof start, 0) || std::memcmp(start, ELFMAG, SELFMAG) != 0) {
        // No ELF file: the loader refuses it, saying so. A script run as a program is started by
        // the interpreter its first line names, which is judged as the program's would be.
        std::string line(kMaxString, '\0');
        const ssize_t n = ::pread(fd, line.data(), line.size(), 0);
        line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (line.rfind("#!", 0) != 0) return "";
        line = line.substr(2, line.find('\n') == std::string::npos ? std::string::npos : line.find('\n') - 2);
        const std::size_t from = line.find_first_not_of(" \t");
        if (from == std::string::npos) return shown + " names no interpreter on its first line";
        needs.interpreter = line.substr(from, line.find_first_of(" \t", from) - from);
        return "";
    }
    if (!readAt(fd, &eh, sizeof eh, 0)) return notUnderstood + "no ELF header)";
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != kMachine)
        return notUnderstood + "not 64-bit little-endian for this machine)";
    if (eh.e_phnum == 0) return "";
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum > kMaxProgramHeaders)
        return notUnderstood + "program headers of a form not known here)";
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    if (!readAt(fd, ph.data(), ph.size() * sizeof(Elf64_Phdr), eh.e_phoff)) return notUnderstood + "program headers cut short)";
    const Elf64_Phdr* dynamic = nullptr;
    // The kernel runs the interpreter of the first PT_INTERP header and the loader reads the last
    // PT_DYNAMIC: a second of either would be judged for what the other reader ignores.
    for (const std::uint32_t type : {std::uint32_t{PT_INTERP}, std::uint32_t{PT_DYNAMIC}})
        if (std::count_if(ph.begin(), ph.end(), [type](const Elf64_Phdr& p) { return p.p_type == type; }) > 1)
            return notUnderstood + "more than one " + (type == PT_INTERP ? "PT_INTERP" : "PT_DYNAMIC") + " program header)";
    for (const Elf64_Phdr& p : ph) {
        if (p.p_type == PT_DYNAMIC) dynamic = &p;
        if (p.p_type == PT_INTERP) {
            if (p.p_filesz == 0 || p.p_filesz > kMaxString) return notUnderstood + "an interpreter name of a form not known here)";
            std::string name(p.p_filesz, '\0');
            if (!readAt(fd, name.data(), name.size(), p.p_offset)) return notUnderstood + "interpreter name cut short)";
            needs.interpreter = name.substr(0, name.find('\0'));
        }
    }
    if (!dynamic) return "";
    // The loader maps the loaded segments page by page and reads the dynamic section and the
    // string table at their addresses. Two segments whose pages overlap with different bytes
    // would leave the last one mapped in memory, which this reading of the file does not model.
    std::vector<const Elf64_Phdr*> loads;
    for (const Elf64_Phdr& p : ph)
        if (p.p_type == PT_LOAD) loads.push_back(&p);
    constexpr std::uint64_t kPage = 4096;
    for (std::size_t i = 0; i < loads.size(); ++i)
        for (std::size_t j = i + 1; j < loads.size(); ++j) {
            const Elf64_Phdr &a = *loads[i], &b = *loads[j];
            if (a.p_memsz > kMaxSegment || b.p_memsz > kMaxSegment || a.p_vaddr > kMaxSegment || b.p_vaddr > kMaxSegment)
                return notUnderstood + "a loaded segment of a form not known here)";
            const std::uint64_t aFrom = a.p_vaddr / kPage, aTo = (a.p_vaddr + a.p_memsz + kPage - 1) / kPage;
            const std::uint64_t bFrom = b.p_vaddr / kPage, bTo = (b.p_vaddr + b.p_memsz + kPage - 1) / kPage;
            if (aFrom < bTo && bFrom < aTo && a.p_vaddr - a.p_offset != b.p_vaddr - b.p_offset)
                return notUnderstood + "loaded segments that overlap in memory)";
        }
    // The file offset of `size` bytes at address `at`: inside one loaded segment's file bytes.
    const auto placeOf = [&](std::uint64_t at, std::uint64_t size, std::uint64_t& offset) {
        for (const Elf64_Phdr* p : loads)
            if (at >= p->p_vaddr && at - p->p_vaddr <= p->p_filesz && size <= p->p_filesz - (at - p->p_vaddr)) {
                offset = p->p_offset + (at - p->p_vaddr);
                return true;
            }
        return false;
    };
    if (dynamic->p_filesz > kMaxDynamicBytes || dynamic->p_filesz % sizeof(Elf64_Dyn) != 0)
        return notUnderstood + "a dynamic section of a form not known here)";
    std::uint64_t dynamicOffset = 0;
    if (!placeOf(dynamic->p_vaddr, dynamic->p_filesz, dynamicOffset) || dynamicOffset != dynamic->p_offset)
        return notUnderstood + "a dynamic section whose address and file offset disagree)";
    std::vector<Elf64_Dyn> dyn(dynamic->p_filesz / sizeof(Elf64_Dyn));
    if (!readAt(fd, dyn.data(), dynamic->p_filesz, dynamic->p_offset)) return notUnderstood + "dynamic section cut short)";
    // The loader reads entries up to DT_NULL, whatever the header's size says.
    if (std::none_of(dyn.begin(), dyn.end(), [](const Elf64_Dyn& d) { return d.d_tag == DT_NULL; }))
        return notUnderstood + "a dynamic section without its end)";
    std::uint64_t strtab = 0, strsz = 0;
    bool haveStrtab = false;
    std::vector<std::pair<std::int64_t, std::uint64_t>> strings;  // tag and offset in the string table
    for (const Elf64_Dyn& d : dyn) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr, haveStrtab = true;
        else if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
        // An auditing library is loaded by the loader before everything else and sees every
        // symbol bound; what it names and how it is searched for are not modelled here.
        else if (d.d_tag == DT_AUDIT || d.d_tag == DT_DEPAUDIT)
            return shown + " has a " + (d.d_tag == DT_AUDIT ? "DT_AUDIT" : "DT_DEPAUDIT") +
                   " entry (an auditing library the loader would load with it), which is not judged here";
        else if (d.d_tag == DT_NEEDED || d.d_tag == DT_AUXILIARY || d.d_tag == DT_FILTER || d.d_tag == DT_RPATH ||
                 d.d_tag == DT_RUNPATH)
            strings.emplace_back(d.d_tag, d.d_un.d_val);
    }
    if (strings.empty()) return "";
    if (!haveStrtab) return notUnderstood + "no string table)";
    // The string table's place in the file: the loaded segment that holds its address.
    std::uint64_t tableOffset = 0;
    if (!placeOf(strtab, strsz, tableOffset)) return notUnderstood + "a string table outside its loaded segments)";
    for (const auto& [tag, at] : strings) {
        if (at >= strsz) return notUnderstood + "a name outside its string table)";
        std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(strsz - at, kMaxString)), '\0');
        if (!readAt(fd, text.data(), text.size(), tableOffset + at)) return notUnderstood + "string table cut short)";
        const std::size_t end = text.find('\0');
        if (end == std::string::npos) return notUnderstood + "a name longer than is read)";
        text.resize(end);
        // A filter (DT_AUXILIARY, DT_FILTER) is loaded as a library it needs is, constructors and all.
        if (tag == DT_NEEDED || tag == DT_AUXILIARY || tag == DT_FILTER) needs.needed.push_back(std::move(text));
        else if (tag == DT_RPATH) needs.rpath.push_back(std::move(text));
        else needs.runpath.push_back(std::move(text)), needs.hasRunpath = true;
    }
    return "";
}

// The folders of colon-separated `lists`, each judged: absolute, without a "$" token (the loader
// would expand $ORIGIN to the descriptor's folder, /proc/self/fd, not the file's) and walked as the
// loader resolves the name (walkName: every folder and every link on the way, at any depth). A
// folder that is not there passes when no user other than root and the caller could make it.
std::string judgeFolders(const std::vector<std::string>& lists, const char* tag, const std::string& shown,
                         std::vector<std::string>& folders) {
    for (const std::string& list : lists) {
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t colon = std::min(list.find(':', at), list.size());
            const std::string folder = list.substr(at, colon - at);
            at = colon + 1;
            const std::string named = shown + ": the folder " + (folder.empty() ? "\"\"" : folder) + " that its " + tag +
                                      " has the loader search for the libraries it needs ";
            if (folder.empty() || folder.front() != '/') return named + "is not an absolute folder";
            if (folder.find('$') != std::string::npos)
                return named + "holds a $ token, which is not judged here; name the folder itself";
            std::string why;
            WalkEnd end;
            NameWalk how;
            how.closedWhereMissing = true;
            const TrustedFd reached = walkName(folder, how, why, &end);
            if (!reached) return named + "is refused (" + why + ")";
            if (end.missing) continue;
            // The loader looks in these before the folder itself; rarely there, they are refused
            // rather than searched as the loader would on each processor.
            // One every user may add to (a sticky folder as /tmp) could gain a library, or a folder
            // the loader searches first, between the judgement and the load.
            struct stat st {};
            if (::fstat(reached.get(), &st) != 0) return named + "cannot be looked at (" + std::strerror(errno) + ")";
            if (st.st_mode & S_IWOTH)
                return named + "may be written by every user (mode " + modeText(st.st_mode) +
                       "), so any user could add a library to it, or a folder the loader searches first";
            for (const char* sub : kCapabilityFolders)
                if (::fstatat(reached.get(), sub, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                    return named + "holds " + sub + ", a folder the loader searches first, which is not judged here";
            folders.push_back(folder);
        }
    }
    return "";
}

// One file to judge: its descriptor, its name, and the DT_RPATH folders of the libraries that led
// to it (the loader searches them too for a library without DT_RUNPATH).
struct Pending {
    TrustedFd fd;
    std::string shown;
    std::vector<std::string> inherited;
};

}  // namespace

std::string missingUntrusted(const std::string& name) {
    std::string why;
    WalkEnd end;
    NameWalk how;
    how.file = true;
    how.closedWhereMissing = true;
    const TrustedFd reached = walkName(name, how, why, &end);
    if (!why.empty()) return why;
    if (reached && !end.missing) return name + " was made while it was judged";
    return "";
}

std::string dependenciesUntrusted(int fd, const std::string& shown) {
    std::vector<Pending> pending;
    std::set<std::tuple<dev_t, ino_t, std::vector<std::string>>> seen;
    std::size_t judged = 0;
    const auto judgeOne = [&](int file, const std::string& name, const std::vector<std::string>& inherited) -> std::string {
        if (++judged > kMaxLibraries)
            return shown + " needs more than " + std::to_string(kMaxLibraries) + " libraries from the folders it names, more than is judged";
        Needs needs;
        if (std::string why = readNeeds(file, name, needs); !why.empty()) return why;
        if (!needs.interpreter.empty()) {
            // Judged as a program is: its own first line and what it needs too.
            std::string why;
            struct stat st {};
            TrustedFd interpreter = openTrusted(needs.interpreter, why, &st);
            // One not there is run by the kernel once someone makes it.
            if (!interpreter && why.empty()) why = missingUntrusted(needs.interpreter);
            if (!interpreter && !why.empty())
                return name + ": its interpreter " + needs.interpreter + ", which the loader would run, is refused (" + why + ")";
            if (interpreter && seen.insert({st.st_dev, st.st_ino, {}}).second)
                pending.push_back({std::move(interpreter), needs.interpreter, {}});
        }
        std::vector<std::string> own, searched;
        const char* tag = needs.hasRunpath ? "RUNPATH" : "RPATH";
        if (std::string why = judgeFolders(needs.hasRunpath ? needs.runpath : needs.rpath, tag, name, own); !why.empty())
            return why;
        // The loader searches a DT_RUNPATH alone, else the DT_RPATH of the file, then of the one that
        // loaded it, and so on up to the program (`inherited` holds theirs, the nearest first). A
        // file with a DT_RUNPATH passes on no DT_RPATH of its own, but those of its loaders.
        searched = own;
        std::vector<std::string> passedOn = inherited;
        if (!needs.hasRunpath) {
            searched.insert(searched.end(), inherited.begin(), inherited.end());
            passedOn.insert(passedOn.begin(), own.begin(), own.end());
        }
        for (const std::string& library : needs.needed) {
            if (library.find('$') != std::string::npos)
                return name + " needs " + library + ", a name with a $ token, which is not judged here";
            std::vector<std::string> candidates;
            if (library.find('/') != std::string::npos) {
                candidates.push_back(library);  // loaded by that name, not searched for
            } else {
                // Every file of the name in every folder searched, not only the first: the loader
                // passes over one it cannot use (another machine's, cut short) and takes the next.
                for (const std::string& folder : searched) {
                    struct stat st {};
                    if (::lstat((folder + "/" + library).c_str(), &st) == 0 || errno != ENOENT)
                        candidates.push_back(folder + "/" + library);
                }
            }
            for (const std::string& candidate : candidates) {
                std::string why;
                struct stat st {};
                TrustedFd dep = openTrusted(candidate, why, &st);
                struct stat entry {};
                if (!dep && why.empty() && ::lstat(candidate.c_str(), &entry) == 0)
                    why = candidate + " is a link to nothing";
                // A library named by a path is loaded from that path once someone makes it.
                if (!dep && why.empty() && library.find('/') != std::string::npos) why = missingUntrusted(candidate);
                if (!dep && why.empty()) continue;  // gone: the loader finds it elsewhere or fails
                if (!dep)
                    return name + " needs " + library + ", which the loader would load from " + candidate +
                           ", and that is refused (" + withWayOut(why, candidate) + ")";
                // Reached again by another way, it is judged again when the DT_RPATH folders it
                // inherits differ: the loader searches those of the one that loaded it first.
                if (!seen.insert({st.st_dev, st.st_ino, passedOn}).second) continue;
                pending.push_back({std::move(dep), candidate, passedOn});
            }
        }
        return "";
    };
    struct stat st {};
    if (::fstat(fd, &st) == 0) seen.insert({st.st_dev, st.st_ino, {}});
    if (std::string why = judgeOne(fd, shown, {}); !why.empty()) return why;
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        if (std::string why = judgeOne(next.fd.get(), next.shown, next.inherited); !why.empty()) return why;
    }
    return "";
}

}  // namespace qorva::files
