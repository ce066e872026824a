// Placeholders for the media-type, tape-device and custom re-solve operations until they are
// built.
#include "planner/engine/solution_mgr.h"

namespace qorva::planner {

int CoQorvaSolutionMgr::ApplyMediaTypeChange(const std::string&, Variant*) { return 0; }
void CoQorvaSolutionMgr::ApplyTapeDeviceChange(const std::string&, Variant*) {}
com::HRESULT CoQorvaSolutionMgr::ResolveAsCustomSolution(Variant*, Variant*, Variant*) { return com::E_NOTIMPL; }
void SolutionPlanner::SizeFirstSupportedDevice(xml::Document&, DataZoneComponentLists&) {}

}  // namespace qorva::planner
