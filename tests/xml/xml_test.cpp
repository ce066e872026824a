#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include "platform/xml/xml.h"

using qorva::xml::Document;
using qorva::xml::Node;

TEST(XmlLoad, MalformedTextsGiveAFailedLoadAndAnEmptyDocument) {
    const char* bad[] = {"", "   ", "<a>", "<a></b>", "text only", "<a/><b/>", "<a x='1' x='2'/>", "<?xml version=\"1.0\"?>"};
    for (const char* text : bad) {
        Document d;
        d.loadXml("<old/>");
        EXPECT_FALSE(d.loadXml(text)) << text;
        EXPECT_TRUE(d.empty()) << text;
        EXPECT_TRUE(d.root().isNull());
        EXPECT_EQ(d.root().child("x").text(), "");
    }
}

// Input is read as UTF-8: a declared encoding is UTF-8, or US-ASCII / ISO-8859-1 for input that
// reads the same in either (all ASCII); any other is refused rather than misread.
TEST(XmlLoad, DeclaredEncodingsAreReadAsUtf8OrRefused) {
    struct Case {
        const char* encoding;
        const char* text;
        bool loads;
    };
    const Case cases[] = {
        {"utf-8", "caf\xC3\xA9", true},          {"UTF-8", "cafe", true},
        {"US-ASCII", "cafe", true},               {"iso-8859-1", "cafe &#233;", true},
        {"ISO-8859-1", "caf\xC3\xA9", false},     {"US-ASCII", "caf\xC3\xA9", false},
        {"UTF-16", "caf\xC3\xA9", false},         {"X-NOPE", "cafe", false},
        {"UTF8", "cafe", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?><r>" + c.text + "</r>";
        Document d;
        EXPECT_EQ(d.loadXml(text), c.loads) << text << ": " << d.lastError();
        if (c.loads) {
            EXPECT_EQ(d.xml(), std::string("<?xml version=\"1.0\"?><r>") + d.root().text() + "</r>");
        } else {
            EXPECT_NE(d.lastError().find("encoding"), std::string::npos) << d.lastError();
        }
    }
}

TEST(XmlLoad, WhitespaceOnlyTextBetweenElementsIsDropped) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r>\n  <a> x </a>\n  <b/>\n</r>"));
    EXPECT_EQ(d.root().xml(), "<r><a> x </a><b/></r>");
    EXPECT_TRUE(d.root().firstChild().isElement());
}

TEST(XmlLoad, DepthAndSizeLimits) {
    std::string deep;
    const unsigned n = qorva::xml::limits().maxDepth + 5;
    for (unsigned i = 0; i < n; ++i) deep += "<a>";
    for (unsigned i = 0; i < n; ++i) deep += "</a>";
    Document d;
    EXPECT_FALSE(d.loadXml(deep));
    EXPECT_TRUE(d.empty());

    std::string ok;
    for (unsigned i = 0; i < 100; ++i) ok += "<a>";
    for (unsigned i = 0; i < 100; ++i) ok += "</a>";
    EXPECT_TRUE(d.loadXml(ok));

    // The limit counts every level, the text inside the deepest element included.
    const unsigned limit = qorva::xml::limits().maxDepth;
    auto nested = [](unsigned elements, const char* inner) {
        std::string s;
        for (unsigned i = 0; i < elements; ++i) s += "<a>";
        s += inner;
        for (unsigned i = 0; i < elements; ++i) s += "</a>";
        return s;
    };
    EXPECT_TRUE(d.loadXml(nested(limit, "")));
    EXPECT_FALSE(d.loadXml(nested(limit, "x")));
    EXPECT_TRUE(d.loadXml(nested(limit - 1, "x")));
}

TEST(XmlLoad, RepeatedAttributeOnOneElementIsRefused) {
    Document d;
    EXPECT_FALSE(d.loadXml("<r><a x=\"1\" y=\"2\" x=\"3\"/></r>"));
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.loadXml("<r x=\"1\"><a x=\"1\" y=\"2\"/></r>"));
}

