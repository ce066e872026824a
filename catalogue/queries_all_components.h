// Lists of all components: every catalogue entry of a kind that is offered in a mode, each with
// its full property block, as
//   <QORVA><TList><T Type="0|1|2">property block<Name>entry name</Name></T>...</TList></QORVA>.
//
// The offer type is "0" for an entry named by the kind's DASList (mode 0, or mode 2 and only the
// DASList names it), "1" for the QSBList (mode 1, or mode 2 and only the QSBList names it) and
// "2" in mode 2 when both lists name it. The property block is what the object's own
// GetComponentProperty answers for the entry: TapeCfgProperty for tape devices, the medium's
// Property (without its Media wrapper), the entry's Property for every other kind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "catalogue/properties_devices.h"
#include "catalogue/validator.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

// The answer text of the list of all components of `kind` (ComponentType `typeCode`) in `mode`;
// any mode but 0, 1 and 2 gives the empty list element. Throws CallFailure (E_FAIL) when the
// kind's catalogue document has no root element, the offer list that the mode needs is missing
// while an entry is examined, or the answer would pass the XML size limit. Call it inside a
// method frame.
std::string BuildAllComponents(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind);

// Calls `item` for every entry of `kind` offered in `mode`, in document order, with the entry's
// name, its offer type and its property block markup (AppendComponentPropertyBlock; empty when
// GetComponentProperty gives none; valid until `item` returns). Fails like BuildAllComponents.
// `media`, when given, is the call's table of media blocks (see MediaBlocks).
void ForEachOfferedComponent(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind,
                             const std::function<void(const std::string& name, int type, std::string_view block)>& item,
                             MediaBlocks* media = nullptr);

// The same as a method would answer it: `result` is set to a null string first and receives the
// answer text on success; returns S_OK, or the failure status with a null string. Takes the
// object's call lock itself, so it can be called from inside or outside a method frame.
com::HRESULT GetAllComponents(CoQorvaXmlValidator& v, int mode, int typeCode, std::string_view kind,
                              com::Variant* result);

}  // namespace qorva::catalogue
