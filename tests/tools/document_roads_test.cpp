// Every road by which a document enters the system (a page's argument, a file, a row of the
// database) reads it through the XML layer's load: a text that is not a well-formed document is
// refused with the method's own error answer, no file is rewritten and no in-out answer is left
// malformed, and a well-formed one answers as before. Real processes: the automation host calls
// the registered servers, the portal on an embedded database that wexo-admin creates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/tools/host_run.h"

// A namespace of its own: the test programs are built as unity sources.
namespace document_roads {

namespace fs = std::filesystem;
using qorva::testing::HostRun;

const std::string kDeclaration = "<?xml version=\"1.0\"?>";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool parses(const std::string& text) {
    qorva::xml::Document d;
    return d.loadXml(text);
}

// One way a document is not well-formed, made from a well-formed one: either the element that
// takes faults (`name`, holding the text `text`) written otherwise, or the whole document.
struct Fault {
    const char* what;
    std::function<std::string(const std::string& name, const std::string& text)> element;
    std::function<std::string(const std::string& doc)> document;

    std::string make(const std::string& doc, std::size_t at, const std::string& name) const {
        if (document) return document(doc);
        const std::string open = "<" + name + ">", close = "</" + name + ">";
        const std::size_t end = doc.find(close, at);
        EXPECT_EQ(doc.compare(at, open.size(), open), 0) << name;
        EXPECT_NE(end, std::string::npos) << name;
        const std::string text = doc.substr(at + open.size(), end - at - open.size());
        return doc.substr(0, at) + element(name, text) + doc.substr(end + close.size());
    }
};

// The document element's name and the text after the declaration.
std::string rootName(const std::string& doc) {
    const std::size_t at = doc.find('<', kDeclaration.size());
    return doc.substr(at + 1, doc.find_first_of(" />", at) - at - 1);
}
std::string body(const std::string& doc) {
    EXPECT_EQ(doc.rfind(kDeclaration, 0), 0u);
    return doc.substr(kDeclaration.size());
}

// `<name>` + content + `</name>`, and the same with attributes in the start tag.
std::string holding(const std::string& name, const std::string& content, const std::string& attributes = "") {
    return "<" + name + attributes + ">" + content + "</" + name + ">";
}

using Text = const std::string&;
const std::vector<Fault>& faults() {
    static const std::vector<Fault> all = {
        {"end tag of another element", [](Text n, Text t) { return "<" + n + ">" + t + "</" + n + "x>"; }, {}},
        {"attribute given twice", [](Text n, Text t) { return holding(n, t, " a=\"1\" a=\"2\""); }, {}},
        {"malformed document type declaration", {}, [](Text d) { return kDeclaration + "<!DOCTYPE>" + body(d); }},
        {"bare ampersand", [](Text n, Text) { return holding(n, "a & b"); }, {}},
        {"reference that is no name", [](Text n, Text) { return holding(n, "&1x;"); }, {}},
        {"reference without its semicolon", [](Text n, Text) { return holding(n, "&amp b"); }, {}},
        {"'<' in an attribute value", [](Text n, Text t) { return holding(n, t, " a=\"x<y\""); }, {}},
        {"']]>' in character data", [](Text n, Text t) { return holding(n, t + "]]>"); }, {}},
        {"'--' inside a comment", [](Text n, Text t) { return holding(n, "<!--a--b-->" + t); }, {}},
        {"text after the document element", {}, [](Text d) { return d + "x"; }},
        {"a declaration after the document element", {}, [](Text d) { return d + kDeclaration; }},
        {"a second byte-order mark", {}, [](Text d) { return "\xEF\xBB\xBF\xEF\xBB\xBF" + d; }},
        {"document type declaration before the declaration", {},
         [](Text d) { return "<!DOCTYPE " + rootName(d) + ">" + d; }},
        {"unknown encoding", {}, [](Text d) { return "<?xml version=\"1.0\" encoding=\"X-NOPE\"?>" + body(d); }},
        {"predefined entity declared again", {},
         [](Text d) { return kDeclaration + "<!DOCTYPE " + rootName(d) + " [<!ENTITY lt \"LT\">]>" + body(d); }},
    };
    return all;
}

// What one call did: the host's run, its text outputs by parameter name, and the file the road
// reads (when it reads one) after the call.
struct Outcome {
    HostRun run;
    std::map<std::string, std::string> outputs;
    std::optional<std::string> fileAfter;
};

// A road: a well-formed document, where its faults go, how it is called, and what it answers.
struct Road {
    std::string name;
    std::string good;
    std::size_t anchor;        // where the element that takes a fault starts
    std::string anchorName;    // its name
    std::function<Outcome(const std::string& doc)> call;
    int goodExit;              // the host's exit status for the well-formed document
    int refusedExit;           // ... and for a document that is not
    std::string refusal;       // what the host prints for a refusal ("" for nothing more)
    std::string echoed;        // an output that hands the well-formed document back as it came
    std::string inOut;         // an in-out parameter that was given the document
};

class DocumentRoads : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("qorva-roads-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        HostRun r = qorva::testing::runHost(WEXO_ADMIN, "create-database");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        r = host("register " + quote(QORVA_MATRIX_LIBRARY) + " " + quote(QORVA_PLAN_LIBRARY) + " " +
                 quote(QORVA_DRAW_LIBRARY) + " " + quote(WEXOCORE_LIBRARY) + " " + quote(QORVADATA_LIBRARY));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        writeText(dir_ / "settings.reg", std::string("Windows Registry Editor Version 5.00\n\n") +
                                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n\"XMLPath\"=\"" +
                                             QORVA_SAMPLE_CATALOGUE_DIR + "\"\n\"VisioPath\"=\"" + QORVA_SOURCE_DIR +
                                             "/data/drawing\"\n");
        r = host("import " + quote((dir_ / "settings.reg").string()));
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static HostRun host(const std::string& args) { return qorva::testing::runHost(QORVA_HOST, args); }

