/*
 * Supplies the diagram interface's identifiers and its one-row descriptor, which ties DISPID 1 to
 * the member function GenVisioData. The descriptor is built at the first request and shared by
 * later callers.
 */
#include "interfaces/qorva_draw.h"

namespace qorva {

const com::Guid IID_ICoQorvaDraw = com::Guid::fromString("{8B4E1F62-2C7A-4D93-B5E0-71A3C9D2F641}");
const com::Guid DIID__ICoQorvaDrawEvents = com::Guid::fromString("{8B4E1F62-2C7A-4D93-B5E0-71A3C9D2F642}");
const com::Guid CLSID_CoQorvaDraw = com::Guid::fromString("{8B4E1F62-2C7A-4D93-B5E0-71A3C9D2F643}");
const com::Guid LIBID_QORVADRAWLib = com::Guid::fromString("{8B4E1F62-2C7A-4D93-B5E0-71A3C9D2F640}");

const com::InterfaceDescriptor& coQorvaDrawDescriptor() {
    static const com::InterfaceDescriptor desc = [] {
        com::InterfaceDescriptor d;
        d.name = "ICoQorvaDraw";
        d.iid = IID_ICoQorvaDraw;
        d.helpString = "ICoQorvaDraw Interface";
        // The two names label the arguments in signature order, input first; they keep the
        // interface's own spelling.
        d.methods = {com::method(1, "GenVisioData", &ICoQorvaDraw::GenVisioData, {"szInpuFileName", "pszOutputFilename"})};
        return d;
    }();
    return desc;
}

}  // namespace qorva
