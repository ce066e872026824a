// The front server's interfaces (type library QorvaGateLib): IQorvaSize and IQorvaAdvSize, which
// forward to the planning interface, and IQorvaHardwareInfo, which forwards to the catalogue
// interface. They are dispatch interfaces: the web pages call them late-bound, and each method's
// row in the descriptor names the back-end method it forwards to (platform/com/forwarding.h), so
// no method has a body of its own. The one exception, GetSupportedComponents, is answered by the
// front itself.
#pragma once

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"

namespace qorva {

extern const com::Guid LIBID_QorvaGateLib;
extern const com::Guid CLSID_CoQorvaSize;
extern const com::Guid CLSID_CoQorvaAdvSize;
extern const com::Guid CLSID_CoQorvaHardwareInfo;
extern const com::Guid IID_IQorvaSize;
extern const com::Guid IID_IQorvaAdvSize;
extern const com::Guid IID_IQorvaHardwareInfo;

struct IQorvaSize : com::IDispatch {};
struct IQorvaAdvSize : com::IDispatch {};
struct IQorvaHardwareInfo : com::IDispatch {};

// Rows invoke on the back end's IDispatch: IQorvaSolutionMgr for the first two, IQorvaXmlValidator
// for the third (GetSupportedComponents, DISPID 1, never touches it).
const com::InterfaceDescriptor& qorvaSizeDescriptor();
const com::InterfaceDescriptor& qorvaAdvSizeDescriptor();
const com::InterfaceDescriptor& qorvaHardwareInfoDescriptor();

}  // namespace qorva
