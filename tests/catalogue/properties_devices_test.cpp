// Component properties and limits: property answers per kind, order limits, drive limits and the
// media-partition check, on the sample catalogue and on small catalogues written per test.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/validator.h"
#include "catalogue_fixture.h"

namespace qorva::catalogue {
namespace {

using Answer = testing::TextAnswer;
using testing::textAnswerOf;

// The name goes into the markup as it is, so the caller must escape it: a server called A & B has
// to be passed as "A &amp; B".
std::string componentQuery(const std::string& escapedName) {
    return "<ROOT><ComponentName>" + escapedName + "</ComponentName></ROOT>";
}

// Pairs a small catalogue, whose entries each lack or repeat something, with helpers that make one
// call and return its status, null flag and text together.
class ComponentProperties : public testing::CatalogueTest {
protected:
    // The output starts as "stale", so an answer reported as null was really cleared by the call.
    Answer property(CoQorvaXmlValidator& v, int code, const std::string& query) {
        com::Variant out = text("stale");
        return textAnswerOf(v.GetComponentProperty(code, text(query), &out), out);
    }
    // Kind and name are inserted unescaped, and the kind is given by name here, not by the number
    // that property() takes.
    Answer orderLimits(CoQorvaXmlValidator& v, const std::string& kind, const std::string& name) {
        com::Variant out;
        const std::string q =
            "<ROOT><TapeDeviceType>" + kind + "</TapeDeviceType><TapeDeviceName>" + name + "</TapeDeviceName></ROOT>";
        return textAnswerOf(v.GetTapeDeviceOrderLimits(text(q), &out), out);
    }

