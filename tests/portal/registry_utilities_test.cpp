// Registry lookups, the connection text, the edition test and the other utilities: a private
// registry store per test, no database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/com/error_info.h"
#include "platform/registry/registry.h"
#include "portal/data_access.h"
#include "portal/registry_lookups.h"
#include "portal/scrambling.h"
#include "portal/utilities.h"

namespace {

using namespace qorva;
using namespace qorva::portal;

// Checks the portal's registry readers and utilities through their public calls, and the text
// scrambling both through Utilities and through its plain functions. The Registry tests store
// values in a registry file named by QORVA_REGISTRY, which the fixture sets before a test's body
// opens a store, then compare what the portal code reads back with a table of expected results.
// Several of them start an output with a wrong value, so that a call which leaves it alone is
// noticed. The Scrambling tests use neither the fixture nor a stored value.
const std::string kHklm = "HKEY_LOCAL_MACHINE\\";

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test name
        // separates the tests within one process.
        dir_ = std::filesystem::temp_directory_path() /
               ("qorva-portal-reg-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    }
    // QORVA_REGISTRY still names the removed file after this; the next SetUp overwrites it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Takes the key without its hive, the same form readRegistryString takes, and adds the hive
    // that the store itself needs.
    void set(const std::string& key, const std::string& name, registry::Value v) {
        registry::Store::fromEnvironment().setValue(kHklm + key, name, std::move(v));
    }
    // Expects S_OK even when nothing is stored, so a missing value shows up as empty text and not
    // as a failed status.
    std::string lookup(const std::string& name) {
        BStr out;
        EXPECT_EQ(Owned<RegInfo>()->GetInfoFromRegistry(name, &out), com::S_OK);
        return out.str();
    }
    std::filesystem::path dir_;
};

TEST_F(Registry, KeyNamesMapToTheirValues) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"UserID", "SOFTWARE\\Nelvar\\Wexo\\USER", "UserID"},
        {"Downloaded", "SOFTWARE\\Nelvar\\Wexo", "Downloaded"},
        {"IE", "SOFTWARE\\Nelvar\\Wexo\\BROWSER", "IE"},
        {"NAV", "SOFTWARE\\Nelvar\\Wexo\\BROWSER", "NAV"},
        {"DestPath", "SOFTWARE\\Nelvar\\Wexo\\FirstIntServer", "DestPath"},
        {"UplDir", "SOFTWARE\\Nelvar\\Wexo\\BatchServer", "UplDir"},
        {"LogMsg", "SOFTWARE\\Nelvar\\Wexo\\BatchServer", "LogMsg"},
        {"WebServerIP", "SOFTWARE\\Nelvar\\Wexo\\Web", "WebServerIP"},
        {"DownLoadPath", "SOFTWARE\\Nelvar\\Wexo\\Web", "DownLoadPath"},
    };
    for (const auto& c : cases) {
        // Looked up before its own value is stored but after those of the earlier rows, so NAV
        // must still be empty once IE is set under the same BROWSER key.
        EXPECT_EQ(lookup(c.name), "") << c.name;
        set(c.key, c.value, registry::Value::string(std::string("v-") + c.name + " Müller's"));
    }
    // A second pass once everything is stored shows that no later write disturbed an earlier
    // value, and that the umlaut and the apostrophe come back unchanged.
    for (const auto& c : cases) EXPECT_EQ(lookup(c.name), std::string("v-") + c.name + " Müller's");
    // Names compare exactly; unknown names give empty text.
    EXPECT_EQ(lookup("userid"), "");
    EXPECT_EQ(lookup("DATABASE"), "");
    // The local password is never handed out, whatever is stored.
    set("SOFTWARE\\Nelvar\\Wexo\\USER", "Password", registry::Value::string("$6$salt$hash"));
    EXPECT_EQ(lookup("Password"), "");
}

TEST_F(Registry, LocalePathFallsBackToTheSecondKeyOnlyWhenTheFirstReadFails) {
    const std::string first = "SOFTWARE\\Nelvar\\Nelvar Planners\\VKRA 1.0\\HDFFiles";
    const std::string second = "SOFTWARE\\Nelvar\\Nelvar Planners\\VKRA\\HDFFiles";
    EXPECT_EQ(lookup("LocalePath"), "");
    set(second, "LocalePath", registry::Value::string("/second"));
    // Here the first key does not exist at all; the next step covers a first key that exists but
    // lacks the value. Both count as a failed read.
    EXPECT_EQ(lookup("LocalePath"), "/second");
    set(first, "Other", registry::Value::string("x"));  // first key without the value
    EXPECT_EQ(lookup("LocalePath"), "/second");
    set(first, "LocalePath", registry::Value::string("/first"));
    // Both keys now hold a LocalePath, and the first one wins.
    EXPECT_EQ(lookup("LocalePath"), "/first");
}

