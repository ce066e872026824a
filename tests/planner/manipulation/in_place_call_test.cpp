// The in-place operations through GetCustomizedSolution on stored answers that the system made
// itself (the categorized answers of the sample requests, re-opened), one operation after the
// other, and once through the automation host.
#include <filesystem>
#include <fstream>
#include <map>

#include "common/numbers.h"
#include "planner/manipulation/in_place_edits.h"
#include "tests/planner/manipulation/customized_fixture.h"
#include "tests/tools/host_run.h"

namespace qorva::planner::testing {
namespace {

// The part numbers of a role's lines of one region (US unless named), with " [Type]" for typed
// lines.
std::vector<std::string> regionLines(const xml::Document& d, const std::string& role, const std::string& region = "US") {
    std::vector<std::string> out;
    const xml::Node detail = FindRegionDetail(FindStoredRole(d, role).Section, region);
    for (const xml::Node& line : detail.child("BOMS").elements("BOM"))
        out.push_back(line.child("PartNumber").text() + (line.hasAttribute("Type") ? " [" + line.attribute("Type") + "]" : ""));
    return out;
}

std::int64_t total(const xml::Document& d, const std::string& role) {
    return readLong(FindStoredRole(d, role).Section.child("TotalPrice").text());
}

class InPlaceCallTest : public CustomizedTest {
protected:
    // The stored answer with the role's constraint replaced by `inner`.
    static std::string withOnlyConstraint(const std::string& text, const std::string& role, const std::string& inner) {
        xml::Document d;
        EXPECT_TRUE(d.loadXml(text));
        if (xml::Node c = d.root().child("Constraints")) c.remove();
        return withConstraint(d.xml(), role, inner);
    }
    // The Error of the re-opened solution's section, "COMPONENT: DESCRIPTION" ("" without one).
    static std::string sectionError(const std::string& answer) {
        xml::Document d;
        if (!d.loadXml(answer)) return "(does not parse)";
        const xml::Node error = FindStoredRole(d, "").Section.child("Error");
        return error ? error.child("ComponentName").text() + ": " + error.child("Description").text() : "";
    }
    // The answer without the re-opened section's Error, as the XML layer writes it.
    static std::string withoutErrors(const std::string& answer) {
        xml::Document d;
        if (!d.loadXml(answer)) return "(does not parse)";
        if (xml::Node error = FindStoredRole(d, "").Section.child("Error")) error.remove();
        return d.xml();
    }
    // Runs an operation on the text and checks that it was done; the answer.
    std::string done(int operation, const std::string& role, const std::string& text) {
        const Customized r = call(operation, role, text);
        EXPECT_EQ(r.status, com::S_OK) << operation;
        EXPECT_EQ(r.result.boolValue(), 1) << operation;
        return r.output.text();
    }
};

// A SAN answer (priced in International, the region its request prefers) split into two roles:
// accessories added to "Vault", one of them removed again, and the other role left as it was at
// every step.
TEST_F(InPlaceCallTest, AccessoriesAddedAndRemovedOnOneRole) {
    const std::string start = stored("sizing-san.xml", true);
    xml::Document before;
    ASSERT_TRUE(before.loadXml(start));
    const std::string region = "International";
    const std::vector<std::string> vaultLines = regionLines(before, "Vault", region);

    const std::string added = done(39, "Vault", withOnlyConstraint(start, "Vault",
        "<BOMS Region=\"International\"><BOM Type=\"Accessory\"><Name>Label kit</Name><Quantity>2</Quantity><PartNumber>RT-LBL</PartNumber>"
        "<Price>150</Price></BOM><BOM Type=\"Accessory\"><Name>Kit &amp; case</Name><Quantity>1</Quantity>"
        "<PartNumber>RT&amp;2&lt;b&gt;</PartNumber><Price>10</Price></BOM></BOMS>"));
    xml::Document a;
    ASSERT_TRUE(a.loadXml(added));
    std::vector<std::string> expected = vaultLines;
    expected.insert(expected.end(), {"RT-LBL [Accessory]", "RT&2<b> [Accessory]"});
    EXPECT_EQ(regionLines(a, "Vault", region), expected);
    EXPECT_EQ(total(a, "Vault"), total(before, "Vault") + 310);
    EXPECT_EQ(readLong(FindStoredRole(a, "Vault").Solution.child("TotalPrice").text()), total(a, "Vault"));
    EXPECT_EQ(FindStoredRole(a, "Primary").Section.xml(), FindStoredRole(before, "Primary").Section.xml());

    const std::string removed = done(40, "Vault", withOnlyConstraint(added, "Vault",
        "<BOMS Region=\"International\"><BOM Type=\"Accessory\"><PartNumber>RT-LBL</PartNumber></BOM></BOMS>"));
    xml::Document b;
    ASSERT_TRUE(b.loadXml(removed));
    expected.erase(expected.end() - 2);
    EXPECT_EQ(regionLines(b, "Vault", region), expected);
    EXPECT_EQ(total(b, "Vault"), total(before, "Vault") + 10);
    EXPECT_EQ(FindStoredRole(b, "Primary").Section.xml(), FindStoredRole(before, "Primary").Section.xml());
}

// A DAS answer: the backup software put on the backup server, then another ISV, which takes the
// software lines of the old one out again.
TEST_F(InPlaceCallTest, SoftwareOnTheServerThenAnotherIsv) {
    const std::string start = stored("sizing-das.xml");
    xml::Document before;
    ASSERT_TRUE(before.loadXml(start));
    const std::vector<std::string> hardware = regionLines(before, "");

    // One drive (whatever the constraint says): the Ardent Vale licence for a Halcyon Server backup
    // server and the slot option of the library.
    const std::string software = done(41, "", withOnlyConstraint(start, "",
        "<ConfigureSentavo>1</ConfigureSentavo><LTU>1</LTU><AddOnDriveForNT>5</AddOnDriveForNT>"));
    xml::Document a;
    ASSERT_TRUE(a.loadXml(software));
    std::vector<std::string> expected = hardware;
    expected.insert(expected.end(), {"AVB7-F1 [SoftwareOnServer]", "AVB7-SL60 [SoftwareOnServer]"});
    EXPECT_EQ(regionLines(a, ""), expected);
    // The quote counts the software: the role's total and the Solution's are those of the lines.
    const std::int64_t quoted = lineTotal(FindRegionDetail(FindStoredRole(a, "").Section, "US"));
    EXPECT_GT(quoted, total(before, ""));
    EXPECT_EQ(total(a, ""), quoted);
    EXPECT_EQ(readLong(FindStoredRole(a, "").Solution.child("TotalPrice").text()), quoted);

    // A name the role offers moves the mark; one it does not offer (or none) leaves no ISV active
    // and the ISV element as it was, done all the same. Either way the old software lines go.
    const std::string storedIsv = FindStoredRole(a, "").Section.child("ISV").text();
    const struct {
        std::string constraint, isvElement, marks;
    } cases[] = {
        {"<ISV>Minstel StoreKeeper 9</ISV>", "Minstel StoreKeeper 9", "Ardent Vale Backline 7=0;Minstel StoreKeeper 9=1;"},
        {"<ISV>No Such Backup</ISV>", storedIsv, "Ardent Vale Backline 7=0;Minstel StoreKeeper 9=;"},
        {"<LTU>1</LTU>", storedIsv, "Ardent Vale Backline 7=0;Minstel StoreKeeper 9=;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.constraint);
        const std::string changed = done(21, "", withOnlyConstraint(software, "", c.constraint));
        xml::Document b;
        ASSERT_TRUE(b.loadXml(changed));
        EXPECT_EQ(regionLines(b, ""), hardware);
        // The software lines went, and their price with them.
        EXPECT_EQ(total(b, ""), total(before, ""));
        EXPECT_EQ(readLong(FindStoredRole(b, "").Solution.child("TotalPrice").text()), total(before, ""));
        const xml::Node section = FindStoredRole(b, "").Section;
        EXPECT_EQ(section.child("ISV").text(), c.isvElement);
        std::string marks;
        for (const xml::Node& isv : section.child("ISVList").elements("ISV"))
            marks += isv.child("Name").text() + "=" + isv.attribute("Active") + ";";
        EXPECT_EQ(marks, c.marks);
    }
}

// The estate sized for Pellucid Archive 3 and billed in every region (or in one), its third
// solution re-opened and given the backup software: every region's bill gets the licence, the
// slot option and the add-on drives with its own part numbers and prices, and the role's totals
// are those of the lines of the region they stand for (International, the last active one).
TEST_F(InPlaceCallTest, SoftwareOnTheServerInEveryRegionsBill) {
    const std::string request = replaced(sampleRequest("sizing-das-estate.xml"), "<ISV>Ardent Vale Backline 7</ISV>",
                                         "<ISV>Pellucid Archive 3</ISV>");
    const std::string constraint = "<ConfigureSentavo>1</ConfigureSentavo>";
    struct Case {
        const char* region;
        std::vector<std::string> billed;
    };
    const Case cases[] = {{"ALL", {"US", "Japan", "International"}}, {"US", {"US"}}, {"Japan", {"Japan"}}};
    std::map<std::string, std::vector<std::string>> software;  // the software lines of each region
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        com::Variant categorizedAnswer, reserve, result;
        ASSERT_EQ(mgr_->GetCategorizedSolution(
                      com::BStr(replaced(request, "<Region>ALL</Region>", std::string("<Region>") + c.region + "</Region>")),
                      &categorizedAnswer, &reserve, &result),
                  com::S_OK);
        com::Variant reserved, reopened, opened;
        ASSERT_EQ(mgr_->InitSolutionManipulation(com::BStr(categorizedAnswer.text()), 3, &reserved, &reopened, &opened),
                  com::S_OK);
        ASSERT_EQ(opened.boolValue(), 1);
        xml::Document before;
        ASSERT_TRUE(before.loadXml(reopened.text()));
        const std::string answer = done(41, "", withOnlyConstraint(reopened.text(), "", constraint));
        xml::Document a;
        ASSERT_TRUE(a.loadXml(answer));
        for (const std::string& region : c.billed) {
            SCOPED_TRACE(region);
            std::vector<std::string> expected = regionLines(before, "", region), added;
            for (const std::string& line : regionLines(a, "", region))
                if (line.ends_with(" [SoftwareOnServer]")) added.push_back(line);
            ASSERT_EQ(added.size(), 3u);
            expected.insert(expected.end(), added.begin(), added.end());
            EXPECT_EQ(regionLines(a, "", region), expected);
            // Priced for the region: each line of it carries a price.
            for (const xml::Node& line : FindRegionDetail(FindStoredRole(a, "").Section, region).child("BOMS").elements("BOM"))
                if (line.attribute("Type") == "SoftwareOnServer") {
                    EXPECT_FALSE(line.child("Price").text().empty());
                }
            // The same lines whether the answer is billed in one region or in all of them.
            if (software.count(region)) {
                EXPECT_EQ(added, software[region]);
            }
            software[region] = added;
        }
        const std::int64_t quoted = lineTotal(FindRegionDetail(FindStoredRole(a, "").Section, c.billed.back()));
        EXPECT_GT(quoted, total(before, ""));
        EXPECT_EQ(total(a, ""), quoted);
        EXPECT_EQ(readLong(FindStoredRole(a, "").Solution.child("TotalPrice").text()), quoted);
    }
    EXPECT_NE(software["US"], software["Japan"]);
}

// The SAN sample sized for Pellucid Archive 3 (certified on the SAN libraries), billed in one
// region or in every region, its first solution re-opened and given the backup software: each
// billed region gets the SAN licence and slot option, priced there. On a catalogue without that
// licence the operation is refused naming the application, the server's OS and the topology, and
// nothing else in the answer changes.
TEST_F(InPlaceCallTest, SoftwareOnASanAnswerOfAnApplicationCertifiedThere) {
    const std::string request =
        replaced(sampleRequest("sizing-san.xml"), "<ISV>Minstel StoreKeeper 9</ISV>", "<ISV>Pellucid Archive 3</ISV>");
    const std::filesystem::path withoutSanLicence = dir_ / "catalogue";
    std::filesystem::copy(QORVA_SAMPLE_CATALOGUE_DIR, withoutSanLicence);
    {
        std::string isv = fileText(withoutSanLicence / "ISV.xml");
        const std::string entry = "<BackupServerOS>Halcyon Server</BackupServerOS>\n          <Mode>SAN</Mode>";
        const auto at = isv.find("<Description>Pellucid Archive 3 backup server licence, Halcyon Server, SAN");
        ASSERT_NE(at, std::string::npos);
        const auto from = isv.rfind(entry, at);
        ASSERT_NE(from, std::string::npos);
        isv.replace(from, entry.size(), "<BackupServerOS>Halcyon Server</BackupServerOS>\n          <Mode>FICON</Mode>");
        std::ofstream(withoutSanLicence / "ISV.xml", std::ios::trunc) << isv;
    }
    const struct {
        const char* region;
        std::vector<std::string> billed;
    } cases[] = {{"International", {"International"}}, {"ALL", {"US", "Japan", "International"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        com::Variant categorizedAnswer, reserve, result;
        ASSERT_EQ(mgr_->GetCategorizedSolution(
                      com::BStr(replaced(request, "<Region>International</Region>", std::string("<Region>") + c.region + "</Region>")),
                      &categorizedAnswer, &reserve, &result),
                  com::S_OK);
        xml::Document sized;
        ASSERT_TRUE(sized.loadXml(categorizedAnswer.text()));
        const int id = std::stoi(sized.root().child("Solutions").child("Solution").attribute("ID"));
        com::Variant reserved, reopened, opened;
        ASSERT_EQ(mgr_->InitSolutionManipulation(com::BStr(categorizedAnswer.text()), id, &reserved, &reopened, &opened),
                  com::S_OK);
        const std::string text = withOnlyConstraint(reopened.text(), "", "<ConfigureSentavo>1</ConfigureSentavo>");
        xml::Document before;
        ASSERT_TRUE(before.loadXml(text));

        xml::Document a;
        ASSERT_TRUE(a.loadXml(done(41, "", text)));
        for (const std::string& region : c.billed) {
            SCOPED_TRACE(region);
            const std::string suffix = region == "US" ? "" : region == "Japan" ? "-JP" : "-INT";
            std::vector<std::string> expected = regionLines(before, "", region);
            // Two drives: the licence, the slot option and one Windows add-on drive option.
            expected.insert(expected.end(), {"PLA3-U3" + suffix + " [SoftwareOnServer]", "PLA3-SLX" + suffix + " [SoftwareOnServer]",
                                             "PLA3-WDX" + suffix + " [SoftwareOnServer]"});
            EXPECT_EQ(regionLines(a, "", region), expected);
        }
        EXPECT_EQ(total(a, ""), lineTotal(FindRegionDetail(FindStoredRole(a, "").Section, c.billed.back())));
        EXPECT_GT(total(a, ""), total(before, ""));

        // A planning server of its own reads the other catalogue.
        setXmlPath(withoutSanLicence.string());
        mgr_ = createPlanningServer();
        mgr_->InitializeQorvaPlan();
        const Customized r = call(41, "", text);
        useSampleCatalogue();
        mgr_ = createPlanningServer();
        mgr_->InitializeQorvaPlan();
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(sectionError(r.output.text()),
                  "BOM: The backup software cannot be put on the backup server: the catalogue holds no licence of "
                  "Pellucid Archive 3 for a Halcyon Server backup server in a SAN data zone.");
        EXPECT_EQ(withoutErrors(r.output.text()), withoutErrors(text));
    }
}

// Where no software can be put on, the call is refused (flag 0, S_FALSE) with the reason in the
// role's section, and the answer is the one sent otherwise: an answer stored by the previous
// format (its servers carry no ServerClientType), and an answer whose last tape device was
// removed (it already asks for one).
TEST_F(InPlaceCallTest, SoftwareOnTheServerRefusedWhereItCannotGoOn) {
    const std::string constraint = "<ConfigureSentavo>1</ConfigureSentavo><LTU>1</LTU>";
    const Customized removed = call(33, "", withOnlyConstraint(sampleRequest("stored-das.xml"), "",
                                                                "<TapeDevice><Positions><Position>0</Position></Positions></TapeDevice>"));
    ASSERT_EQ(removed.status, com::S_FALSE);
    ASSERT_EQ(sectionError(removed.output.text()), "TAPE DEVICES: Configure tape devices in DAS data zone.");
    // A copy of the tape device: more devices than the solution needs, which its Suggestion says.
    const Customized copied = call(32, "", sampleRequest("stored-das.xml"));
    ASSERT_EQ(copied.status, com::S_OK);
    ASSERT_NE(copied.output.text().find("<Suggestion><Name>TapeDevice</Name>"), std::string::npos);
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"previous format", withOnlyConstraint(sampleRequest("stored-old-das.xml"), "", constraint),
         "SERVERS: The backup software cannot be put on the backup server: no server of the solution is its backup "
         "server (ServerClientType Backup)."},
        {"last tape device removed", withOnlyConstraint(removed.output.text(), "", constraint),
         "TAPE DEVICES: The backup software cannot be put on the backup server: the solution has no tape device. "
         "Configure tape devices."},
        // The refusal keeps the Suggestion with everything else.
        {"nothing to take out", withOnlyConstraint(copied.output.text(), "", "<ConfigureSentavo>0</ConfigureSentavo>"),
         "BOM: The backup software is not asked for (ConfigureSentavo is not 1) and the bill holds no backup-software lines "
         "to take out: nothing was changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Customized r = call(41, "", c.text);
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        EXPECT_EQ(sectionError(r.output.text()), c.error);
        EXPECT_EQ(withoutErrors(r.output.text()), withoutErrors(c.text));
    }
}

// An in-place edit that cannot be made answers with the stored text unchanged, a false flag and
// S_FALSE; an accessory part over its limit answers with the error document.
TEST_F(InPlaceCallTest, RefusedEditsThroughTheCall) {
    const std::string start = stored("sizing-das.xml");
    struct Case {
        const char* name;
        int operation;
        std::string constraint;
        bool errorDocument;
    };
    const Case cases[] = {
        {"negative price", 39, "<BOMS Region=\"US\"><BOM Type=\"Accessory\"><PartNumber>X</PartNumber><Price>-3</Price></BOM></BOMS>",
         false},
        {"accessory over its limit", 39,
         "<BOMS Region=\"US\"><BOM Type=\"Accessory\"><PartNumber>X</PartNumber><Quantity>10000</Quantity></BOM></BOMS>", true},
        {"removal from a region that is not there", 40, "<BOMS Region=\"Japan\"><BOM><PartNumber>X</PartNumber></BOM></BOMS>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = withOnlyConstraint(start, "", c.constraint);
        const Customized r = call(c.operation, "", text);
        EXPECT_EQ(r.status, com::S_FALSE);
        EXPECT_EQ(r.result.boolValue(), 0);
        if (c.errorDocument) {
            EXPECT_EQ(r.output.text(), "<QORVA><Error><ComponentName>BOM</ComponentName><Description>Maximum number of "
                                       "accessories that can be added to the BOM is 9999.</Description></Error></QORVA>");
        } else {
            EXPECT_EQ(r.output.text(), text);
        }
    }
}

TEST_F(InPlaceCallTest, TheAutomationHostRunsAnInPlaceEdit) {
    const std::filesystem::path file = dir_ / "stored.xml";
    std::ofstream(file) << withOnlyConstraint(stored("sizing-san.xml", true), "Vault",
                                             "<OperationID>39</OperationID><BOMS Region=\"International\">"
                                             "<BOM Type=\"Accessory\"><PartNumber>HOST-1</PartNumber><Quantity>3</Quantity><Price>7</Price></BOM></BOMS>");
    const qorva::testing::HostRun r = qorva::testing::runHost(
        std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution", "-1 Vault @" + file.string());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("<PartNumber>HOST-1</PartNumber><Quantity>3</Quantity><Price>7</Price></BOM></BOMS>"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pVarRetVal [VT_BOOL]: 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: S_OK"), std::string::npos) << r.out;

    // Backup software for an answer of the previous format: refused, exit 3, the reason in the
    // answer and on standard error.
    std::ofstream(file, std::ios::trunc) << withOnlyConstraint(sampleRequest("stored-old-das.xml"), "",
                                                               "<ConfigureSentavo>1</ConfigureSentavo>");
    const qorva::testing::HostRun refused = qorva::testing::runHost(
        "env -u QORVA_LOG " + std::string(QORVA_HOST) + " call QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution",
        "41 '' @" + file.string());
    EXPECT_EQ(refused.exitCode, 3) << refused.out;
    EXPECT_NE(refused.out.find("<Error><ComponentName>SERVERS</ComponentName><Description>The backup software cannot be put on"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("GetCustomizedSolution refused: SERVERS: The backup software cannot be put on"), std::string::npos)
        << refused.out;

    // Another backup application that the answer does not offer: done (exit 0), no entry of the
    // role's ISVList active, and the ISV element keeps the stored application's name.
    std::ofstream(file, std::ios::trunc) << withOnlyConstraint(sampleRequest("stored-san.xml"), "Backup",
                                                               "<ISV>Pellucid Archive 3</ISV>");
    const qorva::testing::HostRun isv = qorva::testing::runHost(
        "env -u QORVA_LOG " + std::string(QORVA_HOST) + " call -o " + (dir_ / "isv").string() +
            " QorvaPlan.CoQorvaSolutionMgr GetCustomizedSolution",
        "21 '' @" + file.string());
    EXPECT_EQ(isv.exitCode, 0) << isv.out;
    EXPECT_NE(isv.out.find("pVarRetVal [VT_BOOL]: 1"), std::string::npos) << isv.out;
    const std::string answer = fileText((dir_ / "isv" / "pBstrXmlOutput.xml").string());
    EXPECT_EQ(sectionError(answer), "");
    xml::Document d;
    ASSERT_TRUE(d.loadXml(answer));
    const xml::Node section = FindStoredRole(d, "").Section;
    EXPECT_EQ(section.child("ISV").text(), "Minstel StoreKeeper 9");
    EXPECT_FALSE(section.child("ISVList").selectSingle("ISV[@Active='1']"));
    EXPECT_TRUE(section.child("ISVList").selectSingle("ISV[Name='Minstel StoreKeeper 9'][@Active='0']"));
}

}  // namespace
}  // namespace qorva::planner::testing
