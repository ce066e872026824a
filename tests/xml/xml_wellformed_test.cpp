// Well-formedness at load: a table of XML 1.0's constraints (each broken once, and nearly broken
// by a well-formed neighbour), read from text and from a file; then generated documents against
// expat, a conforming parser, as an independent judge.
#include <gtest/gtest.h>

#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/xml/xml.h"

using qorva::xml::Document;

namespace {

// The document loaded from text and from a file: both roads must agree. Returns whether it
// loaded; `error` is the reason when not.
bool loadBothRoads(const std::string& text, std::string& error) {
    // One path for the whole process, worked out on the first call. The process id keeps test
    // processes that run side by side apart; calls within one process share the name and must
    // follow one another.
    static const auto file =
        std::filesystem::temp_directory_path() / ("qorva-xml-wellformed-" + std::to_string(::getpid()) + ".xml");
    Document fromText;
    const bool loaded = fromText.loadXml(text);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load() opens the file. Binary mode keeps line ends such as \r\n as the row wrote them.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    Document fromFile;
    const bool loadedFile = fromFile.load(file);
    std::filesystem::remove(file);
    // The checks are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which a function returning bool cannot do. A disagreement is reported and the text road's
    // answer still goes back to the caller.
    EXPECT_EQ(loadedFile, loaded) << text << ": " << fromText.lastError() << " / " << fromFile.lastError();
    EXPECT_EQ(fromFile.lastError(), fromText.lastError()) << text;
    if (loaded) {
        EXPECT_EQ(fromFile.xml(), fromText.xml()) << text;
    }
    error = fromText.lastError();
    return loaded;
}

}  // namespace

