// clsMessageLogManager: the event log of the online edition (table WexoEVENTLOG). In the
// downloaded edition nothing is written. A page's WriteMsgLog waits for another writer's lock up
// to the statement's limit, as every statement does, and raises the failure's error when its
// message is not written (nothing is logged about it). The rows the guards write wait a moment
// only, and one that is not written is dropped: they never fail outward.
#pragma once

#include <string>

#include "portal/object.h"

namespace qorva::portal {

class MessageLogManager
    : public PortalObject<_clsMessageLogManager, messageLogManagerDescriptor, &IID__clsMessageLogManager> {
public:
    HRESULT WriteMsgLog(const BStr& strEvntId, const BStr& strMsg, const BStr& strComponent, const BStr& strFunc,
                        std::int16_t iMsgType) override;

    // One row of type 0 on this object's connection (or the current call's); throws the
    // connection's error when the database cannot be reached, and drops a row that is not written.
    void record(const std::string& eventId, const std::string& message, const std::string& component,
                const std::string& function);
};

// Writes one event-log row through a new clsMessageLogManager (type 0); every failure is dropped.
void logEvent(const std::string& eventId, const std::string& message, const std::string& component,
              const std::string& function);

}  // namespace qorva::portal
