// The solution header, saving, the saved-solution lookups and the solution areas, on SQLite and
// PostgreSQL.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/database/objects.h"
#include "platform/database/web_rights.h"
#include "platform/xml/xml.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/header_stamp.h"
#include "portal/schema.h"
#include "portal/solutions.h"
#include "portal/users.h"
#include "tests/portal/portal_fixture.h"

namespace {

using namespace qorva;
using namespace qorva::portal;
using db::Param;
using testdb::PortalTest;

const std::string kDoc = "<SolutionAid><Solution Name=\"Plan 'A'\">it's &amp; €</Solution></SolutionAid>";

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> headerChildren(const std::string& text) {
    xml::Document doc;
    doc.loadXml(text);
    std::vector<std::string> names;
    for (const auto& n : doc.root().child("SolutionHeader").elements()) names.push_back(n.name() + "=" + n.text());
    return names;
}

class Solutions : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        bool ok = false;
        Owned<UserInformationManager>()->BindUser("pat", "s1", &ok);
        Owned<UserInformationManager>()->BindUser("kim", "s2", &ok);
    }
    // Saves and returns the error number (0 on success) with the result.
    int save(const std::string& name, const std::string& session = "s1", double version = 4.1,
             const std::string& app = "QORVA", bool* result = nullptr, const std::string& doc = kDoc) {
        Owned<SolutionsManager> sm;
        bool ok = false;
        HRESULT hr = sm->SaveSolution(name, doc, session, app, version, &ok);
        if (result) *result = ok;
        if (com::failed(hr)) {
            last_ = sm->TakeErrorInfo().value_or(com::ErrorInfo{});
            return com::errorNumberOfStatus(hr);
        }
        EXPECT_TRUE(ok);
        return 0;
    }
    db::RowSet rows(const std::string& user = "pat") {
        return conn_.query("SELECT SSolName, SSAId, SSAVerNo, SSAOnOrUp, SSAData FROM WexoSASolutions WHERE SUsrId = ? "
                           "ORDER BY SSolName, SSAId, SSAVerNo",
                           {Param::string(user)});
    }
    com::ErrorInfo last_;
};

TEST_P(Solutions, HeaderIsWrittenFirstOnceAndCarriesTheUser) {
    Owned<SolutionsManager> sm;
    Variant text = Variant::string("<Root><!--x-->text<A/></Root>");
    bool ok = false;
    ASSERT_EQ(sm->WriteSolutionHeader("unused", &text, "QORVA", 1.0, "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    const auto children = headerChildren(text.text());
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0], "SAId=QORVA");
    EXPECT_EQ(children[1], "SAVerNo=1");
    EXPECT_EQ(children[2].rfind("DateTime=", 0), 0u);
    EXPECT_EQ(children[3], "UserId=pat");
    EXPECT_EQ(text.text().find("<Root><SolutionHeader>"), 0u) << text.text();
    EXPECT_NE(text.text().find("</SolutionHeader><!--x-->text<A/></Root>"), std::string::npos) << text.text();

    // Present already: untouched. A session without a user: an empty UserId.
    Variant again = text;
    ASSERT_EQ(sm->WriteSolutionHeader("unused", &again, "OTHER", 2.5, "s1", &ok), com::S_OK);
    EXPECT_EQ(again.text(), text.text());
    Variant nobody = Variant::string("<R/>");
    ASSERT_EQ(sm->WriteSolutionHeader("unused", &nobody, "QORVA", 2.5, "nobody", &ok), com::S_OK);
    EXPECT_EQ(headerChildren(nobody.text()).back(), "UserId=");
    EXPECT_EQ(headerChildren(nobody.text())[1], "SAVerNo=2.5");

    Variant broken = Variant::string("<R>");
    EXPECT_TRUE(com::failed(sm->WriteSolutionHeader("unused", &broken, "QORVA", 1, "s1", &ok)));
    EXPECT_EQ(broken.text(), "<R>");
    EXPECT_EQ(sm->TakeErrorInfo()->source, "WexoCore.SolutionsManager - WriteSolutionHeader");
}

