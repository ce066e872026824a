// Entry points of the QorvaCanvas component library: class object, unload check, registration.
// VisioObject is served in process only (no AppID, no surrogate).
#include "canvas/visio_object.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = canvas::CLSID_VisioObject;
    r.description = "VisioObject Class";
    r.progId = "QorvaCanvas.VisioObject.1";
    r.versionIndependentProgId = "QorvaCanvas.VisioObject";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = false;
    r.typeLibId = canvas::LIBID_QORVACANVASLib;
    r.typeLibName = "QORVACANVASLib";
    r.typeLibHelp = "QorvaCanvas 1.0 Type Library";
    r.interfaces = {{canvas::IID_IVisioObject, "IVisioObject"}, {canvas::DIID__IVisioObjectEvents, "_IVisioObjectEvents"}};
    return {com::serve<canvas::VisioObject>(r)};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
