/*
 * Writes synthetic XML catalogues of n components per kind into a scratch folder and returns the
 * folder's path, together with helpers that name a generated component and set up a server to read
 * such a folder. One Writer passes through the file builders, which append XML text to strings and
 * record each part number they use. The price builder turns those records into price rows, so it
 * has to run after the others. Components refer to each other by index modulo n, and both ends of
 * a link must build the name through generatedName or the same fixed text. Finished folders are
 * kept in a map, so each size is written once per process.
 */
#include "catalogue_generator.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "catalogue/shared_documents.h"
#include "catalogue/validator.h"
#include "common/product_key.h"
#include "platform/com/object.h"
#include "platform/registry/registry.h"

namespace qorva::bench {

namespace {

// These strings serve as element names, file names and the kind argument of generatedName, so a
// changed spelling changes the three together.
const char* const kTapeKinds[] = {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure"};

// Pads to at least four digits: 7 gives 0007, while 12345 keeps its five. Up to 9999 the equal
// width makes text order the same as index order, which the sorted rows of Price.xml rely on to
// run from the first component of a kind to its last.
std::string fourDigits(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", i);
    return buf;
}

// Builds one catalogue: element helpers and the list of part numbers that Price.xml must price.
class Writer {
public:
    // n must be at least 1, because wrap divides by it. The constructor does not test this;
    // generatedCatalogueDir does before it creates a Writer.
    explicit Writer(int n) : n_(n) {}

    int n() const { return n_; }
    // The remainder of a negative number is negative or zero in C++, so n is added before the
    // second modulo. With n = 100, index -3 gives -3, then 97, then 97; index 103 gives 3, then
    // 103, then 3.
    int wrap(int i) const { return ((i % n_) + n_) % n_; }
    // Indexes i-3 ... i+4 modulo n, without repeats (small catalogues).
    std::vector<int> window(int i) const {
        // Gives at most eight indexes, so the lists of one component stay the same length however
        // large n grows. With n = 100, i = 0 gives 97, 98, 99, 0, 1, 2, 3, 4; with n = 5 it gives
        // 2, 3, 4, 0, 1. The range is lopsided: with n = 100, component 0 lists 4, but the window
        // of 4 is 1 to 8 and does not list 0 back.
        std::vector<int> out;
        std::set<int> seen;
        // The order of insertion is kept in the vector; the set serves only to spot an index that
        // has already been taken after wrapping.
        for (int d = -3; d <= 4; ++d)
            if (seen.insert(wrap(i + d)).second) out.push_back(wrap(i + d));
        return out;
    }
    // Leaves out every tenth component, 9, 19, 29 and so on, so that the QSBList of a file differs
    // from its DASList. With n = 100 the lists hold 90 and 100 names.
    bool sanOffered(int i) const { return i % 10 != 9; }

    // The text goes in without escaping, so callers must not pass a value holding < or &. The
    // generated names and the literals used here contain neither.
    static void el(std::string& s, const char* tag, const std::string& text) {
        s += '<';
        s += tag;
        s += '>';
        s += text;
        s += "</";
        s += tag;
        s += '>';
    }
    // A part node named `tag` with the three regional part numbers of `pn`.
    void part(std::string& s, const char* tag, const std::string& name, const std::string& description,
              const std::string& pn) {
        // The US number is pn itself, and the other two regions add -JP and -INT. priceFile
        // appends the same suffixes, so a change to either place must be made in both or the
        // prices no longer match the parts.
        s += '<';
        s += tag;
        s += '>';
        el(s, "Name", name);
        el(s, "Quantity", "1");
        el(s, "Description", description);
        el(s, "US-PartNo", pn);
        el(s, "Japan-PartNo", pn + "-JP");
        el(s, "International-PartNo", pn + "-INT");
        s += "</";
        s += tag;
        s += '>';
        // Records only the bare number. The same number may be recorded several times, as with the
        // rail kit of a library, and priceFile removes the repeats.
        partNumbers_.push_back(pn);
    }
    // <Supported_K><K>name</K>...</Supported_K> for the given indexes.
    void supported(std::string& s, const char* kind, const std::vector<int>& indexes) {
        // The kind is both the tag and the source of the names: kind OS with index 0 gives a
        // Supported_OS element holding one OS element with the text Gen OS 0000.
        s += "<Supported_";
        s += kind;
        s += '>';
        for (int j : indexes) el(s, kind, generatedName(kind, j));
        s += "</Supported_";
        s += kind;
        s += '>';
    }
    void totalList(std::string& s, const char* kind) {
        // Writes the closing summary of a file: DASList names each component in index order, and
        // QSBList only those that sanOffered accepts.
        s += "<Total";
        s += kind;
        s += "List><DASList>";
        for (int i = 0; i < n_; ++i) el(s, kind, generatedName(kind, i));
        s += "</DASList><QSBList>";
        for (int i = 0; i < n_; ++i)
            if (sanOffered(i)) el(s, kind, generatedName(kind, i));
        s += "</QSBList></Total";
        s += kind;
        s += "List>";
    }
    // Library 50 with suffix T0 becomes G-TapeLibrary-0050-T0. Within one kind and index a suffix
    // must stand for one part only, since two parts with the same number would share a single
    // price row.
    static std::string pn(const char* kind, int i, const char* suffix) {
        return std::string("G-") + kind + "-" + fourDigits(i) + "-" + suffix;
    }

    const std::vector<std::string>& partNumbers() const { return partNumbers_; }

private:
    // Both the number of components per kind and the modulus for links between them.
    int n_;
    // Grows as the builders run, in writing order and with repeats. It is complete only once the
    // last file with parts has been built.
    std::vector<std::string> partNumbers_;
};

// Builds the largest record per component: links to ten kinds, version lists, drive limits per
// medium and licence parts. The text is returned, while the part numbers stay behind in the
// Writer.
std::string isvFile(Writer& w) {
    std::string s = "<?xml version=\"1.0\"?><ISV>";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName("ISV", i);
        const auto win = w.window(i);
        s += "<ISVList><Property>";
        Writer::el(s, "Name", name);
        Writer::el(s, "Description", name + " backup application");
        Writer::el(s, "Vendor", "Gen Vendor");
        Writer::el(s, "Version", "1.0");
        Writer::el(s, "DASClusterSupport", "1");
        Writer::el(s, "QSBClusterSupport", "1");
        Writer::el(s, "MediaPartitionSupport", "1");
        s += "</Property><Validations>";
        for (const char* kind : {"Server", "OS", "QSBHBA", "InterConnect", "Bridge", "SharedStorage", "TapeLibrary",
                                 "TapeDrive", "TapeAutoloader", "TapeEnclosure"})
            w.supported(s, kind, win);
        // Both modes get the same versions. The texts must equal those that osFile joins in its
        // Versions property, for example Gen OS 0003 v1, or the two files would disagree on what a
        // version is called.
        for (const char* list : {"Supported_DASOSVersion", "Supported_QSBOSVersion"}) {
            s += '<';
            s += list;
            s += '>';
            for (int j : win) {
                Writer::el(s, "Version", generatedName("OS", j) + " v1");
                Writer::el(s, "Version", generatedName("OS", j) + " v2");
            }
            s += "</";
            s += list;
            s += '>';
        }
        s += "<SupportedMediaPartition_OS>";
        for (int j : win) Writer::el(s, "OS", generatedName("OS", j));
        s += "</SupportedMediaPartition_OS><Supported_SoftwareOnServer><WINNT><Supported_Devices><Mode>DAS</Mode>"
             "<Mode>SAN</Mode><DeviceServerOSList>";
        // WINNT takes operating system i and SAN_UNIX takes i + 1. The Additional_Parts further
        // down repeat this pairing, so the add-on parts name the same device server systems as
        // these lists.
        Writer::el(s, "DeviceServerOS", generatedName("OS", i));
        s += "</DeviceServerOSList></Supported_Devices></WINNT><SAN_UNIX><Supported_Devices><Mode>SAN</Mode>"
             "<DeviceServerOSList>";
        Writer::el(s, "DeviceServerOS", generatedName("OS", w.wrap(i + 1)));
        s += "</DeviceServerOSList></Supported_Devices></SAN_UNIX></Supported_SoftwareOnServer>";
        // Puts a rule on few components: with n = 100 only on 7 and 57. The library it names, i +
        // 1, is also in the Supported_TapeLibrary list of the same component, so the rule concerns
        // a pair that the list by itself allows.
        if (i % 50 == 7) {
            s += "<ExceptionList>";
            Writer::el(s, "Exception", "ANDDASAND" + generatedName("TapeLibrary", w.wrap(i + 1)) + ";");
            s += "</ExceptionList>";
        }
        s += "</Validations><Max_Drives>";
        // One entry per medium of the window, with the same three limits each time, so the limits
        // do not depend on which medium is asked for.
        for (int j : win) {
            s += "<Max_Drive>";
            Writer::el(s, "MediaName", generatedName("Media", j));
            Writer::el(s, "Max_NTDrives", "16");
            Writer::el(s, "Max_NetwareDrives", "8");
            Writer::el(s, "Max_TotalDrives", "32");
            s += "</Max_Drive>";
        }
        s += "</Max_Drives><BOM><PartNumbers>";
        // Two operating systems times two modes give four BackupServer entries, each with a full
        // licence and an upgrade part, so eight licence numbers per component.
        for (int k = 0; k < 2; ++k) {
            const std::string os = generatedName("OS", w.wrap(i + k));
            for (const char* mode : {"DAS", "SAN"}) {
                s += "<BackupServer>";
                Writer::el(s, "BackupServerOS", os);
                Writer::el(s, "Mode", mode);
                // The position and mode keep the licence numbers apart: component 3 with k = 1 and
                // SAN gets G-ISV-0003-F1SAN and G-ISV-0003-U1SAN. They stay distinct even for n =
                // 1, where both positions wrap to the same operating system.
                const std::string tag = std::to_string(k) + mode;
                s += "<License_All>";
                w.part(s, "PartNumber", name + " server licence", name + " licence, " + os + ", " + mode,
                       Writer::pn("ISV", i, ("F" + tag).c_str()));
                s += "</License_All><License_LTU>";
                w.part(s, "PartNumber", name + " upgrade licence", name + " upgrade, " + os + ", " + mode,
                       Writer::pn("ISV", i, ("U" + tag).c_str()));
                s += "</License_LTU></BackupServer>";
            }
        }
        // The two slot ranges join without a gap or an overlap, 0 to 20 and then from 21. The
        // upper end of the second is the word MAX, not a number.
        s += "<Additional_Slot><Min_Slots>0</Min_Slots><Max_Slots>20</Max_Slots>";
        w.part(s, "PartNumber", "Library slot option", name + " library option, 1 to 20 slots", Writer::pn("ISV", i, "SL20"));
        s += "</Additional_Slot><Additional_Slot><Min_Slots>21</Min_Slots><Max_Slots>MAX</Max_Slots>";
        w.part(s, "PartNumber", "Library slot option", name + " library option, unlimited slots", Writer::pn("ISV", i, "SLMAX"));
        s += "</Additional_Slot><Additional_Parts AddOnType=\"WINNT\"><Mode>DAS</Mode><DeviceServerOSList>";
        Writer::el(s, "DeviceServerOS", generatedName("OS", i));
        s += "</DeviceServerOSList>";
        w.part(s, "PartNumber", "Additional drive option", name + " additional drive option", Writer::pn("ISV", i, "WDX"));
        s += "</Additional_Parts><Additional_Parts AddOnType=\"SAN\"><Mode>SAN</Mode><DeviceServerOSList>";
        Writer::el(s, "DeviceServerOS", generatedName("OS", w.wrap(i + 1)));
        s += "</DeviceServerOSList>";
        w.part(s, "PartNumber", "SAN drive option", name + " SAN drive option", Writer::pn("ISV", i, "SDX"));
        s += "</Additional_Parts></PartNumbers></BOM></ISVList>";
    }
    // The summary follows the component records, inside the same root element, as in the other
    // files that have one.
    w.totalList(s, "ISV");
    return s + "</ISV>";
}

// Servers carry no bill of materials, so this builder records no part numbers and its place among
// the builders does not affect Price.xml.
std::string serverFile(Writer& w) {
    std::string s = "<?xml version=\"1.0\"?><Server>";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName("Server", i);
        const auto win = w.window(i);
        s += "<ServerList><Property>";
        Writer::el(s, "Name", name);
        Writer::el(s, "Description", name + " rack server");
        Writer::el(s, "VendorName", "Gen Vendor");
        Writer::el(s, "PCICount", "5");
        s += "</Property><Validations>";
        for (const char* kind : {"ISV", "OS", "DiskController", "DASHBA", "TapeDrive", "TapeAutoloader", "TapeEnclosure"})
            w.supported(s, kind, win);
        s += "</Validations></ServerList>";
    }
    w.totalList(s, "Server");
    return s + "</Server>";
}

// Like the servers, operating systems add no parts. Their names and versions are what the
// software, library and HBA records refer to.
std::string osFile(Writer& w) {
    std::string s = "<?xml version=\"1.0\"?><OS>";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName("OS", i);
        const auto win = w.window(i);
        s += "<OSList><Property>";
        Writer::el(s, "Name", name);
        Writer::el(s, "Description", name + " operating system");
        // The versions are one text parted by a semicolon, whereas isvFile writes one element for
        // each version.
        Writer::el(s, "Versions", name + " v1;" + name + " v2");
        Writer::el(s, "DASClusterSupport", "1");
        Writer::el(s, "QSBClusterSupport", "1");
        s += "</Property><Validations>";
        w.supported(s, "ISV", win);
        s += "<Supported_DASCluster>";
        // The name is built from the index in the same way as in deviceCommonBom, so operating
        // system i and the cluster kits of the devices with index i name the same cluster. Both
        // cluster lists of the record hold this one name.
        Writer::el(s, "Cluster", "Gen Cluster " + fourDigits(i));
        s += "</Supported_DASCluster><Supported_QSBCluster>";
        Writer::el(s, "Cluster", "Gen Cluster " + fourDigits(i));
        s += "</Supported_QSBCluster>";
        for (const char* kind : {"TapeLibrary", "TapeDrive", "TapeAutoloader", "TapeEnclosure", "SharedStorage", "QSBHBA"})
            w.supported(s, kind, win);
        s += "</Validations></OSList>";
    }
    w.totalList(s, "OS");
    return s + "</OS>";
}