// A section's children handed one at a time are what the whole tree holds in that section, in
// order (elements whole, text as text), and the document keeps the rest; a text the whole load
// refuses is refused for the same reason.
TEST(XmlLoad, ASectionReadChildByChildIsWhatTheWholeTreeHolds) {
    const unsigned limit = qorva::xml::limits().maxDepth;
    std::string deepText = "<r><S><c>";  // text at the depth limit inside a child
    for (unsigned i = 3; i < limit; ++i) deepText += "<a>";
    deepText += "x";
    for (unsigned i = 3; i < limit; ++i) deepText += "</a>";
    deepText += "</c></S></r>";
    const std::string texts[] = {
        "<r><a/><S><c1 k=\"v\"><d>1</d></c1><c2/><c3>t</c3></S><b>after</b></r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r><!--c--><r><S>\n  <c1/>\n  <!-- note --><?pi x?>\n  <c2>a &amp; b</c2>\n</S></r>",
        "<r><S>lead<c1/>a &lt; b<![CDATA[ ]]><c2/><!--x-->tail</S></r>",
        "<r><S><S><S/></S><c/></S><S><late/></S></r>",   // the first S among the root's children
        "<r><x><S><inner/></S></x><S><c/></S></r>",     // not an S deeper down
        "<S><S><c/></S></S>",                            // the document element is not the section
        "<r><S/><S><c/></S></r>", "<r><S>  </S></r>", "<r><T><c/></T></r>", "<r><S>&#32;</S></r>",
        "<r><S><c x=\"1\" x=\"2\"/></S></r>", "<r><S><c/></S><d y=\"1\" y=\"1\"/></r>", "<r><S><c></S></r>",
        deepText, deepText.substr(0, deepText.size() - 9) + "<after/></r>",
    };
    auto shown = [](const Node& n) { return n.isElement() ? n.xml() : "text:" + n.text(); };
    for (const std::string& text : texts) {
        Document whole;
        const bool loads = whole.loadXml(text);
        std::vector<std::string> expected;
        if (Node section = whole.root().child("S")) {
            for (Node c = section.firstChild(); c; c = c.nextSibling()) expected.push_back(shown(c));
            section.removeChildren();
        }
        Document split;
        std::vector<std::string> handed;
        const bool splitLoads = split.loadXml(text, "S", [&handed, &shown](const Node& c) {
            handed.push_back(shown(c));
            return true;
        });
        ASSERT_EQ(splitLoads, loads) << text;
        if (!loads) {
            EXPECT_EQ(split.lastError(), whole.lastError()) << text;
            EXPECT_TRUE(split.empty()) << text;
            continue;
        }
        EXPECT_EQ(handed, expected) << text;
        EXPECT_EQ(split.xml(), whole.xml()) << text;
    }

    // Once the reader stops, the children after it are only checked: a fault there still refuses.
    Document d;
    int seen = 0;
    auto first = [&seen](const Node&) { return ++seen < 1; };
    EXPECT_TRUE(d.loadXml("<r><S><a/><b/><c/></S></r>", "S", first));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(d.loadXml("<r><S><a/><b/><c z=\"1\" z=\"1\"/></S></r>", "S", first));
    EXPECT_EQ(d.lastError(), "duplicate attribute");
}

TEST(XmlLoad, FromFileMissingAndPresent) {
    Document d;
    EXPECT_FALSE(d.load("/nonexistent/dir/file.xml"));
    EXPECT_TRUE(d.empty());
    auto path = std::filesystem::temp_directory_path() / "qorva_xml_test.xml";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><a>1</a></r>\n";
    ASSERT_TRUE(d.load(path));
    EXPECT_EQ(d.root().child("a").text(), "1");
    std::filesystem::remove(path);
}

TEST(XmlText, SpecialCharactersSurviveARoundTrip) {
    const std::string tricky = "A&B <C> \"quoted\" 'single' ]]> &amp;";
    Document d;
    Node r = d.createRoot("r");
    r.appendElement("t").setText(tricky);
    r.child("t").setAttribute("v", tricky);
    const std::string text = d.xml();
    Document back;
    ASSERT_TRUE(back.loadXml(text)) << text;
    EXPECT_EQ(back.root().child("t").text(), tricky);
    EXPECT_EQ(back.root().child("t").attribute("v"), tricky);
}

