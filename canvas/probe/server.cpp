// Entry points of the CanvasProbe component library. CanvasProbeMgr may also run in the
// surrogate host (AppID with an empty DllSurrogate).
#include "canvas/probe/canvas_probe.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    return {com::serve<canvas::CanvasProbeMgr>(com::apartmentClass(
        canvas::CLSID_CanvasProbeMgr, "CanvasProbe", "CanvasProbeMgr", com::Hosting::InProcessOrSurrogate,
        canvas::LIBID_CANVASPROBELib, "CANVASPROBELib", {{canvas::IID_ICanvasProbeMgr, "ICanvasProbeMgr"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
