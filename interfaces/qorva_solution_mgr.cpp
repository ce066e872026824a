/*
 * Holds the planning interface's identifiers and the table that maps its DISPIDs to member
 * functions. The front's two planning descriptors pick their rows from this table by number,
 * IQorvaSize taking 1 and 3 and IQorvaAdvSize 2 and 4.
 */
#include "interfaces/qorva_solution_mgr.h"

namespace qorva {

const com::Guid IID_IQorvaSolutionMgr = com::Guid::fromString("{8C2E6A14-3B5F-4D71-9E08-B4A7C19D5E21}");
const com::Guid CLSID_CoQorvaSolutionMgr = com::Guid::fromString("{8C2E6A14-3B5F-4D71-9E08-B4A7C19D5E22}");
const com::Guid LIBID_QORVAPLANLib = com::Guid::fromString("{8C2E6A14-3B5F-4D71-9E08-B4A7C19D5E20}");

const com::InterfaceDescriptor& solutionMgrDescriptor() {
    static const com::InterfaceDescriptor desc = [] {
        using I = IQorvaSolutionMgr;
        using com::method;
        com::InterfaceDescriptor d;
        d.name = "IQorvaSolutionMgr";
        d.iid = IID_IQorvaSolutionMgr;
        d.helpString = "IQorvaSolutionMgr Interface";
        // These numbers are repeated by hand elsewhere: in the front's forwarding entries and in
        // kInitializeQorvaPlan, which is 5 and is invoked with an empty argument list. Renumbering
        // a row means changing those too.
        d.methods = {
            method(1, "GetSolutions", &I::GetSolutions, {"bstrXmlInput", "bstrXmlOutput", "pVarReserve1", "pVarRetVal"}),
            method(2, "GetCustomizedSolution", &I::GetCustomizedSolution,
                   {"nOperation", "bstrRoleName", "bstrXmlInput", "pBstrXmlOutput", "pVarReserve1", "pVarRetVal"}),
            method(3, "GetCategorizedSolution", &I::GetCategorizedSolution,
                   {"bstrXmlInput", "bstrXmlOutput", "pVarReserve1", "pVarRetVal"}),
            method(4, "InitSolutionManipulation", &I::InitSolutionManipulation,
                   {"bstrXmlInput", "iSolutionID", "pVarReserved", "pVarOutputXML", "pVarRetVal"}),
            method(5, "InitializeQorvaPlan", &I::InitializeQorvaPlan, {}),
        };
        return d;
    }();
    return desc;
}

}  // namespace qorva
