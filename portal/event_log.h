// clsMessageLogManager: the event log of the online edition (table WexoEVENTLOG). Writing to it
// never fails outward: in the downloaded edition nothing is written, and a failed insert is
// dropped without logging itself again.
#pragma once

#include <string>

#include "portal/object.h"

namespace qorva::portal {

class MessageLogManager
    : public PortalObject<_clsMessageLogManager, messageLogManagerDescriptor, &IID__clsMessageLogManager> {
public:
    HRESULT WriteMsgLog(const BStr& strEvntId, const BStr& strMsg, const BStr& strComponent, const BStr& strFunc,
                        std::int16_t iMsgType) override;
};

// Writes one event-log row through a new clsMessageLogManager (type 0).
void logEvent(const std::string& eventId, const std::string& message, const std::string& component,
              const std::string& function);

}  // namespace qorva::portal