// Every parser turns a raw carriage return into a line feed, and a raw tab, line feed or carriage
// return in an attribute value into a space: the writer writes them as character references where
// they would change, so that text and attribute values read back as they were.
TEST(XmlText, CarriageReturnsTabsAndLineFeedsSurviveAWriteAndARead) {
    const std::string value = "a\rb\nc\td\r\ne \r";
    Document d;
    Node r = d.createRoot("r");
    r.appendElement("t").setText(value);
    r.setAttribute("v", value);
    const std::string text = d.xml();
    EXPECT_EQ(text, "<r v=\"a&#13;b&#10;c&#09;d&#13;&#10;e &#13;\"><t>a&#13;b\nc\td&#13;\ne &#13;</t></r>");
    std::string built;
    qorva::xml::appendWrittenElement(built, "t", value);
    EXPECT_EQ(built, "<t>a&#13;b\nc\td&#13;\ne &#13;</t>");
    EXPECT_EQ(qorva::xml::escapeText(value), "a&#13;b\nc\td&#13;\ne &#13;");
    EXPECT_EQ(qorva::xml::escapeAttribute(value), "a&#13;b&#10;c&#9;d&#13;&#10;e &#13;");

    Document back;
    ASSERT_TRUE(back.loadXml(text)) << text;
    EXPECT_EQ(back.root().child("t").text(), value);
    EXPECT_EQ(back.root().attribute("v"), value);
    EXPECT_EQ(back.xml(), text);
    // The escaping helpers' texts read back the same way.
    ASSERT_TRUE(back.loadXml("<r v=\"" + qorva::xml::escapeAttribute(value) + "\">" + qorva::xml::escapeText(value) + "</r>"));
    EXPECT_EQ(back.root().text(), value);
    EXPECT_EQ(back.root().attribute("v"), value);
    // Raw in the input, they are normalised as XML asks: CR LF and CR to LF, and in attribute values
    // to spaces.
    ASSERT_TRUE(back.loadXml("<r v=\"a\rb\nc\td\r\ne\">a\rb\r\nc\td</r>"));
    EXPECT_EQ(back.root().text(), "a\nb\nc\td");
    EXPECT_EQ(back.root().attribute("v"), "a b c d e");
}

TEST(XmlText, TextJoinsAllDescendantCharacterData) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r>a<b>b<c>c</c></b><![CDATA[<d>]]>e</r>"));
    EXPECT_EQ(d.root().text(), "abc<d>e");
    d.root().setText("x<y");
    EXPECT_EQ(d.root().xml(), "<r>x&lt;y</r>");
    // A text is taken up to its first NUL, on an element and on a text node alike.
    using namespace std::string_view_literals;
    d.root().setText("ab\0cd"sv);
    EXPECT_EQ(d.root().xml(), "<r>ab</r>");
    d.root().firstChild().setText("x\0y"sv);
    EXPECT_EQ(d.root().xml(), "<r>x</r>");
}

TEST(XmlSelect, NamesWithQuotesAreComparedThroughVariables) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r><e><Name>it's \"odd\"</Name></e><e><Name>plain</Name></e></r>"));
    const std::string name = "it's \"odd\"";
    auto hits = d.selectAll("/r/e[Name = $n]", {{"n", name}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].child("Name").text(), name);
    // A text that would break out of a quoted literal is just a value that matches nothing.
    EXPECT_TRUE(d.selectAll("/r/e[Name = $n]", {{"n", "x' or '1'='1"}}).empty());

    qorva::xml::XPath compiled("/r/e[Name = $n]", {"n"});
    EXPECT_EQ(d.root().selectSingle(compiled, {{"n", "plain"}}).child("Name").text(), "plain");
    EXPECT_TRUE(d.root().selectSingle(compiled, {{"n", "none"}}).isNull());
}

TEST(XmlSelect, FirstMatchAndSnapshotInDocumentOrder) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r><a>1</a><g><a>2</a></g><a>3</a></r>"));
    auto all = d.selectAll("//a");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text() + all[1].text() + all[2].text(), "123");
    EXPECT_EQ(d.selectSingle("//a").text(), "1");
    EXPECT_TRUE(d.selectSingle("//zz").isNull());
}

TEST(XmlSelect, SnapshotStaysValidWhileItsNodesAreMoved) {
    Document src;
    ASSERT_TRUE(src.loadXml("<r><i>1</i><i>2</i><i>3</i></r>"));
    Document dst;
    Node out = dst.createRoot("out");
    Node same = src.root().appendElement("moved");
    auto items = src.selectAll("/r/i");
    ASSERT_EQ(items.size(), 3u);
    same.appendChild(items[0]);  // same document: a move
    out.moveHere(items[1]);      // other document: copied, then removed from the source
    out.appendChild(items[2]);   // other document: copied, source kept
    EXPECT_EQ(src.root().xml(), "<r><i>3</i><moved><i>1</i></moved></r>");
    EXPECT_EQ(dst.root().xml(), "<out><i>2</i><i>3</i></out>");
}