TEST_P(Solutions, HeaderChecksReadsAndAppends) {
    struct Case {
        const char* children;
        bool valid;
    };
    const Case cases[] = {{"<SAId/><SAVerNo/><DateTime/>", true},
                          {"<SAId/><UserId/><SAVerNo/><DateTime/>", true},
                          {"<SAId/><SAVerNo/><DateTime/><SAId/>", false},
                          {"<SAId/><DateTime/><SAVerNo/>", false},
                          {"<SAId/><SAVerNo/>", false},
                          {"<said/><SAVerNo/><DateTime/>", false}};
    const auto file = db_->folder / "h.xml";
    Owned<SolutionsManager> sm;
    for (const auto& c : cases) {
        std::ofstream(file) << "<S><SolutionHeader>" << c.children << "</SolutionHeader></S>";
        bool valid = !c.valid;
        ASSERT_EQ(sm->CheckSolutionHeader(file.string(), &valid), com::S_OK);
        EXPECT_EQ(valid, c.valid) << c.children;
    }
    std::ofstream(file) << "<S><X><SolutionHeader><SAId/><SAVerNo/><DateTime/></SolutionHeader></X></S>";
    bool flag = true;
    sm->CheckSolutionHeader(file.string(), &flag);
    EXPECT_FALSE(flag);  // only a child of the document element counts

    std::ofstream(file) << "<S><SolutionHeader><SAId>Q</SAId><SAVerNo>4.1</SAVerNo><DateTime>d</DateTime>"
                           "<UserId>pat</UserId></SolutionHeader></S>";
    ASSERT_EQ(sm->ReadSolutionHeader(file.string(), &flag), com::S_OK);
    EXPECT_TRUE(flag);
    std::ofstream(file) << "<S><SolutionHeader><SAId>R</SAId></SolutionHeader></S>";
    ASSERT_EQ(sm->ReadSolutionHeader(file.string(), &flag), com::S_OK);
    BStr user, app, version;
    sm->get_SolUserId(&user);
    sm->get_SolSAId(&app);
    sm->get_SolSAVerNo(&version);
    EXPECT_EQ(user.str(), "pat");  // kept from the earlier read
    EXPECT_EQ(app.str(), "R");
    EXPECT_EQ(version.str(), "4.1");

    // A comment or processing instruction among the header's children fails the reading; the
    // check looks at the elements only.
    for (const char* children : {"<SAId/><!--c--><SAVerNo/><DateTime/>", "<?p x?><SAId/><SAVerNo/><DateTime/>"}) {
        std::ofstream(file) << "<S><SolutionHeader>" << children << "</SolutionHeader></S>";
        EXPECT_TRUE(com::failed(sm->ReadSolutionHeader(file.string(), &flag))) << children;
        sm->TakeErrorInfo();
        ASSERT_EQ(sm->CheckSolutionHeader(file.string(), &flag), com::S_OK);
        EXPECT_TRUE(flag) << children;
    }
    std::ofstream(file) << "<S><SolutionHeader><SAId>R</SAId></SolutionHeader></S>";

    ASSERT_EQ(sm->AppendUserIdToSolution(file.string(), "kim", &flag), com::S_OK);
    ASSERT_EQ(sm->AppendUserIdToSolution(file.string(), "lee", &flag), com::S_OK);
    ASSERT_EQ(sm->ReadSolutionHeader(file.string(), &flag), com::S_OK);
    sm->get_SolUserId(&user);
    EXPECT_EQ(user.str(), "lee");
    // Late-bound property gets, as a page reads them.
    std::vector<Variant> none;
    ASSERT_EQ(sm->Invoke(0x68030003, none), com::S_OK);
    EXPECT_EQ(none[0].text(), "lee");

    std::ofstream(file) << "<S/>";
    EXPECT_TRUE(com::failed(sm->AppendUserIdToSolution(file.string(), "kim", &flag)));
    EXPECT_EQ(readFile(file), "<S/>");  // not written
}

TEST_P(Solutions, SavingNamesAndTheirErrors) {
    struct Case {
        std::string given;
        int number;
        const char* stored;  // the name stored, or nullptr
    };
    const std::string n25(25, 'n');
    const std::vector<Case> cases = {
        {"C:\\Results\\Plan A", 0, "Plan A"},
        {"Plan A", 606, nullptr},
        {"C:\\Results\\#Plan A", 0, "Plan A"},  // an overwrite
        {"\\##Plan", 0, "#Plan"},
        {n25, 0, n25.c_str()},
        {n25 + "x", 607, nullptr},
        {"#" + n25, 0, n25.c_str()},
        {"Müller's Plan €'A;", 0, "Müller's Plan €'A;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save(c.given), c.number) << c.given;
        if (c.stored) {
            EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions WHERE SSolName = ?", {Param::string(c.stored)})
                          .rowCount(),
                      1u)
                << c.given;
        }
    }
    EXPECT_EQ(rows().rowCount(), 4u);
    EXPECT_EQ(save(n25 + "x"), 607);
    EXPECT_EQ(last_.source, "WexoCore.SolutionsManager - SaveSolution");
    EXPECT_EQ(last_.description,
              "Your solution name length is limited to 25 characters. Please enter a new name and try again.");
    db::RowSet log = eventLog();
    EXPECT_EQ(log.rowCount(), 3u);  // 606, 607, 607

    // A session without a user saves nothing.
    EXPECT_EQ(save("Lonely", "nobody"), kErrSessionWithoutUser);
    EXPECT_EQ(rows("").rowCount(), 0u);
}

