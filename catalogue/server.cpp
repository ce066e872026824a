// Entry points of the QorvaMatrix component library: class object, unload check, registration.
#include "catalogue/validator.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    return {com::serve<catalogue::CoQorvaXmlValidator>(com::apartmentClass(
        CLSID_CoQorvaXmlValidator, "QorvaMatrix", "CoQorvaXmlValidator", com::Hosting::InProcessOrSurrogate,
        LIBID_QORVAMATRIXLib, "QORVAMATRIXLib", {{IID_IQorvaXmlValidator, "IQorvaXmlValidator"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
