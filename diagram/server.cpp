// Entry points of the QorvaDraw component library: class object, unload check, registration.
#include "diagram/draw.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_CoQorvaDraw;
    r.description = "CoQorvaDraw Class";
    r.progId = "QorvaDraw.CoQorvaDraw.1";
    r.versionIndependentProgId = "QorvaDraw.CoQorvaDraw";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = false;  // in-process only
    r.typeLibId = LIBID_QORVADRAWLib;
    r.typeLibName = "QORVADRAWLib";
    r.typeLibHelp = "QorvaDraw 1.0 Type Library";
    r.interfaces = {{IID_ICoQorvaDraw, "ICoQorvaDraw"}, {DIID__ICoQorvaDrawEvents, "_ICoQorvaDrawEvents"}};
    return {com::serve<diagram::CoQorvaDraw>(r)};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