TEST_F(Registry, ValuesAtTheBufferLimit) {
    struct Case {
        registry::Value value;
        bool read;
        std::string text;
    };
    // The limit is 1024 bytes. Text counts its terminating zero, so 1023 characters fit and 1024
    // do not; binary data has none added, so all 1024 bytes fit and 1025 fail.
    const std::string k1023(1023, 'a');
    std::vector<std::uint8_t> bin1024(1024, 'b');
    std::vector<std::uint8_t> withZero = {'x', 'y', 0};
    const Case cases[] = {
        {registry::Value::string(k1023), true, k1023},  // 1023 bytes and the terminating zero
        {registry::Value::string(std::string(1024, 'a')), false, ""},
        {registry::Value::binary(bin1024), true, std::string(1024, 'b')},
        {registry::Value::binary(std::vector<std::uint8_t>(1025, 'b')), false, ""},
        {registry::Value::binary(withZero), true, "xy"},  // a stored zero is dropped
        {registry::Value::string(""), true, ""},
    };
    for (const auto& c : cases) {
        set("SOFTWARE\\Nelvar\\Wexo\\Web", "WebServerIP", c.value);
        // The failing cases expect empty text, so a failed read must clear what the caller had in
        // the variable.
        std::string text = "stale";
        EXPECT_EQ(readRegistryString("SOFTWARE\\Nelvar\\Wexo\\Web", "WebServerIP", text), c.read) << c.text.size();
        EXPECT_EQ(text, c.text);
        // Through GetInfoFromRegistry an oversized value and a stored empty one look alike; only
        // the result of readRegistryString tells them apart.
        EXPECT_EQ(lookup("WebServerIP"), c.text);
    }
    std::string text;
    EXPECT_FALSE(readRegistryString("SOFTWARE\\Nelvar\\Wexo\\Missing", "x", text));
}

TEST_F(Registry, ConnectionTextJoinsTheValuesAndBracesSpecialOnes) {
    struct Case {
        std::map<std::string, std::string> values;
        std::string text;
    };
    // The parts come in a fixed order, not the map's, and absent values are left out, except that
    // Driver always appears. A closing brace inside a braced value is doubled: Pa;ss{w}rd becomes
    // {Pa;ss{w}}rd}. OPTIONS is appended as it stands, since its semicolons separate further
    // settings.
    const Case cases[] = {
        {{{"PROVIDER", "SQLite3"}, {"DATABASE", "/var/lib/wexo/wexo.db"}}, "Driver={SQLite3};Database=/var/lib/wexo/wexo.db"},
        {{{"PROVIDER", "PostgreSQL Unicode"},
          {"SERVER", "db1"},
          {"USER", "wexo"},
          {"PASSWORD", "Pa;ss{w}rd"},
          {"DATABASE", "wexo"},
          {"OPTIONS", "Port=5433;SSLmode=require"}},
         "Driver={PostgreSQL Unicode};Server=db1;UID=wexo;PWD={Pa;ss{w}}rd};Database=wexo;Port=5433;SSLmode=require"},
        {{{"PROVIDER", "Odd}Name"}, {"USER", " padded"}, {"DATABASE", "d"}}, "Driver={Odd}}Name};UID={ padded};Database=d"},
        {{}, "Driver={}"},
    };
    for (const auto& c : cases) {
        // Without this, values of the previous case would remain, such as SERVER=db1 showing up in
        // the third text, which has no server.
        registry::Store::fromEnvironment().deleteKey(kHklm + kDatabaseKey);
        for (const auto& [name, value] : c.values) set(kDatabaseKey, name, registry::Value::string(value));
        EXPECT_EQ(buildConnectionString(), c.text);
    }
}