// Writes one set of properties for the four tape kinds and varies only a few by kind, so that the
// elements come in the same order in each of the four files.
void deviceProperty(Writer& w, std::string& s, const char* kind, int i) {
    const std::string name = generatedName(kind, i);
    const bool library = std::string_view(kind) == "TapeLibrary";
    s += "<Property>";
    Writer::el(s, "Name", name);
    Writer::el(s, "Description", name + " tape device");
    // A device takes the medium of its own index, and mediaFile lists the device of that index in
    // return. Each medium therefore has exactly one device of each tape kind.
    Writer::el(s, "MediaType", generatedName("Media", i));
    Writer::el(s, "MediaFamily", generatedFamily(i));
    // Drives go through three types by index: 0 is Internal, 1 External, 2 Hotplug, 3 Internal
    // again. The other kinds are External throughout.
    Writer::el(s, "DeviceType", std::string_view(kind) == "TapeDrive" ? (i % 3 == 0 ? "Internal" : i % 3 == 1 ? "External" : "Hotplug") : "External");
    Writer::el(s, "Automation", std::string_view(kind) == "TapeDrive" || std::string_view(kind) == "TapeEnclosure" ? "0" : "1");
    Writer::el(s, "Type", "LVD");
    Writer::el(s, "CleaningTapeSupport", "1");
    Writer::el(s, "MailSlotSupport", library ? "1" : "0");
    Writer::el(s, "EmbeddedRouter", "0");
    s += "<EmbeddedRouterName/>";
    Writer::el(s, "PassthruSupport", library ? "1" : "0");
    Writer::el(s, "Single_HBA", "2");
    Writer::el(s, "Dual_HBA", "4");
    Writer::el(s, "ModelSupport", "0");
    Writer::el(s, "Drives_Min", "1");
    Writer::el(s, "TapeDeviceConnectivity", "1");
    // Only a library takes more than one drive, and its limit of 4 is also the largest step in its
    // DriveOrderLimits.
    Writer::el(s, "Drives_Max", library ? "4" : "1");
    Writer::el(s, "Cartridge_Max", library ? "24" : "8");
    Writer::el(s, "NelvarMake", "1");
    Writer::el(s, "DASClusterSupport", "1");
    Writer::el(s, "MediaPartitionSupport", library ? "1" : "0");
    Writer::el(s, "ModuleSupport", "0");
    Writer::el(s, "BaseModule", "0");
    Writer::el(s, "SecondModule", "0");
    s += "</Property>";
    (void)w;
}

