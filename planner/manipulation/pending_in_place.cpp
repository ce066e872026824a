// Placeholders for the in-place customization operations until they are built: each leaves the
// answer as it is and reports a failure.
#include "planner/engine/solution_mgr.h"

namespace qorva::planner {

com::HRESULT CoQorvaSolutionMgr::ApplyIsvChange(std::string&, Variant*) { return com::E_NOTIMPL; }
int CoQorvaSolutionMgr::ApplySoftwareOnServer(const std::string&, Variant*) { return 0; }
com::HRESULT CoQorvaSolutionMgr::AddAccessoryLines(const std::string&, Variant*) { return com::E_NOTIMPL; }
int CoQorvaSolutionMgr::CheckAccessoryLimit(Variant*) { return 0; }
com::HRESULT CoQorvaSolutionMgr::RemoveAccessoryLines(const std::string&, Variant*) { return com::E_NOTIMPL; }

}  // namespace qorva::planner
