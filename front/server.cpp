// Entry points of the QorvaGate component library: class objects, unload check, registration of
// the three front classes (each with an AppID of its own CLSID and an empty DllSurrogate, so that
// a client may also run the front in a surrogate host).
#include "front/hardware_info.h"
#include "front/planning_classes.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;

template <class T>
com::ServedClass frontClass(const std::string& name, const com::Guid& clsid, const com::Guid& iid,
                            const std::string& interfaceName) {
    return com::serve<T>(com::apartmentClass(clsid, "QorvaGate", name, com::Hosting::InProcessOrSurrogate,
                                             LIBID_QorvaGateLib, "QorvaGateLib", {{iid, interfaceName}}));
}

std::vector<com::ServedClass> classes() {
    return {
        frontClass<front::CoQorvaSize>("CoQorvaSize", CLSID_CoQorvaSize, IID_IQorvaSize, "IQorvaSize"),
        frontClass<front::CoQorvaAdvSize>("CoQorvaAdvSize", CLSID_CoQorvaAdvSize, IID_IQorvaAdvSize, "IQorvaAdvSize"),
        frontClass<front::CoQorvaHardwareInfo>("CoQorvaHardwareInfo", CLSID_CoQorvaHardwareInfo, IID_IQorvaHardwareInfo,
                                               "IQorvaHardwareInfo")};
}

}  // namespace

QORVA_COMPONENT_CLASS_OBJECT(classes)
QORVA_COMPONENT_UNLOAD_BY_COUNTS()
QORVA_COMPONENT_REGISTER(classes)

// Removes what it can; always S_OK.
QORVA_EXPORT com::HRESULT QorvaUnregisterServer() {
    com::unregisterServedClasses(classes());
    return com::S_OK;
}