    // `qorva call -o DIR PROGID METHOD args…`, the document passed as a file wherever an
    // argument is "@doc".
    static Outcome call(const std::string& doc, const std::string& progidAndMethod, const std::vector<std::string>& args) {
        const fs::path out = dir_ / "out";
        fs::remove_all(out);
        writeText(dir_ / "doc.xml", doc);
        std::string line = "call -o " + quote(out.string()) + " " + progidAndMethod;
        for (const std::string& a : args) line += " " + (a == "@doc" ? quote("@" + (dir_ / "doc.xml").string()) : quote(a));
        Outcome o;
        o.run = host(line);
        if (fs::is_directory(out))
            for (const auto& e : fs::directory_iterator(out)) o.outputs[e.path().stem().string()] = readText(e.path());
        return o;
    }

    // The same for a method that reads the document from the file it is given.
    static Outcome callOnFile(const std::string& doc, const std::string& progidAndMethod,
                              const std::vector<std::string>& after) {
        const fs::path file = dir_ / "solution.xml";
        writeText(file, doc);
        std::vector<std::string> args{file.string()};
        args.insert(args.end(), after.begin(), after.end());
        Outcome o = call("", progidAndMethod, args);
        o.fileAfter = readText(file);
        return o;
    }

    // GetSpecificSolution of a row holding the document, written by a statement of the page's own
    // (around SaveSolution).
    static Outcome storedRow(const std::string& doc) {
        std::string sql =
            "INSERT INTO WexoSASolutions (SUsrId, SSolName, SSAId, SSAVerNo, SSAGenDateTime, SSAOnOrUp, SSAData) "
            "VALUES ('pat', 'Row', 'QORVA', 4.1, '2026-01-02 15:04:05', 1, '";
        for (const char c : doc) sql += c == '\'' ? std::string("''") : std::string(1, c);
        sql += "')";
        for (const std::string& statement : {std::string("DELETE FROM WexoSASolutions"), sql}) {
            const Outcome o = call(statement, "WexoCore.clsDataAccessProvider ExecuteDBStatement", {"@doc"});
            EXPECT_EQ(o.run.exitCode, 0) << o.run.out;
        }
        return call("", "WexoCore.clsSolutionsManager GetSpecificSolution", {"pat", "QORVA", "4.1", "Row", ""});
    }

    static std::string request(const std::string& file) {
        return readText(fs::path(QORVA_SAMPLE_REQUESTS_DIR) / file);
    }

    static fs::path dir_;
};
fs::path DocumentRoads::dir_;

