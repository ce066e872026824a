// LAN and backup server objects with their properties.
#include "diagram/objects/objects_section.h"

namespace qorva::diagram::objects {

namespace {

// Growth of the server's data: its first volume's figure alone. The reader guarantees a volume.
const std::string& firstGrowth(const ServerRecord& s) {
    // Static, so that the returned reference stays valid after the call.
    static const std::string none;
    return s.volumes.empty() ? none : s.volumes.front().AnnualGrowth;
}

std::string volumeCount(const ServerRecord& s) {
    // The empty prefix leaves just the number as text: three volumes give "3".
    return MakeIndexedName("", static_cast<std::int32_t>(s.volumes.size()));
}

}  // namespace

void WriteLanServerObjects(DescriptionWriter& out, const SolutionModel& model) {
    for (const ServerRecord& s : model.servers.lan) {
        WriteObject(out, {s.connections, "LANServer", s.ServerName, s.state, "1", "0", "EtherNet", "EtherNet"},
                    [&](Properties& p) {
                        p.add(1, "Server Name", s.ServerName);
                        p.add(2, "Server Model", s.ServerDesc);
                        // The reader puts only servers of type exactly "LAN" in this list, so the
                        // value is "LAN Client".
                        p.add(3, "Type", s.ServerClientType + " Client");
                        p.add(4, "Global Annual Growth (%)", firstGrowth(s));
                        p.add(5, "Number of Volumes", volumeCount(s));
                    });
    }
}

void WriteBackupServerObjects(DescriptionWriter& out, const SolutionModel& model) {
    const bool san = model.isSan();
    // Serves as both line type and connection description. WriteConnections turns SCSI into
    // Connection2 and Fibre into Connection3.
    const char* line = san ? "Fibre" : "SCSI";
    for (const ServerRecord& s : model.servers.backup) {
        WriteObject(out, {s.connections, "BackupServer", s.ServerName, s.state, "1", "1", line, line},
                    [&](Properties& p) {
                        p.add(1, "Server Name", s.ServerName);
                        p.add(2, "Server Model", s.ServerDesc);
                        // Only an exact "SAN" gets the suffix and becomes "SAN Client". Any other
                        // type is written unchanged, and one that was never read gives an empty
                        // Value.
                        p.add(3, "Type", s.ServerClientType == "SAN" ? s.ServerClientType + " Client" : s.ServerClientType);
                        p.add(4, "Operating System", s.OSDesc);
                        // Direct-attached solutions skip number 5, so their rows go from 4 to 6.
                        // In a SAN the row is written even when no HBA was read.
                        if (san) p.add(5, "HBA Description", s.HBA);
                        p.add(6, "Cluster Support", Properties::flag(s.ClusterChecked));
                        p.add(7, "Number of Volumes", volumeCount(s));
                        p.add(8, "Global Annual Growth (%)", firstGrowth(s));
                    });
    }
}

}  // namespace qorva::diagram::objects
