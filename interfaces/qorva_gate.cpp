/*
 * Builds the descriptors of the three front interfaces by mapping rows of the back-end descriptors
 * onto the front's own DISPIDs. A call on a front object looks up its DISPID here, and the row
 * found invokes the back-end method on the object that the front holds. Each descriptor is a
 * function-local static, so the back-end table it draws on is built on demand during its own first
 * call, whatever the order of the translation units.
 */
#include "interfaces/qorva_gate.h"

#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"
#include "platform/com/forwarding.h"

namespace qorva {

const com::Guid LIBID_QorvaGateLib = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D900}");
const com::Guid CLSID_CoQorvaSize = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D901}");
const com::Guid IID_IQorvaSize = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D902}");
const com::Guid CLSID_CoQorvaAdvSize = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D903}");
const com::Guid IID_IQorvaAdvSize = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D904}");
const com::Guid CLSID_CoQorvaHardwareInfo = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D905}");
const com::Guid IID_IQorvaHardwareInfo = com::Guid::fromString("{5D7B3E20-9A41-4C86-B2F5-17E6A0C3D906}");

namespace {

com::InterfaceDescriptor frontInterface(std::string name, const com::Guid& iid) {
    com::InterfaceDescriptor d;
    // Must come before the move below, which leaves name without a dependable value.
    d.helpString = name + " Interface";
    d.name = std::move(name);
    d.iid = iid;
    return d;
}

}  // namespace

const com::InterfaceDescriptor& qorvaSizeDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        auto x = frontInterface("IQorvaSize", IID_IQorvaSize);
        // In each entry the first number is the front's DISPID and the second the planning
        // interface's, so DISPID 2 here runs row 3 there. PlanningFront::Invoke refuses numbers
        // without a row, which keeps InitializeQorvaPlan out of clients' reach.
        x.methods = com::forwardedMethods(solutionMgrDescriptor(), {
            {1, 1, {}, true},  // GetSolutions
            {2, 3, {}, true},  // GetCategorizedSolution
        });
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& qorvaAdvSizeDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        auto x = frontInterface("IQorvaAdvSize", IID_IQorvaAdvSize);
        x.methods = com::forwardedMethods(solutionMgrDescriptor(), {
            {1, 2, {}, true},  // GetCustomizedSolution
            {2, 4, {}, true},  // InitSolutionManipulation
        });
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& qorvaHardwareInfoDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        auto x = frontInterface("IQorvaHardwareInfo", IID_IQorvaHardwareInfo);

        // DISPID 1: answered by the front (a null string, S_OK), never forwarded.
        com::MethodDescriptor own;
        own.dispid = 1;
        own.name = "GetSupportedComponents";
        own.helpString = "method GetSupportedComponents";
        own.params = {{"iApp", com::ParamDirection::In, com::ParamType::Variant},
                      {"bstrSelected", com::ParamDirection::In, com::ParamType::String},
                      {"bstrToBeFetched", com::ParamDirection::In, com::ParamType::String},
                      {"bstrXmlOutput", com::ParamDirection::Retval, com::ParamType::String}};
        own.invoke = [](void*, std::vector<com::Variant>& args) {
            // Index 3 is the Retval parameter, declared last in params above, so the two must stay
            // in step. The three inputs are not read.
            args[3].deref().setNullString();
            return com::S_OK;
        };
        x.methods.push_back(std::move(own));

        // The validator's DISPIDs follow the front's in the same order, leaving out the methods
        // that the front does not offer (validator DISPIDs 38 to 41, 53 and 56).
        struct Range {
            std::int32_t first, last, offset;
        };
        // The offset grows by the number of validator methods skipped so far: 37 stays 37, 38
        // becomes 42, 49 becomes 54 and 51 becomes 57, up to 66, which becomes 72.
        const Range ranges[] = {{2, 37, 0}, {38, 48, 4}, {49, 50, 5}, {51, 66, 6}};
        // Where the front's type library names a parameter otherwise than the validator's.
        const std::pair<std::int32_t, std::pair<std::string, std::string>> renames[] = {
            {8, {"varIsvName", "varInputXML"}},     // GetSupportedTapeDevices
            {9, {"varIsvName", "varInputXML"}},     // GetAllBridges
            {10, {"varIsvName", "varInputXML"}},    // GetAllInterconnects
            {11, {"varIsvName", "varInpitXML"}},    // GetSupportedBridges
            {12, {"varIsvName", "varInputXML"}},    // GetSupportedInterconnects
            {39, {"varIsvName", "varInputXML"}},    // GetRecommendedTapeDevices
            {42, {"varReserver", "varReserved"}},   // GetAllOperatingSystems
            {66, {"pVarXMLOutput", "pVarOutputXML"}},  // GetMaxCapacityMultiplierValue
        };
        std::vector<com::ForwardedMethod> map;
        for (const auto& r : ranges)
            for (std::int32_t id = r.first; id <= r.last; ++id) {
                com::ForwardedMethod f{id, id + r.offset};
                // Renames are keyed by the front's DISPID, not the validator's: the entry for 39
                // applies to validator row 43.
                for (const auto& [at, rename] : renames)
                    if (at == id) f.renames.push_back(rename);
                map.push_back(std::move(f));
            }
        // The map holds 36 + 11 + 2 + 16 = 65 entries, which follow the front's own row.
        for (auto& m : com::forwardedMethods(xmlValidatorDescriptor(), map)) x.methods.push_back(std::move(m));
        return x;
    }();
    return d;
}

}  // namespace qorva