const std::string kPlan = "QorvaPlan.CoQorvaSolutionMgr ";
const std::string kSolutions = "WexoCore.clsSolutionsManager ";

// The stored answer with its re-opened solution split into two roles, "Primary" and "Vault", and a
// tape-device change asked for "Primary": the call sets "Vault" aside as text.
std::string twoRoles(const std::string& stored) {
    qorva::xml::Document d;
    EXPECT_TRUE(d.loadXml(stored));
    qorva::xml::Node solution = d.root().child("SolutionManipulationInfo").child("Solution");
    qorva::xml::Node roles = solution.appendElement("Roles");
    qorva::xml::Node primary = roles.appendElement("Role");
    primary.setAttribute("Name", "Primary");
    qorva::xml::Node vault = roles.appendElement("Role");
    vault.setAttribute("Name", "Vault");
    vault.appendCopy(solution.child("QORVA"));
    primary.moveHere(solution.child("QORVA"));
    d.root().child("Constraints").remove();
    qorva::xml::Node constraint = d.root().appendElement("Constraints").appendElement("Role");
    constraint.setAttribute("Name", "Primary");
    constraint.appendElement("OperationID").setText("29");
    constraint.appendElement("TapeDevice").appendElement("TapeLibrary").setText("Korvath TL-6000");
    return d.xml();
}

// The stored answer as a saved file: with its solution header.
std::string withHeader(const std::string& stored) {
    std::string s = stored;
    s.insert(s.find("<SolutionAid>") + 13,
             "<SolutionHeader><SAId>QORVA</SAId><SAVerNo>4.1</SAVerNo><DateTime>1/2/2026 3:04:05 PM</DateTime>"
             "</SolutionHeader>");
    return s;
}

std::vector<Road> roads(const std::string& sizing, const std::string& stored) {
    const std::string price = kDeclaration + "<QORVA><Region>US</Region><PartNumber>AV1000-CAB</PartNumber></QORVA>";
    const std::string roles = twoRoles(stored);
    const std::string saved = withHeader(stored);
    auto server = [](const std::string& doc, std::size_t from = 0) { return doc.find("<ServerName>", from); };
    std::vector<Road> all = {
        {"categorized request", sizing, server(sizing), "ServerName",
         [](const std::string& d) { return DocumentRoads::call(d, kPlan + "GetCategorizedSolution", {"@doc"}); }, 0, 3,
         "status: S_FALSE", "", ""},
        {"sizing request", sizing, server(sizing), "ServerName",
         [](const std::string& d) { return DocumentRoads::call(d, kPlan + "GetSolutions", {"@doc"}); }, 0, 1,
         "status: E_FAIL", "", ""},
        {"re-opening", stored, server(stored), "ServerName",
         [](const std::string& d) { return DocumentRoads::call(d, kPlan + "InitSolutionManipulation", {"@doc", "2"}); },
         0, 1, "status: E_FAIL", "", ""},
        {"stored answer handed back", stored, server(stored), "ServerName",
         [](const std::string& d) {
             return DocumentRoads::call(d, kPlan + "GetCustomizedSolution", {"-1", "", "@doc"});
         },
         0, 1, "status: E_FAIL", "pBstrXmlOutput", ""},
        {"stored answer written again", stored, server(stored), "ServerName",
         [](const std::string& d) { return DocumentRoads::call(d, kPlan + "GetCustomizedSolution", {"35", "", "@doc"}); },
         3, 1, "status: E_FAIL", "", ""},
        {"role set aside", roles, server(roles, roles.find("<Role Name=\"Vault\">")), "ServerName",
         [](const std::string& d) {
             return DocumentRoads::call(d, kPlan + "GetCustomizedSolution", {"29", "Primary", "@doc"});
         },
         0, 1, "status: E_FAIL", "", ""},
        {"diagram description", stored, server(stored), "ServerName",
         [](const std::string& d) { return DocumentRoads::call(d, "QorvaDraw.CoQorvaDraw GenVisioData", {"@doc"}); }, 0,
         1, "status: E_FAIL", "", ""},
        {"catalogue query", price, price.find("<Region>"), "Region",
         [](const std::string& d) {
             return DocumentRoads::call(d, "QorvaMatrix.CoQorvaXmlValidator GetComponentPrice", {"@doc"});
         },
         0, 1, "status: E_FAIL", "", ""},
        {"solution header written", stored, server(stored), "ServerName",
         [](const std::string& d) {
             return DocumentRoads::call(
                 d, kSolutions + "WriteSolutionHeader",
                 {(DocumentRoads::dir_ / "header.xml").string(), "@doc", "QORVA", "4.1", "no-session"});
         },
         0, 1, "error: 91", "", "strXMLData"},
        {"user id appended to a file", saved, server(saved), "ServerName",
         [](const std::string& d) { return DocumentRoads::callOnFile(d, kSolutions + "AppendUserIdToSolution", {"pat"}); },
         0, 1, "error: 91", "", ""},
        {"file's header checked", saved, server(saved), "ServerName",
         [](const std::string& d) { return DocumentRoads::callOnFile(d, kSolutions + "CheckSolutionHeader", {}); }, 0, 1,
         "error: 605", "", ""},
        {"file's header read", saved, server(saved), "ServerName",
         [](const std::string& d) { return DocumentRoads::callOnFile(d, kSolutions + "ReadSolutionHeader", {}); }, 0, 1,
         "error: 91", "", ""},
        {"stored row", saved, server(saved), "ServerName", [](const std::string& d) { return DocumentRoads::storedRow(d); },
         0, 1, "error: 91", "strXMLData", ""},
    };
    return all;
}

