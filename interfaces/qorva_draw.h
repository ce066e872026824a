// The diagram description interface: one method, GenVisioData (DISPID 1), implemented by the
// QorvaDraw component library and called by the web pages.
#pragma once

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva {

extern const com::Guid IID_ICoQorvaDraw;
extern const com::Guid DIID__ICoQorvaDrawEvents;
extern const com::Guid CLSID_CoQorvaDraw;
extern const com::Guid LIBID_QORVADRAWLib;

struct ICoQorvaDraw : com::IDispatch {
    // szInpuFileName carries the answer document's text; pszOutputFilename receives the diagram
    // description's text (the names are the interface's own).
    virtual com::HRESULT GenVisioData(const com::Variant& szInpuFileName, com::Variant* pszOutputFilename) = 0;
};

const com::InterfaceDescriptor& coQorvaDrawDescriptor();

}  // namespace qorva