TEST_P(Solutions, LimitOverwriteAndStoredDocument) {
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '2' WHERE EEnvName = 'UserLimit'");
    EXPECT_EQ(save("One"), 0);
    EXPECT_EQ(save("Two"), 0);
    EXPECT_EQ(save("Three"), 601);
    EXPECT_EQ(save("One"), 601);   // the limit comes before the name check
    EXPECT_EQ(save("#Three"), 0);  // an overwrite skips the limit
    EXPECT_EQ(save("One", "s2"), 0);  // another user's limit and names are their own

    // An overwrite replaces the row of its application and version and keeps SSAOnOrUp.
    conn_.execute("UPDATE WexoSASolutions SET SSAOnOrUp = 7 WHERE SSolName = 'One' AND SUsrId = 'pat'");
    EXPECT_EQ(save("#One", "s1", 4.1, "QORVA", nullptr, "<New/>"), 0);
    // An overwrite of a name held only in another version adds that version's row.
    EXPECT_EQ(save("#One", "s1", 5.0, "QORVA", nullptr, "<Five/>"), 0);
    db::RowSet r = conn_.query(
        "SELECT SSAVerNo, SSAOnOrUp, SSAData FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'One' ORDER BY "
        "SSAVerNo");
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.field("SSAOnOrUp")->i4Value(), 7);
    EXPECT_EQ(r.field("SSAData")->text().rfind("<New><SolutionHeader><SAId>QORVA</SAId><SAVerNo>4.1</SAVerNo>", 0),
              0u)
        << r.field("SSAData")->text();
    r.moveNext();
    EXPECT_EQ(r.field("SSAOnOrUp")->i4Value(), 1);

    // The document is stored with its header and every character as it came.
    Owned<SolutionsManager> sm;
    Variant doc = Variant::string("untouched");
    BStr where;
    ASSERT_EQ(sm->GetSpecificSolution("pat", "QORVA", 4.1, "Two", &doc, &where), com::S_OK);
    EXPECT_EQ(where.str(), "\\ToolResults\\Two");
    EXPECT_NE(doc.text().find("it's &amp; €"), std::string::npos) << doc.text();
    EXPECT_EQ(headerChildren(doc.text()).back(), "UserId=pat");
    // ... its document type declaration, processing instructions and comments included.
    EXPECT_EQ(save("#Marked", "s1", 4.1, "QORVA", nullptr, "<!DOCTYPE S><?style x?><!--a--><S><!--b--><T/></S><!--c-->"),
              0);
    ASSERT_EQ(sm->GetSpecificSolution("pat", "QORVA", 4.1, "Marked", &doc, &where), com::S_OK);
    EXPECT_EQ(doc.text().rfind("<!DOCTYPE S><?style x?><!--a--><S><SolutionHeader>", 0), 0u) << doc.text();
    EXPECT_NE(doc.text().find("</SolutionHeader><!--b--><T/></S><!--c-->"), std::string::npos) << doc.text();
    for (auto [user, name, version] : {std::tuple{"kim", "Two", 4.1}, {"pat", "#Two", 4.1}, {"pat", "Two", 4.2}}) {
        Variant keep = Variant::string("untouched");
        ASSERT_EQ(sm->GetSpecificSolution(user, "QORVA", version, name, &keep, &where), com::S_OK);
        EXPECT_EQ(where.str(), "");
        EXPECT_EQ(keep.text(), "untouched");
    }
}

// The stored row and the document read back are what the tree gives (the text parsed, the header
// prepended, the document written), whether the save spliced the header into a compact text or
// built the tree; a document that has its header is stored as it came.
TEST_P(Solutions, StoredRowsAreTheTreesWhetherTheHeaderIsSplicedOrNot) {
    const std::string texts[] = {
        "<?xml version=\"1.0\"?><S a=\"x &amp; &lt; &quot; > '\"><T>1 &lt; 2 &gt; 0</T>text<U/></S>",  // compact
        "<S a='x'>\n  <T>1</T>\n  <!--kept--></S>",                                                   // not compact
        "<S><SolutionHeader><SAId>Q</SAId></SolutionHeader> <T/></S>"};                            // has a header
    EXPECT_TRUE(HeaderStamp(texts[0]).compact());
    EXPECT_FALSE(HeaderStamp(texts[1]).compact());
    Owned<SolutionsManager> sm;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        const std::string name = "Doc" + std::to_string(i);
        ASSERT_EQ(save("#" + name, "s1", 4.1, "QORVA", nullptr, texts[i]), 0);
        Variant doc;
        BStr where;
        ASSERT_EQ(sm->GetSpecificSolution("pat", "QORVA", 4.1, name, &doc, &where), com::S_OK);
        db::RowSet r = conn_.query("SELECT SSAData FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = ?",
                                     {Param::string(name)});
        ASSERT_FALSE(r.eof());
        EXPECT_EQ(r.field("SSAData")->text(), doc.text());
        if (i == 2) {
            EXPECT_EQ(doc.text(), texts[i]);
            continue;
        }
        // The tree's bytes, with the date and time the save wrote.
        xml::Document stored;
        ASSERT_TRUE(stored.loadXml(doc.text()));
        const std::string dateTime = stored.root().child("SolutionHeader").child("DateTime").text();
        xml::Document tree;
        ASSERT_TRUE(tree.loadXml(texts[i]));
        xml::Node header = tree.root().prependElement("SolutionHeader");
        for (const auto& [child, value] : {std::pair<std::string, std::string>{"SAId", "QORVA"},
                                           {"SAVerNo", "4.1"}, {"DateTime", dateTime}, {"UserId", "pat"}})
            header.appendElement(child).setText(value);
        EXPECT_EQ(doc.text(), tree.xml());
    }
}

