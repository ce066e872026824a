// Entry points of the QorvaPlan component library: class object, unload check, registration.
#include "planner/engine/solution_mgr.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_CoQorvaSolutionMgr;
    r.description = "CoQorvaSolutionMgr Class";
    r.progId = "QorvaPlan.CoQorvaSolutionMgr.1";
    r.versionIndependentProgId = "QorvaPlan.CoQorvaSolutionMgr";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = LIBID_QORVAPLANLib;
    r.typeLibName = "QORVAPLANLib";
    r.typeLibHelp = "QorvaPlan 1.0 Type Library";
    r.interfaces = {{IID_IQorvaSolutionMgr, "IQorvaSolutionMgr"}};
    return {com::serve<planner::CoQorvaSolutionMgr>(r)};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