// Tapes, accessories and cleaning tapes, shared by every tape device kind.
void deviceCommonBom(Writer& w, std::string& s, const char* kind, int i) {
    const std::string name = generatedName(kind, i);
    s += "<Tapes><TapeDetails><PackNumber>5</PackNumber>";
    // The suffix T05 must stay different from the T plus drive number suffixes of the library
    // housings, which include T0 and T2.
    w.part(s, "Tape", "Cartridges x5", generatedName("Media", i) + " cartridges, 5-pack", Writer::pn(kind, i, "T05"));
    s += "</TapeDetails></Tapes><Clusters><Cluster>";
    Writer::el(s, "Name", "Gen Cluster " + fourDigits(i));
    w.part(s, "Drive", "Cluster kit", "Cluster kit for " + name, Writer::pn(kind, i, "CLK"));
    s += "</Cluster></Clusters>";
}

// Kept apart from deviceCommonBom because these sections come after the kind's own drive or colour
// section, whereas the common ones come before it.
void deviceTailBom(Writer& w, std::string& s, const char* kind, int i) {
    const std::string name = generatedName(kind, i);
    s += "<Accessories>";
    w.part(s, "Drive", "SCSI cable", "External SCSI cable for " + name, Writer::pn(kind, i, "CAB"));
    s += "</Accessories><CleaningTapes>";
    w.part(s, "Drive", "Cleaning cartridge", "Cleaning cartridge for " + name, Writer::pn(kind, i, "CLN"));
    s += "</CleaningTapes>";
}