TEST_P(Solutions, TwoSavesOfOneNameRaceAndOneWins) {
    for (int round = 0; round < 3; ++round) {
        const std::string name = "Race" + std::to_string(round);
        int results[2] = {-1, -1};
        std::thread a([&] { results[0] = save(name); });
        std::thread b([&] { results[1] = save(name); });
        a.join();
        b.join();
        EXPECT_EQ(std::min(results[0], results[1]), 0) << name;
        EXPECT_EQ(std::max(results[0], results[1]), 606) << name;
        EXPECT_EQ(conn_.query("SELECT SSolName FROM WexoSASolutions WHERE SSolName = ?", {Param::string(name)}).rowCount(),
                  1u);
    }
}

// With a limit of 5 and 4 held, sixteen concurrent saves of new names store exactly one: the
// count and the insert are one step.
TEST_P(Solutions, ConcurrentSavesStopAtTheLimit) {
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '5' WHERE EEnvName = 'UserLimit'");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(save("Held" + std::to_string(i)), 0);
    std::vector<int> results(16, -1);
    std::vector<std::thread> savers;
    for (int i = 0; i < 16; ++i)
        savers.emplace_back([&results, i] {
            Owned<SolutionsManager> sm;
            bool ok = false;
            const HRESULT hr = sm->SaveSolution("New" + std::to_string(i), kDoc, "s1", "QORVA", 4.1, &ok);
            results[i] = com::failed(hr) ? com::errorNumberOfStatus(hr) : (ok ? 0 : -2);
            sm->TakeErrorInfo();
        });
    for (auto& t : savers) t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), errors::kUserLimit), 15);
    EXPECT_EQ(rows().rowCount(), 5u);
}

// A save blocked by another writer's lock gives up after the configured time with the database's
// own failure, and afterwards the same object saves. It waits at least about the setting; the
// upper bound only tells a save that gives up from one that waits on. That it waits once (its
// failure log does not wait for the same lock again) is measured by portal_bench
// (BM_BlockedSave against BM_BlockedInsert).
TEST_P(Solutions, ABlockedSaveGivesUpWithinTheSetting) {
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    db::Connection holder;
    holder.open(db_->connectionText());
    holder.begin();
    // SQLite: another writer's transaction. PostgreSQL: an administrator's lock that lets readers
    // through but no writer (a page's statement takes none such).
    if (GetParam() == "PostgreSQL")
        holder.execute("LOCK TABLE WexoSASolutions IN EXCLUSIVE MODE");
    else
        lockForWrite(holder, "WexoSASolutions", "SSAOnOrUp");
    Owned<SolutionsManager> sm;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = sm->SaveSolution("Blocked", kDoc, "s1", "QORVA", 4.1, &ok);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(com::failed(hr));
    EXPECT_FALSE(ok);
    const auto info = sm->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find(GetParam() == "PostgreSQL" ? "57014" : "locked"), std::string::npos)
        << info->description;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    holder.rollback();
    ASSERT_EQ(sm->SaveSolution("Blocked", kDoc, "s1", "QORVA", 4.1, &ok), com::S_OK);
    EXPECT_TRUE(ok);
}

// A file whose trigger on the saved solutions counts a view of 4,096 copies of another (each view
// the one before UNION ALL itself): the save's insert ends at its time limit, within twice it,
// naming the limit, where it took a minute and a half as SQLite prepared the trigger.
TEST_P(Solutions, ASaveWhoseTriggerFansOutEndsAtItsLimit) {
    if (GetParam() != "SQLite") GTEST_SKIP() << "a page's own file: SQLite";
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "3");
    testdb::createViewFan(conn_, "WexoSASolutions", "SSolName");
    Owned<SolutionsManager> sm;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = sm->SaveSolution("Fan", kDoc, "s1", "QORVA", 4.1, &ok);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(com::failed(hr));
    EXPECT_FALSE(ok);
    const auto info = sm->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find("(the statement's time limit: 3 s)"), std::string::npos) << info->description;
    // Twice the limit; unbounded, the save ran for minutes.
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(conn_.query("SELECT count(*) FROM WexoSASolutions WHERE SSolName = 'Fan'").row(0)[0].i4Value(), 0);
}

