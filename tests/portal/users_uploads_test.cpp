// Users and browser sessions, and uploads, on SQLite and PostgreSQL.
#include <crypt.h>

#include <cctype>
#include <fstream>

#include "platform/com/error_info.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/uploads.h"
#include "portal/users.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using db::Param;
using testdb::PortalTest;

// Whether text has the shape of `shape`, where '9' stands for any digit.
bool hasShape(const std::string& text, const std::string& shape) {
    // Equal lengths are settled first, so the loop can index shape with text's positions without
    // running past its end.
    if (text.size() != shape.size()) return false;
    // A '9' in the shape accepts any digit and every other character must match itself:
    // "12/16/2026 05:40" fits "99/99/9999 99:99". The cast matters because isdigit is undefined
    // for negative values, which bytes of non-ASCII text can be where char is signed.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

class Users : public PortalTest {
protected:
    // Rows go straight into the table, past the portal's own code. Names are app plus a counter
    // from 0, so a second call for the same user must pass another app to get new names.
    void addSolutions(const std::string& user, int n, const std::string& app = "QORVA") {
        for (int i = 0; i < n; ++i)
            conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES (?, ?, ?, ?)",
                          {Param::string(user), Param::string(app + std::to_string(i)), Param::string(app),
                           Param::real(4.1)});
    }
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can't be used in a function
    // that returns a value. After a failed call the test is already marked failed and r is
    // returned as it stands.
    bool exceeded(const std::string& user) {
        bool r = false;
        EXPECT_EQ(Owned<UserInformationManager>()->CheckIfUserLimitIsExceeded(user, &r), com::S_OK);
        return r;
    }
};

TEST_P(Users, AuthenticationChecksTheStoredHash) {
    Owned<UserInformationManager> users;
    // Starts as true so that the refusal below has to be written by the call and can't be a
    // leftover.
    bool ok = true;
    users->AuthenticateUser("pat", "", &ok);
    EXPECT_FALSE(ok);  // nothing stored
    // crypt_r keeps its working state and its result in this object, which has to be zeroed before
    // the first call. The result is copied into a string, so nothing depends on the buffer
    // afterwards.
    crypt_data data{};
    const std::string hash = crypt_r("Plan €'A", "$6$abcdefgh$", &data);
    setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "UserID", "pat");
    setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "Password", hash);
    struct Case {
        const char* user;
        const char* password;
        bool ok;
    };
    // One stored pair and five near misses: letter case counts in both the password and the user
    // name, neither may be empty, and the stored hash is not accepted as a password in its own
    // right.
    const Case cases[] = {{"pat", "Plan €'A", true}, {"pat", "Plan €'a", false}, {"Pat", "Plan €'A", false},
                          {"pat", "", false},         {"", "Plan €'A", false},  {"pat", hash.c_str(), false}};
    for (const auto& c : cases) {
        users->AuthenticateUser(c.user, c.password, &ok);
        EXPECT_EQ(ok, c.ok) << c.user << " / " << c.password;
    }
}

// Text is compared and stored to its end: a NUL, which the hash function and one of the
// databases would treat as the end, is refused before any check or statement.
TEST_P(Users, TextHoldingNulIsRefused) {
    using namespace std::string_literals;
    crypt_data data{};
    setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "UserID", "pat");
    setValue("SOFTWARE\\Nelvar\\Wexo\\USER", "Password", crypt_r("Secr3t pass", "$6$abcdefgh$", &data));
    Owned<UserInformationManager> users;
    bool ok = true;
    // The s suffix keeps the bytes after the NUL, which a plain C string would lose. The stored
    // hash is that of the part before the NUL, so a comparison that ended there would let this
    // password in.
    HRESULT hr = users->AuthenticateUser("pat", "Secr3t pass\0anything"s, &ok);
    EXPECT_EQ(com::errorNumberOfStatus(hr), errors::kInvalidArgument);
    EXPECT_FALSE(ok);
    auto info = users->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find("NUL"), std::string::npos);
    users->AuthenticateUser("pat\0x"s, "Secr3t pass", &ok);
    EXPECT_FALSE(ok);
    users->TakeErrorInfo();
    // The clean pair still gets in, which shows that the two refusals above came from the NUL and
    // not from the stored settings.
    users->AuthenticateUser("pat", "Secr3t pass", &ok);
    EXPECT_TRUE(ok);

    // BindUser reports refused text differently from AuthenticateUser: the status is S_OK, the
    // flag is false and the reason goes to the event log.
    ASSERT_EQ(users->BindUser("mallory\0-suffix"s, "s9", &ok), com::S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoUserBind").rowCount(), 0u);
    db::RowSet log = eventLog();
    ASSERT_EQ(log.rowCount(), 1u);
    EXPECT_NE(log.field("LEvntDesc")->text().find("NUL"), std::string::npos) << log.field("LEvntDesc")->text();
}