std::string tapeDeviceFile(Writer& w, const char* kind) {
    // The view makes the comparisons below go by content; comparing the const char pointers with
    // == would compare addresses.
    const std::string_view k = kind;
    std::string s = std::string("<?xml version=\"1.0\"?><") + kind + ">";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName(kind, i);
        const auto win = w.window(i);
        s += '<';
        s += kind;
        s += "List>";
        deviceProperty(w, s, kind, i);
        s += "<Validations>";
        // Narrower than the window, yet consistent with the other side: the windows of software i
        // and i + 1 both contain i, so each of them lists this device too.
        w.supported(s, "ISV", {i, w.wrap(i + 1)});
        w.supported(s, "DASHBA", win);
        if (k == "TapeLibrary") {
            w.supported(s, "QSBHBA", win);
            w.supported(s, "Bridge", win);
            s += "<Supported_MediaPartitionDrives><Drive>";
            // Uses the medium after the device's own, and the MediaPartition section of the bill
            // of materials has to name the same one, or the partition would have no parts under
            // its name.
            Writer::el(s, "Name", generatedName("Media", w.wrap(i + 1)));
            s += "</Drive></Supported_MediaPartitionDrives><Supported_MixedStacking><Order>1</Order></Supported_MixedStacking>";
            // With n = 100 this picks libraries 5, 25, 45, 65 and 85, and the rule names the
            // operating system of the same index.
            if (i % 20 == 5) {
                s += "<ExceptionList>";
                Writer::el(s, "Exception", "ANDQSBAND" + generatedName("OS", i) + ";");
                s += "</ExceptionList>";
            }
        } else if (k == "TapeDrive") {
            s += "<Supported_ColorOption><Color>Graphite</Color><Color>Ivory</Color></Supported_ColorOption>";
        }
        s += "</Validations><BOM><DriveOrderLimits>";
        if (k == "TapeLibrary")
            s += "<Order>4</Order><Order>2</Order><Order>1</Order>";
        else
            s += "<Order>1</Order>";
        s += "</DriveOrderLimits>";
        deviceCommonBom(w, s, kind, i);
        if (k == "TapeLibrary") {
            s += "<Drives>";
            // Each number becomes part of two suffixes, so library 50 gets G-TapeLibrary-0050-T2
            // for the table-top housing and G-TapeLibrary-0050-R2 for the rack-mount one.
            // generatedLibraryPartNumber depends on the entry 0 being here.
            for (const char* number : {"0", "101", "100", "2"}) {
                s += "<DriveDetails>";
                Writer::el(s, "DriveNumber", number);
                Writer::el(s, "Slots", "0");
                s += "<TableTop>";
                w.part(s, "Drive", name + " table-top", name + " with " + number + " drives", Writer::pn(kind, i, (std::string("T") + number).c_str()));
                s += "</TableTop><RackMount>";
                w.part(s, "Drive", name + " rack-mount", name + " with " + number + " drives", Writer::pn(kind, i, (std::string("R") + number).c_str()));
                // The rail kit has the same number under each of the four drive counts. It is
                // recorded four times per library and still gets one price row.
                w.part(s, "Drive", "Rack rail kit", "Rack rail kit for " + name, Writer::pn(kind, i, "RAIL"));
                s += "</RackMount></DriveDetails>";
            }
            s += "</Drives><EmbeddedRouters/><MediaPartitions><MediaPartition>";
            Writer::el(s, "Name", generatedName("Media", w.wrap(i + 1)));
            w.part(s, "Drive", "Partition drive", "Media partition drive for " + name, Writer::pn(kind, i, "MPD"));
            w.part(s, "ZeroDrive", "Partition kit", "Media partition kit for " + name, Writer::pn(kind, i, "MPZ"));
            s += "</MediaPartition></MediaPartitions>";
            deviceTailBom(w, s, kind, i);
            s += "<MailSlots>";
            w.part(s, "Drive", "Mail slot", "Mail slot for " + name, Writer::pn(kind, i, "MS"));
            s += "</MailSlots><PassThruKits>";
            w.part(s, "Drive", "Pass-through kit", "Pass-through kit for " + name, Writer::pn(kind, i, "PTK"));
            s += "</PassThruKits><ExtenderKits>";
            w.part(s, "Drive", "Expansion module", "Expansion module for " + name, Writer::pn(kind, i, "EXT"));
            s += "</ExtenderKits>";
        } else if (k == "TapeDrive") {
            s += "<Colors>";
            // The two colours must match those in Supported_ColorOption above. The colour is also
            // the suffix, as in G-TapeDrive-0003-Ivory, with NO giving one more part beside the
            // two named colours.
            for (const char* colour : {"NO", "Graphite", "Ivory"}) {
                s += "<Color>";
                Writer::el(s, "Name", colour);
                w.part(s, "Drive", name, name + " " + colour, Writer::pn(kind, i, colour));
                s += "</Color>";
            }
            s += "</Colors>";
            deviceTailBom(w, s, kind, i);
        } else {
            // Autoloaders and enclosures come here. Their single base part sits directly under
            // Drives, without the DriveDetails level that libraries have.
            s += "<Drives>";
            w.part(s, "Drive", name, name + " base unit", Writer::pn(kind, i, "BASE"));
            s += "</Drives>";
            deviceTailBom(w, s, kind, i);
        }
        s += "</BOM></";
        s += kind;
        s += "List>";
    }
    w.totalList(s, kind);
    return s + "</" + kind + ">";
}