// A database that cannot be reached is reported with the connection's own error, not as a
// session without a user.
TEST_P(Solutions, AnUnreachableDatabaseRaisesTheConnectionsError) {
    if (GetParam() == "SQLite")
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "DATABASE", (db_->folder / "missing" / "wexo.db").string());
    else
        setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "SERVER", (db_->folder / "no-server").string());
    Owned<SolutionsManager> sm;
    bool ok = true;
    HRESULT hr = sm->SaveSolution("Plan", kDoc, "s1", "QORVA", 4.1, &ok);
    auto info = sm->TakeErrorInfo();
    EXPECT_NE(com::errorNumberOfStatus(hr), kErrSessionWithoutUser);
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find("[SQLSTATE "), std::string::npos) << info->description;
    Variant rs;
    hr = sm->GetListOfSavedSolutions(&rs, "", 0, "s1", &ok);
    info = sm->TakeErrorInfo();
    EXPECT_NE(com::errorNumberOfStatus(hr), kErrSessionWithoutUser);
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find("[SQLSTATE "), std::string::npos) << info->description;
    EXPECT_FALSE(ok);
}

TEST_P(Solutions, DownloadedEditionWritesTheFile) {
    setDownloaded("1");
    const auto file = db_->folder / "My Plan.xml";
    EXPECT_EQ(save(file.string()), 0);
    EXPECT_EQ(headerChildren(readFile(file)).size(), 3u);  // no user in this edition
    EXPECT_EQ(rows().rowCount(), 0u);
    // A document that carries its header already is written too.
    const std::string withHeader =
        "<S><SolutionHeader><SAId>Q</SAId><SAVerNo>1</SAVerNo><DateTime>d</DateTime></SolutionHeader></S>";
    const auto second = db_->folder / "again.xml";
    EXPECT_EQ(save(second.string(), "s1", 1, "Q", nullptr, withHeader), 0);
    EXPECT_EQ(readFile(second), withHeader);
    // A failed write leaves no file behind, nor a temporary one.
    const auto noFolder = db_->folder / "missing" / "x.xml";
    EXPECT_NE(save(noFolder.string()), 0);
    EXPECT_FALSE(std::filesystem::exists(noFolder));
    for (const auto& e : std::filesystem::directory_iterator(db_->folder))
        EXPECT_EQ(e.path().filename().string().find(".qv-"), std::string::npos) << e.path();
}

TEST_P(Solutions, RewrittenFilesKeepTheirModeRefuseLinksAndTakeLongNames) {
    namespace fs = std::filesystem;
    const auto privateBits = fs::perms::owner_read | fs::perms::owner_write;
    const std::string header =
        "<S><SolutionHeader><SAId>Q</SAId><SAVerNo>1</SAVerNo><DateTime>d</DateTime></SolutionHeader></S>";
    Owned<SolutionsManager> sm;
    bool flag = false;
    const auto file = db_->folder / "private.xml";
    std::ofstream(file) << header;
    fs::permissions(file, privateBits);
    ASSERT_EQ(sm->AppendUserIdToSolution(file.string(), "kim", &flag), com::S_OK);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, privateBits);
    EXPECT_NE(readFile(file).find("<UserId>kim</UserId>"), std::string::npos);

    // A link at the path is refused: the link stays a link, its target keeps its text and mode.
    const auto link = db_->folder / "link.xml";
    fs::create_symlink(file, link);
    const std::string before = readFile(file);
    EXPECT_TRUE(com::failed(sm->AppendUserIdToSolution(link.string(), "lee", &flag)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, privateBits);

    // File names up to the 255 bytes a folder entry allows take the header (the downloaded edition
    // writes the stamped file).
    setDownloaded("1");
    for (std::size_t length : {235u, 245u, 255u}) {
        const auto name = db_->folder / (std::string(length - 4, 'p') + ".xml");
        Variant text = Variant::string(kDoc);
        EXPECT_EQ(sm->WriteSolutionHeader(name.string(), &text, "QORVA", 1.0, "s1", &flag), com::S_OK) << length;
        EXPECT_TRUE(flag) << length;
        EXPECT_EQ(readFile(name), text.text()) << length;
    }
}

