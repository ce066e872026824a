/*
 * Checks two queries that hand back part of a catalogue file as markup: the mail settings from
 * Miscellaneous.xml and the server details from TervalisInfo.xml. Tests write, break or remove the
 * file between calls on one validator. The two differ when the file is missing or broken: the mail
 * query succeeds with a null string, the server query fails.
 */
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;

// The type is tested first, so bstr() is read only from a variant that holds a string.
bool isNullString(const com::Variant& v) { return v.type() == com::VT_BSTR && v.bstr().isNull(); }

class LeadServerTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        useOwnCatalogue();
        v_ = makeValidator();
    }
    HRESULT email(com::Variant& out) { return v_->GetEmailInfo(&out); }
    // The first two arguments are fillers; the tests vary the answer through the file alone.
    HRESULT servers(com::Variant& out) {
        return v_->GetTervalisServerDetailsFromTervalisInfoXML(text("ignored"), com::Variant(), &out);
    }
    ValidatorRef v_;
};

// Only the first EmailInfo is returned, with its attribute and escapes intact.
TEST_F(LeadServerTest, EmailInfoFirstElement) {
    writeFile("Miscellaneous.xml",
              "<Misc><LeadGenerator><EmailInfo kind=\"a&amp;b\"><To>x@example.invalid</To><Subject>Q &amp; A &lt;1&gt;"
              "</Subject></EmailInfo><EmailInfo><To>second</To></EmailInfo></LeadGenerator></Misc>");
    com::Variant out;
    ASSERT_EQ(email(out), S_OK);
    EXPECT_EQ(out.text(),
              "<EmailInfo kind=\"a&amp;b\"><To>x@example.invalid</To><Subject>Q &amp; A &lt;1&gt;</Subject></EmailInfo>");
    EXPECT_EQ(v_->GetEmailInfo(nullptr), E_POINTER);
}

TEST_F(LeadServerTest, EmailInfoWithoutFile) {
    // The null entry must come first, since a file written by a later round stays in the folder.
    // The last one parses but has its EmailInfo outside LeadGenerator.
    const char* files[] = {nullptr, "<Misc><LeadGenerator>", "<Misc><EmailInfo/></Misc>"};
    for (const char* f : files) {
        if (f) writeFile("Miscellaneous.xml", f);
        com::Variant out = text("old");
        EXPECT_EQ(email(out), S_OK) << (f ? f : "(no file)");
        EXPECT_TRUE(isNullString(out));
    }
    setXmlPath("");  // no folder: no file to read
    com::Variant out = text("old");
    EXPECT_EQ(email(out), S_OK);
    EXPECT_TRUE(isNullString(out));
    setXmlPath(std::string(120, 'x'));  // too long: no XMLPath
    EXPECT_EQ(email(out), E_FAIL);
    EXPECT_TRUE(isNullString(out));
}

// The answer is the root element, without the XML declaration.
TEST_F(LeadServerTest, ServerDetails) {
    writeFile("TervalisInfo.xml", "<?xml version=\"1.0\"?><Models><Server><Name>Tarn &amp; Sons T1</Name></Server></Models>");
    com::Variant out;
    ASSERT_EQ(servers(out), S_OK);
    EXPECT_EQ(out.text(), "<Models><Server><Name>Tarn &amp; Sons T1</Name></Server></Models>");

    writeFile("TervalisInfo.xml", "<Models><Server><Name>Tarn T2</Name></Server></Models>");
    ASSERT_EQ(servers(out), S_OK);
    EXPECT_EQ(out.text(), "<Models><Server><Name>Tarn T2</Name></Server></Models>");

    writeFile("TervalisInfo.xml", "<Models>");
    EXPECT_EQ(servers(out), E_FAIL);
    EXPECT_TRUE(isNullString(out));
    std::filesystem::remove(catalogueDir() / "TervalisInfo.xml");
    EXPECT_EQ(servers(out), E_FAIL);
    EXPECT_TRUE(isNullString(out));
    // An empty path fails here, although the mail query succeeds with it.
    setXmlPath("");
    EXPECT_EQ(servers(out), E_FAIL);
}

TEST_F(LeadServerTest, SampleFiles) {
    useSampleCatalogue();
    com::Variant out;
    ASSERT_EQ(email(out), S_OK);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.text().rfind("<EmailInfo><Enabled>1</Enabled>", 0), 0u) << out.text();
    ASSERT_EQ(servers(out), S_OK);
    EXPECT_EQ(out.text().rfind("<TervalisInfo><Server><Name>Korvath KS-220</Name>", 0), 0u) << out.text();
}

}  // namespace
}  // namespace qorva::catalogue::testing
