// The planning interface: five methods (DISPIDs 1 to 5), implemented by the planning server
// CoQorvaSolutionMgr of QorvaPlan and forwarded by the front server (all but InitializeQorvaPlan,
// which the front calls itself right after creating the planning server).
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva {

using com::BStr;
using com::HRESULT;
using com::Variant;

extern const com::Guid IID_IQorvaSolutionMgr;
extern const com::Guid CLSID_CoQorvaSolutionMgr;
extern const com::Guid LIBID_QORVAPLANLib;

// Every method returns a status. Result variants (pVarRetVal) are Boolean variants holding 1 or
// 0; output variants are string variants holding XML text.
struct IQorvaSolutionMgr : com::IDispatch {
    // Reads a request and answers the answer frame that holds its servers, without sizing.
    virtual HRESULT GetSolutions(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                                 Variant* pVarRetVal) = 0;
    // Applies one customization operation to a stored solution.
    virtual HRESULT GetCustomizedSolution(int nOperation, const BStr& bstrRoleName, const BStr& bstrXmlInput,
                                          Variant* pBstrXmlOutput, Variant* pVarReserve1, Variant* pVarRetVal) = 0;
    // Sizes and ranks the GOOD, BETTER and BEST solutions of a request.
    virtual HRESULT GetCategorizedSolution(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                                           Variant* pVarRetVal) = 0;
    // Re-opens a stored solution by its identifier.
    virtual HRESULT InitSolutionManipulation(const BStr& bstrXmlInput, int iSolutionID, Variant* pVarReserved,
                                             Variant* pVarOutputXML, Variant* pVarRetVal) = 0;
    // Creates and keeps the catalogue object that later calls use; always S_OK.
    virtual HRESULT InitializeQorvaPlan() = 0;
};

// Methods in slot order with their DISPIDs and parameter names.
const com::InterfaceDescriptor& solutionMgrDescriptor();

}  // namespace qorva