TEST_P(Solutions, ListsHoldOnlyTheSessionsUser) {
    save("A");
    save("B", "s1", 5.0);
    save("C", "s1", 4.1, "OTHER");
    save("K", "s2");
    struct Case {
        const char* app;
        double version;
        std::size_t rows;
    };
    const Case cases[] = {{"", 99, 3}, {"QORVA", 4.1, 1}, {"QORVA", 5.0, 1}, {"QORVA", 6.0, 0}, {"OTHER", 4.1, 1}};
    Owned<SolutionsManager> sm;
    for (const auto& c : cases) {
        Variant rs;
        bool ok = false;
        ASSERT_EQ(sm->GetListOfSavedSolutions(&rs, c.app, c.version, "s1", &ok), com::S_OK);
        EXPECT_TRUE(ok);
        auto recordset = db::recordsetOf(rs);
        ASSERT_TRUE(recordset);
        EXPECT_EQ(recordset->rows().rowCount(), c.rows) << c.app << " " << c.version;
        for (std::size_t i = 0; i < recordset->rows().rowCount(); ++i) EXPECT_EQ(recordset->rows().row(i)[0].text(), "pat");
        if (c.rows == 0) {
            bool bof = false;
            recordset->get_BOF(&bof);
            EXPECT_TRUE(bof);
        }
    }
    Variant rs;
    bool ok = true;
    EXPECT_EQ(com::errorNumberOfStatus(sm->GetListOfSavedSolutions(&rs, "", 0, "nobody", &ok)),
              kErrSessionWithoutUser);
    EXPECT_EQ(rs.dispatchValue(), nullptr);

    BStr a("x"), u("pat"), o("A"), n("Z");
    double v = 4.1;
    ASSERT_EQ(sm->RenameSolution(&a, &v, &u, &o, &n, &ok), com::S_OK);
    EXPECT_FALSE(ok);
    EXPECT_EQ(o.str(), "A");
    EXPECT_EQ(v, 4.1);
}

TEST_P(Solutions, AreasRenameCopyAndDeleteOnlyTheUsersRows) {
    save("Area");
    save("Area", "s1", 5.0);   // fails: the name is taken
    save("#Area", "s1", 5.0);  // a second version in the area
    save("Area", "s2");        // kim's own area of that name
    save("Other");
    Owned<SolutionsManager> sm;
    auto run = [&](HRESULT hr) {
        auto info = sm->TakeErrorInfo();
        return com::errorNumberOfStatus(hr);
    };
    bool ok = false;
    EXPECT_EQ(run(sm->RenameSolutionArea("pat", "Area", "Other", &ok)), 603);
    EXPECT_EQ(run(sm->RenameSolutionArea("pat", "Area", "Area", &ok)), 603);
    EXPECT_EQ(run(sm->RenameSolutionArea("pat", "Area", "Zone's", &ok)), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'Zone''s'").rowCount(), 2u);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoSASolutions WHERE SUsrId = 'kim' AND SSolName = 'Area'").rowCount(), 1u);

    EXPECT_EQ(run(sm->ReplicateSolutionArea("pat", "Zone's", "Other", &ok)), 603);
    EXPECT_EQ(run(sm->ReplicateSolutionArea("pat", "Zone's", "Copy", &ok)), 0);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'Copy'").rowCount(), 2u);
    EXPECT_EQ(run(sm->ReplicateSolution("QORVA", 5.0, "pat", "Zone's", "Copy", &ok)), 606);  // same app, any version
    EXPECT_EQ(run(sm->ReplicateSolution("QORVA", 5.0, "pat", "Zone's", "Single", &ok)), 0);
    db::RowSet single = conn_.query("SELECT SSAVerNo, SSAData FROM WexoSASolutions WHERE SSolName = 'Single'");
    ASSERT_EQ(single.rowCount(), 1u);
    EXPECT_DOUBLE_EQ(single.field("SSAVerNo")->r8Value(), 5.0);
    EXPECT_FALSE(single.field("SSAData")->text().empty());

    EXPECT_EQ(run(sm->DeleteSolution("QORVA", 4.1, "pat", "Copy", &ok)), 0);
    EXPECT_EQ(conn_.query("SELECT * FROM WexoSASolutions WHERE SUsrId = 'pat' AND SSolName = 'Copy'").rowCount(), 1u);
    EXPECT_EQ(run(sm->DeleteSolutionArea("pat", "Zone's", &ok)), 0);
    EXPECT_EQ(run(sm->DeleteSolutionArea("pat", "Nothing here", &ok)), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rows("pat").rowCount(), 3u);  // Copy (5.0), Single, Other
    EXPECT_EQ(rows("kim").rowCount(), 1u);
    db::RowSet log = eventLog();
    std::size_t areaRows = 0;
    for (std::size_t i = 0; i < log.rowCount(); ++i, log.moveNext())
        if (log.field("LEvntFunc")->text() != "SaveSolution") ++areaRows;
    EXPECT_EQ(areaRows, 4u);  // 603, 603, 603, 606

    // An unreachable database is reported as the data layer reports it, and not logged.
    store().deleteKey(testdb::kWexo + "\\DATABASE");
    EXPECT_EQ(run(sm->DeleteSolutionArea("pat", "Other", &ok)), db::kErrNotOpen);
}

