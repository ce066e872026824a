// A small component library for the surrogate tests: it echoes every variant type, returns any
// status, sleeps, and can end its host in the middle of a call.
#include "tests/com/surrogate_probe.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/component_library.h"

namespace qorva::test {

// Supplies the component that the surrogate tests load into host processes, with methods that
// echo, fail, stall, end the process or report its state. The descriptor maps DISPIDs to the C++
// methods, DualObject takes it as a template argument, and classes() lists what the library
// serves. Two of the three class ids share one implementation and differ in registration; the
// third ends its process during construction.
const com::InterfaceDescriptor& probeDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = ISurrogateProbe;
        using com::method;
        com::InterfaceDescriptor x;
        x.name = "ISurrogateProbe";
        x.iid = IID_ISurrogateProbe;
        // The tests call Invoke with these numbers directly, so renumbering a method here breaks
        // them.
        x.methods = {
            method(1, "Echo", &I::Echo, {"value", "alsoIn", "copy", "inOut"}),
            method(2, "Answer", &I::Answer, {"status", "out"}),
            method(3, "Sleep", &I::Sleep, {"milliseconds", "pid"}),
            method(4, "Exit", &I::Exit, {"never"}),
            method(5, "Raise", &I::Raise, {"number", "result"}),
            // A gap in the DISPIDs: numbers need not be consecutive.
            method(9, "LiveObjects", &I::LiveObjects, {"count"}),
            method(10, "Fill", &I::Fill, {"bytes", "text"}),
        };
        return x;
    }();
    return d;
}

class SurrogateProbe : public com::DualObject<ISurrogateProbe, &probeDescriptor, &IID_ISurrogateProbe> {
public:
    HRESULT Echo(const Variant& value, const Variant* alsoIn, Variant* copy, Variant* inOut) override {
        *copy = value;
        *inOut = *alsoIn;
        return com::S_OK;
    }
    // Sets the output even when status is a failure, which lets a caller see what becomes of
    // outputs then.
    HRESULT Answer(int status, Variant* out) override {
        out->setString(com::BStr("answered"));
        return status;
    }
    HRESULT Sleep(int milliseconds, Variant* pid) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        pid->setI4(::getpid());
        return com::S_OK;
    }
    // Writes its output first, so a leaked partial result would be visible. _exit skips
    // destructors and exit handlers, so no cleanup in the host runs.
    HRESULT Exit(Variant* never) override {
        never->setString(com::BStr("unreachable"));
        ::_exit(3);
    }
    HRESULT Raise(int number, com::Retval<com::BStr> result) override {
        *result = com::BStr("not returned on failure");
        return com::raiseError(number, "QorvaTest.SurrogateProbe - Raise", "raised in the host");
    }
    // A negative size is raised to 0 first: -1 cast straight to size_t would ask for an enormous
    // string.
    HRESULT Fill(int bytes, Variant* text) override {
        text->setString(com::BStr(std::string(static_cast<std::size_t>(std::max(bytes, 0)), 'f')));
        return com::S_OK;
    }
    // The count includes the object being asked, so one client holding one object reads 1.
    HRESULT LiveObjects(Variant* count) override {
        count->setI4(static_cast<std::int32_t>(com::moduleCounts().objects.load()));
        return com::S_OK;
    }
};

class CrashingProbe : public SurrogateProbe {
public:
    // Runs while the object is being made, so the host is gone before it can report success or
    // failure.
    com::HRESULT finalConstruct() { ::_exit(4); }
};

std::vector<com::ServedClass> classes() {
    com::ClassRegistration r;
    r.clsid = CLSID_SurrogateProbe;
    r.description = "SurrogateProbe Class";
    r.progId = "QorvaTest.SurrogateProbe.1";
    r.versionIndependentProgId = "QorvaTest.SurrogateProbe";
    r.threadingModel = "Apartment";
    r.appIdWithSurrogate = true;
    r.typeLibId = LIBID_SurrogateProbe;
    r.typeLibName = "SurrogateProbeLib";
    r.typeLibHelp = "SurrogateProbe 1.0 Type Library";
    r.interfaces = {{IID_ISurrogateProbe, "ISurrogateProbe"}};
    // The copies are taken once r is complete, so fields not overridden, such as the type library
    // and threading model, stay the same.
    com::ClassRegistration inproc = r;
    inproc.clsid = CLSID_InprocOnlyProbe;
    inproc.description = "InprocOnlyProbe Class";
    inproc.progId = "QorvaTest.InprocOnlyProbe.1";
    inproc.versionIndependentProgId = "QorvaTest.InprocOnlyProbe";
    inproc.appIdWithSurrogate = false;
    // Copied from r and not from inproc, which keeps appIdWithSurrogate true and lets this class
    // start in a host.
    com::ClassRegistration crashing = r;
    crashing.clsid = CLSID_CrashingProbe;
    crashing.description = "CrashingProbe Class";
    crashing.progId = "QorvaTest.CrashingProbe.1";
    crashing.versionIndependentProgId = "QorvaTest.CrashingProbe";
    return {com::serve<SurrogateProbe>(r), com::serve<SurrogateProbe>(inproc), com::serve<CrashingProbe>(crashing)};
}

}  // namespace qorva::test

QORVA_COMPONENT_LIBRARY(qorva::test::classes)