std::string mediaFile(Writer& w) {
    std::string s = "<?xml version=\"1.0\"?><Media>";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName("Media", i);
        s += "<MediaList><Property>";
        Writer::el(s, "Name", name);
        Writer::el(s, "Description", name + " cartridge");
        Writer::el(s, "FamilyName", generatedFamily(i));
        Writer::el(s, "FamilyDescription", generatedFamily(i) + " family");
        // The remainder is taken before the product, so capacities run from 100 to 700 in steps of
        // 100: medium 6 gets 700 and medium 7 starts again at 100.
        Writer::el(s, "CartridgeCapacity", std::to_string(100 + i % 7 * 100));
        Writer::el(s, "BackupRatePerDriveInGPH", "108");
        Writer::el(s, "MaximumBackupRateInGPH", "216");
        Writer::el(s, "LowFeedSpeedRatio", "0.5");
        Writer::el(s, "MediumFeedSpeedRatio", "0.8");
        Writer::el(s, "MaximumRestoreRateInGPH", "200");
        Writer::el(s, "CompressionLoss", "0");
        s += "</Property><Validations>";
        // Only index i is listed, in line with the MediaType that deviceProperty writes.
        for (const char* kind : kTapeKinds) w.supported(s, kind, {i});
        w.supported(s, "ISV", {i, w.wrap(i + 1)});
        s += "</Validations><BOM><TapeOrderLimits><Order>20</Order><Order>5</Order></TapeOrderLimits><Tapes>";
        // Packs of 20, 5 and 1 each get a part, though only 20 and 5 are order limits. The numbers
        // start with G-Media, so they cannot clash with the T suffixes of the devices.
        for (const char* pack : {"20", "5", "1"}) {
            s += "<TapeDetails>";
            Writer::el(s, "PackNumber", pack);
            w.part(s, "Tape", name + " x" + pack, name + " cartridges, " + pack + "-pack", Writer::pn("Media", i, (std::string("T") + pack).c_str()));
            s += "</TapeDetails>";
        }
        s += "</Tapes></BOM></MediaList>";
    }
    w.totalList(s, "Media");
    return s + "</Media>";
}