// On PostgreSQL a page's write holds its table's ROW EXCLUSIVE lock and the locks of the rows it
// touched until it ends, however far past its limit that is (a search that does not look at the
// cancel): held here by a transaction of the page road, as the web role that also saves. The
// system's writes of the users whose rows it did not touch go on beside it: saves, their name and
// limit checks against each other, and the area changes. (SQLite writes one at a time: a save
// waits for any other writer there, as above.)
TEST_P(Solutions, APageWriteThatHoldsOnMakesNoOtherUsersWriteWait) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "SQLite has one writer at a time";
    ASSERT_EQ(save("Kim's", "s2"), 0);
    ASSERT_EQ(save("Area"), 0);
    std::vector<std::string> grants;
    for (const db::TableRights& r : db::webRoleRights())
        grants.push_back(db::grantList(r) + " ON " + std::string(r.table));
    refusePortalWrites(grants);  // the portal logs in as the web role
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    conn_.execute("UPDATE WexoEnvInfo SET EEnvContent = '5' WHERE EEnvName = 'UserLimit'");

    db::Connection page;
    page.open("Driver={" + db_->provider + "};Server=" + db_->server + ";UID=wexo_norights_" +
              std::to_string(::getpid()) + ";PWD={No rights 1};Database=" + db_->database + ";" + db_->options);
    page.begin();
    EXPECT_EQ(page.executePage("DELETE FROM WexoSASolutions WHERE SUsrId = 'nobody'"), 0);
    EXPECT_EQ(page.executePage("UPDATE WexoSASolutions SET SSAData = SSAData WHERE SUsrId = 'kim'"), 1);

    EXPECT_EQ(save("Beside"), 0) << last_.description;
    EXPECT_EQ(save("Beside"), 606) << last_.description;
    // Two saves of one new name: one row, and the other is told the name is taken.
    int results[2] = {-1, -1};
    std::thread a([&] { results[0] = save("Race"); });
    std::thread b([&] { results[1] = save("Race"); });
    a.join();
    b.join();
    EXPECT_EQ(std::min(results[0], results[1]), 0) << last_.description;
    EXPECT_EQ(std::max(results[0], results[1]), 606) << last_.description;
    // pat holds Area, Beside and Race: of six concurrent saves of new names, two pass the limit of 5.
    std::vector<int> limited(6, -1);
    std::vector<std::thread> savers;
    for (int i = 0; i < 6; ++i) savers.emplace_back([&, i] { limited[i] = save("New" + std::to_string(i)); });
    for (auto& t : savers) t.join();
    EXPECT_EQ(std::count(limited.begin(), limited.end(), 0), 2);
    EXPECT_EQ(std::count(limited.begin(), limited.end(), errors::kUserLimit), 4);
    Owned<SolutionsManager> sm;
    bool ok = false;
    EXPECT_EQ(sm->RenameSolutionArea("pat", "Area", "Area 2", &ok), com::S_OK) << sm->TakeErrorInfo()->description;
    EXPECT_EQ(sm->DeleteSolutionArea("pat", "Beside", &ok), com::S_OK) << sm->TakeErrorInfo()->description;
    page.rollback();
    EXPECT_EQ(rows().rowCount(), 4u);  // Area 2, Race and two new ones
    EXPECT_EQ(rows("kim").rowCount(), 1u);
}

// A list that waits past the time limit reports the database's timeout, not a closed object.
TEST_P(Solutions, AListThatTimesOutReportsTheTimeout) {
    if (GetParam() != "PostgreSQL") GTEST_SKIP() << "SQLite's readers do not wait for a writer";
    setValue("SOFTWARE\\Nelvar\\Wexo\\DATABASE", "TIMEOUT", "1");
    db::Connection holder;
    holder.open(db_->connectionText());
    holder.begin();
    holder.execute("LOCK TABLE WexoSASolutions IN ACCESS EXCLUSIVE MODE");
    Owned<SolutionsManager> sm;
    Variant rs;
    bool ok = true;
    const HRESULT hr = sm->GetListOfSavedSolutions(&rs, "", 0, "s1", &ok);
    EXPECT_TRUE(com::failed(hr));
    EXPECT_NE(com::errorNumberOfStatus(hr), db::kErrNotOpen);
    const auto info = sm->TakeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(info->description.find("57014"), std::string::npos) << info->description;
    holder.rollback();
    ASSERT_EQ(sm->GetListOfSavedSolutions(&rs, "", 0, "s1", &ok), com::S_OK);
    EXPECT_TRUE(ok);
}

QORVA_PORTAL_BACKENDS(Solutions);