TEST(XmlBuild, DeepCopyAcrossDocumentsAndRemoval) {
    Document a;
    ASSERT_TRUE(a.loadXml("<p><Property><Name>N</Name><x k=\"v\">t</x></Property></p>"));
    Document b;
    Node root = b.createRoot("QORVA");
    Node copy = root.appendCopy(a.root().child("Property"));
    a.root().removeChildren();
    EXPECT_EQ(b.xml(), "<QORVA><Property><Name>N</Name><x k=\"v\">t</x></Property></QORVA>");
    EXPECT_TRUE(copy.remove());
    EXPECT_EQ(b.xml(), "<QORVA/>");
    b.setDeclaration(true);
    EXPECT_EQ(b.xml(), "<?xml version=\"1.0\"?><QORVA/>");
}

// Hostile inputs: each is refused at load (so no answer built from it can be ill-formed), with a
// reason that says why; the well-formed neighbours of each are still accepted.
TEST(XmlLoad, InputsThatXmlForbidsAreRefusedWithTheirReason) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* reason;  // part of lastError(); nullptr when the text must load
    };
    const Case cases[] = {
        {"<Q><Drive>&#1;</Drive></Q>", "character that XML does not allow"},
        {"<Q><Drive>&#x1F;</Drive></Q>", "character that XML does not allow"},
        {"<Q a=\"&#2;\"/>", "attribute value"},
        {"<Q>\x01</Q>", "control character"},
        {"<Q a=\"\x7\"/>", "control character"},
        {"<Q>caf\xE9</Q>", "invalid UTF-8"},
        {"<Q>\xC0\xAF</Q>", "invalid UTF-8"},                  // overlong '/'
        {"<Q>\xED\xA0\x80</Q>", "invalid UTF-8"},              // a surrogate
        {"<Q>&#xD800;</Q>", "character that XML does not allow"},
        {"<Q>&#xFFFE;</Q>", "character that XML does not allow"},
        {"<Q>&#1114112;</Q>", "character that XML does not allow"},
        {"<Q>&#0;x</Q>", "reference to character 0"},
        {"<ROOT>a</ROOT>\0<junk"s, "NUL character"},
        {"<ROOT>a\0b</ROOT>"s, "NUL character"},
        {"<Q x=\"1\" y=\"2\" x=\"3\"/>", "duplicate attribute"},
        // Allowed: tab, line feed, carriage return, characters in every UTF-8 length, and a
        // reference text inside CDATA (not decoded).
        {"<Q a=\"&#9;&#10;\">\t\r\n&#13;caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBC &#x10FFFF;</Q>", nullptr},
        {"<Q><![CDATA[&#1;]]></Q>", nullptr},
    };
    for (const Case& c : cases) {
        Document d;
        const bool loaded = d.loadXml(c.text);
        if (!c.reason) {
            EXPECT_TRUE(loaded) << c.text << ": " << d.lastError();
            continue;
        }
        EXPECT_FALSE(loaded) << c.text;
        EXPECT_TRUE(d.empty());
        EXPECT_NE(d.lastError().find(c.reason), std::string::npos) << c.text << ": " << d.lastError();
    }
}

