/*
 * Exposes the diagram builder as a COM-style object. A client calls GenVisioData directly, or
 * finds its number with GetIDsOfNames and calls Invoke, both of which work from one descriptor.
 * GenVisioData hands the text to the member builder and translates the outcome, a description, an
 * empty optional or an exception, into an HRESULT.
 */
#include "diagram/draw.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "diagram/builder.h"

namespace qorva::diagram {

void* CoQorvaDraw::findInterface(const com::Guid& iid) {
    // The cast to a particular base matters: the two bases sit at different addresses, and a void
    // pointer no longer tells which one it holds. IDispatch is served through the ICoQorvaDraw
    // base.
    if (iid == IID_ICoQorvaDraw || iid == com::IID_IDispatch) return static_cast<ICoQorvaDraw*>(this);
    if (iid == com::IID_IConnectionPointContainer) return static_cast<com::IConnectionPointContainer*>(this);
    return nullptr;
}

const com::InterfaceDescriptor& CoQorvaDraw::GetTypeInfo() { return coQorvaDrawDescriptor(); }

com::HRESULT CoQorvaDraw::GetIDsOfNames(std::string_view name, std::int32_t* dispid) {
    return com::idOfName(coQorvaDrawDescriptor(), name, dispid);
}

com::HRESULT CoQorvaDraw::Invoke(std::int32_t dispid, std::vector<com::Variant>& args) {
    return com::invokeByDispid(coQorvaDrawDescriptor(), static_cast<ICoQorvaDraw*>(this), dispid, args);
}

com::HRESULT CoQorvaDraw::EnumConnectionPoints(std::vector<com::IUnknown*>& points) {
    points.clear();
    return com::S_OK;
}

com::HRESULT CoQorvaDraw::FindConnectionPoint(const com::Guid&, com::IUnknown** point) {
    if (!point) return com::E_POINTER;
    *point = nullptr;
    return com::CONNECT_E_NOCONNECTION;
}

com::HRESULT CoQorvaDraw::GenVisioData(const com::Variant& szInpuFileName, com::Variant* pszOutputFilename) {
    if (!pszOutputFilename) return com::E_POINTER;
    try {
        // The builder is reused, so its solution and model are state shared by the calls on this
        // object, which must not overlap.
        std::optional<std::string> description = builder_.Generate(szInpuFileName.text());
        // Generate has already logged its reason when it returns nothing; only exceptions still
        // need a log line here.
        if (!description) return com::E_FAIL;
        pszOutputFilename->setString(com::BStr(std::move(*description)));
        return com::S_OK;
    } catch (const std::exception& e) {
        // An answer that lacks a required element (or exhausted memory) is refused as the other
        // servers refuse what they cannot read, with the output untouched and the reason said on
        // the diagnostics stream.
        log::refusedCall("diagram", "GenVisioData", std::string("the re-opened solution cannot be drawn: ") + e.what());
        return com::E_FAIL;
    } catch (...) {
        log::refusedCall("diagram", "GenVisioData", "an unexpected failure");
        return com::E_FAIL;
    }
}

}  // namespace qorva::diagram