// A PostgreSQL server of this test's own, restarted under kept objects: each object's next call
// opens its connection again before its first statement and answers as before. Once the server
// stays down, every method that needs the database raises the connection's own error.
TEST(SolutionsRestart, KeptObjectsSurviveARestartAndReportADatabaseThatStaysDown) {
    if (!std::getenv("QORVA_PG_STATE")) GTEST_SKIP() << "no PostgreSQL test server (run the tests through ctest)";
    const auto folder =
        std::filesystem::temp_directory_path() / ("qorva-restart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string script = PG_TEST_SERVER;
    const std::string state = (folder / "pg.state").string();
    const auto server = [&](const char* command) {
        return std::system((script + " " + command + " '" + state + "' >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(server("start"), 0);
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        server("stop");
        std::filesystem::remove_all(folder);
    }};
    std::map<std::string, std::string> values;
    std::ifstream in(state);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    ::setenv("QORVA_REGISTRY", (folder / "registry.reg").c_str(), 1);
    ::setenv("QORVA_LOG", "quiet", 1);
    registry::Store::fromEnvironment().update([&](registry::Tree& t) {
        const std::string key = testdb::kWexo + "\\DATABASE";
        t.setValue(key, "PROVIDER", registry::Value::string("PostgreSQL Unicode"));
        t.setValue(key, "SERVER", registry::Value::string(values["PG_SOCKET_DIR"]));
        t.setValue(key, "USER", registry::Value::string(values["PG_USER"]));
        t.setValue(key, "PASSWORD", registry::Value::string(values["PG_PASSWORD"]));
        t.setValue(key, "DATABASE", registry::Value::string("postgres"));
        t.setValue(key, "OPTIONS", registry::Value::string("Port=" + values["PG_PORT"]));
    });
    {
        db::Connection admin;
        admin.open(buildConnectionString());
        createSchema(admin);
    }

    Owned<UserInformationManager> users;
    Owned<SolutionsManager> sm;
    Owned<DataAccessProvider> dap;
    bool ok = false;
    ASSERT_EQ(users->BindUser("pat", "s1", &ok), com::S_OK);
    ASSERT_EQ(sm->SaveSolution("Before", kDoc, "s1", "QORVA", 4.1, &ok), com::S_OK);
    ASSERT_TRUE(ok);

    ASSERT_EQ(server("restart"), 0);
    BStr session("s1"), user;
    EXPECT_EQ(users->GetUserIdFromDB(&session, &user), com::S_OK);
    EXPECT_EQ(user.str(), "pat");
    Variant rs;
    EXPECT_EQ(sm->GetListOfSavedSolutions(&rs, "", 0, "s1", &ok), com::S_OK);
    ASSERT_TRUE(db::recordsetOf(rs));
    EXPECT_EQ(db::recordsetOf(rs)->rows().rowCount(), 1u);
    EXPECT_EQ(sm->SaveSolution("After", kDoc, "s1", "QORVA", 4.1, &ok), com::S_OK);
    EXPECT_TRUE(ok);
    EXPECT_EQ(users->BindUser("kim", "s2", &ok), com::S_OK);
    EXPECT_TRUE(ok);
    dap->ExecuteDBStatement("UPDATE WexoEnvInfo SET EEnvContent = EEnvContent WHERE 1 = 0", &ok);
    EXPECT_TRUE(ok);

    ASSERT_EQ(server("halt"), 0);
    const auto raisesConnectionError = [](HRESULT hr, std::optional<com::ErrorInfo> info, const char* method) {
        EXPECT_TRUE(com::failed(hr)) << method;
        EXPECT_NE(com::errorNumberOfStatus(hr), kErrSessionWithoutUser) << method;
        ASSERT_TRUE(info) << method;
        EXPECT_NE(info->description.find("[SQLSTATE "), std::string::npos) << method << ": " << info->description;
    };
    HRESULT hr = users->GetUserIdFromDB(&session, &user);
    raisesConnectionError(hr, users->TakeErrorInfo(), "GetUserIdFromDB");
    hr = users->BindUser("pat", "s3", &ok);
    raisesConnectionError(hr, users->TakeErrorInfo(), "BindUser");
    hr = users->CheckIfUserLimitIsExceeded("pat", &ok);
    raisesConnectionError(hr, users->TakeErrorInfo(), "CheckIfUserLimitIsExceeded");
    hr = sm->SaveSolution("Down", kDoc, "s1", "QORVA", 4.1, &ok);
    raisesConnectionError(hr, sm->TakeErrorInfo(), "SaveSolution");
    hr = sm->GetListOfSavedSolutions(&rs, "", 0, "s1", &ok);
    raisesConnectionError(hr, sm->TakeErrorInfo(), "GetListOfSavedSolutions");
    Variant xml;
    BStr path;
    hr = sm->GetSpecificSolution("pat", "QORVA", 4.1, "Before", &xml, &path);
    raisesConnectionError(hr, sm->TakeErrorInfo(), "GetSpecificSolution");
}

}  // namespace
