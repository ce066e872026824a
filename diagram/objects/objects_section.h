// The Objects section of the diagram description: one element per device, in id order (LAN
// servers, backup servers, switch, shared storages, bridges, tape devices), each with its type,
// description, properties, state, grid position and connections. Reads the numbered model only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "diagram/output.h"
#include "diagram/solution_model.h"

namespace qorva::diagram {

void WriteObjects(DescriptionWriter& out, const SolutionModel& model);

namespace objects {

// Appends the properties of one object. Each property keeps the number of its row in the
// kind's table, so a row that does not apply leaves its number out.
class Properties {
public:
    explicit Properties(DescriptionWriter& out) : out_(out) {}
    void add(int number, std::string_view name, std::string_view value);
    static const char* flag(std::int32_t f) { return f != 0 ? "TRUE" : "FALSE"; }

private:
    DescriptionWriter& out_;
};

// What one object element holds besides its properties.
struct ObjectFrame {
    const ConnectionList& connections;
    const char* objectType;
    const std::string& description;
    const std::string& state;
    const char* horizontalLevel;
    const char* verticalLevel;
    const char* lineType;               // "EtherNet", "SCSI", "Fibre" or "StraightLine"
    const char* connectionDescription;  // text of each connection's Description
};

// Writes one object element; `writeProperties` fills its Properties element.
void WriteObject(DescriptionWriter& out, const ObjectFrame& frame, const std::function<void(Properties&)>& writeProperties);

// One Connection per destination id, typed by the source's line type.
void WriteConnections(DescriptionWriter& out, const ConnectionList& list, std::string_view lineType,
                      std::string_view description);

void WriteLanServerObjects(DescriptionWriter& out, const SolutionModel& model);
void WriteBackupServerObjects(DescriptionWriter& out, const SolutionModel& model);
void WriteSwitchObject(DescriptionWriter& out, const SolutionModel& model);
void WriteSharedStorageObjects(DescriptionWriter& out, const SolutionModel& model);
void WriteBridgeObjects(DescriptionWriter& out, const SolutionModel& model);
void WriteTapeDeviceObjects(DescriptionWriter& out, const SolutionModel& model);

}  // namespace objects
}  // namespace qorva::diagram
