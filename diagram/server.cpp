// Entry points of the QorvaDraw component library: class object, unload check, registration.
#include "diagram/draw.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    return {com::serve<diagram::CoQorvaDraw>(com::apartmentClass(
        CLSID_CoQorvaDraw, "QorvaDraw", "CoQorvaDraw", com::Hosting::InProcessOnly, LIBID_QORVADRAWLib, "QORVADRAWLib",
        {{IID_ICoQorvaDraw, "ICoQorvaDraw"}, {DIID__ICoQorvaDrawEvents, "_ICoQorvaDrawEvents"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
