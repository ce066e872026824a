// The solution header written into a document's text: the text spliced without a tree must give
// exactly the bytes the tree gives (parse, prepend the header, write the document), for every
// document, whichever way it is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/xml.h"
#include "portal/guard.h"
#include "portal/header_stamp.h"
#include "portal/object.h"
#include "portal/solutions.h"

namespace qorva::portal {
namespace {

using Children = std::vector<std::pair<std::string, std::string>>;

// Documents that are not well-formed, or whose meaning the XML layer cannot keep.
const char* const kNotWellFormed[] = {
    "<!DOCTYPE a><!DOCTYPE b><S><SolutionHeader/></S>",
    "<S><SolutionHeader/></S><!DOCTYPE S>",
    "<!DOCTYPE><S><SolutionHeader/></S>",
    "<!DOCTYPE S PUBLIC \"x\"><S><SolutionHeader/></S>",
    "<!DOCTYPE S [ ]] ><S><SolutionHeader/></S>",
    "<S><SolutionHeader/>&foo;</S>",
    "<!DOCTYPE S [<!ENTITY e \"expanded\">]><S><SolutionHeader/>&e;</S>",
    "<!DOCTYPE S [<!ENTITY e SYSTEM \"/etc/hostname\">]><S><SolutionHeader/></S>",
};

const Children kOnline = {{"SAId", "QORVA"}, {"SAVerNo", "4.1"}, {"DateTime", "12/14/2026 11:05:00 PM"}, {"UserId", "kim"}};

// What the tree gives: the text parsed, the header prepended with one element per child.
std::string throughTheTree(const std::string& text, const Children& children, bool* hadHeader) {
    xml::Document doc;
    EXPECT_TRUE(doc.loadXml(text)) << text;
    *hadHeader = !doc.root().child("SolutionHeader").isNull();
    xml::Node header = doc.root().prependElement("SolutionHeader");
    for (const auto& [name, value] : children) header.appendElement(name).setText(value);
    return doc.xml();
}

// Stamps `text` both ways and compares; returns whether the splice was taken.
bool stampsAlike(const std::string& text, const Children& children = kOnline) {
    bool hadHeader = false;
    const std::string expected = throughTheTree(text, children, &hadHeader);
    HeaderStamp stamp(text);
    EXPECT_EQ(stamp.hasHeader(), hadHeader) << text;
    if (!hadHeader) {
        EXPECT_EQ(stamp.stamped(children), expected) << text;
    }
    return stamp.compact();
}

TEST(HeaderStamp, SplicedTextEqualsTheTreesForEveryShapeOfDocument) {
    struct Case {
        const char* text;
        bool compact;  // whether the splice may be taken
    } cases[] = {
        {"<S/>", true},
        {"<S a=\"1\" b=\"x y\"/>", true},
        {"<?xml version=\"1.0\"?><S><T/></S>", true},
        {"<S><T a=\"&amp;&lt;&quot;>'\">x &amp; y &lt; z &gt; w \"q\" 'p'</T><U/>tail</S>", true},
        {"<S>\n  text\twith\nlines  <T/></S>", true},
        {"<a:S xmlns:a=\"urn:x\"><a:T-1.b_c/></a:S>", true},
        {"<S><X><SolutionHeader/></X></S>", true},          // a header deeper down does not count
        {"<S><T/><SolutionHeader><SAId>Q</SAId></SolutionHeader></S>", true},
        {"<SolutionHeader/>", true},                        // nor does the document element itself
        // What the writer would write otherwise: the tree is built.
        {"<S></S>", false},
        {"<S><T></T></S>", false},
        {"<S> <T/> </S>", false},
        {"<S>\n</S>", false},
        {"<S/>\n", false},
        {"<S/>x", false},
        {"\n<S/>", false},
        {"<S a='1'/>", false},
        {"<S a = \"1\"/>", false},
        {"<S  a=\"1\"/>", false},
        {"<S a=\"1\" />", false},
        {"<S a=\"x\ty\"/>", false},
        {"<S a=\"x&gt;y\"/>", false},
        {"<S a=\"x&apos;y\"/>", false},
        {"<S a=\"x>y\"/>", true},
        {"<S>a&apos;b&quot;c</S>", false},
        {"<S>a>b</S>", false},
        {"<S>a\r\nb</S>", false},
        {"<S>&#65;</S>", false},
        {"<S>&unknown;</S>", false},
        {"<S><![CDATA[x]]></S>", false},
        {"<S><!--c--><T/></S>", false},
        {"<!--c--><S/>", false},
        {"<S/><!--c-->", false},
        {"<?pi x?><S/>", false},
        {"<!DOCTYPE S><S/>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><S/>", false},
        {"<?xml version='1.0'?><S/>", false},
        {"<S>caf\xC3\xA9</S>", false},
        {"<S>\x7F</S>", false},
        {"</S>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        xml::Document check;
        if (!check.loadXml(c.text)) {
            EXPECT_THROW(HeaderStamp{c.text}, PortalError);
            continue;
        }
        EXPECT_EQ(stampsAlike(c.text), c.compact);
        // Header values that need escaping, a NUL and an empty value, both ways too.
        stampsAlike(c.text, {{"SAId", "a&b<c>d\"e'"}, {"SAVerNo", ""}, {"DateTime", std::string("\0x", 2)},
                             {"UserId", std::string("u\0v", 3)}, {"Odd", "\x01\t\n"}});
    }
}

TEST(HeaderStamp, TextsThatAreNotDocumentsFailAsTheTreeDoes) {
    const char* texts[] = {"", "plain", "<S>", "<S></T>", "<S><T></S></T>", "<S/><T/>",
                           "<S a=\"1\" a2=\"2\"b=\"3\"/>", "<S>&#0;</S>", "<S>\x01</S>", "<1S/>",
                           // a repeated attribute, on the document element, on a child, self-closed
                           "<S a=\"1\" a=\"2\"><T/></S>", "<S><T b=\"x\" c=\"y\" b=\"x\">t</T></S>",
                           "<S><T a=\"1\" a=\"1\"/></S>", "<S a=\"&amp;\" a=\"&amp;\"/>"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        xml::Document tree;
        ASSERT_FALSE(tree.loadXml(text));
        try {
            HeaderStamp stamp(text);
            ADD_FAILURE() << "read as a document";
        } catch (const PortalError& e) {
            EXPECT_EQ(e.number, 91);
            EXPECT_EQ(e.description, "The solution document is not a well-formed XML document: " + tree.lastError());
        }
    }
}

// Random documents of the pieces above, written both by hand (often not compact) and by the XML
// layer (always compact): the two ways agree on every one, and the layer's own output is spliced.
TEST(HeaderStamp, RandomDocumentsAgreeBothWays) {
    std::mt19937 random(20261214);
    auto pick = [&](std::initializer_list<const char*> pieces) {
        return std::string(*(pieces.begin() + random() % pieces.size()));
    };
    std::function<std::string(int)> element = [&](int depth) {
        const std::string name = pick({"A", "b", "SolutionHeader", "x:y", "n-1.2"});
        std::string out = "<" + name;
        for (unsigned i = random() % 3; i > 0; --i)
            out += pick({" p=\"1\"", " q=\"a &amp; &lt; &quot; > '\"", " r=''", " s=\"&gt;\"", " t = \"2\""});
        if (depth > 3 || random() % 4 == 0) {
            switch (random() % 3) {
                case 0: return out + "/>";
                case 1: return out + " />";
                default: return out + "></" + name + ">";
            }
        }
        out += ">";
        for (unsigned i = random() % 4; i > 0; --i) {
            if (random() % 2) out += element(depth + 1);
            else out += pick({"text", " ", "\n", "a &amp; b", "x&gt;y", "q\"'", "<!--c-->", "<![CDATA[z]]>", "&#66;", "\t t \n"});
        }
        return out + "</" + name + ">";
    };
    int spliced = 0;
    for (int i = 0; i < 400; ++i) {
        std::string text = pick({"", "", "<?xml version=\"1.0\"?>", "<!--lead-->"}) + element(0);
        xml::Document doc;
        if (!doc.loadXml(text)) continue;
        SCOPED_TRACE(text);
        stampsAlike(text);
        const std::string written = doc.xml();
        EXPECT_TRUE(stampsAlike(written) || written.find("<!--") != std::string::npos ||
                    written.find("CDATA") != std::string::npos || written.find("&#") != std::string::npos)
            << written;
        ++spliced;
    }
    EXPECT_GT(spliced, 300);
}

// The user id goes into the header of a stored file, and nothing else of the file changes:
// references the layer would write otherwise, declarations, comments, whitespace and quoting stay
// as written.
TEST(HeaderStamp, AppendedUserIdLeavesTheRestOfTheFileAsWritten) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qorva-append-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);
    ::setenv("QORVA_LOG", "quiet", 1);
    const fs::path file = dir / "solution.xml";
    struct Case {
        std::string before, after;
    } cases[] = {
        {"<S><SolutionHeader><SAId>R</SAId></SolutionHeader><a>&#120;&apos;</a></S>",
         "<S><SolutionHeader><SAId>R</SAId><UserId>k&amp;m</UserId></SolutionHeader><a>&#120;&apos;</a></S>"},
        {"<!DOCTYPE S [<!ENTITY x \"y>\">]><S b=\"&#x78;\"><SolutionHeader />&amp;x;</S>",
         "<!DOCTYPE S [<!ENTITY x \"y>\">]><S b=\"&#x78;\"><SolutionHeader ><UserId>k&amp;m</UserId></SolutionHeader>&amp;x;</S>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<S>\n  <SolutionHeader>\n    <SAId>R</SAId>\n  </SolutionHeader>\n</S>\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<S>\n  <SolutionHeader>\n    <SAId>R</SAId>\n  "
         "<UserId>k&amp;m</UserId></SolutionHeader>\n</S>\n"},
        // Only the document element's own header counts; markup inside comments, sections,
        // quoted values and deeper elements is passed over.
        {"<S a='>'><!--<SolutionHeader>--><x><SolutionHeader/></x><SolutionHeader c=\"/>\"><![CDATA[</SolutionHeader>]]>"
         "<SolutionHeader/></SolutionHeader ><SolutionHeader/></S>",
         "<S a='>'><!--<SolutionHeader>--><x><SolutionHeader/></x><SolutionHeader c=\"/>\"><![CDATA[</SolutionHeader>]]>"
         "<SolutionHeader/><UserId>k&amp;m</UserId></SolutionHeader ><SolutionHeader/></S>"},
    };
    bool flag = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before;
        ASSERT_EQ(Owned<SolutionsManager>()->AppendUserIdToSolution(file.string(), "k&m", &flag), com::S_OK);
        EXPECT_TRUE(flag);
        std::ifstream in(file, std::ios::binary);
        std::ostringstream written;
        written << in.rdbuf();
        EXPECT_EQ(written.str(), c.after);
    }
    // What the XML layer refuses is refused here too, and the file is left as it was.
    for (const char* text : kNotWellFormed) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_TRUE(com::failed(Owned<SolutionsManager>()->AppendUserIdToSolution(file.string(), "kim", &flag)));
        std::ifstream in(file, std::ios::binary);
        std::ostringstream written;
        written << in.rdbuf();
        EXPECT_EQ(written.str(), text);
    }
    fs::remove_all(dir);
}

