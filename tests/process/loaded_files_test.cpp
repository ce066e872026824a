// What the kernel and the loader act on when root runs a program, read from ELF files written here
// by hand (never run): interpreters, the folders a DT_RPATH or DT_RUNPATH has the loader search and
// the libraries found there, with another user (nobody) planting files. Root only.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/trusted_file.h"

namespace qorva::files {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// What a hand-written ELF file holds: PT_INTERP headers (in order), and a dynamic section with its
// needed libraries and search folders; `twoDynamic` gives it a second PT_DYNAMIC header.
struct ElfLayout {
    std::vector<std::string> interpreters;
    std::vector<std::string> needed;
    std::string rpath, runpath;
    bool twoDynamic = false;
};

ElfLayout elf(std::vector<std::string> interpreters = {}, std::vector<std::string> needed = {}, std::string rpath = "",
            std::string runpath = "", bool twoDynamic = false) {
    ElfLayout layout;
    layout.interpreters = std::move(interpreters);
    layout.needed = std::move(needed);
    layout.rpath = std::move(rpath);
    layout.runpath = std::move(runpath);
    layout.twoDynamic = twoDynamic;
    return layout;
}

// One loaded segment over the whole file (address = file offset), the program headers, the
// dynamic section and the string table, as a linker lays out a small shared object.
void writeElf(const fs::path& path, const ElfLayout& layout) {
    std::string strings(1, '\0');
    const auto add = [&strings](const std::string& text) {
        const std::size_t at = strings.size();
        strings += text + '\0';
        return at;
    };
    std::vector<std::size_t> interpAt;
    for (const std::string& i : layout.interpreters) interpAt.push_back(add(i));
    std::vector<Elf64_Dyn> dyn;
    for (const std::string& n : layout.needed) dyn.push_back({DT_NEEDED, {add(n)}});
    if (!layout.rpath.empty()) dyn.push_back({DT_RPATH, {add(layout.rpath)}});
    if (!layout.runpath.empty()) dyn.push_back({DT_RUNPATH, {add(layout.runpath)}});
    const std::size_t phnum = 2 + layout.interpreters.size() + (layout.twoDynamic ? 1 : 0);
    const std::size_t dynAt = sizeof(Elf64_Ehdr) + phnum * sizeof(Elf64_Phdr);
    const std::size_t dynSize = (dyn.size() + 3) * sizeof(Elf64_Dyn);
    const std::size_t strAt = dynAt + dynSize, size = strAt + strings.size();
    dyn.push_back({DT_STRTAB, {strAt}});
    dyn.push_back({DT_STRSZ, {strings.size()}});
    dyn.push_back({DT_NULL, {0}});
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
#if defined(__aarch64__)
    eh.e_machine = EM_AARCH64;
#else
    eh.e_machine = EM_X86_64;
#endif
    eh.e_version = EV_CURRENT;
    eh.e_phoff = sizeof(Elf64_Ehdr);
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = static_cast<Elf64_Half>(phnum);
    std::vector<Elf64_Phdr> ph;
    for (std::size_t i = 0; i < layout.interpreters.size(); ++i) {
        const std::size_t at = strAt + interpAt[i];
        ph.push_back({PT_INTERP, PF_R, at, at, at, layout.interpreters[i].size() + 1, layout.interpreters[i].size() + 1, 1});
    }
    ph.push_back({PT_LOAD, PF_R, 0, 0, 0, size, size, 4096});
    ph.push_back({PT_DYNAMIC, PF_R, dynAt, dynAt, dynAt, dynSize, dynSize, 8});
    if (layout.twoDynamic) ph.push_back(ph.back());
    std::string bytes(reinterpret_cast<const char*>(&eh), sizeof eh);
    bytes.append(reinterpret_cast<const char*>(ph.data()), ph.size() * sizeof(Elf64_Phdr));
    bytes.append(reinterpret_cast<const char*>(dyn.data()), dyn.size() * sizeof(Elf64_Dyn));
    bytes += strings;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, fs::perms(0755));
}

class LoadedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the rules are root's, and planting as another user needs root";
        ::unsetenv("SUDO_UID");
        std::string pattern = (fs::temp_directory_path() / "ql-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // Why root may not run `program`, "" when it may.
    static std::string refusal(const fs::path& program) {
        std::string why;
        const TrustedFd fd = openTrustedToRun(program, why);
        EXPECT_EQ(!fd, !why.empty()) << why;
        return why;
    }
    void nobodys(const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0); }
    fs::path dir_;
};