// A document type declaration stands once, before the document element, and is well-formed; an
// entity reference names one of the five predefined entities. Anything else is refused, from text
// and from a file alike (a file is parsed in place), and what is kept reads and writes back with
// its meaning. Entities are never expanded, so a reference to a declared one is refused too, and
// so is any declaration of an external or parameter entity (nothing outside the document is read).
TEST(XmlLoad, DocumentTypesAndEntityReferencesAreRefusedOrKeptWithTheirMeaning) {
    struct Case {
        std::string text;
        const char* reason;      // part of lastError() ("" for the parser's own); nullptr when kept
        std::string kept = "";   // the root's text when kept
    };
    const Case cases[] = {
        {"<!DOCTYPE a><!DOCTYPE b><a/>", "document type declaration"},
        {"<!DOCTYPE a><!--c--><!DOCTYPE a><a/>", "document type declaration"},
        {"<a/><!DOCTYPE a>", "document type declaration"},
        {"<!DOCTYPE a><a/><!DOCTYPE a>", "document type declaration"},
        {"<!DOCTYPE><a/>", "document type declaration"},
        {"<!DOCTYPE ><a/>", "document type declaration"},
        {"<!DOCTYPEa><a/>", "document type declaration"},
        {"<!DOCTYPE a b><a/>", "document type declaration"},
        {"<!DOCTYPE a PUBLIC \"x\"><a/>", "document type declaration"},
        {"<!DOCTYPE a PUBLIC \"x{\" \"y\"><a/>", "document type declaration"},
        {"<!DOCTYPE a SYSTEM><a/>", "document type declaration"},
        {"<!DOCTYPE a SYSTEM \"x><a/>", ""},
        {"<!DOCTYPE a [ ]] ><a/>", "document type declaration"},
        {"<!DOCTYPE a [<!FOO a>]><a/>", "document type declaration"},
        {"<!DOCTYPE a [<!ENTITY e \"x\"]><a/>", ""},
        {"<!DOCTYPE a [<![IGNORE[<!ENTITY e \"x\">]]>]><a/>", "document type declaration"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a/>", "external entity"},
        {"<!DOCTYPE a [<!ENTITY e PUBLIC \"p\" \"e.txt\">]><a/>", "external entity"},
        {"<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'x'>\">%p;]><a/>", "parameter entit"},
        {"<!DOCTYPE a [%p;]><a/>", "parameter entit"},
        {"<!DOCTYPE a [<!ENTITY e \"%p;\">]><a/>", "parameter entit"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA \"d\">]><a/>", "attribute-list declaration"},
        {"<a>&foo;</a>", "entity reference"},
        {"<a x=\"1&foo;2\"/>", "entity reference"},
        {"<!DOCTYPE SolutionAid [<!ENTITY e \"expanded\">]><SolutionAid>&e;</SolutionAid>", "entity reference"},
        {"<a>&#xZZ;</a>", "character reference"},
        {"<a>&#;</a>", "character reference"},
        // Kept: the predefined entities and character references, '&' where it is not a reference
        // (comments, CDATA, processing instructions, entity values), well-formed declarations.
        {"<!DOCTYPE a><a>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;</a>", nullptr, "&<>\"'AB"},
        {"<a><!-- &foo; --><![CDATA[&foo;&#xZZ;]]><?p &foo;?></a>", nullptr, "&foo;&#xZZ;"},
        {"<?xml version=\"1.0\"?>\n<!--c-->\n<!DOCTYPE a SYSTEM \"a.dtd\">\n<?p?><a>x</a>", nullptr, "x"},
        {"<!DOCTYPE a PUBLIC \"-//Nelvar//Plan 1//EN\" 'a.dtd'><a/>", nullptr},
        {"<!DOCTYPE  a\t[\r\n <!ENTITY e \"x>&amp;<\"> <!ELEMENT a (#PCDATA)>\n <!NOTATION n SYSTEM \"n\"><!--]>--><?p ]>?>\n] >"
         "<a>&amp;e;</a>",
         nullptr, "&e;"},
    };
    const auto file = std::filesystem::temp_directory_path() / ("qorva-xml-doctype-" + std::to_string(::getpid()) + ".xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document d;
        const bool loaded = d.loadXml(c.text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        Document f;
        EXPECT_EQ(f.load(file), loaded) << f.lastError();
        if (c.reason) {
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(d.empty());
            EXPECT_NE(d.lastError().find(c.reason), std::string::npos) << d.lastError();
            if (*c.reason) {
                EXPECT_EQ(f.lastError(), d.lastError());
            }
            continue;
        }
        ASSERT_TRUE(loaded) << d.lastError();
        EXPECT_EQ(d.root().text(), c.kept);
        // Written and read again: the same document, and the same bytes once more.
        const std::string written = d.xml();
        Document again;
        ASSERT_TRUE(again.loadXml(written)) << written;
        EXPECT_EQ(again.root().text(), c.kept);
        EXPECT_EQ(again.xml(), written);
        EXPECT_EQ(f.xml(), written);
    }
    std::filesystem::remove(file);
}

TEST(XmlLoad, AnElementWithOneHundredThousandAttributesIsCheckedInOnePass) {
    std::string wide = "<R";
    for (int i = 0; i < 100000; ++i) wide += " a" + std::to_string(i) + "=\"\"";
    Document d;
    EXPECT_TRUE(d.loadXml(wide + "/>")) << d.lastError();
    EXPECT_FALSE(d.loadXml(wide + " a5=\"\"/>"));
    EXPECT_EQ(d.lastError(), "duplicate attribute");
}

TEST(XmlLoad, FilesThatAreNotRegularAreNotRead) {
    Document d;
    EXPECT_FALSE(d.load("/dev/zero"));
    EXPECT_EQ(d.lastError(), "not a regular file");
    const auto fifo = std::filesystem::temp_directory_path() / ("qorva_xml_fifo_" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(d.load(fifo));  // would block forever if it were opened
    EXPECT_EQ(d.lastError(), "not a regular file");
    std::filesystem::remove(fifo);

    const auto nul = std::filesystem::temp_directory_path() / ("qorva_xml_nul_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(nul, std::ios::binary) << std::string("<ROOT/>\0<junk", 13);
    EXPECT_FALSE(d.load(nul));
    EXPECT_NE(d.lastError().find("NUL character"), std::string::npos);
    std::filesystem::remove(nul);
}

TEST(XmlText, MarkupBuiltAsTextMatchesTheSerialiser) {
    const std::string tricky = "a&b<c>d\"e'f\tg\nh\ri\x01j";
    Document d;
    Node r = d.createRoot("r");
    r.appendElement("t").setText(tricky);
    r.appendElement("e").setText("");
    r.setAttribute("v", tricky);
    std::string built = "<r v=\"";
    qorva::xml::appendWrittenAttribute(built, tricky);
    built += "\">";
    qorva::xml::appendWrittenElement(built, "t", tricky);
    qorva::xml::appendWrittenElement(built, "e", "");
    built += "</r>";
    EXPECT_EQ(built, d.xml());

    // Short and long elements (built on the stack, copied in place, or escaped as they go).
    const std::string longName(140, 'n');
    const std::string longText(300, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "plain"},   {"a", tricky},          {"a", longText},          {"a", longText + tricky},
        {longName, "p"},  {longName, longText},   {longName, tricky},       {"a", std::string(250, 'y')},
    };
    for (const auto& [name, text] : cases) {
        Document one;
        one.createRoot(name).setText(text);
        std::string element = "<!-- kept -->";
        qorva::xml::appendWrittenElement(element, name, text);
        EXPECT_EQ(element, "<!-- kept -->" + one.xml()) << name.size() << " " << text.size();
    }
}

TEST(XmlText, ViewsAndBoundedComparisons) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r><a>one</a><b>t<i>w</i>o</b><c/></r>"));
    std::string_view v;
    EXPECT_TRUE(d.root().child("a").textView(v));
    EXPECT_EQ(v, "one");
    EXPECT_FALSE(d.root().child("b").textView(v));
    EXPECT_TRUE(d.root().child("c").textView(v));
    EXPECT_EQ(v, "");
    EXPECT_EQ(d.root().child("a").nameView(), "a");
    EXPECT_TRUE(d.root().child("b").textEquals("two"));
    EXPECT_FALSE(d.root().child("b").textEquals("tw"));
    EXPECT_FALSE(d.root().child("b").textEquals("twos"));
    EXPECT_TRUE(d.root().child("c").textEquals(""));
}

// The elements below `top` in document order, one followingElement step at a time.
std::vector<Node> following(const Node& top) {
    std::vector<Node> out;
    for (Node n = top.firstElement(); n; n = n.followingElement(top)) out.push_back(n);
    return out;
}

// Navigation reads the parser's node records directly; every step must agree with XPath over the
// same tree, also after the tree was changed.
TEST(XmlNavigate, EveryStepAgreesWithXPath) {
    Document d;
    ASSERT_TRUE(d.loadXml("<?xml version=\"1.0\"?><r k=\"1\" j=\"2\"><a>1</a>t<g x=\"&#65;\"><a>2<![CDATA[c]]></a><b/>"
                          "</g><a><h><i/></h>3</a><b>4</b></r>"));
    d.root().child("g").appendElement("n").appendText("added");
    d.root().child("b").remove();
    auto check = [&d](const std::string& where) {
        const std::vector<Node> all = d.root().selectAll(".//*");
        EXPECT_EQ(following(d.root()), all) << where;
        for (const Node& e : all) {
            const std::string name = e.name();
            EXPECT_STREQ(e.nameText(), name.c_str()) << where;
            EXPECT_EQ(e.parent(), e.selectSingle("..")) << where << " " << name;
            EXPECT_EQ(e.firstElement(), e.selectSingle("*")) << where << " " << name;
            EXPECT_EQ(e.nextElement(), e.selectSingle("following-sibling::*[1]")) << where << " " << name;
            EXPECT_EQ(e.nextElement("a"), e.selectSingle("following-sibling::a[1]")) << where << " " << name;
            EXPECT_EQ(e.child("a"), e.selectSingle("a")) << where << " " << name;
            EXPECT_EQ(e.elements(), e.selectAll("*")) << where << " " << name;
            EXPECT_EQ(following(e), e.selectAll(".//*")) << where << " " << name;
        }
    };
    check("loaded and changed");
    d.root().child("g").remove();
    check("after a removal");
    // A name holding a NUL byte names no element.
    const std::string_view withNul("a\0x", 3);
    EXPECT_TRUE(d.root().child(withNul).isNull());
    EXPECT_TRUE(d.root().elements(withNul).empty());
    EXPECT_TRUE(d.root().firstElement().nextElement(withNul).isNull());
    EXPECT_TRUE(Node().followingElement(d.root()).isNull());
    EXPECT_STREQ(Node().nameText(), "");
}

// Comments, processing instructions and the document type declaration are kept where they stood,
// so a document read and written again keeps them; the reading API passes over them.
TEST(XmlKept, MarkupAroundTheDataSurvivesARoundTrip) {
    const std::string body =
        "<!DOCTYPE Sol [<!ENTITY e \"expanded\">]><?style a=\"1\"?><!--before--><Sol><!--c-->text<?p q?><A>&amp;e;"
        "<!--in A--></A></Sol><!--after-->";
    Document d;
    ASSERT_TRUE(d.loadXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body));
    EXPECT_EQ(d.xml(), "<?xml version=\"1.0\"?>" + body);
    EXPECT_EQ(d.root().text(), "text&e;");

    // Copied into another document: whole into a document, the document element alone into an
    // element (a document type declaration cannot stand inside an element).
    Document whole;
    whole.documentNode().appendCopy(d.documentNode());
    EXPECT_EQ(whole.xml(), body);
    Document inside;
    inside.createRoot("Wrap").appendCopy(d.documentNode());
    EXPECT_EQ(inside.xml(), "<Wrap><Sol><!--c-->text<?p q?><A>&amp;e;<!--in A--></A></Sol></Wrap>");
}

TEST(XmlKept, ReadersSeeElementsAndTextOnly) {
    Document d;
    ASSERT_TRUE(d.loadXml("<!--top--><r><!--a--><?pi x?>1<!--b-->2<e>x<!--c--></e><?q?><f/><!--z--></r>"));
    const Node r = d.root();
    std::string seen;
    for (Node n = r.firstChild(); n; n = n.nextSibling()) seen += n.isElement() ? "<" + n.name() + ">" : n.text();
    EXPECT_EQ(seen, "12<e><f>");
    EXPECT_EQ(r.text(), "12x");
    EXPECT_EQ(r.child("e").text(), "x");
    EXPECT_TRUE(r.child("e").textEquals("x"));
    EXPECT_EQ(r.elements().size(), 2u);
    EXPECT_EQ(r.firstElement().name(), "e");
    EXPECT_EQ(r.firstElement().nextElement().name(), "f");
    EXPECT_EQ(d.documentNode().firstChild(), r);
    EXPECT_EQ(r.selectAll("*").size(), 2u);

    // Only firstNode/nextNode show every node, with its kind.
    using qorva::xml::NodeKind;
    std::vector<NodeKind> kinds;
    for (Node n = r.firstNode(); n; n = n.nextNode()) kinds.push_back(n.kind());
    const std::vector<NodeKind> expected = {NodeKind::Comment, NodeKind::ProcessingInstruction, NodeKind::Text,
                                            NodeKind::Comment, NodeKind::Text,    NodeKind::Element,
                                            NodeKind::ProcessingInstruction, NodeKind::Element, NodeKind::Comment};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(d.documentNode().firstNode().kind(), NodeKind::Comment);
    EXPECT_EQ(Node().kind(), NodeKind::Null);

    // Setting the text replaces every child, the kept nodes too.
    r.child("e").setText("y");
    EXPECT_EQ(r.child("e").xml(), "<e>y</e>");
}

// The markup writer against pugixml's own serialiser, on the very same trees: text and attribute
// escapes, CDATA holding its end marker, kept nodes, empty and nameless elements.
TEST(XmlWrite, DocumentsAreWrittenAsThePugixmlSerialiserWritesThem) {
    auto pugixmlText = [](const Document& d) {
        struct Out : pugi::xml_writer {
            std::string text;
            void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
        } out;
        for (pugi::xml_node c = pugi::xml_node(d.documentNode().handle()).first_child(); c; c = c.next_sibling())
            c.print(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return out.text;
    };
    const char* const loaded[] = {
        "<r a=\"&amp;&lt;&gt;&quot;'&#9;&#10;&#13;\">&amp;&lt;&gt;\"'\t\r\n<e/><f></f>x<g><h>y</h></g></r>",
        "<!DOCTYPE r><?pi  v ?><!--top--><r><![CDATA[a]]>b]]&gt;<![CDATA[c]]]]><![CDATA[>d]]><!--c--><?q?></r><!--end-->",
        "<r>\xC3\xA9\xE2\x82\xAC<x y=\"\xF0\x9F\x98\x80\"/></r>",
    };
    for (const char* text : loaded) {
        Document d;
        ASSERT_TRUE(d.loadXml(text)) << text;
        EXPECT_EQ(d.xml(), pugixmlText(d)) << text;
    }
    Document built;
    Node r = built.createRoot("r");
    r.appendElement("").setText("nameless");
    r.setAttribute("v", std::string("tab\tnul", 7));
    r.appendElement("t").setText(std::string("a\x02<b>&\x7f", 7));
    r.appendElement("long-name-of-more-than-sixty-four-bytes-so-that-it-is-not-written-from-a-buffer");
    EXPECT_EQ(built.xml(), pugixmlText(built));
}

// The markup of one node leaves comments and processing instructions out, in one pass; the
// document keeps them.
TEST(XmlWrite, ElementMarkupLeavesKeptNodesOut) {
    Document d;
    ASSERT_TRUE(d.loadXml("<r><!--a--><?pi x?>1<!--b-->2<e>x<!--c--></e><?q?><f><!--only--></f><!--z--></r>"));
    EXPECT_EQ(d.root().xml(), "<r>12<e>x</e><f/></r>");
    EXPECT_EQ(d.root().innerXml(), "12<e>x</e><f/>");
    EXPECT_EQ(d.root().child("f").xml(), "<f/>");
    EXPECT_EQ(d.xml(), "<r><!--a--><?pi x?>1<!--b-->2<e>x<!--c--></e><?q?><f><!--only--></f><!--z--></r>");
}

// Markup written as text stands in for its placeholder in the output, and the same markup parsed
// into a tree is written back unchanged.
TEST(XmlWrite, SplicedAndAppendedMarkupAreWrittenAsGiven) {
    std::string markup = "<S a=\"&quot;&#09;\">";
    qorva::xml::appendWrittenElement(markup, "w", " ");
    qorva::xml::appendWrittenElement(markup, "v", "a\r\nb & <c> \x01");
    qorva::xml::appendWrittenElement(markup, "e", "");
    markup += "</S>";

    Document spliced;
    spliced.setDeclaration(true);
    Node root = spliced.createRoot("R");
    root.appendElement("before").setText("1");
    const Node placeholder = root.appendElement("S");
    root.appendElement("after");
    qorva::xml::Splices splices;
    splices.add(placeholder, std::make_shared<const std::string>(markup));
    const std::string expected = "<?xml version=\"1.0\"?><R><before>1</before>" + markup + "<after/></R>";
    EXPECT_EQ(spliced.xml(splices), expected);
    EXPECT_EQ(spliced.xml(), "<?xml version=\"1.0\"?><R><before>1</before><S/><after/></R>");
    // The same appended to text already there.
    std::string appended = "kept";
    appended.reserve(4096);
    spliced.appendXml(appended, splices);
    EXPECT_EQ(appended, "kept" + expected);

    Document tree;
    tree.setDeclaration(true);
    Node r = tree.createRoot("R");
    r.appendElement("before").setText("1");
    r.appendMarkup(markup);
    r.appendElement("after");
    EXPECT_EQ(tree.xml(), expected);
    EXPECT_EQ(r.child("S").child("w").text(), " ");
    EXPECT_EQ(r.child("S").child("v").text(), "a\r\nb & <c> \x01");
    EXPECT_EQ(r.child("S").attribute("a"), "\"\t");
    EXPECT_THROW(r.appendMarkup("<unclosed>"), std::invalid_argument);
}
