// The exported entry points of a component library (class object, unload check, registration),
// written once over the library's table of served classes. A library lists its classes in a
// function returning std::vector<ServedClass> and expands QORVA_COMPONENT_LIBRARY(thatFunction)
// once; a library whose unload or unregistration differs expands the pieces it keeps.
#pragma once

#include <vector>

#include "platform/com/object.h"
#include "platform/com/registration.h"

namespace qorva::com {

// One class a library serves: its registration and the factory that makes its class object.
struct ServedClass {
    ClassRegistration registration;
    HRESULT (*classObject)(const Guid& iid, void** ppv);
};

// Where objects of a class may run: only in the caller's process, or also in the surrogate host.
enum class Hosting { InProcessOnly, InProcessOrSurrogate };

// The registration of the apartment-threaded class `library.className`: described as
// "className Class", versioned ProgID "library.className.1", in the type library typeLibName
// described as "library 1.0 Type Library".
ClassRegistration apartmentClass(const Guid& clsid, const std::string& library, const std::string& className,
                                 Hosting hosting, const Guid& typeLibId, const std::string& typeLibName,
                                 std::vector<ClassRegistration::Interface> interfaces);

template <class T>
ServedClass serve(ClassRegistration registration) {
    return {std::move(registration), &ClassFactory<T>::get};
}

// The class object of clsid from the table; CLASS_E_CLASSNOTAVAILABLE for a class not served.
HRESULT getServedClassObject(const std::vector<ServedClass>& classes, const Guid* clsid, const Guid* iid,
                             void** ppv);
// Registers the table's classes for the library that holds addressInLibrary.
HRESULT registerServedClasses(const std::vector<ServedClass>& classes, const void* addressInLibrary);
HRESULT unregisterServedClasses(const std::vector<ServedClass>& classes);

}  // namespace qorva::com

#define QORVA_EXPORT extern "C" __attribute__((visibility("default")))

#define QORVA_COMPONENT_CLASS_OBJECT(table)                                                               \
    QORVA_EXPORT qorva::com::HRESULT QorvaGetClassObject(const qorva::com::Guid* clsid,                   \
                                                         const qorva::com::Guid* iid, void** ppv) {       \
        return qorva::com::getServedClassObject(table(), clsid, iid, ppv);                                \
    }

// The library may be unloaded when no object or lock of it is left.
#define QORVA_COMPONENT_UNLOAD_BY_COUNTS()                                                                \
    QORVA_EXPORT qorva::com::HRESULT QorvaCanUnloadNow() {                                                \
        return qorva::com::moduleCounts().canUnload() ? qorva::com::S_OK : qorva::com::S_FALSE;           \
    }

#define QORVA_COMPONENT_REGISTER(table)                                                                   \
    QORVA_EXPORT qorva::com::HRESULT QorvaRegisterServer() {                                              \
        return qorva::com::registerServedClasses(table(), reinterpret_cast<const void*>(&QorvaRegisterServer)); \
    }

#define QORVA_COMPONENT_UNREGISTER(table)                                                                 \
    QORVA_EXPORT qorva::com::HRESULT QorvaUnregisterServer() { return qorva::com::unregisterServedClasses(table()); }

#define QORVA_COMPONENT_LIBRARY(table)   \
    QORVA_COMPONENT_CLASS_OBJECT(table)  \
    QORVA_COMPONENT_UNLOAD_BY_COUNTS()   \
    QORVA_COMPONENT_REGISTER(table)      \
    QORVA_COMPONENT_UNREGISTER(table)
