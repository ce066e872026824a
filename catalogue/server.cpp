// Entry points of the QorvaMatrix component library: class object, unload check, registration.
#include "catalogue/validator.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_CoQorvaXmlValidator;
    r.description = "CoQorvaXmlValidator Class";
    r.progId = "QorvaMatrix.CoQorvaXmlValidator.1";
    r.versionIndependentProgId = "QorvaMatrix.CoQorvaXmlValidator";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = LIBID_QORVAMATRIXLib;
    r.typeLibName = "QORVAMATRIXLib";
    r.typeLibHelp = "QorvaMatrix 1.0 Type Library";
    r.interfaces = {{IID_IQorvaXmlValidator, "IQorvaXmlValidator"}};
    return {com::serve<catalogue::CoQorvaXmlValidator>(r)};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
