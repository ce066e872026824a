// Answer documents for the diagram tests and benchmark, in the shape the planner writes them:
// SolutionAid with an empty Solutions and SolutionManipulationInfo/Solution/QORVA holding the
// servers with their volumes, the tape configurations with their catalogue properties, the
// backup-solution header, bridges, interconnects and shared storages with their supported lists.
// Any element a test wants missing is named in the record's `omit` set. All names are made up.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/xml/xml.h"

namespace qorva::diagram::testing {

using Omit = std::set<std::string>;

// Turns plain records into the text of an answer document. answerText appends section after
// section to one string, using detail::server and detail::tape for the large elements and
// detail::el for the leaves. The values are strings, so a test can pass an empty or malformed one
// and have it written as given. The omit sets work only where a record's set is handed to el or
// tested by name; elements written without it stay in the text. No document tree is built, so the
// order of the appends is the order of the elements.
struct ServerSpec {
    std::string name = "srv-a";
    std::string desc = "Brevik RX-40";
    std::string clientType = "Backup";  // "LAN", "Backup", "SAN"
    std::string os = "Solvane Server 5";
    std::string hba = "Tarnel FC-2 HBA";
    std::string includeHba = "1";
    std::string cluster = "0";
    std::vector<std::string> growth = {"10"};  // one volume per entry, its AnnualGrowth
    std::string singleChannels = "0", singleName = "";
    std::string dualChannels = "0", dualName = "";
    Omit omit;
};

// Describes one tape configuration. Some values are written twice, once in the device's property
// block and once in the configuration itself, and omit mostly reaches only the second.
struct TapeSpec {
    std::string desc = "Korvath TL-2400 library";
    std::string media = "LTO-2 200/400 GB";
    // The description tests expect "3" to be named a library, "4" a tape drive, "5" an autoloader
    // and "6" an enclosure.
    std::string componentType = "3";
    std::string includeInBom = "1";
    // The configuration's own Drives_Max, held apart from unitDrivesMax so that a test can make
    // the two differ.
    std::string drivesMax = "4";
    std::string cartridgeMax = "24";
    std::string driveQty = "2";
    std::string cartridgeQty = "20";
    std::string unitDrivesMax = "4";  // TapeCfgProperty/Property/Drives_Max
    std::string deviceType = "External";
    std::string mailSlot = "1", rackMount = "0", mixedStacking = "0", mediaPartition = "0";
    // Without a value the configuration gets neither router element, while the property block
    // still says "0". A value of "0" writes both elements, so absent and zero are separate cases.
    std::optional<std::string> router;  // EmbeddedRouter (written by SAN answers)
    std::string routerName;
    Omit omit;
};

struct StorageSpec {
    std::string desc = "Halden SS-80";
    std::string maxPort = "8", minPort = "2", configPorts = "4";
    Omit omit;
};

struct SwitchSpec {
    std::string maxPorts = "16", configPorts = "6";
    Omit omit;
};

// An embedded router is written as a bridge without Max_LUNs, so maxLuns has no effect on it.
// Clearing typeAttribute also removes the mark that tells it from a plain bridge.
struct BridgeSpec {
    std::string desc = "Ferro FB-4 bridge";
    std::string maxLuns = "4";
    bool embeddedRouter = false;
    bool typeAttribute = true;  // an embedded router carries Type="EmbeddedRouter"
    Omit omit;
};

// The tests fill these records with designated initializers, which must follow the order of
// declaration, so moving a field can stop them compiling. By default the answer is a SAN one with
// no servers or devices.
struct AnswerSpec {
    std::optional<std::string> backupSolution = "SAN";
    std::string isv = "Arvel Backup 7";
    std::vector<ServerSpec> servers;
    std::vector<TapeSpec> tapes;
    std::vector<StorageSpec> storages;
    std::vector<SwitchSpec> switches;
    std::vector<BridgeSpec> bridges;
    std::string rootName = "SolutionAid";
};

namespace detail {

// Appends one leaf element. An empty value gives a self-closed element, so el(o, "HBA", "") writes
// <HBA/>, whereas an omitted name writes nothing. Only the value is escaped; the name goes in as
// it stands.
inline void el(std::string& out, const char* name, const std::string& value, const Omit& omit = {}) {
    if (omit.count(name)) return;
    out += '<';
    out += name;
    if (value.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    out += xml::escapeText(value);
    out += "</";
    out += name;
    out += '>';
}

inline void server(std::string& o, const ServerSpec& s, bool san) {
    o += "<ServerInfo>";
    el(o, "ServerType", "Rack", s.omit);
    el(o, "ServerName", s.name, s.omit);
    el(o, "ServerDesc", s.desc, s.omit);
    el(o, "ModelName", s.desc, s.omit);
    el(o, "ServerClientType", s.clientType, s.omit);
    el(o, "OS", "SV5", s.omit);
    el(o, "OSDesc", s.os, s.omit);
    el(o, "VendorName", "Brevik", s.omit);
    // A direct-attached answer keeps the HBA element but leaves it empty.
    el(o, "HBA", san ? s.hba : "", s.omit);
    el(o, "IncludeHBAInBOM", s.includeHba, s.omit);
    el(o, "ClusterChecked", s.cluster, s.omit);
    el(o, "ClusterName", "", s.omit);
    el(o, "ServerLessBackup", "0", s.omit);
    el(o, "MaxSlot", "6", s.omit);
    el(o, "ConfiguredSlot", "1", s.omit);
    el(o, "SingleChannels", s.singleChannels, s.omit);
    el(o, "DualChannels", s.dualChannels, s.omit);
    el(o, "TriChannels", "0", s.omit);
    el(o, "PCISlots", "1", s.omit);
    el(o, "SingleChannelsName", s.singleName, s.omit);
    el(o, "DualChannelsName", s.dualName, s.omit);
    el(o, "TriChannelsName", "", s.omit);
    el(o, "ClusterName", "", s.omit);
    // Omitting VolumeCfgs removes the whole list. An empty growth list instead leaves the element
    // in place with no volumes in it.
    if (!s.omit.count("VolumeCfgs")) {
        o += "<VolumeCfgs>";
        int i = 0;
        for (const std::string& g : s.growth) {
            o += "<VolumeCfg>";
            // These copies ignore omit, so a server stripped of its ServerName still carries the
            // name inside its volumes.
            el(o, "ServerName", s.name);
            el(o, "ServerDesc", s.desc);
            // Volumes are numbered from 0 within each server: growth {"", "25"} gives vol0 with an
            // empty AnnualGrowth and vol1 with 25.
            el(o, "VolumeName", "vol" + std::to_string(i++), s.omit);
            el(o, "VolumeGB", "500", s.omit);
            el(o, "AnnualGrowth", g, s.omit);
            el(o, "Controller", "Onboard SAS", s.omit);
            el(o, "CompressionType", "HW", s.omit);
            el(o, "CompressionFactor", "2", s.omit);
            el(o, "Schedules", "");
            o += "</VolumeCfg>";
        }
        o += "</VolumeCfgs>";
    }
    el(o, "DiskController", "Onboard SAS");
    o += "<Controllers><Controller><Description>Onboard SAS</Description><Integrated>1</Integrated>"
         "<InternalChannels>2</InternalChannels><ExternalChannels>0</ExternalChannels>"
         "<PCIProtocol>PCI-X</PCIProtocol><Voltage>3</Voltage></Controller></Controllers>";
    o += "</ServerInfo>";
}

inline void tape(std::string& o, const TapeSpec& t) {
    o += "<TapeCfg>";
    // Removes the property block as a whole, media included; the configuration's own elements
    // follow regardless.
    if (!t.omit.count("TapeCfgProperty")) {
        o += "<TapeCfgProperty><Property>";
        el(o, "Name", t.desc);
        el(o, "Description", t.desc);
        el(o, "MediaType", "LTO200_400");
        el(o, "MediaFamily", "LTO");
        el(o, "DeviceType", t.deviceType, t.omit);
        for (const char* n : {"Automation", "CleaningTapeSupport", "MailSlotSupport", "Single_HBA", "Dual_HBA",
                              "Drives_Min", "TapeDeviceConnectivity", "NelvarMake", "DASClusterSupport",
                              "RackMountSupport", "MediaPartitionSupport"})
            el(o, n, "1");
        el(o, "Type", "LVD");
        el(o, "EmbeddedRouter", t.router.value_or("0"));
        el(o, "EmbeddedRouterName", t.routerName);
        // Drives_Max occurs at two levels, so the inner one has its own key: "UnitDrivesMax" in
        // omit drops this one, and "Drives_Max" drops only the configuration's.
        el(o, "Drives_Max", t.unitDrivesMax, t.omit.count("UnitDrivesMax") ? Omit{"Drives_Max"} : Omit{});
        el(o, "Cartridge_Max", t.cartridgeMax);
        o += "</Property><Media><Name>LTO200_400</Name><Description>LTO-2 200/400 GB</Description>"
             "<NativeCapacity>200</NativeCapacity><TransferRate>30</TransferRate></Media></TapeCfgProperty>";
    }
    el(o, "TapeDeviceName", t.desc, t.omit);
    el(o, "TapeDeviceDesc", t.desc, t.omit);
    el(o, "MediaFamily", "LTO", t.omit);
    el(o, "Media", "LTO200_400", t.omit);
    el(o, "MediaDesc", t.media, t.omit);
    el(o, "LVDLibrary", "1", t.omit);
    el(o, "IncludeInBOM", t.includeInBom, t.omit);
    el(o, "MailSlotEnabled", t.mailSlot, t.omit);
    el(o, "TapeModified", "0", t.omit);
    el(o, "DriveModified", "0", t.omit);
    el(o, "Drives_Max", t.drivesMax, t.omit);
    el(o, "Drives_Min", "1", t.omit);
    el(o, "Cartridge_Max", t.cartridgeMax, t.omit);
    el(o, "Cartridge_Min", "0", t.omit);
    el(o, "CleaningTapeEnabled", "1", t.omit);
    el(o, "UserDefinedTapes", "0", t.omit);
    el(o, "UserDefinedDrives", "0", t.omit);
    if (t.router) {
        el(o, "EmbeddedRouter", *t.router, t.omit);
        el(o, "EmbeddedRouterName", t.routerName, t.omit);
    }
    el(o, "ComponentType", t.componentType, t.omit);
    el(o, "DriveQty", t.driveQty, t.omit);
    el(o, "CartridgeQty", t.cartridgeQty, t.omit);
    el(o, "Libraries", "1", t.omit);
    el(o, "OtherLibCnt", "0", t.omit);
    el(o, "RackMount", t.rackMount, t.omit);
    el(o, "MixedStacking", t.mixedStacking, t.omit);
    el(o, "UserDefinedMPDrives", "0", t.omit);
    el(o, "UserDefinedMPTapes", "0", t.omit);
    el(o, "MediaPartitionSelected", t.mediaPartition, t.omit);
    o += "</TapeCfg>";
}

}  // namespace detail

// Writes the sections in a fixed order: servers, tape configurations, header, bridges,
// interconnects, shared storages. The root name is used unescaped in both the opening and the
// closing tag, so it must be a valid element name.
inline std::string answerText(const AnswerSpec& a) {
    using detail::el;
    // A missing backup solution counts as SAN here, so the servers keep their HBA text even though
    // no BackupSolution element is written.
    const bool san = a.backupSolution.value_or("SAN") == "SAN";
    std::string o = "<?xml version=\"1.0\"?><" + a.rootName + "><Solutions/><SolutionManipulationInfo><Solution ID=\"1\"><QORVA>";
    el(o, "Version", "4.1");
    o += "<ServersInfo>";
    for (const ServerSpec& s : a.servers) detail::server(o, s, san);
    o += "</ServersInfo><TapeCfgs>";
    for (const TapeSpec& t : a.tapes) detail::tape(o, t);
    // The supported list sits inside TapeCfgs next to the configurations, so a reader of the
    // section has to select children by name. Bridges and SharedStorages end with such a list too.
    o += "<SupportedMedia><Media Active=\"1\"><Name>LTO200_400</Name></Media></SupportedMedia></TapeCfgs>";
    if (a.backupSolution) el(o, "BackupSolution", *a.backupSolution);
    el(o, "ModeSelection", "1");
    el(o, "Client", "QORVA");
    el(o, "ISV", a.isv);
    el(o, "RequiredDrives", "2");
    el(o, "RequiredTapes", "20");
    o += "<Bridges>";
    for (const BridgeSpec& b : a.bridges) {
        o += b.embeddedRouter && b.typeAttribute ? "<Bridge Type=\"EmbeddedRouter\">" : "<Bridge>";
        el(o, "Name", b.desc, b.omit);
        el(o, "Description", b.desc, b.omit);
        if (!b.embeddedRouter) el(o, "Max_LUNs", b.maxLuns, b.omit);
        o += "<Cables><Cable><ID>1</ID><Description>2m</Description><Checked>1</Checked><Qty>2</Qty></Cable></Cables>";
        o += "</Bridge>";
    }
    o += "<SupportedBridges><Bridge Active=\"1\"><Name>Ferro FB-4</Name><Description>Ferro FB-4 bridge</Description>"
         "</Bridge></SupportedBridges></Bridges><Interconnects>";
    for (const SwitchSpec& s : a.switches) {
        o += "<Interconnect>";
        el(o, "Name", "Ostrel FS-16", s.omit);
        el(o, "Description", "Ostrel FS-16 switch", s.omit);
        el(o, "MaxPorts", s.maxPorts, s.omit);
        el(o, "Max_Count", "1", s.omit);
        el(o, "ConfigPorts", s.configPorts, s.omit);
        o += "</Interconnect>";
    }
    o += "</Interconnects><SharedStorages>";
    for (const StorageSpec& s : a.storages) {
        o += "<SharedStorage>";
        el(o, "Name", s.desc, s.omit);
        el(o, "Description", s.desc, s.omit);
        el(o, "MaxPort", s.maxPort, s.omit);
        el(o, "MinPort", s.minPort, s.omit);
        el(o, "ConfigPorts", s.configPorts, s.omit);
        o += "</SharedStorage>";
    }
    o += "<SupportedSharedStorages><SharedStorage><Name>Halden SS-80</Name><Description>Halden SS-80</Description>"
         "</SharedStorage></SupportedSharedStorages></SharedStorages><TotalPrice>0</TotalPrice>";
    o += "</QORVA></Solution></SolutionManipulationInfo></" + a.rootName + ">";
    return o;
}

}  // namespace qorva::diagram::testing