// HBAs, interconnects, shared storages, bridges: an ISV list, sometimes a storage list and a
// rule, and one BOM part (QSB HBAs: one per operating system).
std::string simpleFile(Writer& w, const char* kind) {
    // As in tapeDeviceFile, a view is needed for comparison by content. The kind decides which
    // properties are added and whether validations and parts follow.
    const std::string_view k = kind;
    std::string s = std::string("<?xml version=\"1.0\"?><") + kind + ">";
    for (int i = 0; i < w.n(); ++i) {
        const std::string name = generatedName(kind, i);
        const auto win = w.window(i);
        s += '<';
        s += kind;
        s += "List><Property>";
        Writer::el(s, "Name", name);
        Writer::el(s, "Description", name + " description");
        if (k == "DASHBA") Writer::el(s, "Channels", i % 2 ? "2" : "1");
        if (k == "QSBHBA") Writer::el(s, "Ports", "1");
        if (k == "InterConnect") {
            Writer::el(s, "MaxPorts", "16");
            Writer::el(s, "UsedPorts", "0");
        }
        if (k == "SharedStorage") {
            Writer::el(s, "MaxPort", "4");
            Writer::el(s, "MinPort", "2");
            Writer::el(s, "ConfigPorts", "2");
        }
        if (k == "Bridge") {
            Writer::el(s, "Max_LUNs", "4");
            Writer::el(s, "Type", "External");
        }
        // Runs through five values by index, 60, 90, 120, 150 and 180, and then starts again:
        // controller 4 gets 180 and controller 5 gets 60.
        if (k == "DiskController") Writer::el(s, "FeedSpeed", std::to_string(60 + i % 5 * 30));
        s += "</Property>";
        // Disk controllers have properties only, so they link to nothing from their own side and
        // add no part numbers.
        if (k != "DiskController") {
            s += "<Validations>";
            w.supported(s, "ISV", win);
            if (k == "QSBHBA" || k == "DASHBA") w.supported(s, "SharedStorage", win);
            // With n = 100 this picks storages 3, 28, 53 and 78. The HBA named has the same index
            // and so is also one whose window includes this storage.
            if (k == "SharedStorage" && i % 25 == 3) {
                s += "<ExceptionList>";
                Writer::el(s, "Exception", "ANDQSBANDNOT" + generatedName("QSBHBA", i) + ";");
                s += "</ExceptionList>";
            }
            s += "</Validations><BOM>";
            if (k == "QSBHBA") {
                for (int d = 0; d < 2; ++d) {
                    s += "<PartNumber>";
                    Writer::el(s, "OSName", generatedName("OS", w.wrap(i + d)));
                    // The digit in the suffix is the position in this loop, not the index of the
                    // operating system: G-QSBHBA-0007-OS1 is the part for Gen OS 0008.
                    w.part(s, "HBADetails", name, name + " with driver kit", Writer::pn(kind, i, ("OS" + std::to_string(d)).c_str()));
                    s += "</PartNumber>";
                }
            } else {
                w.part(s, "PartNumber", name, name + " unit", Writer::pn(kind, i, "UNIT"));
            }
            s += "</BOM>";
        }
        s += "</";
        s += kind;
        s += "List>";
    }
    w.totalList(s, kind);
    return s + "</" + kind + ">";
}

