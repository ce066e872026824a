// Backup-software support checks: does the ISV's entry list backup-server software for the
// operating system of the configuration's backup server, and does it offer an additional drive
// extension for the operating system of one of the other servers (Windows, or UNIX in a SAN).
//
// Each check answers one of two fixed texts; a failure still answers the "0" text (with E_FAIL).
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/entries.h"
#include "catalogue/queries_frame.h"
#include "catalogue/validator.h"

namespace qorva::catalogue {

namespace {

// What the checks read of each ISV entry, gathered once per cached ISV document. Entries are
// those of "ISV/ISVList" (the root element must be named ISV), in document order; every entry
// with the name is examined, not only the first.
struct SoftwareCheckIndex {
    struct SupportedDevices {
        std::vector<std::string> modes;
        std::vector<std::string> deviceServerOs;
    };
    struct IsvEntry {
        bool named = false;
        std::string name;
        std::unordered_set<std::string> backupServerOs;  // BOM/PartNumbers/BackupServer/BackupServerOS
        std::vector<SupportedDevices> windows;           // .../WINNT/Supported_Devices
        std::vector<SupportedDevices> sanUnix;           // .../SAN_UNIX/Supported_Devices
    };
    std::vector<IsvEntry> entries;
    std::unordered_map<std::string, std::vector<std::size_t>> byName;  // named entries, document order
    std::size_t firstNameless = kNone;                                  // kNone when every entry is named
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The walk in document order over the entries named `isv`, as readers that examine every
    // entry do: `test(entry)` true ends it with "supported"; a nameless entry that the walk passes
    // (before the answer, or anywhere when there is none) fails the call.
    template <class Test>
    bool walk(const std::string& isv, Test&& test) const {
        auto it = byName.find(isv);
        if (it != byName.end()) {
            for (std::size_t i : it->second) {
                if (firstNameless < i) fail();
                if (test(entries[i])) return true;
            }
        }
        if (firstNameless != kNone) fail();
        return false;
    }

    explicit SoftwareCheckIndex(const xml::Document& doc) {
        xml::Node root = doc.root();
        if (!root || root.name() != "ISV") return;
        for (xml::Node e = root.child("ISVList"); e; e = e.nextElement("ISVList")) {
            IsvEntry entry;
            xml::Node name = firstPropertyName(e);
            entry.named = !name.isNull();
            entry.name = name.text();
            for (const xml::Node& os : e.selectAll("BOM/PartNumbers/BackupServer/BackupServerOS"))
                entry.backupServerOs.insert(os.text());
            entry.windows = devices(e, "Validations/Supported_SoftwareOnServer/WINNT/Supported_Devices");
            entry.sanUnix = devices(e, "Validations/Supported_SoftwareOnServer/SAN_UNIX/Supported_Devices");
            if (entry.named)
                byName[entry.name].push_back(entries.size());
            else if (firstNameless == kNone)
                firstNameless = entries.size();
            entries.push_back(std::move(entry));
        }
    }

