// The planning server CoQorvaSolutionMgr: the one class of QorvaPlan. Every planning call runs
// through one frame (output checks, a SolutionPlanner of its own, reading, its work, writing,
// error capture and release). Apartment-threaded: calls on one object are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"
#include "planner/engine/planner.h"
#include "platform/com/object.h"

namespace qorva::planner {

class CoQorvaSolutionMgr : public IQorvaSolutionMgr, public com::ISupportErrorInfo {
public:
    CoQorvaSolutionMgr() = default;
    virtual ~CoQorvaSolutionMgr() = default;

    com::HRESULT finalConstruct() { return com::S_OK; }
    void* findInterface(const com::Guid& iid);

    // IDispatch
    const com::InterfaceDescriptor& GetTypeInfo() override;
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const com::Guid& iid) override;

    // IQorvaSolutionMgr
    HRESULT GetSolutions(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                         Variant* pVarRetVal) override;
    HRESULT GetCustomizedSolution(int nOperation, const BStr& bstrRoleName, const BStr& bstrXmlInput,
                                  Variant* pBstrXmlOutput, Variant* pVarReserve1, Variant* pVarRetVal) override;
    HRESULT GetCategorizedSolution(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                                   Variant* pVarRetVal) override;
    HRESULT InitSolutionManipulation(const BStr& bstrXmlInput, int iSolutionID, Variant* pVarReserved,
                                     Variant* pVarOutputXML, Variant* pVarRetVal) override;
    HRESULT InitializeQorvaPlan() override;

    // The component name and message of a code; code 115 gets the required-window message.
    void GetErrorMessage(int code, std::string& componentName, std::string& message);
    // The message of code 115: the backup window the largest candidate would need.
    std::string RequiredWindowMessage();
    // The needed window as "hh HH : mm MM " with its hours, minutes, the summed windows of the
    // volumes' full days and the needed window in minutes.
    std::string RequiredBackupWindowText(int& hours, int& minutes, int& summedWindow, int& needed);
    // True when every volume's full backup fits in n minutes on the profile solution's device.
    bool FitsInWindow(int n);
    // Test access: gives the object a planner for the running call.
    void AdoptPlanner(std::unique_ptr<SolutionPlanner> planner) { planner_ = std::move(planner); }

    // The catalogue object kept from call to call (null until InitializeQorvaPlan made one).
    IQorvaXmlValidator* validator() const { return validator_.get(); }
    // The planner of the running call (null between calls).
    SolutionPlanner* planner() const { return planner_.get(); }

    int RequestDataTotal = 0;
    std::vector<std::string> CategoryDeviceNames;
    TapeDeviceProperties LargestCandidate;

private:
    com::ComPtr<IQorvaXmlValidator> validator_;
    std::unique_ptr<SolutionPlanner> planner_;
    DataZoneComponentLists* componentLists_ = nullptr;
    std::recursive_mutex callMutex_;
};

}  // namespace qorva::planner