// Each row is judged twice: the broken text must be refused with a placed reason, and the
// neighbour, which differs by little, must load. The neighbour shows that the refusal comes from
// the constraint and not from a wider construct the layer cannot read.
TEST(XmlWellFormed, EachConstraintBrokenIsRefusedAndItsNeighbourLoads) {
    struct Case {
        // Used only as the trace label that names the row in a failure.
        const char* constraint;
        // Both texts are built from C strings, which end at the first NUL, so a row written this
        // way cannot hold a NUL byte.
        std::string broken;
        std::string neighbour;
    };
    // Opens an internal subset that the row itself closes with "]>". Being a std::string, it lets
    // the rows join literals with +.
    const std::string dt = "<!DOCTYPE a [";
    // Bytes outside ASCII are written as hex escapes, and such an escape takes in as many hex
    // digits as follow. That is why one literal is split before "a/>": unsplit, the 'a' would be
    // read as part of \x81. In the redeclaration rows, '&#60;' gives the entity the bare text "<",
    // while '&#38;#60;' first turns &#38; into '&' and so leaves "&#60;", a reference to '<'.
    const Case cases[] = {
        {"one document element", "<a/><b/>", "<a/><!--b--><?b?>\n"},
        {"no text after the document element", "<a/>x", "<a/> \r\n\t"},
        {"no text before the document element", "x<a/>", " \n<a/>"},
        {"a document element at all", "<!--a-->", "<!--a--><a/>"},
        {"allowed characters", "<a>\x01</a>", "<a>\t\r\n</a>"},
        {"a character reference names an allowed character", "<a>&#xFFFE;</a>", "<a>&#xFFFD;&#x10FFFF;</a>"},
        {"character reference syntax", "<a>&#X41;</a>", "<a>&#x41;&#0065;</a>"},
        {"character reference syntax, empty", "<a>&#x;</a>", "<a>&#x1F600;</a>"},
        {"'&' only in a reference", "<a>a & b</a>", "<a>a &amp; b</a>"},
        {"a reference ends with ';'", "<a>&amp b</a>", "<a>&amp;b</a>"},
        {"a reference is a name", "<a>&1x;</a>", "<a>&#1234;</a>"},
        {"entities are declared (the layer: only the predefined)", "<a>&nbsp;</a>", "<a>&apos;&quot;</a>"},
        {"no '<' in an attribute value", "<a x=\"1<2\"/>", "<a x=\"1&lt;2>3\"/>"},
        {"an attribute value is quoted", "<a x=1/>", "<a x='1\"'/>"},
        {"an attribute value's quotes match", "<a x=\"1'/>", "<a x=\"1'\"/>"},
        {"attributes are separated by white space", "<a x='1'y='2'/>", "<a x='1'\ty='2' />"},
        {"unique attribute names", "<a x='1' x='2'/>", "<a x='1' X='2'/>"},
        {"'&' in an attribute value only in a reference", "<a x='a&b'/>", "<a x='a&#38;b'/>"},
        {"end tag matches start tag", "<a></b>", "<a></a \n>"},
        {"end tag matches start tag, longer", "<ab></a>", "<ab></ab>"},
        {"end tag matches start tag, shorter", "<a></ab>", "<a><ab/></a>"},
        {"end tag has no attributes", "<a></a x='1'>", "<a x='1'></a>"},
        {"every element is closed", "<a><b></b>", "<a><b/></a>"},
        {"a name starts with a name start character", "<1a/>", "<_1a/>"},
        {"U+00D7 is no name character", "<a\xC3\x97/>", "<a\xC3\x96/>"},
        {"a combining mark does not start a name", "<\xCC\x81" "a/>", "<a\xCC\x81/>"},
        {"U+00B7 only inside a name", "<\xC2\xB7/>", "<a\xC2\xB7/>"},
        {"names of the fifth edition", "<a\xE3\x80\x80/>", "<\xE2\x81\xB0\xF0\x90\x80\x80/>"},
        {"'<' begins markup", "<a>< b</a>", "<a>&lt; b</a>"},
        {"no ']]>' in character data", "<a>x]]>y</a>", "<a>x]]&gt;y]] >]]</a>"},
        {"a CDATA section is closed", "<a><![CDATA[x]]</a>", "<a><![CDATA[<&]]]]></a>"},
        {"no CDATA section outside the element", "<![CDATA[x]]><a/>", "<a><![CDATA[]]></a>"},
        {"no '--' in a comment", "<a><!-- a--b --></a>", "<a><!-- a- -b --></a>"},
        {"a comment does not end in '--->'", "<a><!-- x ---></a>", "<a><!-- x - --></a>"},
        {"a comment is closed", "<a/><!-- x ->", "<a/><!---->"},
        {"a processing instruction is not named xml", "<a><?XmL x?></a>", "<a><?xml-x y?></a>"},
        {"a processing instruction has a target", "<a><? x?></a>", "<a><?x?></a>"},
        {"a processing instruction's target ends with white space", "<a><?x-y:z\x01?></a>", "<a><?x-y:z ?></a>"},
        {"the XML declaration stands at the very start", " <?xml version='1.0'?><a/>", "<?xml version='1.0'?> <a/>"},
        {"one XML declaration", "<?xml version='1.0'?><a/><?xml version='1.0'?>", "<?xml version='1.0'?><a/><?xml-y?>"},
        {"the XML declaration after a byte-order mark only", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "\xEF\xBB\xBF<a>\xEF\xBB\xBF</a>"},
        {"the XML declaration before the document type", "<!DOCTYPE a><?xml version='1.0'?><a/>", "<?xml version='1.0'?><!DOCTYPE a><a/>"},
        {"the XML declaration has a version", "<?xml encoding='UTF-8'?><a/>", "<?xml version=\"1.0\" encoding='UTF-8'?><a/>"},
        {"the version is 1.x", "<?xml version='2.0'?><a/>", "<?xml version='1.10'?><a/>"},
        {"the declaration's parts in order", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
         "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><a/>"},
        {"standalone is yes or no", "<?xml version='1.0' standalone='maybe'?><a/>", "<?xml version='1.0' standalone=\"no\"?><a/>"},
        {"the declaration's parts apart", "<?xml version='1.0'encoding='UTF-8'?><a/>", "<?xml version = '1.0'\nencoding = 'UTF-8'?><a/>"},
        {"an encoding name", "<?xml version='1.0' encoding='8BIT'?><a/>", "<?xml version='1.0' encoding='utf-8'?><a/>"},
        {"one document type declaration", "<!DOCTYPE a><!DOCTYPE a><a/>", "<!DOCTYPE a><!--x--><a/>"},
        {"a content model's groups keep one separator", dt + "<!ELEMENT a (b|c,d)>]><a/>", dt + "<!ELEMENT a (b|(c,d)+)*>]><a/>"},
        {"mixed content with names ends in ')*'", dt + "<!ELEMENT a (#PCDATA|b)>]><a/>", dt + "<!ELEMENT a ( #PCDATA | b )*>]><a/>"},
        {"a content model is not empty", dt + "<!ELEMENT a ()>]><a/>", dt + "<!ELEMENT a EMPTY>]><a/>"},
        {"a notation has an identifier", dt + "<!NOTATION n>]><a/>", dt + "<!NOTATION n PUBLIC 'p'>]><a/>"},
        {"an entity value's '&' begins a reference", dt + "<!ENTITY e 'a&b'>]><a/>", dt + "<!ENTITY e 'a&amp;b&f;<'>]><a/>"},
        {"an entity value's character references are allowed", dt + "<!ENTITY e '&#1;'>]><a/>", dt + "<!ENTITY e '&#9;'>]><a/>"},
        {"a comment in the internal subset", dt + "<!-- a--b -->]><a/>", dt + "<!-- a-b -->]><a/>"},
        {"a processing instruction in the internal subset", dt + "<?xml x?>]><a/>", dt + "<?xmlx x?>]><a/>"},
        {"lt is redeclared only as a reference to '<'", dt + "<!ENTITY lt '&#60;'>]><a/>", dt + "<!ENTITY lt '&#38;#60;'>]><a/>"},
        {"amp is redeclared only as a reference to '&'", dt + "<!ENTITY amp '&amp;'>]><a/>", dt + "<!ENTITY amp '&#x26;#x26;'>]><a/>"},
        {"gt is redeclared only as '>'", dt + "<!ENTITY gt '&gt;'>]><a/>", dt + "<!ENTITY gt '>'><!ENTITY gt '&#62;'>]><a/>"},
        {"apos is redeclared only as an apostrophe", dt + "<!ENTITY apos 'APOS'>]><a/>", dt + "<!ENTITY apos \"'\">]><a/>"},
        {"quot is redeclared only as a quotation mark", dt + "<!ENTITY quot '&#39;'>]><a/>", dt + "<!ENTITY quot '&#38;#34;'>]><a/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constraint);
        std::string error;
        // The broken text goes first because `error` is shared: the check below reads its reason,
        // and the neighbour's load then overwrites it.
        EXPECT_FALSE(loadBothRoads(c.broken, error)) << c.broken;
        // The exemption goes by the exact message and not by the row, so rewording that message in
        // the layer makes the unique-names row fail here.
        if (error != "duplicate attribute") {  // found on the parsed tree, without an offset
            EXPECT_NE(error.find(" at offset "), std::string::npos) << error;
        }
        EXPECT_TRUE(loadBothRoads(c.neighbour, error)) << c.neighbour << ": " << error;
    }
}

// Follows one document through parsing, reading by name and writing out again, with names beyond
// ASCII, a combining mark and references in both an attribute and a text.
TEST(XmlWellFormed, NamesAndTextOfAWellFormedDocumentAreKeptAsWritten) {
    Document d;
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<\xC3\xA9l\xCC\x81 \xE4\xB8\xAD:x=\"1&amp;2\">"
                             "\n  <b>]] &gt; &#x1F600;</b>\n</\xC3\xA9l\xCC\x81>";
    // Fatal, since the checks below read a tree that exists only after a successful load.
    ASSERT_TRUE(d.loadXml(text)) << d.lastError();
    EXPECT_EQ(d.root().name(), "\xC3\xA9l\xCC\x81");
    // The prefix before the colon is declared nowhere, yet the attribute is found under its full
    // written name: names are compared as plain text, without namespace lookup.
    EXPECT_EQ(d.root().attribute("\xE4\xB8\xAD:x"), "1&2");
    EXPECT_EQ(d.root().child("b").text(), "]] > \xF0\x9F\x98\x80");
    // Writing out is not byte for byte. The encoding and the white space between elements are
    // gone, '&' and '>' are escaped again, and &#x1F600; comes back as its four UTF-8 bytes.
    EXPECT_EQ(d.xml(), "<?xml version=\"1.0\"?><\xC3\xA9l\xCC\x81 \xE4\xB8\xAD:x=\"1&amp;2\"><b>]] &gt; \xF0\x9F\x98\x80</b>"
                       "</\xC3\xA9l\xCC\x81>");
}

// ---------------------------------------------------------------- against expat

namespace {

// With a null encoding, expat goes by the document's own declaration or byte-order mark.
// XML_ParserCreate makes a parser without namespace processing, so a name such as ":n" is judged
// by XML 1.0 alone.
bool expatAccepts(const std::string& text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The final 1 says that no more input follows, so a document cut short is an error and not a
    // wait for more. The status is reduced to a bool before the parser is freed.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// Generates documents that mix the parts where parsers go wrong, and breaks some of them.
class Generator {
public:
    // The seed alone sets the engine's sequence. The draws use remainders of its raw output and
    // not the library's distributions, whose results may differ between standard libraries.
    explicit Generator(unsigned seed) : random_(seed) {}

    // Builds the parts in the order XML asks for, then damages the text. The two mutations are
    // drawn independently: about 40% of documents get none, 50% get one and 10% get two. An
    // undamaged document may still be malformed, because some tables below hold malformed pieces.
    std::string document() {
        std::string out;
        if (chance(10)) out += "\xEF\xBB\xBF";
        if (chance(50)) out += declaration();
        misc(out);
        if (chance(35)) {
            out += doctype();
            misc(out);
        }
        element(out, 0);
        misc(out);
        if (chance(50)) mutate(out);
        if (chance(20)) mutate(out);
        return out;
    }

private:
    // The remainder runs from 0 to 99, so chance(35) is true for 0 to 34, chance(0) would never be
    // true and chance(100) always.
    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        // N comes from the array's type, so a table can grow without a change here. An entry
        // listed twice is drawn twice as often.
        return items[random_() % N];
    }

    // A null entry leaves its part out: two of the eight encodings and two of the five standalone
    // values are null. The parts themselves stand in the right order; what goes wrong comes from
    // values such as "1.", "2.0" or "maybe".
    std::string declaration() {
        static const char* const versions[] = {"1.0", "1.0", "1.1", "1.", "2.0"};
        static const char* const encodings[] = {nullptr, nullptr, "UTF-8", "utf-8", "US-ASCII", "ISO-8859-1", "X-NOPE", "UTF-16"};
        static const char* const standalones[] = {nullptr, nullptr, "yes", "no", "maybe"};
        std::string out = std::string("<?xml version=\"") + pick(versions) + "\"";
        if (const char* e = pick(encodings)) out += std::string(" encoding='") + e + "'";
        if (const char* s = pick(standalones)) out += std::string(" standalone=\"") + s + "\"";
        return out + (chance(50) ? "?>" : " ?>\n");
    }

    // Adds zero to two pieces, each allowed before and after the document element, so this step
    // alone does not make a document malformed.
    void misc(std::string& out) {
        static const char* const items[] = {"\n", "  ", "<!-- c -->", "<!--c-d-->", "<?pi data?>", "<?p?>", "\r\n<!---->"};
        const int n = static_cast<int>(random_() % 3);
        for (int i = 0; i < n; ++i) out += pick(items);
    }

    // Mixes sound declarations with malformed ones, such as an identifier of SYSTEM with no
    // literal after it. The name is drawn apart from the root element's; their match is a matter
    // of validity, not of well-formedness.
    std::string doctype() {
        static const char* const ids[] = {"", "", " SYSTEM \"a.dtd\"", " PUBLIC \"-//Nel//Plan//EN\" 'p.dtd'", " SYSTEM"};
        static const char* const decls[] = {
            "<!ENTITY e \"value\">",         "<!ENTITY e 'a&amp;b&#65;'>",   "<!ENTITY e 'a&b'>",
            "<!ENTITY lt \"&#38;#60;\">",    "<!ENTITY lt 'LT'>",            "<!ENTITY gt '>'>",
            "<!ENTITY quot '&#34;'>",        "<!ENTITY amp '&#38;'>",        "<!ELEMENT a ANY>",
            "<!ELEMENT a (#PCDATA|b|c)*>",   "<!ELEMENT a (b,(c|d)*)+>",    "<!ELEMENT a (b|c,d)>",
            "<!ELEMENT a (#PCDATA|b)>",      "<!NOTATION n SYSTEM 'n'>",     "<!NOTATION n PUBLIC 'p'>",
            "<!-- in -- subset -->",         "<!-- in subset -->",           "<?pi in subset?>",
            "<!ATTLIST a x CDATA 'd'>",      "<!ENTITY % p 'x'>",            "<!ENTITY x SYSTEM 'x.txt'>",
            "<!ENTITY e '&#1;'>",
        };
        std::string out = "<!DOCTYPE " + name() + pick(ids);
        if (chance(60)) {
            out += " [";
            // One to three declarations, drawn with repeats, so an entity may be declared twice.
            const int n = 1 + static_cast<int>(random_() % 3);
            for (int i = 0; i < n; ++i) out += std::string(chance(50) ? "\n " : "") + pick(decls);
            out += "]";
        }
        return out + ">";
    }

    // Names from ASCII and from characters both editions of XML's name rules agree on.
    std::string name() {
        // A piece is a whole UTF-8 sequence, so a name is valid until mutate() touches it.
        // Characters that may not begin a name, such as the digit, '-', U+00B7 and the combining
        // mark, stand only in `rest`.
        static const char* const starts[] = {"a", "b", "Plan", "_x", ":n", "\xC3\xA9", "\xCE\xB1", "\xD0\xB6", "\xE4\xB8\xAD"};
        static const char* const rest[] = {"", "", "1", "-", ".", "x", "\xC2\xB7", "\xCC\x81", "\xC3\xB1", "\xE4\xB8\xAD"};
        std::string out = pick(starts);
        const int n = static_cast<int>(random_() % 3);
        for (int i = 0; i < n; ++i) out += pick(rest);
        return out;
    }

    // The caller puts the value in double quotes, so the table may hold an apostrophe but must not
    // hold a double quote. "&e;" is the piece whose fate depends on the document type.
    std::string attributeValue() {
        static const char* const pieces[] = {"v", " ", "&amp;", "&lt;", "&#34;", "&#x1F600;", ">", "\t", "\xC3\xA9", "&e;", "'"};
        std::string out;
        const int n = static_cast<int>(random_() % 4);
        for (int i = 0; i < n; ++i) out += pick(pieces);
        return out;
    }

    void element(std::string& out, int depth) {
        const std::string tag = name();
        out += "<" + tag;
        const int attributes = static_cast<int>(random_() % 4);
        std::vector<std::string> names;
        for (int i = 0; i < attributes; ++i) {
            // One time in ten, from the second attribute on, the first name is used again to make
            // a duplicate. Otherwise the index at the end keeps names apart: "a1" at index 0 gives
            // "a10" and "a" at index 1 gives "a1", which differ in their last digit.
            std::string n = chance(10) && !names.empty() ? names.front() : name() + std::to_string(i);
            names.push_back(n);
            out += (chance(80) ? " " : "\n\t") + n + (chance(80) ? "=" : " = ") + "\"" + attributeValue() + "\"";
        }
        if (chance(20)) {
            out += chance(50) ? "/>" : " />";
            return;
        }
        out += ">";
        // "]]" is kept from meeting a '>' here, so "]]>" in plain text comes only from mutate().
        // The CDATA piece with four brackets holds the text "]]", its last two closing the
        // section. "&#0;" is malformed wherever it lands.
        static const char* const text[] = {"text", " ", "\n    ", "&amp;", "&lt;&gt;", "&quot;&apos;", "&#65;", "&#x10FFFF;",
                                           "]", "]]", "\xE2\x82\xAC", "<![CDATA[<&]]>", "<![CDATA[]]]]>",
                                           "<!-- note -->", "<?proc x?>", "&e;", "&#0;", "\t"};
        const int n = static_cast<int>(random_() % 5);
        for (int i = 0; i < n; ++i) {
            // The root has depth 0 and elements at depth 4 get no children, so nesting stops at
            // five levels.
            if (depth < 4 && chance(35)) element(out, depth + 1);
            else out += pick(text);
        }
        out += "</" + tag + (chance(10) ? " >" : ">");
    }

    // Breaks the document, or nearly: a tricky piece put in, a byte taken out, a byte replaced by
    // an ASCII one (a replaced byte of 0x80 and above could make a name character that only the
    // fifth edition's name rules allow, which expat's older rules refuse).
    void mutate(std::string& out) {
        static const char* const pieces[] = {"&", "<", ">", "]]>", "--", "<!--", "?>", "<?xml version='1.0'?>", "\"", "'",
                                             "&#0;", "&#xD800;", "&#x;", "&1x;", "&amp", "\xEF\xBB\xBF", "x", " ", "</a>",
                                             "<!DOCTYPE a>", "\x01", "\xC3", "\xED\xA0\x80", "\xC3\x97", "=", "/"};
        // Keeps the remainder below from dividing by zero.
        if (out.empty()) return;
        // The position counts bytes, not characters, so an insertion or a removal can split a
        // UTF-8 sequence and leave invalid text.
        const std::size_t at = random_() % out.size();
        switch (random_() % 3) {
            case 0: {
                // A byte-order mark goes first: inside a name, U+FEFF is a name character for the
                // fifth edition and not for expat's older rules.
                const std::string piece = pick(pieces);
                // If the document already starts with a byte-order mark, the inserted one makes
                // the old one a character before the document element.
                out.insert(piece == "\xEF\xBB\xBF" ? 0 : at, piece);
                break;
            }
            case 1: out.erase(at, 1); break;
            default:
                // Only the piece's first byte is used: "<!--" puts in '<'. A piece that starts at
                // 0x80 or above leaves the document as it was. The cast matters where char is
                // signed, as 0xC3 would then be negative and pass the test.
                if (const char c = pick(pieces)[0]; static_cast<unsigned char>(c) < 0x80) out[at] = c;
                break;
        }
    }

    // The generator's only state. Each draw moves it on, so one more draw or a changed table size
    // alters the documents that follow, and with them the counts the test checks at its end.
    std::mt19937 random_;
};

// Where the layer refuses on purpose what a conforming parser accepts: its own rules. Each entry
// is part of the reason the layer gives.
const char* const kDeliberateRefusals[] = {
    "entity reference other than the predefined ones",  // entities are never expanded
    "attribute-list declaration",                       // its defaults would not be applied
    "external entity",                                  // nothing outside the document is read
    "parameter entity",
    "redeclaration of a predefined entity",             // XML forbids it; a parser may accept it
    "encoding",                                         // input is read as UTF-8 only
};

// expat does not check the version number of the XML declaration; the layer requires 1.x.
bool versionOtherThan1x(const std::string& text, const std::string& error) {
    // Matches a declaration whose version is "1." and at least one digit, after an optional
    // byte-order mark. "1.10" matches; "1." and "2.0" do not.
    static const std::regex version("^(\xEF\xBB\xBF)?<\\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*(\"1\\.[0-9]+\"|'1\\.[0-9]+')");
    // Both halves are needed. With version "2.0" the pattern fails and the refusal is excused;
    // with "1.0" it matches, so a complaint about another part of the declaration is not excused
    // here.
    return error.starts_with("malformed XML declaration") && !std::regex_search(text, version);
}

bool deliberate(const std::string& text, const std::string& error) {
    if (versionOtherThan1x(text, error)) return true;
    // A reason counts wherever it stands in the message, so a message reworded in the layer needs
    // the same change in the list.
    for (const char* reason : kDeliberateRefusals)
        if (error.find(reason) != std::string::npos) return true;
    return false;
}

}  // namespace

// Sorts the documents into three outcomes. A document the layer accepts must be accepted by expat,
// with no exceptions; one that only the layer refuses must carry a reason that deliberate() knows;
// where both refuse, the reasons are not compared.
TEST(XmlWellFormed, TheLayerAcceptsExactlyWhatExpatAcceptsBarItsOwnRules) {
    // A fixed seed, so a failure comes back on the next run of the same build.
    Generator generator(20261215);
    int accepted = 0;
    int refused = 0;
    int deliberateCount = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string text = generator.document();
        const bool expat = expatAccepts(text);
        Document d;
        const bool layer = d.loadXml(text);
        if (layer) {
            EXPECT_TRUE(expat) << "accepted by the layer only: " << text;
            ++accepted;
        } else if (expat) {
            EXPECT_TRUE(deliberate(text, d.lastError())) << "refused by the layer only (" << d.lastError() << "): " << text;
            // The check above is not fatal, so an unexplained refusal is counted here as well as
            // reported.
            ++deliberateCount;
        } else {
            ++refused;
        }
    }
    // The generator reaches both sides and the layer's own rules.
    EXPECT_GT(accepted, 800) << refused << " refused, " << deliberateCount << " refused by the layer's own rules";
    // These floors keep the comparison from passing on nothing: if a changed generator broke
    // nearly all documents, or hardly any, the checks in the loop could still hold while testing
    // little. Changed tables or chances may call for new floors.
    EXPECT_GT(refused, 1500) << accepted << " accepted";
    EXPECT_GT(deliberateCount, 50) << accepted << " accepted";
}
