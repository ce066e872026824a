// The portal's periphery on SQLite and PostgreSQL: application versions and downloads, the
// browser check and application pages, mail through a stand-in sendmail, and file choosers
// through a stand-in dialog program.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/com/error_info.h"
#include "platform/net/download.h"
#include "portal/downloads.h"
#include "portal/utilities.h"
#include "tests/desktop/stand_in_zenity.h"
#include "tests/mail/stand_in_sendmail.h"
#include "tests/net/http_server.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using com::Variant;
using db::Param;
using testdb::PortalTest;

// Copies the file byte for byte, whitespace included. A file that cannot be opened reads as empty
// text, the same as an empty file, so the tests ask exists() where absence itself is the point.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh portal database and registry store from PortalTest, once per backend. The
// portal objects find their database through the registry, while conn_ stays the test's own way to
// prepare rows and look at results.
class Periphery : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        // A fatal failure or skip in the base only leaves the base function. Without this check
        // the statements below would run on a connection that was not opened.
        if (HasFatalFailure() || IsSkipped()) return;
        // Clears whatever the new schema came with, so that the two TAPEPLAN rows below are the
        // whole table and 2.5 is the highest version.
        conn_.execute("DELETE FROM WexoSAVerInfo");
        // The install location ends in the version, so an answer shows which row it came from: 2.5
        // gives ".../tapeplan/2.5". The home page is the same for both rows and cannot tell them
        // apart.
        for (double v : {1.0, 2.5})
            conn_.execute("INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc) VALUES (?, ?, ?, ?)",
                          {Param::string("TAPEPLAN"), Param::real(v),
                           Param::string("http://downloads.example.invalid/tapeplan/" + com::shortestText(v)),
                           Param::string("http://portal.example.invalid/tapeplan/")});
    }
    // The raised error's number, source and description.
    struct Raised {
        std::int32_t number;
        std::string source, description;
    };
    // The portal call is this function's argument, so it has finished before the error information
    // is taken. If the call left none, source and description are empty and only the number,
    // worked out from the status, remains.
    Raised raised(HRESULT hr) {
        auto info = com::takeErrorInfo();
        return {com::errorNumberOfStatus(hr), info ? info->source : "", info ? info->description : ""};
    }
    // Reads through the test's own connection, so it still works after a test has removed the
    // portal's DATABASE key.
    std::size_t eventLogRows() { return eventLog().rowCount(); }
};

TEST_P(Periphery, LatestVersionAndDownloadLocation) {
    // One row is the version handed in, the expected answer, and what the caller's variable should
    // hold afterwards. A match leaves it as given; otherwise it becomes the stored 2.5 as a
    // double. So 2 answers false and comes back as 2.5.
    struct Case {
        Variant given;
        bool latest;
        Variant after;
    };
    const Case cases[] = {
        {Variant::r8(2.5), true, Variant::r8(2.5)},
        {Variant::r8(1.0), false, Variant::r8(2.5)},
        {Variant::r8(3.0), false, Variant::r8(2.5)},  // newer than anything stored: lowered
        {Variant::string(BStr("2.5")), true, Variant::string(BStr("2.5"))},
        {Variant::i4(2), false, Variant::r8(2.5)},
        {Variant(), false, Variant::r8(2.5)},  // empty counts 0
    };
    for (const auto& c : cases) {
        // The call writes through this variable, so each case works on a copy and the table stays
        // intact.
        Variant version = c.given;
        // Starts as the opposite of the expected answer, so a call that returns S_OK without
        // setting the result fails the next check.
        bool result = !c.latest;
        EXPECT_EQ(Owned<DownloadManager>()->IsVerLatest("TAPEPLAN", &version, &result), com::S_OK);
        EXPECT_EQ(result, c.latest);
        EXPECT_EQ(version, c.after) << version.display();
    }
    BStr path;
    // The version asked for does not steer the answer here: none (0), an older one (1.0) and one
    // that is not stored (7.0) all lead to the location of 2.5.
    for (double asked : {0.0, 1.0, 7.0}) {
        EXPECT_EQ(Owned<DownloadManager>()->GetDownloadPath("TAPEPLAN", asked, &path), com::S_OK);
        EXPECT_EQ(path.str(), "http://downloads.example.invalid/tapeplan/2.5");
    }
    EXPECT_EQ(eventLogRows(), 0u);
}

