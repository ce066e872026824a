// Entry points of the QorvaCanvas component library: class object, unload check, registration.
// VisioObject is served in process only (no AppID, no surrogate).
#include "canvas/visio_object.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    return {com::serve<canvas::VisioObject>(com::apartmentClass(
        canvas::CLSID_VisioObject, "QorvaCanvas", "VisioObject", com::Hosting::InProcessOnly,
        canvas::LIBID_QORVACANVASLib, "QORVACANVASLib",
        {{canvas::IID_IVisioObject, "IVisioObject"}, {canvas::DIID__IVisioObjectEvents, "_IVisioObjectEvents"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