TEST_F(DocumentRoads, DocumentsThatAreNotWellFormedAreRefusedOnEveryRoad) {
    const std::string sizing = request("sizing-das.xml");
    const std::string stored = request("stored-das.xml");
    for (const Road& road : roads(sizing, stored)) {
        SCOPED_TRACE(road.name);
        ASSERT_NE(road.anchor, std::string::npos);
        // The well-formed document answers as it always did.
        const Outcome good = road.call(road.good);
        EXPECT_EQ(good.run.exitCode, road.goodExit) << good.run.out.substr(0, 600);
        if (!road.echoed.empty()) {
            EXPECT_EQ(good.outputs.at(road.echoed), road.good);
        }
        if (!road.inOut.empty()) {
            EXPECT_TRUE(parses(good.outputs.at(road.inOut)));
        }

        for (const Fault& fault : faults()) {
            SCOPED_TRACE(fault.what);
            const std::string bad = fault.make(road.good, road.anchor, road.anchorName);
            ASSERT_NE(bad, road.good);
            const Outcome refused = road.call(bad);
            EXPECT_EQ(refused.run.exitCode, road.refusedExit) << refused.run.out.substr(0, 600);
            EXPECT_NE(refused.run.out.find(road.refusal), std::string::npos) << refused.run.out.substr(0, 600);
            // Nothing is written back: the file the road read stays as it was, and every text
            // output is empty, a document, or what the call was given.
            if (refused.fileAfter) {
                EXPECT_EQ(*refused.fileAfter, bad);
            }
            for (const auto& [name, text] : refused.outputs) {
                SCOPED_TRACE(name);
                if (name == road.inOut) {
                    EXPECT_EQ(text, bad);
                } else if (!text.empty()) {
                    EXPECT_TRUE(parses(text)) << text.substr(0, 200);
                }
            }
        }
    }
}