    // Media, tape devices and servers with the cases the property answers must get right.
    void writeDeviceCatalogue() {
        useOwnCatalogue();
        // M1 has a BOM with order limits and M2 has none, so M1 answers its limits and M2 fails,
        // while both can still be described by their Property.
        writeFile("Media.xml",
                  "<Media>"
                  "<MediaList><Property><Name>M1</Name><FamilyName>F</FamilyName></Property>"
                  "<BOM><TapeOrderLimits><Order>5</Order></TapeOrderLimits></BOM></MediaList>"
                  "<MediaList><Property><Name>M2</Name><FamilyName>F</FamilyName></Property></MediaList>"
                  "</Media>");
        // Lib1 is complete, but one of its partition drives, "Gone", is no medium of Media.xml.
        // Lib2 names an unknown medium and has no BOM. NoStacking lacks the
        // Supported_MixedStacking element, which a library answer cannot do without; Lib2 shows
        // that an empty one is enough.
        writeFile("TapeLibrary.xml",
                  "<TapeLibrary>"
                  "<TapeLibraryList><Property><Name>Lib1</Name><MediaType>M1</MediaType></Property><Validations>"
                  "<Supported_MediaPartitionDrives><Drive><Name>M2</Name></Drive><Drive><Name>Gone</Name></Drive>"
                  "</Supported_MediaPartitionDrives><Supported_MixedStacking><Order>1</Order></Supported_MixedStacking>"
                  "</Validations><BOM><DriveOrderLimits><Order>2</Order><Order>1</Order></DriveOrderLimits></BOM>"
                  "</TapeLibraryList>"
                  "<TapeLibraryList><Property><Name>Lib2</Name><MediaType>Unknown</MediaType></Property><Validations>"
                  "<Supported_MediaPartitionDrives/><Supported_MixedStacking/></Validations></TapeLibraryList>"
                  "<TapeLibraryList><Property><Name>NoStacking</Name><MediaType>M1</MediaType></Property><Validations>"
                  "<Supported_MediaPartitionDrives/></Validations></TapeLibraryList>"
                  "</TapeLibrary>");
        // Only Drv1 has all that a drive answer needs. NoColours has no colour section and NoMedia
        // no MediaType, and each gap alone fails the call. Drv1 also lists mixed stacking, which
        // must not appear in a drive's answer.
        writeFile("TapeDrive.xml",
                  "<TapeDrive>"
                  "<TapeDriveList><Property><Name>Drv1</Name><MediaType>M2</MediaType></Property><Validations>"
                  "<Supported_ColorOption><Color>Graphite</Color></Supported_ColorOption>"
                  "<Supported_MixedStacking/></Validations></TapeDriveList>"
                  "<TapeDriveList><Property><Name>NoColours</Name><MediaType>M2</MediaType></Property></TapeDriveList>"
                  "<TapeDriveList><Property><Name>NoMedia</Name></Property><Validations>"
                  "<Supported_ColorOption/></Validations></TapeDriveList>"
                  "</TapeDrive>");
        // The colours and the stacking are here to be ignored: an autoloader's answer holds its
        // Property and its medium only.
        writeFile("TapeAutoloader.xml",
                  "<TapeAutoloader><TapeAutoloaderList><Property><Name>Al1</Name><MediaType>M1</MediaType></Property>"
                  "<Validations><Supported_ColorOption><Color>Red</Color></Supported_ColorOption>"
                  "<Supported_MixedStacking/></Validations></TapeAutoloaderList></TapeAutoloader>");
        // Enclosure entries below a wrapper and a root of another name: only the any-depth readers
        // (order limits) find them.
        writeFile("TapeEnclosure.xml",
                  "<Enclosures><Group><TapeEnclosureList><Property><Name>Enc1</Name><MediaType>M1</MediaType></Property>"
                  "<BOM><DriveOrderLimits><Order>1</Order></DriveOrderLimits></BOM></TapeEnclosureList></Group>"
                  "</Enclosures>");
        // The first name holds an ampersand, quotes and angle brackets, so it must match after
        // unescaping and be escaped again in the answer. The two Dup entries differ in their
        // description, which shows which one was taken.
        writeFile("Server.xml",
                  "<Server>"
                  "<ServerList><Property><Name>Srv &amp; \"One\" &lt;A&gt;</Name><Description>first</Description>"
                  "</Property></ServerList>"
                  "<ServerList><Property><Name>Dup</Name><Description>first dup</Description></Property></ServerList>"
                  "<ServerList><Property><Name>Dup</Name><Description>second dup</Description></Property></ServerList>"
                  "</Server>");
        // The nameless entry stands between two named ones: a search for Ahead ends before it,
        // while a search for Behind has to pass it and fails.
        writeFile("DASHBA.xml",
                  "<DASHBA><DASHBAList><Property><Name>Ahead</Name></Property></DASHBAList>"
                  "<DASHBAList><Property><Description>nameless</Description></Property></DASHBAList>"
                  "<DASHBAList><Property><Name>Behind</Name></Property></DASHBAList></DASHBA>");
        // The root is "Bridges" and not "Bridge", so Br1 is not seen and the answer is the same as
        // for a kind without entries.
        writeFile("Bridge.xml", "<Bridges><BridgeList><Property><Name>Br1</Name></Property></BridgeList></Bridges>");
        // This entry has no BOM, yet asking for its order limits succeeds, because only media and
        // tape devices are required to have one.
        writeFile("ISV.xml", "<ISV><ISVList><Property><Name>Isv A</Name></Property></ISVList></ISV>");
    }
};

// The medium as it appears inside an answer: only the Property is copied, so M1's BOM with its
// order limits is left out.
constexpr const char* kM1 = "<Media><Property><Name>M1</Name><FamilyName>F</FamilyName></Property></Media>";
constexpr const char* kM2 = "<Media><Property><Name>M2</Name><FamilyName>F</FamilyName></Property></Media>";

TEST_F(ComponentProperties, AnswersByCodeAndName) {
    writeDeviceCatalogue();
    auto v = makeValidator();
    // M1 comes from the library's own MediaType, and M2 from the partition drives, which are
    // looked up in Media.xml one by one. "Gone" stays in the copied Drive list but adds no Media
    // element, since no medium has that name.
    const std::string lib1 =
        std::string("<TapeCfg><TapeCfgProperty><Property><Name>Lib1</Name><MediaType>M1</MediaType></Property>") + kM1 +
        "<MediaPartition><Supported_MediaPartitionDrives><Drive><Name>M2</Name></Drive><Drive><Name>Gone</Name></Drive>"
        "</Supported_MediaPartitionDrives>" + kM2 +
        "</MediaPartition><Supported_MixedStacking><Order>1</Order></Supported_MixedStacking></TapeCfgProperty></TapeCfg>";
    // The null flag is kept apart from the status because a name that is not found may end either
    // way: a server gives S_OK with a null string, a medium gives E_FAIL. The codes 14 and -1 lie
    // outside the range 0 to 13 and fail even though the names exist.
    struct Case {
        int code;
        const char* query;  // the name as escaped markup
        com::HRESULT status;
        bool null;
        std::string text;
    } cases[] = {
        {1, "Srv &amp; \"One\" &lt;A&gt;", com::S_OK, false,
         "<Property><Name>Srv &amp; \"One\" &lt;A&gt;</Name><Description>first</Description></Property>"},
        {1, "Dup", com::S_OK, false, "<Property><Name>Dup</Name><Description>first dup</Description></Property>"},
        {1, "dup", com::S_OK, true, ""},         // names are compared case-sensitively
        {1, "Unknown", com::S_OK, true, ""},
        {8, "Ahead", com::S_OK, false, "<Property><Name>Ahead</Name></Property>"},
        {8, "Behind", com::E_FAIL, true, ""},    // a nameless entry is passed first
        {8, "Unknown", com::E_FAIL, true, ""},
        {11, "Br1", com::S_OK, true, ""},        // root not named after the kind: no entries
        {10, "Any", com::S_OK, true, ""},        // no SharedStorage.xml at all
        {12, "M1", com::S_OK, false, kM1},
        {12, "m1", com::E_FAIL, true, ""},
        {3, "Lib1", com::S_OK, false, lib1},
        // medium missing from Media.xml: no Media element, the MediaPartition section still there
        {3, "Lib2", com::S_OK, false,
         "<TapeCfg><TapeCfgProperty><Property><Name>Lib2</Name><MediaType>Unknown</MediaType></Property>"
         "<MediaPartition><Supported_MediaPartitionDrives/></MediaPartition><Supported_MixedStacking/>"
         "</TapeCfgProperty></TapeCfg>"},
        {3, "NoStacking", com::E_FAIL, true, ""},
        {4, "Drv1", com::S_OK, false,
         std::string("<TapeCfg><TapeCfgProperty><Property><Name>Drv1</Name><MediaType>M2</MediaType></Property>") + kM2 +
             "<Supported_ColorOption><Color>Graphite</Color></Supported_ColorOption></TapeCfgProperty></TapeCfg>"},
        {4, "NoColours", com::E_FAIL, true, ""},
        {4, "NoMedia", com::E_FAIL, true, ""},
        {4, "Lib1", com::E_FAIL, true, ""},      // looked up in the kind's own file only
        // autoloaders carry neither colours nor partitions, whatever their entry lists
        {5, "Al1", com::S_OK, false,
         std::string("<TapeCfg><TapeCfgProperty><Property><Name>Al1</Name><MediaType>M1</MediaType></Property>") + kM1 +
             "</TapeCfgProperty></TapeCfg>"},
        {6, "Enc1", com::E_FAIL, true, ""},      // not found from the document
        {14, "M1", com::E_FAIL, true, ""},
        {-1, "Dup", com::E_FAIL, true, ""},
    };
    for (const Case& c : cases) {
        Answer a = property(*v, c.code, componentQuery(c.query));
        EXPECT_EQ(a.status, c.status) << c.code << ' ' << c.query;
        EXPECT_EQ(a.null, c.null) << c.code << ' ' << c.query;
        EXPECT_EQ(a.text, c.text) << c.code << ' ' << c.query;
    }
}

TEST_F(ComponentProperties, MalformedQueriesFail) {
    writeDeviceCatalogue();
    auto v = makeValidator();
    // In order: no document at all, mismatched tags, no ComponentName element, and one that is not
    // a direct child of the root. The last shows that the name is not searched for at any depth.
    for (const char* query : {"", "<ROOT><ComponentName>Dup</ROOT>", "<ROOT><Name>Dup</Name></ROOT>",
                              "<ROOT><X><ComponentName>Dup</ComponentName></X></ROOT>"}) {
        Answer a = property(*v, 1, query);
        EXPECT_EQ(a.status, com::E_FAIL) << query;
        EXPECT_TRUE(a.null) << query;
    }
    // Any root name is accepted.
    EXPECT_EQ(property(*v, 1, "<QORVA><ComponentName>Dup</ComponentName></QORVA>").status, com::S_OK);
    // The query is valid, so E_POINTER can come only from the missing output.
    EXPECT_EQ(v->GetComponentProperty(1, text(componentQuery("Dup")), nullptr), com::E_POINTER);
}

TEST_F(ComponentProperties, EveryKindOfTheSampleCatalogue) {
    useSampleCatalogue();
    auto v = makeValidator();
    // One existing name for each code from 0 to 13. The prefix tells the three shapes apart: a
    // plain Property, a TapeCfg wrapper for the tape devices with codes 3 to 6, and a Media
    // wrapper for code 12.
    struct Case {
        int code;
        const char* name;
        const char* prefix;
    } cases[] = {
        {0, "Ardent Vale Backline 7", "<Property><Name>"},
        {1, "Korvath KS-440", "<Property><Name>"},
        {2, "Tessaline Unix", "<Property><Name>"},
        {3, "Korvath TL-6000", "<TapeCfg><TapeCfgProperty><Property><Name>"},
        {4, "Korvath TD-200e", "<TapeCfg><TapeCfgProperty><Property><Name>"},
        {5, "Korvath AL-8", "<TapeCfg><TapeCfgProperty><Property><Name>"},
        {6, "Korvath TE-2", "<TapeCfg><TapeCfgProperty><Property><Name>"},
        {7, "Korvath FC-2100", "<Property><Name>"},
        {8, "Korvath SC-160", "<Property><Name>"},
        {9, "Minstel Edge 8", "<Property><Name>"},
        {10, "Korvath SanArray 12", "<Property><Name>"},
        {11, "Norrik_Embedded_Router", "<Property><Name>"},
        {12, "SDLT160_320", "<Media><Property><Name>"},
        {13, "Korvath DC-100", "<Property><Name>"},
    };
    for (const Case& c : cases) {
        Answer a = property(*v, c.code, componentQuery(c.name));
        ASSERT_EQ(a.status, com::S_OK) << c.name;
        // With position 0, rfind() can match only at the start, so this tests for a prefix without
        // searching the whole answer. It compares the name unescaped, which works because no name
        // in the table holds markup characters.
        EXPECT_EQ(a.text.rfind(std::string(c.prefix) + c.name + "</Name>", 0), 0u) << a.text;
        xml::Document doc;
        ASSERT_TRUE(doc.loadXml(a.text)) << c.name;
        if (c.code >= 3 && c.code <= 6) {
            const xml::Node cfg = doc.root().child("TapeCfgProperty");
            EXPECT_TRUE(cfg.child("Media").child("Property")) << c.name;  // the device's medium
            // Partitions and stacking belong to libraries (3) and colours to drives (4). Comparing
            // for equality also proves that the sections are absent from the other device kinds,
            // so codes 5 and 6 must show neither.
            EXPECT_EQ(bool(cfg.child("MediaPartition")), c.code == 3) << c.name;
            EXPECT_EQ(bool(cfg.child("Supported_MixedStacking")), c.code == 3) << c.name;
            EXPECT_EQ(bool(cfg.child("Supported_ColorOption")), c.code == 4) << c.name;
        }
    }
}

TEST_F(ComponentProperties, OrderLimits) {
    writeDeviceCatalogue();
    auto v = makeValidator();
    // The limits element is copied into a ROOT: TapeOrderLimits for a medium, DriveOrderLimits for
    // a device. Enc1 is found here although GetComponentProperty fails for it, because this search
    // goes to any depth. An unknown name gives an empty ROOT with S_OK, but an entry that is found
    // without a BOM fails, and so do an unknown kind, an empty kind and an empty name.
    struct Case {
        const char* kind;
        const char* name;
        com::HRESULT status;
        const char* text;  // nullptr: null string
    } cases[] = {
        {"Media", "M1", com::S_OK, "<ROOT><TapeOrderLimits><Order>5</Order></TapeOrderLimits></ROOT>"},
        {"TapeLibrary", "Lib1", com::S_OK, "<ROOT><DriveOrderLimits><Order>2</Order><Order>1</Order></DriveOrderLimits></ROOT>"},
        {"TapeEnclosure", "Enc1", com::S_OK, "<ROOT><DriveOrderLimits><Order>1</Order></DriveOrderLimits></ROOT>"},
        {"ISV", "Isv A", com::S_OK, "<ROOT></ROOT>"},         // other kinds answer no limits
        {"TapeLibrary", "Nope", com::S_OK, "<ROOT></ROOT>"},
        {"TapeLibrary", "Lib2", com::E_FAIL, nullptr},        // a device without BOM
        {"Media", "M2", com::E_FAIL, nullptr},                // a medium without BOM
        {"DASHBA", "Behind", com::E_FAIL, nullptr},           // nameless entry passed
        {"SharedStorage", "Any", com::E_FAIL, nullptr},       // no file: no root element
        {"Tape", "Lib1", com::E_FAIL, nullptr},
        {"", "Lib1", com::E_FAIL, nullptr},
        {"TapeLibrary", "", com::E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        Answer a = orderLimits(*v, c.kind, c.name);
        EXPECT_EQ(a.status, c.status) << c.kind << ' ' << c.name;
        // A null string is expected exactly where the table has no text, so an empty ROOT cannot
        // pass for a failure.
        EXPECT_EQ(a.null, c.text == nullptr) << c.kind << ' ' << c.name;
        if (c.text) {
            EXPECT_EQ(a.text, c.text) << c.kind << ' ' << c.name;
        }
    }
    com::Variant out;
    // A request without a TapeDeviceName element fails, just as an empty name does.
    EXPECT_EQ(v->GetTapeDeviceOrderLimits(text("<ROOT><TapeDeviceType>Media</TapeDeviceType></ROOT>"), &out), com::E_FAIL);
}

// Holds an ISV catalogue and one helper for each of the three readers, because the readers treat
// repeated, incomplete and nameless entries differently.
class DriveLimits : public testing::CatalogueTest {
protected:
    // The extra entries go behind all the fixed ones, so they matter only to a reader that gets
    // that far.
    void writeIsvCatalogue(const std::string& extraEntries = "") {
        useOwnCatalogue();
        // Isv A appears twice, and both entries list M2, with different totals: "<9>" in the first
        // and 99 in the second. That tells a reader that takes the first entry from one that takes
        // the last. One Max_Drive has no MediaName and must simply be skipped, and M4 has a total
        // but no limit for NT or Netware.
        writeFile("ISV.xml",
                  "<ISV>"
                  "<ISVList><Property><Name>Isv A</Name><MediaPartitionSupport>1</MediaPartitionSupport></Property>"
                  "<Validations><SupportedMediaPartition_OS><OS>Os1</OS><OS>Os2</OS></SupportedMediaPartition_OS>"
                  "</Validations><Max_Drives>"
                  "<Max_Drive><MediaName>M1</MediaName><Max_NTDrives>4</Max_NTDrives>"
                  "<Max_NetwareDrives>2</Max_NetwareDrives><Max_TotalDrives>8 drives</Max_TotalDrives></Max_Drive>"
                  "<Max_Drive><Max_TotalDrives>1</Max_TotalDrives></Max_Drive>"
                  "<Max_Drive><MediaName>M2</MediaName><Max_NTDrives>6</Max_NTDrives>"
                  "<Max_NetwareDrives>3</Max_NetwareDrives><Max_TotalDrives>&lt;9&gt;</Max_TotalDrives></Max_Drive>"
                  "<Max_Drive><MediaName>M4</MediaName><Max_TotalDrives>3</Max_TotalDrives></Max_Drive>"
                  "</Max_Drives></ISVList>"
                  "<ISVList><Property><Name>Isv A</Name></Property><Max_Drives><Max_Drive><MediaName>M2</MediaName>"
                  "<Max_TotalDrives>99</Max_TotalDrives></Max_Drive></Max_Drives></ISVList>"
                  "<ISVList><Property><Name>No Partitions</Name><MediaPartitionSupport>0</MediaPartitionSupport>"
                  "</Property><Validations><SupportedMediaPartition_OS><OS>Os1</OS></SupportedMediaPartition_OS>"
                  "</Validations></ISVList>"
                  "<ISVList><Property><Name>No Os List</Name><MediaPartitionSupport>1</MediaPartitionSupport>"
                  "</Property></ISVList>"
                  "<ISVList><Property><Name>No Flag</Name></Property></ISVList>" +
                      extraEntries + "</ISV>");
    }
    // This request names the medium in a Media element, while the one in driveSupport() uses
    // MediaName; the two are not interchangeable.
    Answer maximumDrives(CoQorvaXmlValidator& v, const std::string& isv, const std::string& media) {
        com::Variant out;
        return textAnswerOf(v.GetMaximumDrives(text("<ROOT><ISV>" + isv + "</ISV><Media>" + media + "</Media></ROOT>"), &out), out);
    }
    // The drive count is passed as text, so that counts with leading spaces, with trailing words
    // or without any digit can be tried.
    Answer driveSupport(CoQorvaXmlValidator& v, const std::string& isv, const std::string& os, const std::string& media,
                        const std::string& drives) {
        com::Variant out;
        const std::string q = "<ROOT><ISV>" + isv + "</ISV><OS>" + os + "</OS><MediaName>" + media +
                              "</MediaName><Drive>" + drives + "</Drive></ROOT>";
        return textAnswerOf(v.CheckMaximumDriveSupportInISV(text(q), &out), out);
    }
    // The media-partition answer: its status and the VT_BOOL value (-99 when not VT_BOOL).
    std::pair<com::HRESULT, int> partitions(CoQorvaXmlValidator& v, const std::string& query) {
        com::Variant out = text("stale");
        const com::HRESULT hr = v.CheckMediaPartitionSupport(text(query), &out);
        // The output starts as a string, so -99 means that the call never wrote its answer. A
        // failing call is still expected to leave a VT_BOOL of 0, not an untouched output.
        return {hr, out.type() == com::VT_BOOL ? out.boolValue() : -99};
    }
};

TEST_F(DriveLimits, MaximumDrivesTakesTheLastEntryThatListsTheMedium) {
    writeIsvCatalogue();
    auto v = makeValidator();
    const char* m1 =
        "<Max_Drive><MediaName>M1</MediaName><Max_NTDrives>4</Max_NTDrives><Max_NetwareDrives>2</Max_NetwareDrives>"
        "<Max_TotalDrives>8 drives</Max_TotalDrives></Max_Drive>";
    // The last entry that lists the medium wins: M2 is in both entries of Isv A, so 99 from the
    // second is returned. M1 is only in the first, and the second does not wipe it out. An unknown
    // medium or name, or a name in other case, is a success with empty text.
    struct Case {
        const char* isv;
        const char* media;
        std::string text;
    } cases[] = {
        {"Isv A", "M1", m1},  // the second entry of the name does not list M1
        {"Isv A", "M2", "<Max_Drive><MediaName>M2</MediaName><Max_TotalDrives>99</Max_TotalDrives></Max_Drive>"},
        {"Isv A", "M3", ""},
        {"Nobody", "M1", ""},
        {"isv a", "M1", ""},
    };
    for (const Case& c : cases) {
        Answer a = maximumDrives(*v, c.isv, c.media);
        EXPECT_EQ(a.status, com::S_OK) << c.isv << ' ' << c.media;
        EXPECT_FALSE(a.null) << c.isv << ' ' << c.media;  // the empty text, not a null string
        EXPECT_EQ(a.text, c.text) << c.isv << ' ' << c.media;
    }
    com::Variant out;
    // A request without a Media element fails, unlike one that names a medium nobody lists.
    EXPECT_EQ(v->GetMaximumDrives(text("<ROOT><ISV>Isv A</ISV></ROOT>"), &out), com::E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
}

TEST_F(DriveLimits, DriveSupportByOperatingSystem) {
    writeIsvCatalogue();
    auto v = makeValidator();
    // The limit is passed as markup, because the answer repeats the catalogue's limit text and not
    // the number read from it.
    auto answer = [](const char* flag, const char* limit) {
        return std::string("<QORVA><MaxDriveSupport>") + flag + "</MaxDriveSupport><MaxDrive>" + limit + "</MaxDrive></QORVA>";
    };
    // The flag is 1 when the count is not above the limit, so with a limit of 4, four drives pass
    // and five do not. Both sides are read as a leading number: " 2 drives" counts as 2 and "8
    // drives" as 8. Text that does not start with a number is 0, so "none" passes, while the limit
    // "<9>" turns away even one drive. If the medium or the ISV is not found, the text is empty.
    struct Case {
        const char* isv;
        const char* os;
        const char* media;
        const char* drives;
        std::string text;
    } cases[] = {
        {"Isv A", "NT", "M1", "4", answer("1", "4")},
        {"Isv A", "NT", "M1", "5", answer("0", "4")},
        {"Isv A", "Netware", "M1", " 2 drives", answer("1", "2")},
        {"Isv A", "nt", "M1", "8", answer("1", "8 drives")},  // not exactly NT: the total limit
        {"Isv A", "Other", "M1", "9", answer("0", "8 drives")},
        {"Isv A", "Other", "M1", "none", answer("1", "8 drives")},  // no number counts as 0
        // only the first entry of the name is examined; limit text escaped, read as 0
        {"Isv A", "Other", "M2", "1", answer("0", "&lt;9&gt;")},
        {"Isv A", "NT", "M3", "1", ""},
        {"Nobody", "NT", "M1", "1", ""},
    };
    for (const Case& c : cases) {
        Answer a = driveSupport(*v, c.isv, c.os, c.media, c.drives);
        EXPECT_EQ(a.status, com::S_OK) << c.os << ' ' << c.media << ' ' << c.drives;
        EXPECT_EQ(a.text, c.text) << c.os << ' ' << c.media << ' ' << c.drives;
    }
    com::Variant out;
    // The Drive element is missing here, which fails the call, whereas a Drive element without a
    // number is read as 0.
    EXPECT_EQ(v->CheckMaximumDriveSupportInISV(text("<ROOT><ISV>Isv A</ISV><OS>NT</OS><MediaName>M1</MediaName></ROOT>"), &out),
              com::E_FAIL);
    EXPECT_TRUE(out.bstr().isNull());
    // A matching Max_Drive without the limit element the OS needs fails the call.
    EXPECT_EQ(driveSupport(*v, "Isv A", "NT", "M4", "1").status, com::E_FAIL);
    // Any system other than NT or Netware uses the total limit, which M4 does have: 3 drives
    // against 3 are allowed.
    EXPECT_EQ(driveSupport(*v, "Isv A", "Other", "M4", "3").text, answer("1", "3"));
}

TEST_F(DriveLimits, NamelessEntriesFailOnlyTheReadersThatPassThem) {
    // A nameless entry after "Isv A": GetMaximumDrives walks every entry, the others stop at the
    // first entry of the name.
    writeIsvCatalogue("<ISVList><Property><Description>nameless</Description></Property></ISVList>"
                      "<ISVList><Property><Name>Late</Name><MediaPartitionSupport>0</MediaPartitionSupport></Property>"
                      "</ISVList>");
    auto v = makeValidator();
    // M1 stands in the very first entry, yet the call fails, because this reader goes on looking
    // for a later match and so meets the nameless entry.
    EXPECT_EQ(maximumDrives(*v, "Isv A", "M1").status, com::E_FAIL);
    EXPECT_EQ(driveSupport(*v, "Isv A", "NT", "M1", "1").status, com::S_OK);
    // Late stands behind the nameless entry, so even a reader that stops at the first match has to
    // pass it.
    EXPECT_EQ(driveSupport(*v, "Late", "NT", "M1", "1").status, com::E_FAIL);
    EXPECT_EQ(partitions(*v, "<Q><ISVList><ISV>Isv A</ISV></ISVList><OSList><OS>Os1</OS></OSList></Q>"),
              std::make_pair(com::S_OK, 1));
    // Late has its flag set to 0, which alone would give S_OK and 0. The status, not the value,
    // shows that the nameless entry ended the search.
    EXPECT_EQ(partitions(*v, "<Q><ISVList><ISV>Late</ISV></ISVList><OSList><OS>Os1</OS></OSList></Q>"),
              std::make_pair(com::E_FAIL, 0));
}

TEST_F(DriveLimits, MissingIsvFileFailsTheDriveReaders) {
    useOwnCatalogue();
    auto v = makeValidator();
    EXPECT_EQ(maximumDrives(*v, "Isv A", "M1").status, com::E_FAIL);
    EXPECT_EQ(driveSupport(*v, "Isv A", "NT", "M1", "1").status, com::E_FAIL);
    // The partition check differs from the drive readers: without a file there is no entry to
    // object, so it answers 1, as it does for an ISV it does not know.
    EXPECT_EQ(partitions(*v, "<Q><ISVList><ISV>Isv A</ISV></ISVList><OSList><OS>Os1</OS></OSList></Q>"),
              std::make_pair(com::S_OK, 1));
}

TEST_F(DriveLimits, MediaPartitionSupport) {
    writeIsvCatalogue();
    auto v = makeValidator();
    // The ISV is a plain name, but the systems are passed as OS elements, so a case can name
    // several or none.
    auto query = [](const std::string& isv, const std::string& systems) {
        return "<QORVA><ISVList><ISV>" + isv + "</ISV></ISVList><OSList>" + systems + "</OSList></QORVA>";
    };
    // The answer is 1 only if each requested system is in the ISV's list, in any order: Os2 with
    // Os1 passes, Os1 with Os3 does not. A flag of 0 decides first, so No Partitions answers 0
    // although it lists Os1. An ISV without a list also gives 0, and an unknown ISV gives 1. An
    // entry without the flag fails the call, as does a request without an ISV or without systems.
    struct Case {
        std::string query;
        com::HRESULT status;
        int value;
    } cases[] = {
        {query("Isv A", "<OS>Os1</OS>"), com::S_OK, 1},
        {query("Isv A", "<OS>Os2</OS><OS>Os1</OS>"), com::S_OK, 1},
        {query("Isv A", "<OS>Os1</OS><OS>Os3</OS>"), com::S_OK, 0},
        {query("Isv A", "<OS>os1</OS>"), com::S_OK, 0},
        {query("No Partitions", "<OS>Os1</OS>"), com::S_OK, 0},
        {query("No Os List", "<OS>Os1</OS>"), com::S_OK, 0},
        {query("Unknown", "<OS>Os1</OS>"), com::S_OK, 1},
        // OS lists may sit anywhere below the root
        {"<Q><A><ISVList><ISV>Isv A</ISV></ISVList></A><B><OSList><OS>Os9</OS></OSList></B></Q>", com::S_OK, 0},
        {query("No Flag", "<OS>Os1</OS>"), com::E_FAIL, 0},
        {query("Isv A", ""), com::E_FAIL, 0},
        {query("", "<OS>Os1</OS>"), com::E_FAIL, 0},
        {"<QORVA><OSList><OS>Os1</OS></OSList></QORVA>", com::E_FAIL, 0},
        {"not xml", com::E_FAIL, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(partitions(*v, c.query), std::make_pair(c.status, c.value)) << c.query;
    // The same query succeeds with an output in the first case above, so only the null pointer can
    // cause this status.
    EXPECT_EQ(v->CheckMediaPartitionSupport(text(query("Isv A", "<OS>Os1</OS>")), nullptr), com::E_POINTER);
}

}  // namespace
}  // namespace qorva::catalogue
