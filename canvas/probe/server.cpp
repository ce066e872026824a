// Entry points of the CanvasProbe component library. CanvasProbeMgr may also run in the
// surrogate host (AppID with an empty DllSurrogate).
#include "canvas/probe/canvas_probe.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = canvas::CLSID_CanvasProbeMgr;
    r.description = "CanvasProbeMgr Class";
    r.progId = "CanvasProbe.CanvasProbeMgr.1";
    r.versionIndependentProgId = "CanvasProbe.CanvasProbeMgr";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = canvas::LIBID_CANVASPROBELib;
    r.typeLibName = "CANVASPROBELib";
    r.typeLibHelp = "CanvasProbe 1.0 Type Library";
    r.interfaces = {{canvas::IID_ICanvasProbeMgr, "ICanvasProbeMgr"}};
    return {com::serve<canvas::CanvasProbeMgr>(r)};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