// The planning and drawing servers answer an unreadable text with their failure status alone; the
// reason (the XML layer's, with its offset) goes to the diagnostics stream, and the text does not.
TEST_F(DocumentRoads, TheReasonATextIsRefusedIsSaidOnTheDiagnosticsStream) {
    const std::string sizing = request("sizing-das.xml");
    const std::string stored = request("stored-das.xml");
    auto bare = [](const std::string& doc) {
        const std::size_t at = doc.find("<ServerName>") + 12;
        return doc.substr(0, at) + "a & secret-b" + doc.substr(doc.find('<', at));
    };
    ::unsetenv("QORVA_LOG");
    struct Case {
        const char* what;
        std::function<Outcome()> call;
        std::string said;
    };
    const Case cases[] = {
        {"request", [&] { return call(bare(sizing), kPlan + "GetCategorizedSolution", {"@doc"}); },
         "qorva warning [planner] the request is not a well-formed XML document: '&' that does not begin"},
        {"stored answer", [&] { return call(bare(stored), kPlan + "GetCustomizedSolution", {"-1", "", "@doc"}); },
         "qorva warning [planner] the stored answer is not a well-formed XML document: '&'"},
        {"re-opened answer", [&] { return call(bare(stored), kPlan + "InitSolutionManipulation", {"@doc", "1"}); },
         "qorva warning [planner] the stored answer is not a well-formed XML document: '&'"},
        {"answer to describe", [&] { return call(bare(stored), "QorvaDraw.CoQorvaDraw GenVisioData", {"@doc"}); },
         "qorva warning [diagram] the answer to describe is not a well-formed XML document: '&'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = c.call();
        EXPECT_NE(o.run.out.find(c.said), std::string::npos) << o.run.out.substr(0, 600);
        EXPECT_NE(o.run.out.find(" at offset "), std::string::npos);
        EXPECT_EQ(o.run.out.find("secret-b"), std::string::npos);
    }
    // A well-formed text says nothing.
    const Outcome good = call(sizing, kPlan + "GetCategorizedSolution", {"@doc"});
    EXPECT_EQ(good.run.out.find("qorva warning"), std::string::npos) << good.run.out.substr(0, 600);
    ::setenv("QORVA_LOG", "quiet", 1);
}

// Every refusal of the planning and drawing servers says why on the diagnostics stream, in one
// line, and the planner's answer carries the error where the method has one: stored answers that
// hold a value refused since they were written, answers that were not re-opened, texts without a
// request, an unknown solution.
TEST_F(DocumentRoads, EveryRefusalSaysWhyOnTheDiagnosticsStream) {
    const std::string stored = request("stored-das.xml");
    auto everywhere = [](std::string doc, const std::string& from, const std::string& to) {
        for (std::size_t at = doc.find(from); at != std::string::npos; at = doc.find(from, at + to.size()))
            doc.replace(at, from.size(), to);
        return doc;
    };
    const std::string backupType3 = everywhere(stored, "<BackupType>0</BackupType>", "<BackupType>3</BackupType>");
    const std::string japan = everywhere(stored, "<Region>US</Region>", "<Region>japan</Region>");
    const std::string negative = everywhere(stored, "<PartialQty>1</PartialQty>", "<PartialQty>-1</PartialQty>");
    const std::string bt3 = "The BackupType \"3\" of volume ledger-logs of server ledger-01 cannot be sized. Accepted: 0, 1 or 2.";
    const std::string sized = call(request("sizing-das.xml"), kPlan + "GetCategorizedSolution", {"@doc"}).outputs["bstrXmlOutput"];
    ASSERT_NE(sized.find("<Solution ID="), std::string::npos);
    struct Case {
        const char* what;
        std::string doc;
        std::string method;
        std::vector<std::string> args;
        int exit;
        std::string said;    // the reason line
        std::string answer;  // what the answer says too ("" when the method has no error answer)
    };
    const std::string customize = kPlan + "GetCustomizedSolution";
    const Case cases[] = {
        {"op 35, a refused BackupType", backupType3, customize, {"35", "", "@doc"}, 3, "GetCustomizedSolution refused: SERVERS: " + bt3,
         "<Error><ComponentName>SERVERS</ComponentName><Description>" + bt3},
        {"op 37, a refused BackupType", backupType3, customize, {"37", "", "@doc"}, 3, "GetCustomizedSolution refused: SERVERS: " + bt3,
         "<Description>" + bt3},
        {"op 41, a refused BackupType", backupType3, customize, {"41", "", "@doc"}, 3, "GetCustomizedSolution refused: SERVERS: " + bt3,
         "<Description>" + bt3},
        {"op 41, a refused region", japan, customize, {"41", "", "@doc"}, 3,
         "GetCustomizedSolution refused: REQUEST: The Region \"japan\" of the request cannot be sized.", "<Description>The Region"},
        {"op 37, a negative PartialQty", negative, customize, {"37", "", "@doc"}, 3,
         "GetCustomizedSolution refused: SERVERS: The PartialQty \"-1\" of volume", "<Description>The PartialQty"},
        {"op -1 still hands the stored answer back", backupType3, customize, {"-1", "", "@doc"}, 0, "", ""},
        {"op 39, a negative accessory quantity",
         everywhere(stored, "<Quantity>1</Quantity><Description>Barcode reader upgrade</Description><PartNumber>KV2400-BCR</PartNumber><Price>640<",
                    "<Quantity>-1</Quantity><Description>Barcode reader upgrade</Description><PartNumber>KV2400-BCR</PartNumber><Price>640<"),
         customize, {"39", "", "@doc"}, 3,
         "GetCustomizedSolution refused: an accessory line has a negative Quantity or Price; no line is added", ""},
        {"a role the stored answer does not hold", stored, customize, {"39", "Archive", "@doc"}, 1,
         "GetCustomizedSolution refused: the stored answer has no section for the role \"Archive\"", ""},
        {"an answer that was not re-opened", sized, "QorvaDraw.CoQorvaDraw GenVisioData", {"@doc"}, 1,
         "[diagram] GenVisioData refused: the answer holds no re-opened solution", ""},
        {"a solution the answer does not hold", sized, kPlan + "InitSolutionManipulation", {"@doc", "99"}, 1,
         "InitSolutionManipulation refused: the stored answer has no solution of ID 99", ""},
        {"no request", "<Other/>", kPlan + "GetSolutions", {"@doc"}, 1,
         "GetSolutions refused: 1.Input data could not be read (the text holds neither a Workload request nor a "
         "re-opened solution", ""},
    };
    ::unsetenv("QORVA_LOG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = call(c.doc, c.method, c.args);
        EXPECT_EQ(o.run.exitCode, c.exit) << o.run.out.substr(0, 600);
        const std::size_t warning = o.run.out.find("qorva warning");
        if (c.said.empty()) {
            EXPECT_EQ(warning, std::string::npos) << o.run.out.substr(0, 600);
            continue;
        }
        EXPECT_NE(o.run.out.find(c.said), std::string::npos) << o.run.out.substr(0, 600);
        EXPECT_EQ(o.run.out.find("qorva warning", warning + 1), std::string::npos) << "one line only";
        if (!c.answer.empty()) {
            EXPECT_NE(o.outputs["pBstrXmlOutput"].find(c.answer), std::string::npos);
        }
    }
    ::setenv("QORVA_LOG", "quiet", 1);
    const Outcome quiet = call(backupType3, customize, {"35", "", "@doc"});
    EXPECT_EQ(quiet.run.out.find("qorva warning"), std::string::npos) << quiet.run.out.substr(0, 600);
}

// A document type declaration that names another root or an external identifier is well-formed:
// nothing outside the document is read, and it is kept as the loader keeps it, the same on every
// road that writes the whole document again.
TEST_F(DocumentRoads, AWellFormedDocumentTypeDeclarationIsKeptAlikeOnEveryRoad) {
    const std::string stored = request("stored-das.xml");
    const std::string doctype = "<!DOCTYPE Other SYSTEM \"file:///etc/passwd\">";
    const std::string text = kDeclaration + doctype + body(stored);
    struct Case {
        const char* what;
        std::function<Outcome()> call;
        std::string output;
    };
    const Case cases[] = {
        {"re-opening", [&] { return call(text, kPlan + "InitSolutionManipulation", {"@doc", "2"}); }, "pVarOutputXML"},
        {"stored answer handed back", [&] { return call(text, kPlan + "GetCustomizedSolution", {"-1", "", "@doc"}); },
         "pBstrXmlOutput"},
        {"stored answer written again", [&] { return call(text, kPlan + "GetCustomizedSolution", {"35", "", "@doc"}); },
         "pBstrXmlOutput"},
        {"solution header written",
         [&] {
             return call(text, kSolutions + "WriteSolutionHeader",
                         {(dir_ / "header.xml").string(), "@doc", "QORVA", "4.1", "no-session"});
         },
         "strXMLData"},
        {"stored row", [&] { return storedRow(text); }, "strXMLData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = c.call();
        EXPECT_NE(o.run.exitCode, 1) << o.run.out.substr(0, 600);
        EXPECT_EQ(o.outputs.at(c.output).rfind(kDeclaration + doctype + "<SolutionAid>", 0), 0u)
            << o.outputs.at(c.output).substr(0, 200);
    }
}

}  // namespace document_roads
