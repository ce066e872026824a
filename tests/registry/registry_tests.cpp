/*
 * Checks a registry kept as text at three levels: the text format itself, the in-memory Tree, and
 * the Store that keeps a Tree in a file. Tree tests build a tree, serialise it and parse or import
 * it back. Store tests derive from TempDir, so each works in its own temporary folder and often
 * opens several Store objects on one path to see one's writes through another. Some tests change
 * process-wide state, namely environment variables, the umask and the racy window, and put it back
 * at their end. Others fork writers or start threads against one file to check that updates are
 * neither lost nor seen half done.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qorva::registry;

namespace {

// Reads the raw bytes without the store's lock or parser, so line endings count in comparisons. A
// file that can't be opened gives "", which never equals a non-empty text saved earlier.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates and rewrites the file in place, with no lock and no rename, the way an outside editor
// might. The stream closes on return, so the next read sees the whole text. The parent folder must
// already exist.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Gives each test a fresh folder and a store path inside it. Neither file_ nor its folder "sub"
// exists after SetUp, so a first write through a Store has to create both; a test that writes the
// file directly makes the folder first.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in the buffer it is given, so the template must be
        // a writable string, and dir_ is taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "qorva-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "sub" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Files left in the registry folder other than the file and its lock.
    std::vector<std::string> strayFiles() const {
        // Used to show that no temporary file outlives a write or a refused write. The iterator
        // throws when the folder is missing, so call this only once "sub" exists.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(file_.parent_path())) {
            const auto name = e.path().filename().string();
            if (name != "registry.reg" && name != "registry.reg.lock") out.push_back(name);
        }
        return out;
    }

    fs::path dir_;
    fs::path file_;
};

// Spelled with the long root name. Tests that pass "HKLM\\SOFTWARE\\Vendorix" reach the parent of
// this same key through the short one.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendorix\\Tally";

}  // namespace

// ---- format ----------------------------------------------------------------------------------

struct RoundTripCase {
    // The label only names the case in failure output. An empty name stands for the key's default
    // value, written as @ in the text.
    const char* label;
    std::string name;
    Value value;
};

TEST(RegistryFormat, EveryValueTypeRoundTrips) {
    // The product is cut to one byte, so the pattern wraps: index 37 gives 259, stored as 3. As
    // two-digit pairs with commas, 100 bytes need 299 characters, which makes the writer break the
    // value over several lines.
    std::vector<std::uint8_t> longBytes(100);
    for (std::size_t i = 0; i < longBytes.size(); ++i) longBytes[i] = static_cast<std::uint8_t>(i * 7);
    // All cases go into one key, so their names must differ by more than letter case or a later
    // one would overwrite an earlier one. The non-ASCII name is split into two literals because a
    // hex escape takes every hex digit after it, and the "e" would otherwise join \x9F.
    const std::vector<RoundTripCase> cases = {
        {"plain string", "Name", Value::string("Quarry Pump QP-220")},
        {"empty string as default", "", Value::string("")},
        {"quotes and backslashes", "Pa\"th\\", Value::string("C:\\tally\\\"data\"\\")},
        {"string with line breaks", "Notes", Value::string("line one\r\nline two\n")},
        {"non-ASCII string", "Gr\xC3\xB6\xC3\x9F" "e", Value::string("\xE2\x82\xAC 5 \xF0\x9D\x84\x9E")},
        {"expand string", "Home", Value::expandString("%TALLY_HOME%\\bin")},
        {"empty expand string", "E", Value::expandString("")},
        {"multi-string", "List", Value::multiString({"alpha", "", "gamma \xC3\xA9"})},
        {"empty multi-string", "None", Value::multiString({})},
        {"multi-string of one empty string", "OneEmpty", Value::multiString({""})},
        {"dword zero", "Zero", Value::dword(0)},
        {"dword max", "Max", Value::dword(0xFFFFFFFFu)},
        {"qword", "Big", Value::qword(0x0123456789ABCDEFull)},
        {"binary empty", "Blob0", Value::binary({})},
        {"binary wrapping lines", "Blob", Value::binary(longBytes)},
    };
    Tree tree;
    for (const auto& c : cases) tree.setValue(kKey, c.name, c.value);
    const std::string text = tree.serialise();
    const Tree back = Tree::parse(text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(back.getValue(kKey, c.name), c.value);
    }
    // Comparing the text as well catches a change in value order or name spelling, which the
    // lookups above would not notice.
    EXPECT_EQ(back.serialise(), text);
}

// Pins down the exact output. Sibling keys are sorted without regard to case, so alpha precedes
// Zeta although "Z" has the lower byte value, while the values in a key stay in the order they
// were set (Q, B, X). SOFTWARE gets a section of its own though it holds no values, and the first
// spelling, "vendorix", is the one written.
TEST(RegistryFormat, SerialisesParentsFirstInStableOrder) {
    Tree tree;
    tree.setValue("HKLM\\SOFTWARE\\vendorix\\Zeta", "N", Value::dword(10));
    tree.createKey("HKCU\\Empty");
    tree.setValue("HKLM\\SOFTWARE\\Vendorix", "", Value::string("a\\b\"c"));
    // Numbers in hex form are written lowest byte first, so this one comes out as
    // 88,77,66,55,44,33,22,11.
    tree.setValue("HKLM\\SOFTWARE\\Vendorix\\alpha", "Q", Value::qword(0x1122334455667788ull));
    tree.setValue("HKLM\\SOFTWARE\\Vendorix\\alpha", "B", Value::binary({0x01, 0xab}));
    // An expand string is written as UTF-16 with a closing zero: three characters and the
    // terminator make the eight bytes 25,00,41,00,25,00,00,00.
    tree.setValue("HKLM\\SOFTWARE\\Vendorix\\alpha", "X", Value::expandString("%A%"));

    EXPECT_EQ(tree.serialise(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Empty]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vendorix]\n"
              "@=\"a\\\\b\\\"c\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vendorix\\alpha]\n"
              "\"Q\"=hex(b):88,77,66,55,44,33,22,11\n"
              "\"B\"=hex:01,ab\n"
              "\"X\"=hex(2):25,00,41,00,25,00,00,00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vendorix\\Zeta]\n"
              "\"N\"=dword:0000000a\n"
              "\n");
    EXPECT_EQ(Tree().serialise(), "Windows Registry Editor Version 5.00\n\n");
}

// Imports a hand-written file over a tree that already has content, since an import merges: it
// adds, replaces and deletes what the file names and leaves the rest alone.
TEST(RegistryFormat, ImportsAnAdministratorsFile) {
    Tree tree;
    tree.setValue("HKLM\\SOFTWARE\\Vendorix\\Old", "Keep", Value::string("gone soon"));
    tree.setValue("HKLM\\SOFTWARE\\Vendorix\\Old\\Child", "X", Value::dword(1));
    tree.setValue("HKLM\\SOFTWARE\\Vendorix", "Drop", Value::dword(2));
    tree.setValue("HKLM\\SOFTWARE\\Vendorix", "Stay", Value::dword(3));

    // Mixes what a hand-edited file may hold: a byte order mark, the older header, CRLF line ends,
    // comments, loose spacing, a hex value continued after a backslash, and key lines with no
    // blank line between them.
    const std::string admin =
        "\xEF\xBB\xBF"
        "REGEDIT4\r\n"
        "\r\n"
        "; settings for the Tally server\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendorix\\Old]\r\n"
        "\"Ignored\"=\"values of a deleted key are skipped\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendorix]\r\n"
        "\"Drop\"=-\r\n"
        "  \"Port\" = dword:00001F90 ; the listening port\r\n"
        "@=\"Tally\"\r\n"
        "\"Blob\"=hex:00,01,02,\\\r\n"
        "  03,FF\r\n"
        "\"Path\"=hex(2):25,48,25,00\r\n"
        "\"Le\"=hex(4):01,02,00,00\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\Vendorix.Tally]\r\n"
        "@=\"Tally document\"\r\n"
        "[HKEY_CURRENT_USER\\\\Software\\Vendorix\\]\r\n";
    tree.import(admin);

    const std::string k = "HKLM\\SOFTWARE\\Vendorix";
    // A key line starting with a minus removes the key with its children. The value line under it
    // must be skipped, because setting it would bring the key back.
    EXPECT_FALSE(tree.keyExists(k + "\\Old"));
    EXPECT_FALSE(tree.keyExists(k + "\\Old\\Child"));
    EXPECT_FALSE(tree.getValue(k, "Drop"));
    EXPECT_EQ(tree.getValue(k, "Stay"), Value::dword(3));
    // The digits are hexadecimal: 1F90 is 4096 + 3840 + 144 = 8080. The spaces around the name and
    // the trailing comment are not part of the value.
    EXPECT_EQ(tree.getValue(k, "Port"), Value::dword(8080));
    EXPECT_EQ(tree.getValue(k, ""), Value::string("Tally"));
    EXPECT_EQ(tree.getValue(k, "Blob"), Value::binary({0, 1, 2, 3, 0xFF}));
    EXPECT_EQ(tree.getValue(k, "Path"), Value::expandString("%H%"));  // REGEDIT4: 8-bit text
    // Type 4 is a dword given as bytes, lowest first: 01,02,00,00 is 1 + 2 * 256 = 513, or 0x201.
    EXPECT_EQ(tree.getValue(k, "Le"), Value::dword(0x201));
    // HKEY_CLASSES_ROOT is another name for HKLM\\SOFTWARE\\Classes, so the imported key is found
    // there.
    EXPECT_EQ(tree.getValue("HKLM\\SOFTWARE\\Classes\\Vendorix.Tally", ""), Value::string("Tally document"));
    EXPECT_TRUE(tree.keyExists("HKCU\\Software\\Vendorix"));
    // Stay was there before the import and keeps its place; the new values follow in file order,
    // with the default value listed as "". Drop is gone.
    EXPECT_EQ(tree.valueNames(k), (std::vector<std::string>{"Stay", "Port", "", "Blob", "Path", "Le"}));
}

// Each text holds one fault, and every case is tried twice: parsed into a new tree, and imported
// into a tree that already has content. An import takes effect as a whole or not at all.
TEST(RegistryFormat, RejectsMalformedTextAndLeavesTreeUnchanged) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string section = header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendorix]\n";
    // Some faults are one step past a limit: nine digits for a dword, four bytes for a qword,
    // three bytes of UTF-16. The bytes 00,d8 form the unit D800, the first half of a surrogate
    // pair with no second half after it, and \x28 cannot continue the UTF-8 sequence begun by
    // \xC3.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"},
        {"value before any key", header + "\"A\"=\"x\"\n"},
        {"unknown root", header + "[HKEY_NOWHERE\\X]\n"},
        {"unclosed key line", header + "[HKEY_LOCAL_MACHINE\\X\n"},
        {"unterminated string", section + "\"A\"=\"x\n"},
        {"unknown escape", section + "\"A\"=\"C:\\dir\"\n"},
        {"missing '='", section + "\"A\" \"x\"\n"},
        {"text after value", section + "\"A\"=\"x\" y\n"},
        {"dword too long", section + "\"A\"=dword:000000001\n"},
        {"dword without digits", section + "\"A\"=dword:\n"},
        {"bad hex byte", section + "\"A\"=hex:0g\n"},
        {"hex byte too long", section + "\"A\"=hex:001\n"},
        {"qword of 4 bytes", section + "\"A\"=hex(b):01,02,03,04\n"},
        {"odd UTF-16 length", section + "\"A\"=hex(2):41,00,00\n"},
        {"unpaired surrogate", section + "\"A\"=hex(2):00,d8,00,00\n"},
        {"unsupported type", section + "\"A\"=hex(0):\n"},
        {"invalid UTF-8 string", section + "\"A\"=\"\xC3\x28\"\n"},
        {"unquoted name", section + "A=\"x\"\n"},
    };
    Tree tree;
    tree.setValue(kKey, "Existing", Value::dword(1));
    const std::string before = tree.serialise();
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        EXPECT_THROW(Tree::parse(text), RegistryError);
        // The extra key line is valid by itself, so its absence afterwards shows that nothing
        // around the fault was kept. One tree serves all the cases, so a leftover from any of them
        // would also fail the ones that follow.
        EXPECT_THROW(tree.import(text + "[HKLM\\Partial]\n"), RegistryError);
        EXPECT_EQ(tree.serialise(), before);
    }
    // Whitespace alone is an empty registry, not an error.
    EXPECT_EQ(Tree::parse(" \r\n\n").serialise(), Tree().serialise());
}

// Content the text format could not carry is refused when it is set, not when the tree is saved.
// Otherwise one bad value would be noticed only when the whole tree is written.
TEST(RegistryFormat, RefusesWhatCannotBeWrittenBack) {
    Tree tree;
    // The length is given explicitly because a string built from the bare literal would stop at
    // the zero byte and hold just "a".
    EXPECT_THROW(tree.setValue(kKey, "A", Value::string(std::string("a\0b", 3))), RegistryError);
    EXPECT_THROW(tree.setValue(kKey, "A", Value::multiString({"\xFF"})), RegistryError);
    EXPECT_THROW(tree.setValue(kKey, "line\nbreak", Value::dword(1)), RegistryError);
    EXPECT_THROW(tree.createKey("HKLM\\bad\rname"), RegistryError);
    // The refused calls must not leave an empty key behind, so the check on names and values has
    // to come before the key is created.
    EXPECT_FALSE(tree.keyExists(kKey));
}

// ---- paths and names -------------------------------------------------------------------------

TEST(RegistryTree, RootNamesAndClassesAlias) {
    Tree tree;
    // Writes through the alias and reads through the real path; the next pair does the reverse,
    // with other letter case. Both must land on one node.
    tree.setValue("HKCR\\CLSID\\{0001}", "", Value::string("Tally"));
    EXPECT_EQ(tree.getValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{0001}", ""), Value::string("Tally"));
    tree.setValue("HKLM\\Software\\classes\\.tly", "", Value::string("Vendorix.Tally"));
    EXPECT_EQ(tree.getValue("HKEY_CLASSES_ROOT\\.TLY", ""), Value::string("Vendorix.Tally"));
    // CLSID was created first but .tly is listed first: subkeys come sorted, not in order of
    // creation.
    EXPECT_EQ(tree.subkeys("HKCR"), (std::vector<std::string>{".tly", "CLSID"}));
    EXPECT_NE(tree.serialise().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{0001}]"), std::string::npos);
    // The alias is resolved on the way in and never written out, so a saved file has one spelling
    // for each of these keys.
    EXPECT_EQ(tree.serialise().find("HKEY_CLASSES_ROOT"), std::string::npos);

    tree.setValue("HKU\\.DEFAULT", "A", Value::dword(1));
    // Root names ignore case, and doubled or trailing separators count as one or none.
    tree.setValue("hkcu\\\\X\\\\Y\\", "B", Value::dword(2));
    EXPECT_EQ(tree.getValue("HKEY_USERS\\.DEFAULT", "A"), Value::dword(1));
    EXPECT_EQ(tree.getValue("HKEY_CURRENT_USER\\X\\Y", "B"), Value::dword(2));
    EXPECT_TRUE(tree.keyExists("HKEY_USERS"));

    // An unusable root throws even from keyExists, so a mistyped path is not mistaken for a key
    // that is absent. "HKLMX" is in the list because the root must match the whole first part of
    // the path, not just its beginning.
    for (const char* bad : {"", "\\", "HKEY_CURRENT_CONFIG\\X", "SOFTWARE\\Vendorix", "HKLMX"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tree.keyExists(bad), RegistryError);
        EXPECT_THROW(tree.setValue(bad, "A", Value::dword(1)), RegistryError);
    }
}

TEST(RegistryTree, NamesCompareCaseInsensitivelyAndKeepTheirSpelling) {
    Tree tree;
    tree.setValue("HKLM\\Software\\VendorIX", "MaxRows", Value::dword(5));
    // Finds the existing key and value despite the new spelling and replaces the data only: the
    // names listed below are still those of the first call.
    tree.setValue("HKLM\\SOFTWARE\\vendorix", "MAXROWS", Value::dword(6));
    tree.createKey("hklm\\software\\VENDORIX\\Sub");

    EXPECT_EQ(tree.getValue("HKLM\\software\\VENDORIX", "maxrows"), Value::dword(6));
    EXPECT_EQ(tree.valueNames("HKLM\\SOFTWARE\\VendorIX"), std::vector<std::string>{"MaxRows"});
    EXPECT_EQ(tree.subkeys("HKLM"), std::vector<std::string>{"Software"});
    EXPECT_EQ(tree.subkeys("HKLM\\SOFTWARE"), std::vector<std::string>{"VendorIX"});
    EXPECT_TRUE(tree.deleteValue("HKLM\\SOFTWARE\\VENDORIX", "MAXrows"));
    EXPECT_FALSE(tree.getValue("HKLM\\Software\\VendorIX", "MaxRows"));
}

// BC begins with the same text as B, so deleting by plain path prefix would take it as well; only
// whole path components may match.
TEST(RegistryTree, DeleteKeyRemovesTheWholeSubtreeOnly) {
    Tree tree;
    tree.setValue("HKLM\\A\\B\\C", "V", Value::dword(1));
    tree.setValue("HKLM\\A\\B", "V", Value::dword(2));
    tree.setValue("HKLM\\A\\BC", "V", Value::dword(3));

    EXPECT_TRUE(tree.deleteKey("hklm\\a\\b"));
    EXPECT_FALSE(tree.keyExists("HKLM\\A\\B"));
    EXPECT_FALSE(tree.keyExists("HKLM\\A\\B\\C"));
    EXPECT_EQ(tree.getValue("HKLM\\A\\BC", "V"), Value::dword(3));
    // Deleting a key that isn't there returns false. Deleting a root is an error instead.
    EXPECT_FALSE(tree.deleteKey("HKLM\\A\\B"));
    EXPECT_FALSE(tree.deleteKey("HKLM\\Nowhere\\X"));
    EXPECT_THROW(tree.deleteKey("HKLM"), RegistryError);
    EXPECT_EQ(Tree::parse(tree.serialise()).subkeys("HKLM\\A"), std::vector<std::string>{"BC"});
}

// ---- store -----------------------------------------------------------------------------------

using RegistryStore = TempDir;

// The suite name is an alias of TempDir, so these tests run in that fixture but are reported as
// RegistryStore. Reading a store that doesn't exist gives an empty tree and must not create the
// file.
TEST_F(RegistryStore, ReadsMissingFileAsEmptyAndWritesCreateFolders) {
    Store reader(file_);
    EXPECT_FALSE(reader.keyExists(kKey));
    EXPECT_FALSE(fs::exists(file_));

    Store writer(file_);
    writer.setValue(kKey, "Mode", Value::string("fast"));
    // No caching: another store object sees each change at its next read.
    EXPECT_EQ(reader.getString(kKey, "Mode"), "fast");
    writer.setValue(kKey, "Mode", Value::string("safe"));
    EXPECT_EQ(reader.getString(kKey, "Mode"), "safe");
    EXPECT_EQ(reader.getString(kKey, "Missing"), std::nullopt);

    // Removing the last value leaves the key in place, and deleting a key leaves its parent;
    // nothing is pruned upwards.
    EXPECT_TRUE(writer.deleteValue(kKey, "mode"));
    EXPECT_TRUE(reader.keyExists(kKey));
    EXPECT_TRUE(writer.deleteKey("HKLM\\SOFTWARE\\Vendorix"));
    EXPECT_FALSE(reader.keyExists(kKey));
    EXPECT_TRUE(reader.keyExists("HKLM\\SOFTWARE"));
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(RegistryStore, PathComesFromTheEnvironment) {
    // The values are copied into strings before any change, because setenv may invalidate the
    // pointers getenv returned. The old pointers are used afterwards only to tell "unset" from
    // "set but empty".
    const char* oldRegistry = std::getenv("QORVA_REGISTRY");
    const std::string savedRegistry = oldRegistry ? oldRegistry : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("QORVA_REGISTRY", file_.c_str(), 1);
    EXPECT_EQ(Store::defaultPath(), file_);
    Store::fromEnvironment().setValue(kKey, "A", Value::dword(7));
    EXPECT_EQ(Store(file_).getValue(kKey, "A"), Value::dword(7));

    ::unsetenv("QORVA_REGISTRY");
    ::setenv("HOME", dir_.c_str(), 1);
    // With QORVA_REGISTRY unset the path is built below HOME. HOME points into the test folder
    // here, so the user's own registry is never involved.
    EXPECT_EQ(Store::defaultPath(), dir_ / ".config" / "qorva" / "registry.reg");

    // No else branch is needed for this variable, since it was already unset above. HOME was set,
    // so it has to be either restored or removed.
    if (oldRegistry) ::setenv("QORVA_REGISTRY", savedRegistry.c_str(), 1);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
}

// A write starts from what the file holds, so a file that doesn't parse must stop the write.
// Treating it as empty would replace an administrator's text with a nearly empty tree.
TEST_F(RegistryStore, MalformedFileIsNeverOverwritten) {
    fs::create_directories(file_.parent_path());
    const std::string adminText =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendorix]\r\n\"Key\"=\"unterminated\r\n";
    writeText(file_, adminText);

    Store store(file_);
    EXPECT_THROW(store.read(), RegistryError);
    EXPECT_THROW(store.setValue(kKey, "A", Value::dword(1)), RegistryError);
    EXPECT_THROW(store.deleteKey("HKLM\\SOFTWARE\\Vendorix"), RegistryError);
    EXPECT_EQ(readText(file_), adminText);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(RegistryStore, FailedChangeOrImportLeavesFileUnchanged) {
    Store store(file_);
    store.setValue(kKey, "A", Value::dword(1));
    const std::string before = readText(file_);

    // The callback has already changed its tree when it throws. The exception reaches the caller
    // with its own type, and the changed tree must not be saved.
    EXPECT_THROW(store.update([](Tree& t) {
        t.setValue(kKey, "B", Value::dword(2));
        throw std::runtime_error("change failed");
    }), std::runtime_error);

    const fs::path bad = dir_ / "bad.reg";
    // The first value is valid and the second is not, so an import that saved as it went would
    // leave B behind.
    writeText(bad, "Windows Registry Editor Version 5.00\n\n[HKLM\\X]\n\"B\"=dword:1\n\"C\"=wrong\n");
    EXPECT_THROW(store.importFile(bad), RegistryError);
    // A missing file is an error for an import, unlike a missing store, which reads as empty.
    EXPECT_THROW(store.importFile(dir_ / "missing.reg"), RegistryError);
    EXPECT_EQ(readText(file_), before);

    const fs::path good = dir_ / "good.reg";
    writeText(good, "REGEDIT4\n\n[HKCR\\Vendorix.Tally]\n@=\"Tally\"\n");
    store.importFile(good);
    EXPECT_EQ(store.getString("HKLM\\SOFTWARE\\Classes\\Vendorix.Tally", ""), "Tally");
    EXPECT_EQ(store.getValue(kKey, "A"), Value::dword(1));
    EXPECT_TRUE(strayFiles().empty());
}

// Each writer adds its own values with many separate updates; a lost update would drop some.
// Meanwhile a reader checks that the file is always complete and never shrinks.
TEST_F(RegistryStore, ConcurrentProcessesLoseNoUpdate) {
    // With the seed value, the final count must be 4 * 25 + 1 = 101.
    constexpr int kWriters = 4;
    constexpr int kUpdates = 25;
    // Creates the file before anyone else starts, so the reader's unlocked reads have a file to
    // open from the first round.
    Store(file_).setValue(kKey, "Seed", Value::dword(0));

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // The children are forked before the reader thread exists. fork copies only the calling
        // thread, so a lock held by another thread at that moment would stay locked for ever in
        // the child.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reports through its exit code and leaves with _exit. Returning instead
            // would run the rest of the test and the fixture's TearDown, which deletes the folder
            // the other processes are using.
            int rc = 0;
            try {
                Store store(file_);
                for (int i = 0; i < kUpdates; ++i)
                    store.setValue(kKey, "w" + std::to_string(w) + "_" + std::to_string(i), Value::dword(i));
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }

    std::atomic<bool> done{false};
    // A plain counter is enough: only the reader thread changes it, and this thread looks at it
    // after join.
    std::size_t readerFailures = 0;
    std::thread reader([&] {
        std::size_t lastCount = 0;
        while (!done) {
            try {
                // Unlocked raw read: only the atomic rename keeps this from seeing half a file.
                const std::size_t count = Tree::parse(readText(file_)).valueNames(kKey).size();
                const std::size_t lockedCount = Store(file_).read().valueNames(kKey).size();
                // Writers only add values, so counts may only grow in the order they are taken:
                // last round's locked read, this round's raw read, then this round's locked read.
                // A drop between any two means a reader saw an older or incomplete file.
                if (count < lastCount || lockedCount < count) ++readerFailures;
                lastCount = lockedCount;
            } catch (const RegistryError&) {
                ++readerFailures;
            }
        }
    });

    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Set only after every child has ended, so the reader overlaps all the writing.
    done = true;
    reader.join();
    EXPECT_EQ(readerFailures, 0u);

    const Tree tree = Store(file_).read();
    EXPECT_EQ(tree.valueNames(kKey).size(), static_cast<std::size_t>(kWriters * kUpdates + 1));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kUpdates; ++i)
            EXPECT_EQ(tree.getValue(kKey, "w" + std::to_string(w) + "_" + std::to_string(i)), Value::dword(i));
    EXPECT_TRUE(strayFiles().empty());
}

// The same check inside one process. A file lock owned by the process as a whole would not keep
// its threads apart, so separate processes alone do not prove this case. No seed is written:
// whichever thread comes first creates the file, and 100 values must remain.
TEST_F(RegistryStore, ConcurrentThreadsWithOwnStoresLoseNoUpdate) {
    constexpr int kWriters = 4;
    constexpr int kUpdates = 25;
    std::vector<std::thread> threads;
    std::atomic<int> errors{0};
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop changes it while the threads run. The other
        // captures are references that stay valid until the joins below. Names come from w *
        // kUpdates + i, so writer 2 at step 3 sets t53 and no two writers share a name.
        threads.emplace_back([&, w] {
            try {
                Store store(file_);
                for (int i = 0; i < kUpdates; ++i)
                    store.update([&](Tree& t) { t.setValue(kKey, "t" + std::to_string(w * kUpdates + i), Value::qword(i)); });
            } catch (...) {
                // An exception leaving a thread's function would end the whole program, so it is
                // counted and checked after the joins.
                ++errors;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Store(file_).read().valueNames(kKey).size(), static_cast<std::size_t>(kWriters * kUpdates));
}

namespace {

// "HKEY_CURRENT_USER\k\k\...", `levels` keys below the root.
std::string deepKey(std::size_t levels) {
    std::string path = "HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < levels; ++i) path += "\\k";
    return path;
}

std::string exportText(const std::string& key) {
    return "Windows Registry Editor Version 5.00\n\n[" + key + "]\n\"v\"=\"1\"\n";
}

}  // namespace

// Keys deeper than 512 levels are refused wherever they come from; up to 512 they round-trip.
// An import finds a key line's node from the key lines before it (a file lists parents first and
// siblings together); in whatever order and spelling the lines come, the tree is the one that
// the same keys and values give one at a time.
TEST(RegistryFormat, KeyLinesInAnyOrderGiveTheSameTree) {
    const std::string hk = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\";
    // The reference tree, built one call at a time without going through the parser.
    Tree expected;
    expected.setValue(hk + "CLSID\\{A1}", "", Value::string("first"));
    expected.setValue(hk + "CLSID\\{A1}\\InprocServer32", "ThreadingModel", Value::string("Apartment"));
    expected.setValue(hk + "CLSID\\{A1}\\ProgID", "", Value::string("One.Class"));
    expected.setValue(hk + "CLSID\\{B2}", "", Value::string("second"));
    expected.setValue(hk + "CLSID\\{B2}\\InprocServer32", "", Value::string("/lib/two.so"));
    expected.setValue(hk + "One.Class\\CLSID", "", Value::string("{A1}"));
    expected.createKey("HKEY_CURRENT_USER\\Empty");
    const std::string sorted = expected.serialise();
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    // Every text must end in the tree above. In the last case a key is deleted, made again through
    // its child and deleted once more, so a parser that remembers nodes from earlier key lines
    // must forget those under a deleted key. The header is cut from the appended text because it
    // may stand only at the start.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written", sorted},
        {"children before parents, siblings apart",
         head + "[" + hk + "CLSID\\{B2}\\InprocServer32]\n@=\"/lib/two.so\"\n[" + hk + "One.Class\\CLSID]\n@=\"{A1}\"\n[" + hk +
             "CLSID\\{A1}\\ProgID]\n@=\"One.Class\"\n[" + hk + "CLSID\\{B2}]\n@=\"second\"\n[" + hk +
             "CLSID\\{A1}\\InprocServer32]\n\"ThreadingModel\"=\"Apartment\"\n[" + hk + "CLSID\\{A1}]\n@=\"first\"\n" +
             "[HKEY_CURRENT_USER\\Empty]\n"},
        {"other spellings, the alias, doubled and trailing backslashes, a key given twice",
         head + "[HKCR\\CLSID\\{A1}]\n@=\"first\"\n[HKEY_CLASSES_ROOT\\clsid\\{a1}\\\\InprocServer32\\]\n" +
             "\"ThreadingModel\"=\"Apartment\"\n[hkcr\\Clsid\\{A1}\\ProgID]\n@=\"One.Class\"\n[" + hk + "CLSID\\{B2}]\n" +
             "[" + hk + "CLSID\\{B2}\\InprocServer32]\n@=\"/lib/two.so\"\n[" + hk + "CLSID\\{B2}]\n@=\"second\"\n[" + hk +
             "One.Class\\CLSID]\n@=\"{A1}\"\n[HKCU\\Empty]\n"},
        {"a key deleted between its children",
         head + "[" + hk + "CLSID\\{C3}]\n@=\"gone\"\n[" + hk + "CLSID\\{C3}\\Sub]\n[-" + hk + "CLSID\\{C3}]\n[" + hk +
             "CLSID\\{C3}\\Sub]\n@=\"x\"\n[-" + hk + "CLSID\\{C3}]\n" + sorted.substr(head.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree parsed = Tree::parse(c.text);
        EXPECT_EQ(parsed.serialise(), sorted);
        EXPECT_EQ(parsed.getValue("hkcr\\Clsid\\{a1}\\inprocserver32", "threadingmodel")->text, "Apartment");
    }
    // The depth bound holds for keys given level by level, each the child of the one before.
    std::string deep = head, path = "HKEY_CURRENT_USER";
    for (int level = 1; level <= 513; ++level) deep += "[" + (path += "\\k") + "]\n";
    try {
        Tree::parse(deep);
        // Reached only if nothing was thrown; without it, a parser with no limit would pass
        // unnoticed.
        ADD_FAILURE() << "513 levels parsed";
    } catch (const RegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("line 515: key nested deeper than 512 levels"), std::string::npos) << e.what();
    }
}

// Checks both sides of the limit. At exactly 512 levels a tree must survive import, serialising,
// parsing and copying, each of which has to reach the deepest key.
TEST(RegistryTree, KeysDeeperThan512LevelsAreRefused) {
    Tree tree;
    tree.import(exportText(deepKey(512)));
    EXPECT_EQ(tree.getValue(deepKey(512), "v")->text, "1");
    const Tree back = Tree::parse(tree.serialise());
    EXPECT_EQ(back.getValue(deepKey(512), "v")->text, "1");
    const Tree copy(back);
    EXPECT_TRUE(copy.keyExists(deepKey(512)));

    // Starts one level past the limit and goes up to a depth at which code that called itself once
    // per level could run out of stack.
    for (std::size_t levels : {513u, 10000u, 1000000u}) {
        try {
            tree.import(exportText(deepKey(levels)));
            ADD_FAILURE() << levels << " levels imported";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("line 3: key nested deeper than 512 levels"), std::string::npos) << e.what();
        }
        EXPECT_THROW(tree.setValue(deepKey(levels), "v", Value::string("x")), RegistryError);
    }
    // back was taken before the refused attempts, so equal text shows that none of them left part
    // of a path behind.
    EXPECT_EQ(Tree::parse(tree.serialise()).serialise(), back.serialise());
}

TEST_F(RegistryStore, AStoreHoldingATooDeepKeyFailsToReadWithTheLine) {
    fs::create_directories(file_.parent_path());
    // The text is written directly, as setValue would refuse such a key. The parser's line number
    // must still be in the message the store's read gives.
    writeText(file_, exportText(deepKey(1000000)));
    try {
        Store(file_).read();
        ADD_FAILURE() << "read a 1,000,000-level key";
    } catch (const RegistryError& e) {
        EXPECT_NE(std::string(e.what()).find("line 3: key nested deeper"), std::string::npos) << e.what();
    }
}

// Devices and pipes are neither read nor imported: /dev/zero would never end and a pipe would
// block the reader.
TEST_F(RegistryStore, OnlyRegularFilesAreRead) {
    const fs::path fifo = dir_ / "fifo.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {fs::path("/dev/zero"), fifo}) {
        EXPECT_THROW(Store(p).read(), RegistryError) << p;
        // The write is refused too, since it has to read the old content first.
        EXPECT_THROW(Store(p).setValue("HKCU\\k", "v", Value::string("x")), RegistryError) << p;
        EXPECT_THROW(Store(file_).importFile(p), RegistryError) << p;
    }
    // The refusal has to come before a lock file is made; run as root, the test would otherwise
    // leave one in /dev.
    EXPECT_FALSE(fs::exists("/dev/zero.lock"));
}

// ---- the tree kept for the process ---------------------------------------------------------

TEST(RegistryTree, CopiesChangeIndependently) {
    Tree a;
    a.setValue(kKey, "v", Value::dword(1));
    // b and c are both copied from a and changed afterwards, one by setting and the other by
    // deleting, so storage still shared between the copies would show up as a change in the wrong
    // tree.
    Tree b = a;
    b.setValue(kKey, "v", Value::dword(2));
    b.createKey("HKLM\\Only\\In\\B");
    Tree c = a;
    EXPECT_TRUE(c.deleteKey("HKLM\\SOFTWARE"));
    EXPECT_EQ(a.getValue(kKey, "v"), Value::dword(1));
    EXPECT_EQ(b.getValue(kKey, "v"), Value::dword(2));
    EXPECT_FALSE(a.keyExists("HKLM\\Only"));
    EXPECT_FALSE(c.keyExists(kKey));
    EXPECT_TRUE(b.keyExists(kKey));
}

// A store file is parsed once and its tree handed out again while the file is unchanged; any
// rewrite is seen at the next read. A file changed a moment ago is parsed at every read (two
// writes within one tick of the clock could leave the same identity).
TEST_F(RegistryStore, ParsedOnceWhileTheFileIsUnchanged) {
    Store writer(file_);
    writer.setValue(kKey, "Mode", Value::string("fast"));
    Store reader(file_);
    // The counter covers the whole process, so the test works with differences from a starting
    // value, never with absolute counts.
    std::uint64_t before = Store::parseCount();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.getString(kKey, "Mode"), "fast");
    EXPECT_EQ(Store::parseCount() - before, 3u) << "inside the racy window every read parses";

    // With no window, even a file written a moment ago may be kept. The read that follows fills
    // the kept tree before counting starts again.
    Store::setRacyWindow(std::chrono::nanoseconds(0));
    reader.read();
    before = Store::parseCount();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(reader.getString(kKey, "Mode"), "fast");
        // A new Store object on the same path must not cause a parse either: the kept tree belongs
        // to the process, not to one object.
        EXPECT_TRUE(Store(file_).keyExists(kKey));
    }
    EXPECT_EQ(Store::parseCount(), before);

    // What a caller changes in its copy never reaches the kept tree.
    Tree copy = reader.read();
    copy.setValue(kKey, "Mode", Value::string("changed"));
    EXPECT_EQ(reader.getString(kKey, "Mode"), "fast");

    // A rewrite by the store, and an edit in place of another size, are read at once.
    writer.setValue(kKey, "Mode", Value::string("safe"));
    EXPECT_EQ(reader.getString(kKey, "Mode"), "safe");
    std::string text = readText(file_);
    // The new word is two bytes longer, so the change shows in the file's size even if both writes
    // fall within one clock tick.
    text.replace(text.find("safe"), 4, "slower");
    writeText(file_, text);
    EXPECT_EQ(reader.getString(kKey, "Mode"), "slower");
    EXPECT_EQ(Store::parseCount() - before, 3u);  // the write parsed the file it changed, too
    // A store that disappears reads as empty.
    fs::remove(file_);
    EXPECT_FALSE(reader.keyExists(kKey));
    // The window is a setting of the whole process, so it has to go back to its default for the
    // tests that follow.
    Store::setRacyWindow(Store::kRacyWindow);
}

// The store may hold a password: it and the folders made for it are its owner's alone, and a
// rewrite keeps whatever mode an administrator gave the file.
TEST_F(RegistryStore, CreatedPrivateAndNeverWidened) {
    // Under this mask, files and folders asked for with the usual modes would come out as 0644 and
    // 0755. The private modes expected below must therefore come from the store itself.
    const mode_t oldMask = ::umask(022);
    const fs::path file = dir_ / "a" / "b" / "registry.reg";
    Store store(file);
    EXPECT_FALSE(store.readableByOthers());
    store.setValue(kKey, "PASSWORD", Value::string("secret"));
    // Keeps the permission bits and drops the file type that st_mode also carries.
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(file), 0600u);
    // The lock file too, whether a writer or a reader made it.
    EXPECT_EQ(modeOf(fs::path(file.string() + ".lock")), 0600u);
    const fs::path readOnly = dir_ / "a" / "read.reg";
    writeText(readOnly, "Windows Registry Editor Version 5.00\n");
    Store(readOnly).read();
    EXPECT_EQ(modeOf(fs::path(readOnly.string() + ".lock")), 0600u);
    EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
    EXPECT_EQ(modeOf(dir_ / "a" / "b"), 0700u);
    EXPECT_FALSE(store.readableByOthers());

    // A file counts as readable by others only if its own mode gives others read permission and
    // each folder on the way lets them pass. Mode 0711 is enough for that: others cannot list the
    // folder, but can open a file whose name they know.
    struct Case {
        mode_t file, folder;
        bool readable;
    } cases[] = {
        {0640, 0750, false},  // the web server's group may read
        {0644, 0700, false},  // others cannot reach the folder
        {0644, 0711, true},
        {0604, 0755, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
        ASSERT_EQ(::chmod((dir_ / "a" / "b").c_str(), c.folder), 0);
        ASSERT_EQ(::chmod((dir_ / "a").c_str(), c.folder), 0);
        // mkdtemp makes the top folder 0700, which alone would shut others out in every case.
        // Opening it leaves the decision to the modes in the table.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        EXPECT_EQ(store.readableByOthers(), c.readable) << std::oct << c.file << " " << c.folder;
        store.setValue(kKey, "Rewritten", Value::dword(c.file));
        // A rewrite puts a new file in place of the old one, so the mode must be carried over
        // explicitly: 0644 must not shrink to 0600, nor 0640 widen.
        EXPECT_EQ(modeOf(file), c.file) << std::oct << c.file;
    }
    ::umask(oldMask);
}

// The store is replaced through a short temporary name beside it, so a store whose name takes
// nearly all of the 255 bytes a folder entry allows (its lock file adds ".lock") is written. A
// link in place of the store is refused on writing; the link and its target stay as they were.
TEST_F(RegistryStore, LongNamesAreWrittenAndALinkIsNeverReplaced) {
    // These are full name lengths, with ".reg" counted. The longer name plus ".lock" is exactly
    // 250 + 5 = 255 bytes, so a temporary name made by adding anything longer to the store's name
    // would not fit.
    for (std::size_t length : {240u, 250u}) {
        const fs::path file = dir_ / (std::string(length - 4, 'r') + ".reg");
        Store store(file);
        ASSERT_NO_THROW(store.setValue(kKey, "Mode", Value::string("long"))) << length;
        // The first write creates the file and the second replaces it; both paths need the
        // temporary name.
        ASSERT_NO_THROW(store.setValue(kKey, "Mode", Value::string("longer"))) << length;
        EXPECT_EQ(Store(file).getString(kKey, "Mode"), "longer") << length;
    }
    // strayFiles looks in "sub", but these stores lie directly in dir_, so the leftovers are
    // gathered here by extension.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() != ".reg" && e.path().extension() != ".lock") left.push_back(e.path().filename());
    // left.front() is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(left.empty()) << left.front();

    Store(file_).setValue(kKey, "Mode", Value::string("target"));
    const std::string before = readText(file_);
    const fs::path link = dir_ / "link.reg";
    fs::create_symlink(file_, link);
    EXPECT_EQ(Store(link).getString(kKey, "Mode"), "target");
    // Renaming a new file over this path would replace the link and leave its target with the old
    // content, so the write is refused while reading through the link still works.
    EXPECT_THROW(Store(link).setValue(kKey, "Mode", Value::string("through the link")), RegistryError);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(file_), before);
}

// The lock file beside the store is never reached through a link: a link at its name (to a
// missing file, to another file) or anything but a regular file there is refused by readers and
// writers alike, and nothing is created or changed at the other end.
TEST_F(RegistryStore, ALinkOrNonFileAtTheLockPathIsRefused) {
    const fs::path victim = dir_ / "victim";
    writeText(victim, "kept");
    struct Case {
        const char* what;
        // Puts the obstacle at the lock path it is given; the regular lock file has to be removed
        // first.
        std::function<void(const fs::path& lock)> plant;
    } cases[] = {
        {"a link to a missing file", [&](const fs::path& lock) { fs::create_symlink(dir_ / "made-by-lock", lock); }},
        {"a link to an existing file", [&](const fs::path& lock) { fs::create_symlink(victim, lock); }},
        {"a dangling link into a missing folder",
         [&](const fs::path& lock) { fs::create_symlink(dir_ / "nowhere" / "x", lock); }},
        {"a named pipe", [&](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each round from a working store. This write also makes a regular lock file again,
        // which is why it is removed before planting.
        Store(file_).setValue(kKey, "Mode", Value::string("before"));
        const std::string before = readText(file_);
        const fs::path lock = file_.string() + ".lock";
        fs::remove(lock);
        c.plant(lock);
        // A changed file is read again under the lock (the kept tree would skip the lock).
        writeText(file_, before + "\n");
        EXPECT_THROW(Store(file_).read(), RegistryError);
        EXPECT_THROW(Store(file_).setValue(kKey, "Mode", Value::string("after")), RegistryError);
        EXPECT_EQ(readText(file_), before + "\n");
        // Looks at the name itself without following links. Opening the lock through the planted
        // link with permission to create would have made this file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "made-by-lock")));
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        EXPECT_EQ(readText(victim), "kept");
        // Removes the link or pipe itself, not what a link points to, so victim is still there for
        // the later rounds.
        fs::remove(lock);
    }
    // With the plant gone, the store works again and the lock file is a private regular file.
    Store(file_).setValue(kKey, "Mode", Value::string("after"));
    EXPECT_EQ(Store(file_).getString(kKey, "Mode"), "after");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_.string() + ".lock")));
}

// Run as root, the store itself (not only the tools' start-up check) reads only a file that it and
// the folders of its real path are root's alone, from the descriptor it judged, and writes only in
// such a folder: a store reached through a link into another user's folder, one another user
// owns, or a folder of another user's to write into are refused, naming why; the store in root's
// own folder is read and written as before.
TEST_F(TempDir, RootReadsAndWritesOnlyAStoreNoOtherUserMayChange) {
    // Giving files to another user needs root, and the rule under test applies to root only.
    if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
    constexpr uid_t kNobody = 65534;
    Store(file_).setValue(kKey, "Mode", Value::string("root's"));
    const fs::path theirs = dir_ / "theirs";
    fs::create_directories(theirs);
    // The copies hold valid registry text, so a refusal can only come from who owns the file or
    // its folder.
    fs::copy_file(file_, theirs / "store.reg");
    // Only the folder changes hands; the store in it still belongs to root. The link in root's own
    // folder therefore tests the folder of the real path, while owned.reg below tests the owner of
    // the file.
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    fs::create_symlink(theirs / "store.reg", dir_ / "sub" / "link.reg");
    fs::copy_file(file_, dir_ / "sub" / "owned.reg");
    ASSERT_EQ(::chown((dir_ / "sub" / "owned.reg").c_str(), kNobody, kNobody), 0);
    // Why a use of the store was refused ("" when it was not).
    const auto refusal = [](const std::function<void()>& use) {
        try {
            use();
        } catch (const RegistryError& e) {
            return std::string(e.what());
        }
        // An empty result contains none of the expected reasons, so a use that was wrongly allowed
        // fails the search below.
        return std::string();
    };
    struct Case {
        const char* what;
        fs::path store;
        bool read;  // false: only a write is judged (nothing is there to read)
        const char* reason;
    } cases[] = {
        {"a link into another user's folder", dir_ / "sub" / "link.reg", true, "its folder"},
        {"a store another user owns", dir_ / "sub" / "owned.reg", true, "(it is owned by user 65534)"},
        {"a new store in another user's folder", theirs / "new.reg", false, "is not root's or the caller's alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read) {
            EXPECT_NE(refusal([&] { Store(c.store).read(); }).find(c.reason), std::string::npos);
        }
        // Matching the reason as well as the failure keeps an unrelated error, such as a missing
        // file, from passing as the refusal.
        EXPECT_NE(refusal([&] { Store(c.store).setValue(kKey, "Mode", Value::string("changed")); }).find(c.reason),
                  std::string::npos);
    }
    EXPECT_EQ(Store(file_).getString(kKey, "Mode"), "root's");
    EXPECT_FALSE(fs::exists(theirs / "new.reg"));
    // Both files began as the same bytes and file_ has not been written since, so equality shows
    // that the refused write through the link changed nothing.
    EXPECT_EQ(readText(theirs / "store.reg"), readText(file_));
}
