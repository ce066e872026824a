// Hostile requests and catalogue files: what a call costs stays bounded by the size of its request
// and of the catalogue, and every answer reported as a success is well-formed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/devices_paths.h"
#include "catalogue_fixture.h"
#include "platform/com/descriptor.h"

namespace qorva::catalogue::testing {
namespace {

using com::E_FAIL;
using com::S_OK;

// A count of zero or less gives the empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A string answer is either null or empty, or a document the XML layer accepts.
::testing::AssertionResult wellFormedOrNothing(const com::Variant& out) {
    if (!out.isString() || out.text().empty()) return ::testing::AssertionSuccess();
    xml::Document d;
    if (d.loadXml(out.text())) return ::testing::AssertionSuccess();
    // The text is cut to 200 characters so that a huge answer does not flood the test output.
    return ::testing::AssertionFailure() << d.lastError() << " in " << out.text().substr(0, 200);
}

class HostileInput : public CatalogueTest {};

// The requests of the sweep that found the defects, against the sample catalogue.
TEST_F(HostileInput, RequestsThatXmlForbidsOrThatHideTextFailTheCall) {
    useSampleCatalogue();
    auto v = makeValidator();
    using namespace std::string_literals;
    const std::string tl = "<ROOT><ComponentName>Korvath TL-2400</ComponentName></ROOT>";
    // The start tag is left open on purpose: the cases below close it, or first add another a7,
    // which collides with the one the loop made. Each name from a0 to a99999 is distinct, so
    // comparing every pair would take about five billion steps.
    const std::string wide = "<ROOT" + [] {
        std::string a;
        for (int i = 0; i < 100000; ++i) a += " a" + std::to_string(i) + "=\"\"";
        return a;
    }();
    // In the last case the s suffix keeps the NUL and the text after it in the string; a plain
    // literal would end at the NUL and test only the valid part.
    struct Case {
        const char* what;
        std::string request;
        com::HRESULT status;
    } cases[] = {
        {"plain request", tl, S_OK},
        {"100,000 attributes, all distinct", wide + "><ComponentName>Korvath TL-2400</ComponentName></ROOT>", S_OK},
        {"100,000 attributes, one repeated", wide + " a7=\"\"><ComponentName>Korvath TL-2400</ComponentName></ROOT>", E_FAIL},
        {"control character by reference", "<ROOT><ComponentName>Korvath&#1;TL-2400</ComponentName></ROOT>", E_FAIL},
        {"raw control character", "<ROOT><ComponentName>Korvath\x02TL-2400</ComponentName></ROOT>", E_FAIL},
        {"invalid UTF-8", "<ROOT><ComponentName>Korvath\xFFTL-2400</ComponentName></ROOT>", E_FAIL},
        {"junk after a NUL byte", tl + "\0<junk"s, E_FAIL},
    };
    for (const Case& c : cases) {
        com::Variant out = text("stale");
        EXPECT_EQ(v->GetComponentProperty(3, text(c.request), &out), c.status) << c.what;
        // Null and failure must go together: a success has to carry a string, and a failure has to
        // clear the stale one.
        EXPECT_EQ(out.bstr().isNull(), c.status != S_OK) << c.what;
    }
    com::Variant out;
    EXPECT_EQ(v->GetFeedSpeedForDisc(text("<Q><Drive>&#1;</Drive></Q>"), &out), E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
}

// Every method that takes a request, called with forbidden characters in each text it reads:
// nothing answered as a success carries them.
TEST_F(HostileInput, EveryMethodAnswersWellFormedTextOrNothing) {
    useSampleCatalogue();
    auto v = makeValidator();
    // In order: a reference to a control character, the raw character, a UTF-8 lead byte followed
    // by "(" where a continuation byte must stand, and a reference to U+FFFF, which XML does not
    // allow.
    const std::string names[] = {"&#1;", "\x01", "\xC3(", "&#xFFFF;"};
    const com::InterfaceDescriptor& desc = v->GetTypeInfo();
    for (const auto& m : desc.methods) {
        if (m.name == "DetectDrivesInHardDisk") continue;
        for (const std::string& bad : names) {
            // One request holds the elements of several methods, so the same text can be sent to
            // them all. The device type is a real one, so a method that reads it is not stopped by
            // an unknown kind.
            const std::string request = "<Q><Drive>" + bad + "</Drive><ComponentName>" + bad + "</ComponentName><ISVList><ISV>" +
                                        bad + "</ISV></ISVList><OSList><OS>" + bad + "</OS></OSList><Media>" + bad +
                                        "</Media><TapeDeviceType>TapeLibrary</TapeDeviceType></Q>";
            for (int mode : {0, 1}) {
                std::vector<com::Variant> args(m.params.size());
                for (std::size_t p = 0; p < m.params.size(); ++p) {
                    // Integers get the mode and input parameters the request. InOut parameters
                    // stay empty, so whatever text they hold afterwards was written by the call.
                    if (m.params[p].type == com::ParamType::Int) args[p] = com::Variant::i4(mode);
                    else if (m.params[p].direction == com::ParamDirection::In) args[p] = text(request);
                }
                // Refusing the request is a right outcome here, so only successful answers are
                // examined.
                if (com::failed(v->Invoke(m.dispid, args))) continue;
                for (std::size_t p = 0; p < m.params.size(); ++p) {
                    if (m.params[p].direction == com::ParamDirection::InOut) {
                        EXPECT_TRUE(wellFormedOrNothing(args[p])) << m.name << " " << bad;
                    }
                }
            }
        }
    }
}

TEST_F(HostileInput, CatalogueFilesWithForbiddenCharactersDoNotLoad) {
    useOwnCatalogue();
    // The last file is built with an explicit length, 9 characters of "<Server/>", the NUL and 13
    // of "<ServerList/>", which makes 23. Without the length the string would stop at the NUL and
    // be a valid document.
    const std::string files[] = {
        "<Server><ServerList><Property><Name>S&#1;</Name></Property></ServerList></Server>",
        "<Server><ServerList><Property><Name>S\x1F</Name></Property></ServerList></Server>",
        "<Server><ServerList><Property><Name>S\xE9</Name></Property></ServerList></Server>",
        std::string("<Server/>\0<ServerList/>", 23),
    };
    for (const std::string& file : files) {
        writeFile("Server.xml", file);
        // A new object for each file is needed, because a validator keeps the Server document it
        // loaded first.
        auto v = makeValidator();
        EXPECT_TRUE(v->GetDocumentForComponentType("Server")->doc.empty()) << file;
        com::Variant out;
        // The lookup hands out an empty document, but a method that needs entries from it fails
        // the call.
        EXPECT_EQ(v->GetAllServers(0, com::Variant(), &out), E_FAIL);
    }
}

TEST_F(HostileInput, ItemsNestedInItemsAreReadOnceEach) {
    // An item's text is its own text plus that of inner elements, but not that of a nested list,
    // whose items follow as entries of their own. So a, a nested b, then c gives "ac" and "b",
    // while the x element's "y" joins its item as "ay". An empty item still counts and gives "",
    // and a root that is itself the list is read too.
    struct Case {
        std::string query;
        std::vector<std::string> texts;
    } cases[] = {
        {"<Q><OSList><OS>a</OS><OS>b</OS></OSList></Q>", {"a", "b"}},
        {"<Q><OSList><OS>a<OSList><OS>b</OS></OSList>c</OS></OSList></Q>", {"ac", "b"}},
        {"<Q><OSList><OS>a<x>y</x><OSList><OS>b<OSList><OS/></OSList></OS></OSList></OS></OSList></Q>", {"ay", "b", ""}},
        {"<OSList><OS>r</OS></OSList>", {"r"}},
        // Items of one text (read directly) beside items of several pieces (read by the walk).
        {"<Q><OSList><OS><![CDATA[x<y]]></OS><OS>p<!--c-->q</OS><OS/><OS>&amp;</OS></OSList></Q>", {"x<y", "pq", "", "&"}},
        {"<Q><OSList><OS><![CDATA[x<y]]></OS><OS/><OS>&amp;</OS></OSList></Q>", {"x<y", "", "&"}},
    };
    for (const Case& c : cases) {
        xml::Document d;
        ASSERT_TRUE(d.loadXml(c.query));
        EXPECT_EQ(devpaths::pairTexts(d.root(), "OSList", "OS"), c.texts) << c.query;
    }

    // 255 levels of OS lists: the answer is the one for the same names given side by side.
    useSampleCatalogue();
    auto v = makeValidator();
    const char* systems[] = {"Halcyon Server", "Tessaline Unix", "Quillon Netserve"};
    std::string nested = "<Q><ISVList><ISV>Ardent Vale Backline 7</ISV></ISVList>";
    // Copied before the loop adds to nested, so both requests start with the same ISV list and
    // differ only in how the systems are arranged.
    std::string flat = nested + "<OSList>";
    for (int i = 0; i < 255; ++i) {
        nested += std::string("<OSList><OS>") + systems[i % 3];
        flat += std::string("<OS>") + systems[i % 3] + "</OS>";
    }
    // Each level opened an OSList and an OS, so 255 closing pairs are needed to balance the
    // request.
    for (int i = 0; i < 255; ++i) nested += "</OS></OSList>";
    nested += "</Q>";
    flat += "</OSList></Q>";
    for (int mode : {0, 1}) {
        com::Variant fromNested, fromFlat;
        const com::HRESULT status = v->GetSupportedServers(mode, text(nested), &fromNested);
        // Only agreement is required: whichever status the nested request gets, the flat one must
        // get too.
        EXPECT_EQ(v->GetSupportedServers(mode, text(flat), &fromFlat), status);
        EXPECT_EQ(fromNested.text(), fromFlat.text());
        EXPECT_EQ(v->GetSupportedOS(mode, text(nested), &fromNested), v->GetSupportedOS(mode, text(flat), &fromFlat));
        EXPECT_EQ(fromNested.text(), fromFlat.text());
    }
}

TEST_F(HostileInput, RepeatedMediaAndFamiliesAreAnsweredOnce) {
    useSampleCatalogue();
    auto v = makeValidator();
    const std::string medium = "<Media>LTO200_400</Media>";
    const std::string other = "<Media>LTO100_200</Media>";
    const std::string family = "<TapeDeviceType>TapeLibrary</TapeDeviceType>";
    const std::string drives = "<TapeDeviceType>TapeDrive</TapeDeviceType>";
    auto answer = [&](const std::string& families, const std::string& media) {
        com::Variant out;
        EXPECT_EQ(v->GetAllTapeDevicesBasedOnMedia(0, text("<ROOT>" + families + "<MediaList>" + media + "</MediaList></ROOT>"),
                                                   &out),
                  S_OK)
            << families << media;
        return out.text();
    };
    const std::string once = answer(family, medium);
    // Without a device in the first answer, the comparisons below would hold for empty answers and
    // prove nothing.
    ASSERT_NE(once.find("<TapeDevice "), std::string::npos) << once;
    // A repeat is answered where it was first named; 1,000 of each (a 69 KB request) answer as
    // one did, where each would once have multiplied the answer.
    EXPECT_EQ(answer(family + family, medium + medium), once);
    EXPECT_EQ(answer(repeated(family, 1000), repeated(medium, 1000)), once);
    // Order is kept by first mention: library, drive, library must answer as library, drive, and
    // the media likewise.
    EXPECT_EQ(answer(family + drives + family, medium + other + medium), answer(family + drives, medium + other));
}

TEST_F(HostileInput, RecommendedDevicesPastTheSizeLimitFailCleanly) {
    // The devices fixture, with a drive whose description is 100 KB long.
    for (const auto& f : std::filesystem::directory_iterator(QORVA_FIXTURE_DIR "/devices"))
        std::filesystem::copy_file(f.path(), catalogueDir() / f.path().filename());
    std::string drives = fixtureText("devices/TapeDrive.xml");
    const std::string was = "<Description>Drive 1</Description>";
    // If the fixture no longer holds this description, find() gives npos and replace() throws, so
    // the test fails instead of running with a short text.
    drives.replace(drives.find(was), was.size(), "<Description>" + std::string(100000, 'd') + "</Description>");
    writeFile("TapeDrive.xml", drives);
    useOwnCatalogue();
    auto v = makeValidator();
    // Names the same system and the same server as often as asked. Unlike the repeated media
    // above, these repeats are not merged, which lets a small request ask for a large answer.
    auto ask = [&](int systems, int servers, com::Variant& out) {
        return v->GetRecommendedTapeDevices(
            0,
            text("<ROOT><ComponentType>4</ComponentType><MediaFamily>F</MediaFamily><ISVList><ISV>Isv &amp; Co</ISV></ISVList>"
                 "<OSList>" + repeated("<OS>Os B</OS>", systems) + "</OSList><ServerList>" +
                 repeated("<Server>Srv1</Server>", servers) + "</ServerList></ROOT>"),
            nullptr, &out);
    };
    // The drive once per pair of OS and server, for each of the family's two media.
    com::Variant out;
    ASSERT_EQ(ask(2, 3, out), S_OK);
    // Two systems, three servers and two media make 12 copies of the 100,000-character
    // description. The integer division drops the remaining markup, as long as it stays below
    // 100,000 characters.
    EXPECT_EQ(out.text().size() / 100000, 12u) << out.text().size();
    // 40 x 40 pairs would be 320 MB.
    out = text("stale");
    // These are 40 x 40 x 2 = 3,200 copies. The call must end with E_FAIL and must not leave the
    // stale text behind.
    EXPECT_EQ(ask(40, 40, out), E_FAIL);
    EXPECT_EQ(out.text(), "");  // the renderer's empty answer, as for any failing render
}

TEST_F(HostileInput, XmlPathWithANulByteIsInvalid) {
    useOwnCatalogue();
    writeFile("ISV.xml", "<ISV/>");
    const std::string folder = catalogueDir().string() + "/ISV.xml";
    // The value is stored as raw bytes so that the NUL and what follows it belong to the setting.
    std::vector<std::uint8_t> bytes(folder.begin(), folder.end());
    // The explicit length of 5 counts the NUL and "junk"; without it the string would be empty and
    // nothing would be added.
    for (char c : std::string("\0junk", 5)) bytes.push_back(static_cast<std::uint8_t>(c));
    registry::Store::fromEnvironment().setValue(kProductKeyPath, "XMLPath", registry::Value::binary(bytes));
    auto v = makeValidator();
    // The part before the NUL names an existing path, so an empty folder shows that the value is
    // rejected whole and not cut at the NUL.
    EXPECT_EQ(v->xmlFolder(), "");
    EXPECT_TRUE(v->GetDocumentForComponentType("Server")->doc.empty());
}

}  // namespace
}  // namespace qorva::catalogue::testing