std::string priceFile(const Writer& w) {
    // The set removes repeated numbers and sorts the rest as text. Among the prefixes used,
    // G-TapeLibrary sorts last, so for n up to 10000 the rows of the last library close the file.
    std::set<std::string> unique(w.partNumbers().begin(), w.partNumbers().end());
    std::string s = "<?xml version=\"1.0\"?><Price>";
    int k = 0;
    for (const std::string& pn : unique) {
        // The price follows from the position in the sorted set, not from the part: row 0 costs
        // 50.00, row 399 costs 5037.50 and row 400 costs 50.00 again. Adding a part number
        // therefore shifts the prices of the rows after it.
        const double us = 50.0 + (k++ % 400) * 12.5;
        char buf[64];
        s += "<PartNumber><US>";
        Writer::el(s, "US-PartNo", pn);
        std::snprintf(buf, sizeof buf, "%.2f", us);
        Writer::el(s, "US-Price", buf);
        s += "</US><Japan>";
        Writer::el(s, "Japan-PartNo", pn + "-JP");
        // The other regions are fixed multiples of the US price, so 50.00 gives 6050.00 and 56.00.
        // The buffer can be reused because el has already copied its text into s.
        std::snprintf(buf, sizeof buf, "%.2f", us * 121.0);
        Writer::el(s, "Japan-Price", buf);
        s += "</Japan><International>";
        Writer::el(s, "International-PartNo", pn + "-INT");
        std::snprintf(buf, sizeof buf, "%.2f", us * 1.12);
        Writer::el(s, "International-Price", buf);
        s += "</International></PartNumber>";
    }
    return s + "</Price>";
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // A file that could not be opened is caught here as well, since writing to a failed stream
    // leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The process's own scratch folder (short, since XMLPath holds at most 99 characters); removed
// when the process ends.
struct ScratchFolder {
    // The process id keeps benchmarks that run at the same time out of each other's folders. As a
    // member initialiser it is set before the constructor body creates the folder.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qorva-bench-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() {
        // The overload with an error code reports a failed removal through ec instead of throwing,
        // which would end the process if it happened in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
ScratchFolder& scratch() {
    // Created at the first call and destroyed at normal process exit. A process that is aborted
    // does not run the destructor and leaves its folder behind.
    static ScratchFolder folder;
    return folder;
}

void writeCatalogue(const std::filesystem::path& dir, int n) {
    std::filesystem::create_directories(dir);
    // One Writer serves the whole catalogue, because the part numbers collected in it are what
    // links the component files to Price.xml.
    Writer w(n);
    writeText(dir / "ISV.xml", isvFile(w));
    writeText(dir / "Server.xml", serverFile(w));
    writeText(dir / "OS.xml", osFile(w));
    for (const char* kind : kTapeKinds) writeText(dir / (std::string(kind) + ".xml"), tapeDeviceFile(w, kind));
    for (const char* kind : {"QSBHBA", "DASHBA", "InterConnect", "SharedStorage", "Bridge", "DiskController"})
        writeText(dir / (std::string(kind) + ".xml"), simpleFile(w, kind));
    writeText(dir / "Media.xml", mediaFile(w));
    // Must remain the last builder call: a part recorded after it would have no price row.
    writeText(dir / "Price.xml", priceFile(w));
}

}  // namespace

// Media names have no spaces, as in GENMEDIA_0050, while the other kinds read like Gen TapeLibrary
// 0050. The index is used as given, so callers wrap it first.
std::string generatedName(std::string_view kind, int i) {
    if (kind == "Media") return "GENMEDIA_" + fourDigits(i);
    return "Gen " + std::string(kind) + " " + fourDigits(i);
}

// Whole-number division puts four media in a family: 0 to 3 share GENFAM_0000 and 4 begins
// GENFAM_0001.
std::string generatedFamily(int i) { return "GENFAM_" + fourDigits(i / 4); }

// This is the US number of the table-top housing with drive number 0. A query for another region
// has to add that region's suffix, such as -JP.
std::string generatedLibraryPartNumber(int i) { return Writer::pn("TapeLibrary", i, "T0"); }

const std::string& generatedCatalogueDir(int n) {
    static std::mutex mutex;
    static std::map<int, std::string> folders;
    // Held through the writing and the wait, so a second caller for the same n gets the finished
    // folder instead of writing over it. Callers for other sizes wait as well.
    std::lock_guard lock(mutex);
    auto it = folders.find(n);
    // The reference stays valid for later callers, because a std::map does not move its entries
    // when others are added.
    if (it != folders.end()) return it->second;
    // Checked before anything is written. Zero would otherwise reach the modulo in Writer::wrap,
    // and a command-line size that atoi cannot read arrives here as 0.
    if (n < 1) throw std::invalid_argument("a generated catalogue needs at least one component per kind");
    const auto dir = scratch().path / ("n" + std::to_string(n));
    writeCatalogue(dir, n);
    // An installed catalogue was written a while ago: files younger than the racy window would be
    // parsed again by every load instead of being shared.
    std::this_thread::sleep_for(catalogue::kRacyWindow + std::chrono::milliseconds(100));
    // The entry is added only after the writing and the wait. If writing throws, the size stays
    // unknown and the next call writes the files afresh.
    return folders.emplace(n, dir.string()).first->second;
}

// Changes the environment of the whole process, so it must not run while another thread reads or
// changes environment variables.
void useCatalogueFolder(const std::string& folder) {
    const auto registry = scratch().path / "registry.reg";
    ::setenv("QORVA_REGISTRY", registry.c_str(), 1);
    ::setenv("QORVA_LOG", "quiet", 1);
    // The variables have to be set before this line, since the store is obtained from the
    // environment. Each folder goes under the same value name in the same registry file, so the
    // setting holds one folder at a time.
    registry::Store::fromEnvironment().setValue(kProductKey, "XMLPath", registry::Value::string(folder));
}

// Only creates the object and hands its reference to the caller through the smart pointer; it
// neither chooses a folder nor calls InitialiseQorvaMatrix.
com::ComPtr<IQorvaXmlValidator> makeCatalogueServer() {
    com::ComPtr<IQorvaXmlValidator> server;
    const HRESULT hr = com::ComObject<catalogue::CoQorvaXmlValidator>::create(nullptr, IID_IQorvaXmlValidator, server.put());
    if (com::failed(hr)) throw std::runtime_error("cannot create the catalogue server");
    return server;
}

}  // namespace qorva::bench