// Document type declarations and references through the header methods: what is not well-formed
// (or would change its meaning if written back) raises error 91 with the layer's reason; the rest
// is stamped with its declaration kept and its references meaning what they meant.
TEST(HeaderStamp, DocumentTypesAndReferencesAreRefusedOrKeptWithTheirMeaning) {
    for (const char* text : kNotWellFormed) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HeaderStamp{text}, PortalError);
    }
    const std::string kept[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE S [<!ENTITY e \"expanded\">]><S><T a=\"&#9;&amp;e;\">&amp;e;&#13;&#65;</T></S>",
        "<!--c--><!DOCTYPE S SYSTEM \"s.dtd\"><S><T a=\"&#9;&amp;e;\">&amp;e;&#13;&#65;</T></S>",
    };
    for (const std::string& text : kept) {
        SCOPED_TRACE(text);
        stampsAlike(text);
        xml::Document stamped;
        ASSERT_TRUE(stamped.loadXml(HeaderStamp(text).stamped(kOnline)));
        EXPECT_EQ(stamped.root().child("T").text(), "&e;\rA");
        EXPECT_EQ(stamped.root().child("T").attribute("a"), "\t&e;");
        EXPECT_EQ(stamped.root().child("SolutionHeader").child("UserId").text(), "kim");
        EXPECT_NE(stamped.xml().find("<!DOCTYPE S "), std::string::npos);
    }
}

}  // namespace
}  // namespace qorva::portal
