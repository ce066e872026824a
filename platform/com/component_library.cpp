/*
 * Builds registration records and answers a component library's entry points from its table of
 * served classes. A class-object request is matched by CLSID and handed to that row's factory,
 * while registering and unregistering reduce the table to its registration records and pass those
 * on.
 */
#include "platform/com/component_library.h"

namespace qorva::com {

namespace {

std::vector<ClassRegistration> registrations(const std::vector<ServedClass>& classes) {
    std::vector<ClassRegistration> out;
    out.reserve(classes.size());
    for (const auto& c : classes) out.push_back(c.registration);
    return out;
}

}  // namespace

ClassRegistration apartmentClass(const Guid& clsid, const std::string& library, const std::string& className,
                                 Hosting hosting, const Guid& typeLibId, const std::string& typeLibName,
                                 std::vector<ClassRegistration::Interface> interfaces) {
    ClassRegistration r;
    r.clsid = clsid;
    r.description = className + " Class";
    // Library "Lib" and class "Thing" give "Lib.Thing.1" here and "Lib.Thing" as the
    // version-independent name.
    r.progId = library + "." + className + ".1";
    r.versionIndependentProgId = library + "." + className;
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = hosting == Hosting::InProcessOrSurrogate;
    r.typeLibId = typeLibId;
    r.typeLibName = typeLibName;
    r.typeLibHelp = library + " 1.0 Type Library";
    r.interfaces = std::move(interfaces);
    return r;
}

HRESULT getServedClassObject(const std::vector<ServedClass>& classes, const Guid* clsid, const Guid* iid,
                             void** ppv) {
    if (!clsid || !iid || !ppv) return E_POINTER;
    *ppv = nullptr;
    // The first row with the CLSID answers, and its factory's status is returned unchanged.
    for (const auto& c : classes)
        if (c.registration.clsid == *clsid) return c.classObject(*iid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT registerServedClasses(const std::vector<ServedClass>& classes, const void* addressInLibrary) {
    // The address must lie inside the library being registered, because the recorded path is
    // derived from it.
    return registerClasses(registrations(classes), libraryPathOf(addressInLibrary));
}

HRESULT unregisterServedClasses(const std::vector<ServedClass>& classes) {
    return unregisterClasses(registrations(classes));
}

}  // namespace qorva::com