// The kernel runs the interpreter of the first PT_INTERP header, the loader reads the last
// PT_DYNAMIC: a program with two of either is refused naming that, whichever one names nobody's
// file, as is one PT_INTERP naming nobody's file; root's own interpreter passes.
TEST_F(LoadedFiles, AProgramWithMoreThanOneInterpreterOrDynamicSectionIsRefused) {
    const fs::path theirs = dir_ / "ld-theirs", roots = dir_ / "ld-roots", program = dir_ / "program";
    writeElf(theirs, elf());
    nobodys(theirs);
    writeElf(roots, elf());
    struct Case {
        const char* what;
        ElfLayout layout;
        std::string cause;  // "" when it passes
    } cases[] = {
        {"nobody's interpreter first, root's last", elf({theirs.string(), roots.string()}), "more than one PT_INTERP program header"},
        {"root's interpreter first, nobody's last", elf({roots.string(), theirs.string()}), "more than one PT_INTERP program header"},
        {"root's interpreter twice", elf({roots.string(), roots.string()}), "more than one PT_INTERP program header"},
        {"two dynamic sections", elf({roots.string()}, {}, "", "", true), "more than one PT_DYNAMIC program header"},
        {"nobody's interpreter alone", elf({theirs.string()}), "its interpreter " + theirs.string()},
        {"root's interpreter alone", elf({roots.string()}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeElf(program, c.layout);
        const std::string why = refusal(program);
        if (c.cause.empty()) EXPECT_EQ(why, "");
        else EXPECT_NE(why.find(c.cause), std::string::npos) << why;
    }
}

// A chain whose libraries carry DT_RPATH: the program (RPATH R1) needs libA (in R1, RPATH R2),
// which needs libX (in R1, none of its own), which needs libY. The loader looks for libY in R2
// (libA's, the nearest loader's) before R1 (the program's). Every file of the name in every folder
// searched is judged: nobody's libY in either folder refuses the program, naming it, whichever
// folder holds root's; with both root's, or libY only in one, it passes.
TEST_F(LoadedFiles, EveryLibraryTheLoaderMaySearchAlongInheritedRpathsIsJudged) {
    const fs::path r1 = dir_ / "R1", r2 = dir_ / "R2", program = dir_ / "P";
    fs::create_directories(r1);
    fs::create_directories(r2);
    writeElf(program, elf({}, {"libA.so"}, r1.string()));
    writeElf(r1 / "libA.so", elf({}, {"libX.so"}, r2.string()));
    writeElf(r1 / "libX.so", elf({}, {"libY.so"}));
    struct Case {
        const char* what;
        bool inR1, inR2, nobodysInR1, nobodysInR2;
    } cases[] = {
        {"nobody's in libA's folder, root's in the program's", true, true, false, true},
        {"nobody's in the program's folder, root's in libA's", true, true, true, false},
        {"nobody's alone in the program's folder", true, false, true, false},
        {"root's in both", true, true, false, false},
        {"root's in libA's folder alone", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(r1 / "libY.so");
        fs::remove(r2 / "libY.so");
        if (c.inR1) writeElf(r1 / "libY.so", elf());
        if (c.inR2) writeElf(r2 / "libY.so", elf());
        if (c.nobodysInR1) nobodys(r1 / "libY.so");
        if (c.nobodysInR2) nobodys(r2 / "libY.so");
        const std::string why = refusal(program);
        if (!c.nobodysInR1 && !c.nobodysInR2) {
            EXPECT_EQ(why, "");
            continue;
        }
        const fs::path theirs = (c.nobodysInR1 ? r1 : r2) / "libY.so";
        EXPECT_NE(why.find("needs libY.so, which the loader would load from " + theirs.string() + ", and that is refused"),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find("owned by user 65534"), std::string::npos) << why;
    }
}

// A search folder every user may add to (sticky, as /tmp) could gain the needed library, or a
// processor subfolder the loader searches first, between the judgement and the load: refused
// naming it whether nobody has put a library there yet or not, for a DT_RUNPATH and a DT_RPATH
// alike; a missing search folder in such a folder was refused already, and root's own folder passes.
TEST_F(LoadedFiles, ASearchFolderEveryUserMayAddToIsRefused) {
    const fs::path sticky = dir_ / "sticky", roots = dir_ / "libs", program = dir_ / "program";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    fs::create_directories(roots);
    struct Case {
        const char* what;
        ElfLayout layout;
        bool planted;
        std::string cause;
    } cases[] = {
        {"RUNPATH, nothing planted yet", elf({}, {"libq.so"}, "", sticky.string()), false,
         "the folder " + sticky.string() + " that its RUNPATH has the loader search for the libraries it needs may be "
                                           "written by every user (mode 1777)"},
        {"RUNPATH, nobody's library there", elf({}, {"libq.so"}, "", sticky.string()), true, "may be written by every user (mode 1777)"},
        {"RPATH, nothing planted yet", elf({}, {"libq.so"}, sticky.string()), false,
         "the folder " + sticky.string() + " that its RPATH has the loader search"},
        {"RUNPATH, a folder not there inside it", elf({}, {"libq.so"}, "", (sticky / "sub").string()), false,
         "sub is not there, and the folder " + sticky.string() + "/ may be written by every user"},
        {"RUNPATH, root's folder", elf({}, {"libq.so"}, "", roots.string()), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(sticky / "libq.so");
        if (c.planted) {
            writeElf(sticky / "libq.so", elf());
            nobodys(sticky / "libq.so");
        }
        writeElf(program, c.layout);
        const std::string why = refusal(program);
        if (c.cause.empty()) EXPECT_EQ(why, "");
        else EXPECT_NE(why.find(c.cause), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace qorva::files