TEST_P(Periphery, UnknownApplicationsAndBadVersionsRaiseThroughTheGuard) {
    Variant version = Variant::r8(1.0);
    // Starts true so that the false checked below proves the failing call cleared it, while the
    // version it was given stays 1.0.
    bool result = true;
    auto r = raised(Owned<DownloadManager>()->IsVerLatest("NOSUCH", &version, &result));
    EXPECT_EQ(r.number, 94);
    EXPECT_EQ(r.source, "WexoCore.DownloadManager - IsVerLatest");
    EXPECT_FALSE(result);
    EXPECT_EQ(version, Variant::r8(1.0));
    BStr path("untouched");
    r = raised(Owned<DownloadManager>()->GetDownloadPath("NOSUCH", 1.0, &path));
    EXPECT_EQ(r.number, 94);
    EXPECT_EQ(r.source, "WexoCore.DownloadManager - GetDownloadPath");
    version = Variant::string(BStr("two and a half"));
    r = raised(Owned<DownloadManager>()->IsVerLatest("TAPEPLAN", &version, &result));
    EXPECT_EQ(r.number, 13);
    db::RowSet log = eventLog();
    // One row for each of the three failures so far. The log splits what the raised source joins
    // with " - ": component in LEvntComp, method in LEvntFunc.
    ASSERT_EQ(log.rowCount(), 3u);
    EXPECT_EQ(log.field("LEvntComp")->text(), "WexoCore.DownloadManager");
    EXPECT_EQ(log.field("LEvntFunc")->text(), "IsVerLatest");

    // The location row without a location: invalid use of null.
    conn_.execute("UPDATE WexoSAVerInfo SET VSAInstallLoc = NULL WHERE VSAVerNo = 2.5");
    // Version 2.5 is still the latest, so its empty location is the one read, although the 1.0 row
    // still has one. The number is the same 94 as for an unknown application.
    EXPECT_EQ(raised(Owned<DownloadManager>()->GetDownloadPath("TAPEPLAN", 0, &path)).number, 94);
    // Without a database: the unread result fails inside the guard.
    store().deleteKey(testdb::kWexo + "\\DATABASE");
    // The test's own connection was opened in SetUp and stays open; only what the portal opens
    // from the registry is affected. The store belongs to this test, so the key need not be put
    // back.
    EXPECT_EQ(raised(Owned<DownloadManager>()->IsVerLatest("TAPEPLAN", &version, &result)).number, 3704);
}

// Two results are kept apart here: the returned status is S_OK in all three calls, and the outcome
// of the download is in the last argument, 0 for success. Callers must look at that argument.
TEST_P(Periphery, DownloadFileAnswersTheStatusAndRaisesNothing) {
    qorva::testing::HttpServer server;
    const auto target = db_->folder / "setup.bin";
    // Starts at -1 so that the 0 expected after the first download must have been written by the
    // call.
    int status = -1;
    EXPECT_EQ(Owned<DownloadManager>()->DownloadFile(server.url("/file"), target.string(), &status), com::S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readText(target), "payload of the file");
    // A local file URL is refused by its protocol, even though the target can be written, as the
    // download before it showed.
    EXPECT_EQ(Owned<DownloadManager>()->DownloadFile("file:///etc/hostname", target.string(), &status), com::S_OK);
    EXPECT_EQ(status, net::kUnknownProtocol);
    EXPECT_EQ(Owned<DownloadManager>()->DownloadFile(server.url("/missing"), target.string(), &status), com::S_OK);
    EXPECT_NE(status, 0);
    EXPECT_EQ(eventLogRows(), 0u);
}