// Key texts have one limit on every database, with a clear error past it.
TEST_P(Users, KeyTextsHaveOneLimitOnEveryDatabase) {
    Owned<UserInformationManager> users;
    bool ok = false;
    // The limit is inclusive: a user name of exactly kMaxKeyBytes is stored, while 3000 bytes are
    // refused, first as the user and then as the session.
    ASSERT_EQ(users->BindUser(std::string(db::kMaxKeyBytes, 'u'), "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(users->BindUser(std::string(3000, 'u'), "s2", &ok), com::S_OK);
    EXPECT_FALSE(ok);
    ASSERT_EQ(users->BindUser("pat", std::string(3000, 's'), &ok), com::S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoUserBind").rowCount(), 1u);
    db::RowSet log = eventLog();
    // One row for each of the two refused bindings; the accepted one logs nothing.
    ASSERT_EQ(log.rowCount(), 2u);
    EXPECT_NE(log.field("LEvntDesc")->text().find("[SQLSTATE 22001] a key or name text of 3000 bytes"),
              std::string::npos)
        << log.field("LEvntDesc")->text();
}

// A binding the database refuses while it is up (a read-only file, a role without the right)
// raises the database's error: the page does not take the session for one whose user signed out.
TEST_P(Users, ABindingTheDatabaseRefusesRaisesItsError) {
    refusePortalWrites();
    // A fatal assertion inside a helper only leaves that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    Owned<UserInformationManager> users;
    bool ok = true;
    const HRESULT hr = users->BindUser("pat", "s1", &ok);
    // Unlike text that is too long or holds a NUL, which gives S_OK with a false flag, a refusal
    // by the database makes the call itself fail and leaves error information.
    EXPECT_EQ(com::errorNumberOfStatus(hr), com::E_FAIL);
    EXPECT_FALSE(ok);
    const auto info = users->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.UserInformationManager - BindUser");
    // SQLite is recognised by its message text, PostgreSQL by 42501, its state for insufficient
    // privilege.
    EXPECT_NE(info->description.find(GetParam() == "SQLite" ? "readonly database" : "[SQLSTATE 42501]"),
              std::string::npos)
        << info->description;
    EXPECT_EQ(conn_.query("SELECT * FROM WexoUserBind").rowCount(), 0u);
}

TEST_P(Users, TheLatestBindingOfASessionIsItsUser) {
    Owned<UserInformationManager> users;
    // The quote and semicolon would break a statement that pasted the session in as a literal.
    // user starts as "x", so the empty answer for an unknown session must be written by the call.
    BStr session("sess'1;"), user("x");
    ASSERT_EQ(users->GetUserIdFromDB(&session, &user), com::S_OK);
    EXPECT_EQ(user.str(), "");
    bool ok = false;
    ASSERT_EQ(users->BindUser("Müller's", "sess'1;", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    ASSERT_EQ(users->BindUser("other", "sess'1;", &ok), com::S_OK);
    ASSERT_EQ(users->GetUserIdFromDB(&session, &user), com::S_OK);
    EXPECT_EQ(user.str(), "other");
    EXPECT_EQ(session.str(), "sess'1;");
    // Binding again adds a row instead of replacing the old one. The stored time stops at the
    // minute, so two quick bindings usually carry the same time and it can't be what tells the
    // latest apart.
    db::RowSet rows = conn_.query("SELECT BDateTime FROM WexoUserBind");
    ASSERT_EQ(rows.rowCount(), 2u);
    EXPECT_TRUE(hasShape(rows.field("BDateTime")->text(), "99/99/9999 99:99")) << rows.field("BDateTime")->text();
    BStr lang("x");
    users->GetUserLang(&session, &lang);
    EXPECT_EQ(lang.str(), "");
}

// What a page's own statement writes is held by the database itself to what the system reads
// back: ids and names at most 512 bytes (bytes, not characters, on both databases), a binding's
// time 16, a number column a number. The statement fails as any refused statement does (False,
// one event-log row naming the bound) and stores nothing; the session's user stays readable.
TEST_P(Users, APageCannotStoreMoreThanTheSystemReadsBack) {
    const bool pg = GetParam() == "PostgreSQL";
    // A text of `n` times `unit`, made by the database from a short statement.
    auto times = [&](const std::string& unit, int n) {
        // PostgreSQL joins n copies of the unit. SQLite has hex turn n zero bytes into n pairs
        // "00" and replaces each pair: for n = 3 and "u", 000000 becomes uuu. The unit is pasted
        // between quotes, so it must not contain one.
        return pg ? "(SELECT string_agg('" + unit + "', '') FROM generate_series(1, " + std::to_string(n) + "))"
                  : "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', '" + unit + "')";
    };
    // The arguments are SQL expressions, not values: literals bring their own quotes, which lets
    // the result of times() stand in the same place.
    auto binding = [&](const std::string& session, const std::string& user, const std::string& time) {
        return "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES (" + session + ", " + user + ", " +
               time + ")";
    };
    // Exactly 16 bytes, the longest time allowed; the case that adds ":00" has 19 and is refused.
    const std::string now = "'12/16/2026 05:40'";
    struct Case {
        std::string sql, bound;  // the bound that refuses it, "" when it is stored
    };
    // "é" takes two bytes in UTF-8, so 256 of them make 512 and are stored, while 257 make 514 and
    // are refused although they are far fewer than 512 characters. For 'many', PostgreSQL fails at
    // the conversion to a number with 22P02, before a named check could apply; SQLite would keep
    // the text, so there the named check refuses it.
    const std::vector<Case> cases = {
        {binding("'s1'", times("u", 512), now), ""},
        {binding("'s1'", times("é", 256), now), ""},
        {binding("'s1'", times("é", 257), now), "busrid_at_most_512_bytes"},
        {binding("'s1'", times("u", 4000000), now), "busrid_at_most_512_bytes"},
        {binding(times("s", 513), "'pat'", now), "bbrwsssnid_at_most_512_bytes"},
        {binding("'s1'", "'pat'", "'12/16/2026 05:40:00'"), "bdatetime_at_most_16_bytes"},
        {"INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('pat', " + times("n", 513) +
             ", 'QORVA', 4.1)",
         "ssolname_at_most_512_bytes"},
        {"INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo) VALUES ('pat', 'n', 'QORVA', 'many')",
         pg ? "22P02" : "ssaverno_a_number"},
        {"INSERT INTO WexoSvrFarmInfo (FBrwsSsnId, FSAId, FSVerNo, FSessionName) VALUES ('s1', 'QORVA', 4.1, " +
             times("f", 513) + ")",
         "fsessionname_at_most_512_bytes"},
    };
    Owned<DataAccessProvider> dap;
    std::size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        // Preset to the opposite of the expected answer, so a call that leaves the flag alone
        // fails the test.
        bool ok = !c.bound.empty();
        ASSERT_EQ(dap->ExecuteDBStatement(c.sql, &ok), com::S_OK);
        db::RowSet log = eventLog();
        EXPECT_EQ(ok, c.bound.empty()) << (log.rowCount() ? log.row(log.rowCount() - 1)[1].text() : "");
        if (c.bound.empty()) continue;
        // The log builds up over the cases, so the count must rise by exactly one per refusal.
        // Being fatal, this check also guards the row index refused - 1 used below.
        ASSERT_EQ(log.rowCount(), ++refused);
        // Both sides are lowered before the search because PostgreSQL folds unquoted names to
        // lower case, while SQLite reports them as they were written.
        auto lower = [](std::string text) {
            for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return text;
        };
        const std::string why = log.row(refused - 1)[1].text();
        EXPECT_NE(lower(why).find(lower(c.bound)), std::string::npos) << why;
    }
    EXPECT_EQ(conn_.query("SELECT BUsrId FROM WexoUserBind").rowCount(), 2u);
    EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions").rowCount(), 0u);
    Owned<UserInformationManager> users;
    BStr session("s1"), user;
    ASSERT_EQ(users->GetUserIdFromDB(&session, &user), com::S_OK);
    // The second case, 256 times "é", was the last one stored for s1. Both stored rows have the
    // same time, so the later insert has to win.
    std::string latest;
    for (int i = 0; i < 256; ++i) latest += "é";
    EXPECT_EQ(user.str(), latest);
}

// A session's user, or a user's count, that cannot be read within the time limit is an error of
// the call, never "no user" or "under the limit": another connection holds every reader off.
TEST_P(Users, AReadThatRunsOutOfTimeIsAnError) {
    const bool pg = GetParam() == "PostgreSQL";
    // A DWORD, as the settings may hold it: the refusal names the limit it applied.
    store().setValue(testdb::kWexo + "\\DATABASE", "TIMEOUT", registry::Value::dword(1));
    // Written before the lock is taken, so there is a real user to find: an empty answer during
    // the lock would be wrong, and the read after it must give "pat".
    conn_.execute("INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('s1', 'pat', '12/16/2026 05:40')");
    db::Connection holder;
    if (pg) {
        // ACCESS EXCLUSIVE conflicts even with the lock a plain SELECT takes. It lasts until the
        // transaction ends, hence the begin before it.
        holder.open(db_->connectionText());
        holder.begin();
        holder.execute("LOCK TABLE WexoUserBind, WexoSASolutions IN ACCESS EXCLUSIVE MODE");
    } else {
        // In write-ahead logging a reader waits only for a writer in exclusive locking mode, which
        // it takes while no other connection is open.
        conn_.close();
        holder.open(db_->connectionText());
        holder.query("PRAGMA locking_mode = EXCLUSIVE");
        holder.begin();
        holder.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('Holder', '1')");
    }
    // 57014 is PostgreSQL's state for a cancelled statement, which is how a statement timeout
    // ends; SQLite says that the database is locked.
    const std::string timedOut = pg ? "57014" : "locked";
    Owned<UserInformationManager> users;
    BStr session("s1"), user("x");
    HRESULT hr = users->GetUserIdFromDB(&session, &user);
    EXPECT_TRUE(com::failed(hr)) << user.str();
    auto info = users->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.UserInformationManager - GetUserIdFromDB");
    EXPECT_NE(info->description.find(timedOut), std::string::npos) << info->description;
    EXPECT_NE(info->description.find("(the statement's time limit: 1 s)"), std::string::npos) << info->description;
    bool exceeded = false;
    hr = users->CheckIfUserLimitIsExceeded("pat", &exceeded);
    EXPECT_TRUE(com::failed(hr)) << exceeded;
    info = users->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find(timedOut), std::string::npos) << info->description;
    // Rollback alone would not be enough on SQLite: in exclusive locking mode the connection keeps
    // its lock after the transaction, until it is closed. The same manager object must then read
    // normally again.
    holder.rollback();
    holder.close();
    ASSERT_EQ(users->GetUserIdFromDB(&session, &user), com::S_OK);
    EXPECT_EQ(user.str(), "pat");
}

TEST_P(Users, SavedSolutionLimit) {
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '5' WHERE EEnvName = 'UserLimit'");
    // With a limit of 5, u4 stays under it with 4 rows, u5 reaches it with 3 + 2 = 5 and u6 passes
    // it with 6. Reaching the limit already counts as exceeding it.
    addSolutions("u4", 4);
    addSolutions("u5", 3);
    addSolutions("u5", 2, "OTHER");  // every application counts
    addSolutions("u6", 6);
    EXPECT_FALSE(exceeded("u4"));
    EXPECT_TRUE(exceeded("u5"));
    EXPECT_TRUE(exceeded("u6"));
    EXPECT_FALSE(exceeded("nobody"));
    // The rounding decides the result: with a limit of 4, the 4 rows of u4 reach it, whereas
    // rounding up to 5 would leave u4 under it.
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '4.5' WHERE EEnvName = 'UserLimit'");
    EXPECT_TRUE(exceeded("u4"));  // 4.5 rounds to the even 4
    conn_.execute("DELETE FROM WexoEnvInfo WHERE EEnvName = 'UserLimit'");
    EXPECT_TRUE(exceeded("nobody"));  // no limit row: everybody is over it

    conn_.execute("INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('UserLimit', 'many')");
    bool r = false;
    // The manager is a temporary that is gone after this statement, so the error information is
    // taken through com::takeErrorInfo() and not from the object.
    HRESULT hr = Owned<UserInformationManager>()->CheckIfUserLimitIsExceeded("u4", &r);
    EXPECT_EQ(com::errorNumberOfStatus(hr), 13);
    auto info = com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, "WexoCore.UserInformationManager - CheckIfUserLimitIsExceeded");
    // The single row belongs to the limit that is not a number; the missing limit row before it
    // was answered without logging.
    EXPECT_EQ(eventLog().rowCount(), 1u);
}

class Uploads : public PortalTest {};

TEST_P(Uploads, UploadPathAndFileNames) {
    BStr path;
    ASSERT_EQ(Owned<UploadManager>()->GetUploadPath(&path), com::S_OK);
    EXPECT_EQ(path.str(), "/var/lib/wexo/uploads");
    // path still holds the folder read above, so the empty result shows that a missing setting
    // overwrites the caller's text. It is neither an error nor logged.
    conn_.execute("DELETE FROM WexoEnvInfo WHERE EEnvName = 'FileUploadPath'");
    ASSERT_EQ(Owned<UploadManager>()->GetUploadPath(&path), com::S_OK);
    EXPECT_EQ(path.str(), "");
    EXPECT_EQ(eventLog().rowCount(), 0u);

    const db::DateTime may8{2003, 5, 8, 9, 5, 3};
    struct Case {
        const char* file;
        const char* user;
        const char* unique;
    };
    // The stamp is day, month, year, hour, minute and second without padding: 8, 5, 2003, 9, 5, 3
    // give 852003953. The file name loses everything up to its last slash or backslash, while in
    // the user name slashes are replaced: "../u/7" becomes ".._u_7". A line break turns into an
    // underscore and a quote is kept.
    const Case cases[] = {
        {"plan.xml", "u7", "plan.xml{u7_852003953}"},
        {"../../etc/passwd", "u7", "passwd{u7_852003953}"},  // names never leave the upload folder
        {"C:\\dir\\plan.xml", "../u/7", "plan.xml{.._u_7_852003953}"},
        {"a\nb.xml", "u'7", "a_b.xml{u'7_852003953}"},
    };
    for (const auto& c : cases) EXPECT_EQ(uniqueUploadName(c.file, c.user, may8), c.unique);
    // Day 1, month 11 and the first digit of the year give 1112, which fixes the order of day
    // before month.
    EXPECT_EQ(uniqueUploadName("p", "u", {2003, 11, 1, 0, 0, 0}).substr(0, 8), "p{u_1112");

    Owned<UploadManager> up;
    BStr unique, original;
    ASSERT_EQ(up->PrepareUniqueFileName("plan.xml", "u7", &unique), com::S_OK);
    // "plan.xml{u7_" is 12 characters long and the closing brace is one more, so this leaves the
    // stamp alone. It comes from the current time, so only its shape can be checked.
    const std::string digits = unique.str().substr(12, unique.str().size() - 13);
    EXPECT_TRUE(unique.str().rfind("plan.xml{u7_", 0) == 0 && unique.str().back() == '}' &&
                hasShape(digits, std::string(digits.size(), '9')))
        << unique.str();
    // The original name ends at the first brace, so "a{b{c" gives "a", and a name without a brace
    // comes back whole. The first element spells out std::pair so that the type of the list can be
    // deduced.
    for (auto [in, out] : {std::pair{"plan.xml{u7_852003953}", "plan.xml"}, {"a{b{c", "a"}, {"plain.xml", "plain.xml"}}) {
        up->GetOriginalFileName(in, &original);
        EXPECT_EQ(original.str(), out);
    }
    for (auto [in, out] : {std::pair{"C:\\dir\\sub\\plan.xml", "plan.xml"}, {"plan.xml", "plan.xml"}, {"C:\\dir\\", ""}})
        EXPECT_EQ(fileNameFromPath(in), out);
}

TEST_P(Uploads, OnlySolutionFilesAreValid) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        int number;           // 0: answers
        bool valid;
    };
    // Well-formed XML without the header is an answer, false with a successful status. A file that
    // is not XML and one that does not exist both fail the call, with the same number and text.
    const Case cases[] = {
        {"good.xml", "<Sol><SolutionHeader><SAId>Q</SAId><SAVerNo>1</SAVerNo><DateTime>x</DateTime></SolutionHeader></Sol>",
         0, true},
        {"noheader.xml", "<Sol><Other/></Sol>", 0, false},
        {"text.txt", "not xml at all", 605, false},
        {"missing.xml", nullptr, 605, false},
    };
    std::size_t logged = 0;
    for (const auto& c : cases) {
        const auto file = db_->folder / c.name;
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete before it is checked.
        if (c.content) std::ofstream(file) << c.content;
        bool valid = !c.valid;
        Owned<UploadManager> up;
        HRESULT hr = up->CheckIfFileIsValid(file.string(), &valid);
        EXPECT_EQ(com::errorNumberOfStatus(hr), c.number) << c.name;
        // When the call fails, valid is not examined. The source names the header check in
        // SolutionsManager, so its error must come through UploadManager unchanged.
        if (c.number) {
            auto info = up->TakeErrorInfo();
            ASSERT_TRUE(info) << c.name;
            EXPECT_EQ(info->source, "WexoCore.SolutionsManager - CheckSolutionHeader");
            EXPECT_EQ(info->description, "The file uploaded is not a vaild Solution.");
            ++logged;  // logged once, by the header check
        } else {
            EXPECT_EQ(valid, c.valid) << c.name;
        }
    }
    EXPECT_EQ(eventLog().rowCount(), logged);
}

// GoogleTest runs a TEST_P only for a suite that is given parameter values, so each fixture class
// here needs a line of its own.
QORVA_PORTAL_BACKENDS(Users);
QORVA_PORTAL_BACKENDS(Uploads);

}  // namespace