TEST_F(Registry, EditionIsDownloadedOnlyForExactlyOne) {
    struct Case {
        const char* value;  // nullptr: no value
        bool downloaded;
    };
    const Case cases[] = {{"1", true}, {"01", false}, {" 1", false}, {"true", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        auto store = registry::Store::fromEnvironment();
        store.deleteValue(kHklm + kWexoKey, "Downloaded");
        if (c.value) set(kWexoKey, "Downloaded", registry::Value::string(c.value));
        // Starts as the opposite of the expected answer, so the test fails if the method never
        // writes its result.
        bool downloaded = !c.downloaded;
        ASSERT_EQ(Owned<Utilities>()->IsOnlineOrDownloaded(&downloaded), com::S_OK);
        EXPECT_EQ(downloaded, c.downloaded) << (c.value ? c.value : "(none)");
    }
}

TEST_F(Registry, UtilitiesThatOnlyAnswer) {
    Owned<Utilities> u;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        BStr guid;
        ASSERT_EQ(u->GetGUID(&guid), com::S_OK);
        // Bare hexadecimal digits in upper case, without the braces and hyphens of the usual GUID
        // form.
        ASSERT_EQ(guid.str().size(), 32u);
        EXPECT_EQ(guid.str().find_first_not_of("0123456789ABCDEF"), std::string::npos) << guid.str();
        seen.insert(guid.str());
    }
    EXPECT_EQ(seen.size(), 50u);

    BStr key("Downloaded"), value("1");
    BStr out("x");
    // GetInfoFromReg succeeds but only empties its output, and SetInfoToReg below likewise empties
    // its Variant and stores nothing, as the missing key at the end shows.
    ASSERT_EQ(u->GetInfoFromReg(&key, &out), com::S_OK);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(key.str(), "Downloaded");
    com::Variant v = com::Variant::i4(3);
    ASSERT_EQ(u->SetInfoToReg(&key, &value, &v), com::S_OK);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_FALSE(registry::Store::fromEnvironment().keyExists(kHklm + kWexoKey));

    bool connected = false;
    // Only one direction can be checked: without a LAN interface the answer depends on the
    // machine's other connections.
    EXPECT_EQ(u->IsConnectedToInternet(&connected), com::S_OK);
    // The three tests are unioned: a LAN interface alone counts.
    if (isLanConnection()) {
        EXPECT_TRUE(connected);
    }
}

TEST(Scrambling, RoundTripsEveryAcceptedCharacter) {
    std::string all;
    // 126 is the highest code that fits. Unscrambling computes (code - 3) / 2, so 126 comes from
    // 255, while 127 would need 257. Starting at 0 also puts zero bytes into the text, which must
    // not cut it short.
    for (int c = 0; c <= 126; ++c) all += static_cast<char>(c);
    // Doubling the text puts each character at two positions, 127 apart.
    all += all;
    Owned<Utilities> u;
    BStr scrambled, back;
    ASSERT_EQ(u->Encrypt(all, &scrambled), com::S_OK);
    EXPECT_NE(scrambled.str(), all);
    ASSERT_EQ(u->Decrypt(scrambled, &back), com::S_OK);
    EXPECT_EQ(back.str(), all);

    struct Case {
        std::string text;
        std::size_t characters;
    };
    const Case cases[] = {{"", 0}, {"Plan A", 6}, {"x'y;z", 5}, {"Mueller's Plan", 14}};
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(scrambleText(c.text, out), 0) << c.text;
        std::vector<char32_t> chars;
        // Counts characters, not bytes: scrambled codes above 127 take more than one byte in
        // UTF-8, and the bytes of the form 10xxxxxx that continue a character are skipped.
        for (std::size_t i = 0; i < out.size(); ++i)
            if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) chars.push_back(out[i]);
        EXPECT_EQ(chars.size(), c.characters) << c.text;
        std::string again;
        ASSERT_EQ(unscrambleText(out, again), 0);
        EXPECT_EQ(again, c.text);
    }
}

TEST(Scrambling, LimitsFailTheWholeText) {
    Owned<Utilities> u;
    struct Case {
        std::string text;
        bool encrypt;
        int number;  // 0: succeeds
    };
    // Number 5 stands for a character out of range and 6 for a text that is too long. The longest
    // text accepted has 32766 characters, and 32767 fail in both directions.
    const Case cases[] = {
        {"Müller's", true, 5},                     // ü is 252 in the code page: beyond 255 once scrambled
        {"Plan €'A", true, 5},                     // € is 128
        {"\x7F", true, 5},                         // DEL, the first code that cannot be scrambled
        {std::string(32766, 'a'), true, 0},
        {std::string(32767, 'a'), true, 6},
        {std::string(32767, 'a'), false, 6},
        {std::string("\x01", 1), false, 5},        // (1 - 3) / 2 rounds to -1
        {std::string("\x02", 1), false, 0},        // (2 - 3) / 2 = -0.5 rounds to the even 0
    };
    for (const auto& c : cases) {
        BStr out("untouched");
        HRESULT hr = c.encrypt ? u->Encrypt(c.text, &out) : u->Decrypt(c.text, &out);
        EXPECT_EQ(com::errorNumberOfStatus(hr), c.number) << c.text.substr(0, 10) << " " << c.encrypt;
        auto info = com::takeErrorInfo();
        if (c.number) {
            EXPECT_EQ(out.str(), "untouched");  // no partial result
            ASSERT_TRUE(info);
            EXPECT_EQ(info->source, "WexoCore");
        }
    }
    // A character the code page lacks is scrambled as its stand-in "?".
    BStr scrambled, back;
    // Unlike the ü above, which the code page has but which fails, this character is lost without
    // an error: the call succeeds and the round trip does not restore it.
    ASSERT_EQ(u->Encrypt("日", &scrambled), com::S_OK);
    ASSERT_EQ(u->Decrypt(scrambled, &back), com::S_OK);
    EXPECT_EQ(back.str(), "?");
}

}  // namespace