TEST_P(Periphery, BrowserCheckOnline) {
    // Changes an existing row rather than adding one, so the test relies on the schema bringing an
    // IE entry. The content is text, yet the cases expect it back as the number 5.5.
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '5.5' WHERE EEnvName = 'IE'");
    struct Case {
        Variant given;
        bool ok;
        Variant after;
    };
    // The stored version is a minimum here, unlike in IsVerLatest, where a newer version answers
    // false. So 6 passes against 5.5 and is left alone, while 5 fails and is replaced by 5.5.
    for (const auto& c : {Case{Variant::i4(6), true, Variant::i4(6)}, Case{Variant::r8(5.5), true, Variant::r8(5.5)},
                          Case{Variant::i4(5), false, Variant::r8(5.5)},
                          Case{Variant::string(BStr("6.0")), true, Variant::string(BStr("6.0"))},
                          Case{Variant(), false, Variant::r8(5.5)}}) {
        Variant version = c.given;
        bool ok = !c.ok;
        EXPECT_EQ(Owned<Utilities>()->CheckBrowserVersion("IE", &version, &ok), com::S_OK);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(version, c.after);
    }
    // No row for that browser: False, the version as it came, nothing logged.
    Variant version = Variant::i4(1);
    bool ok = true;
    // The row is named "IE", so the lower-case name finds nothing: browser names are matched with
    // their case, on both databases.
    EXPECT_EQ(Owned<Utilities>()->CheckBrowserVersion("ie", &version, &ok), com::S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(version, Variant::i4(1));
    EXPECT_EQ(eventLogRows(), 0u);
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '' WHERE EEnvName = 'IE'");
    const auto r = raised(Owned<Utilities>()->CheckBrowserVersion("IE", &version, &ok));
    EXPECT_EQ(r.number, 13);
    EXPECT_EQ(r.source, "WexoCore.Utilities - CheckBrowserVersion");
    // The log was empty just before, so this single row comes from the failing call above.
    EXPECT_EQ(eventLogRows(), 1u);
}

TEST_P(Periphery, BrowserCheckDownloaded) {
    setDownloaded("1");
    // With Downloaded set to 1 the required version comes from this registry key instead of
    // WexoEnvInfo. The value is text, and a version that is too low is still answered with the
    // number 4.7.
    setValue("SOFTWARE\\Nelvar\\Wexo\\BROWSER", "NAV", "4.7");
    Variant version = Variant::r8(4.7);
    bool ok = false;
    EXPECT_EQ(Owned<Utilities>()->CheckBrowserVersion("NAV", &version, &ok), com::S_OK);
    EXPECT_TRUE(ok);
    version = Variant::i4(4);
    EXPECT_EQ(Owned<Utilities>()->CheckBrowserVersion("NAV", &version, &ok), com::S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(version, Variant::r8(4.7));
    // A name the key table does not know: raised, and nothing logged in this edition.
    const auto r = raised(Owned<Utilities>()->CheckBrowserVersion("Lynx", &version, &ok));
    EXPECT_EQ(r.number, 13);
    EXPECT_EQ(r.source, "WexoCore.Utilities - CheckBrowserVersion");
    EXPECT_EQ(eventLogRows(), 0u);
}

TEST_P(Periphery, ApplicationPageAndVersionOfASavedSolution) {
    // The names hold an apostrophe and characters outside ASCII on purpose: they would break a
    // lookup that pasted them into its statement or lost their encoding on the way.
    conn_.execute("INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAOnOrUp, SSAData) VALUES (?, ?, ?, ?, 1, ?)",
                  {Param::string("Müller's"), Param::string("Plan €'A"), Param::string("TAPEPLAN"), Param::real(2.5),
                   Param::longText("<SolutionAid/>")});
    BStr text;
    EXPECT_EQ(Owned<Utilities>()->GetSAHomePage("Müller's", "Plan €'A", &text), com::S_OK);
    EXPECT_EQ(text.str(), "http://portal.example.invalid/tapeplan/");
    // An unknown solution is no error. The variable still holds the address from the call before,
    // so the empty text shows that the call overwrote it.
    EXPECT_EQ(Owned<Utilities>()->GetSAHomePage("Müller's", "Unsaved", &text), com::S_OK);
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(Owned<Utilities>()->GetSAVersionNo("Müller's", "Plan €'A", "TAPEPLAN", &text), com::S_OK);
    EXPECT_EQ(text.str(), "2.5");
    // The solution exists but belongs to TAPEPLAN, so the application id has to match as well; the
    // "2.5" from the previous call is replaced by empty text.
    EXPECT_EQ(Owned<Utilities>()->GetSAVersionNo("Müller's", "Plan €'A", "OTHER", &text), com::S_OK);
    EXPECT_EQ(text.str(), "");
    store().deleteKey(testdb::kWexo + "\\DATABASE");
    const auto r = raised(Owned<Utilities>()->GetSAHomePage("Müller's", "Plan €'A", &text));
    EXPECT_EQ(r.source, "WexoCore.Utilities - GetSAHomePage");
    EXPECT_EQ(r.number, 3704);
}

TEST_P(Periphery, MailGoesToTheConfiguredSendmail) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\Mail", "Sendmail", qorva::testing::writeStandInSendmail(db_->folder).string());
    const auto attachment = db_->folder / "proposal.xml";
    // The stream is a temporary, closed at the end of this statement, so the attachment is
    // complete on disk before SendMail opens it.
    std::ofstream(attachment) << "<SolutionAid/>";
    bool ok = false;
    // Sender, subject and attachment path carry stray blanks that must be trimmed, and the two
    // blank arguments after the recipient must yield no Cc or Bcc header. Body format 0 asks for
    // HTML and importance 2 for high.
    EXPECT_EQ(Owned<Utilities>()->SendMail(" presales@example.invalid ", "customer@example.invalid", "   ", " ", 0,
                                           " Proposal ", "  <p>Body</p>\n", "  " + attachment.string() + " ", 2, &ok),
              com::S_OK);
    EXPECT_TRUE(ok);
    const std::string text = readText(db_->folder / "message");
    EXPECT_NE(text.find("From: presales@example.invalid\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: Proposal\n"), std::string::npos);
    EXPECT_EQ(text.find("Cc:"), std::string::npos);
    EXPECT_EQ(text.find("Bcc:"), std::string::npos);
    EXPECT_NE(text.find("Importance: high"), std::string::npos);
    EXPECT_NE(text.find("text/html"), std::string::npos);
    EXPECT_NE(text.find("filename=\"proposal.xml\""), std::string::npos);

    // Body format and importance other than the listed values keep text and normal.
    EXPECT_EQ(Owned<Utilities>()->SendMail("a@example.invalid", "b@example.invalid", "", "", 2, "s", "b", "", 5, &ok),
              com::S_OK);
    EXPECT_NE(readText(db_->folder / "message").find("text/plain"), std::string::npos);
    EXPECT_NE(readText(db_->folder / "message").find("Importance: normal"), std::string::npos);

    // A header value with a line break: refused, raised and logged, nothing sent.
    std::filesystem::remove(db_->folder / "message");
    // Passed on as it stands, the second line of this recipient would become a Bcc header of its
    // own and add a hidden recipient.
    const auto r = raised(Owned<Utilities>()->SendMail("a@example.invalid", "b@example.invalid\nBcc: c@example.invalid",
                                                       "", "", 1, "s", "b", "", 1, &ok));
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.source, "WexoCore.Utilities - SendMail");
    // Proves something only because the file left by the earlier sends was removed first.
    EXPECT_FALSE(std::filesystem::exists(db_->folder / "message"));
    // An attachment path that names a folder gives 75, while one that names nothing, in the next
    // call, gives 53.
    EXPECT_EQ(raised(Owned<Utilities>()->SendMail("a@example.invalid", "b@example.invalid", "", "", 1, "s", "b",
                                                  db_->folder.string(), 1, &ok))
                  .number,
              75);
    EXPECT_EQ(raised(Owned<Utilities>()->SendMail("a@example.invalid", "b@example.invalid", "", "", 1, "s", "b",
                                                  (db_->folder / "missing").string(), 1, &ok))
                  .number,
              53);
    db::RowSet log = eventLog();
    // One row for each of the three refused calls; the two messages that went out logged nothing.
    ASSERT_EQ(log.rowCount(), 3u);
    EXPECT_EQ(log.field("LEvntFunc")->text(), "SendMail");
}

