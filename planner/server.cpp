// Entry points of the QorvaPlan component library: class object, unload check, registration.
#include "planner/solution_mgr.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    return {com::serve<planner::CoQorvaSolutionMgr>(com::apartmentClass(
        CLSID_CoQorvaSolutionMgr, "QorvaPlan", "CoQorvaSolutionMgr", com::Hosting::InProcessOrSurrogate,
        LIBID_QORVAPLANLib, "QORVAPLANLib", {{IID_IQorvaSolutionMgr, "IQorvaSolutionMgr"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