    static std::vector<SupportedDevices> devices(const xml::Node& entry, const char* path) {
        std::vector<SupportedDevices> out;
        for (const xml::Node& d : entry.selectAll(path)) {
            SupportedDevices sd;
            for (const xml::Node& m : d.elements("Mode")) sd.modes.push_back(m.text());
            for (const xml::Node& os : d.selectAll("DeviceServerOSList/DeviceServerOS"))
                sd.deviceServerOs.push_back(os.text());
            out.push_back(std::move(sd));
        }
        return out;
    }
};

// A server of the configuration: every ServerList/Server at any depth below the query's root.
struct ConfiguredServer {
    bool backup = false;  // has a ServerClientType child with the text "Backup"
    xml::Node os;         // its first OS child (null when it has none)
};

struct ConfigurationQuery {
    std::string mode;
    std::string isv;
    std::vector<ConfiguredServer> servers;
};

ConfigurationQuery readQuery(const Variant& input, xml::Document& doc) {
    doc = loadQuery(input);
    xml::Node root = doc.root();
    ConfigurationQuery q;
    q.mode = need(root.child("Mode")).text();
    q.isv = need(root.child("ISV")).text();
    for (const xml::Node& s : root.selectAll(".//Server[parent::ServerList]")) {
        ConfiguredServer cs;
        for (const xml::Node& t : s.elements("ServerClientType"))
            if (t.textEquals("Backup")) cs.backup = true;
        cs.os = s.child("OS");
        q.servers.push_back(cs);
    }
    return q;
}

// The index of the cached ISV document; `hold` keeps the document for as long as the caller
// uses the index.
const SoftwareCheckIndex& isvIndex(CoQorvaXmlValidator& v, DocumentRef& hold) {
    hold = v.document(kIsv);
    if (!hold) fail();
    return hold->index<SoftwareCheckIndex>();
}

// The drive-extension check over one of the two lists of supported devices.
bool driveExtensionSupported(CoQorvaXmlValidator& v, const Variant& input,
                             std::vector<SoftwareCheckIndex::SupportedDevices> SoftwareCheckIndex::IsvEntry::*list) {
    xml::Document doc;
    const ConfigurationQuery q = readQuery(input, doc);
    DocumentRef hold;
    return isvIndex(v, hold).walk(q.isv, [&](const SoftwareCheckIndex::IsvEntry& entry) {
        for (const auto& devices : entry.*list) {
            bool modeMatches = false;
            for (const std::string& m : devices.modes)
                if (m == q.mode) modeMatches = true;
            if (!modeMatches) continue;
            for (const std::string& deviceOs : devices.deviceServerOs) {
                for (const ConfiguredServer& s : q.servers) {
                    if (s.backup) continue;
                    if (need(s.os).textEquals(deviceOs)) return true;
                }
            }
        }
        return false;
    });
}

}  // namespace

HRESULT CoQorvaXmlValidator::IsISVConfigurationSupported(const Variant& varInputXML, Variant* varOutputXML) {
    return yesNoFrame(*this, varOutputXML, "<QORVA><ConfigurationSupport>1</ConfigurationSupport></QORVA>",
                      "<QORVA><ConfigurationSupport>0</ConfigurationSupport></QORVA>", [&] {
                          xml::Document doc;
                          const ConfigurationQuery q = readQuery(varInputXML, doc);
                          std::string backupOs;
                          for (const ConfiguredServer& s : q.servers) {
                              if (!s.backup) continue;
                              backupOs = need(s.os).text();
                              break;
                          }
                          DocumentRef hold;
                          return isvIndex(*this, hold).walk(q.isv, [&](const SoftwareCheckIndex::IsvEntry& entry) {
                              return entry.backupServerOs.count(backupOs) != 0;
                          });
                      });
}

HRESULT CoQorvaXmlValidator::IsAdditionalDriveExtensionforWindowsSupported(const Variant& varInputXML,
                                                                           Variant* pVarOutputXML) {
    return yesNoFrame(
        *this, pVarOutputXML,
        "<QORVA><AdditionalDriveExtensionforWindowsSupported>1</AdditionalDriveExtensionforWindowsSupported></QORVA>",
        "<QORVA><AdditionalDriveExtensionforWindowsSupported>0</AdditionalDriveExtensionforWindowsSupported></QORVA>",
        [&] { return driveExtensionSupported(*this, varInputXML, &SoftwareCheckIndex::IsvEntry::windows); });
}

HRESULT CoQorvaXmlValidator::IsAdditionalDriveExtensionforUNIXSupported(const Variant& varInputXML,
                                                                        Variant* pVarOutputXML) {
    return yesNoFrame(
        *this, pVarOutputXML,
        "<QORVA><AdditionalDriveExtensionforUNIXSupported>1</AdditionalDriveExtensionforUNIXSupported></QORVA>",
        "<QORVA><AdditionalDriveExtensionforUNIXSupported>0</AdditionalDriveExtensionforUNIXSupported></QORVA>",
        [&] { return driveExtensionSupported(*this, varInputXML, &SoftwareCheckIndex::IsvEntry::sanUnix); });
}

}  // namespace qorva::catalogue