// Run as root, a Sendmail program another user may change is refused before it runs: the send
// fails naming the program and why.
TEST_P(Periphery, RootRefusesASendmailAnotherUserMayChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // A folder of its own, because it is handed to another user below. mkdtemp replaces the X
    // characters inside this string, so pattern holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path theirs = pattern;
    const std::string program = qorva::testing::writeStandInSendmail(theirs).string();
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    setValue("SOFTWARE\\Nelvar\\Wexo\\Mail", "Sendmail", program);
    bool ok = true;
    const auto r = raised(
        Owned<Utilities>()->SendMail("a@example.invalid", "b@example.invalid", "", "", 1, "s", "b", "", 1, &ok));
    // Noted before the folder is deleted, since the message file would be the only trace of a run.
    // The folder goes before the checks, so a failed expectation leaves nothing behind.
    const bool ran = std::filesystem::exists(theirs / "message");
    std::filesystem::remove_all(theirs);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.source, "WexoCore.Utilities - SendMail");
    EXPECT_EQ(r.description, "The message could not be sent: refusing to run " + program + " as root: " + program +
                                 " is not root's or the caller's alone (it is owned by user 65534)");
}

// Runs each Periphery test once per backend. The backend's name becomes part of the test name, so
// it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Databases, Periphery, ::testing::ValuesIn(qorva::testdb::databaseBackends()),
                         [](const auto& info) { return info.param; });

// The file choosers need no database.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_ZENITY", qorva::testing::writeStandInZenity(dir_).c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
        ::setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Expects S_OK in every case, because a cancelled chooser is a normal answer told only by the
    // returned text.
    std::string dialog(const char* option, const char* name) {
        BStr out;
        EXPECT_EQ(Owned<Utilities>()->FileDialog(option, name, &out), com::S_OK);
        return out.str();
    }
    std::string args() { return readText(dir_ / "args"); }
    std::filesystem::path dir_;
};

TEST_F(FileDialogs, ChosenPathsAndCancelledChoosers) {
    EXPECT_EQ(dialog("Open", "ignored"), "");  // cancelled Open: empty text
    EXPECT_NE(args().find("--title=Open Solution\n"), std::string::npos);
    EXPECT_EQ(dialog("Save", "  plan.xml  "), "plan.xml");  // cancelled Save: the offered name, trimmed
    EXPECT_NE(args().find("--save\n--confirm-overwrite\n"), std::string::npos);
    // The chooser is offered the name untrimmed, under the home folder. Only the text handed back
    // to the caller is trimmed.
    EXPECT_NE(args().find("--filename=" + dir_.string() + "/  plan.xml  \n"), std::string::npos);
    std::ofstream(dir_ / "answer") << " /srv/solutions/plan one.xml \n";
    EXPECT_EQ(dialog("save", "x"), "/srv/solutions/plan one.xml");  // not "Save": the Open chooser
    EXPECT_NE(args().find("--title=Open Solution\n"), std::string::npos);
    ::unsetenv("DISPLAY");
    // The answer file is still there, so getting the offered name back shows that its path was not
    // used.
    EXPECT_EQ(dialog("Save", "offered.xml"), "offered.xml");  // no desktop: as cancelled
}

}  // namespace
