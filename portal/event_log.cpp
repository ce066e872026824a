#include "portal/event_log.h"

#include "platform/com/error_info.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/utilities.h"

namespace qorva::portal {

namespace {

// Inserts one event-log row in the online edition. A database that cannot be reached throws the
// connection's error; an insert the database refuses is dropped (it is not logged again).
void insertRow(const std::string& eventId, const std::string& message, const std::string& component,
               const std::string& function, std::int16_t type) {
    if (Owned<Utilities>()->downloadedEdition()) return;
    Owned<DataAccessProvider> dap;
    dap->connection();
    dap->execute(
        "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {db::Param::string(eventId), db::Param::string(message), db::Param::timestamp(db::DateTime::now()),
         db::Param::string(component), db::Param::string(function), db::Param::smallInt(type)},
        /*logFailure=*/false);
}

}  // namespace

// A page that logs a message hears when the database cannot be reached (the message is lost);
// every other failure is dropped, as for the rows the guards write.
HRESULT MessageLogManager::WriteMsgLog(const BStr& strEvntId, const BStr& strMsg, const BStr& strComponent,
                                       const BStr& strFunc, std::int16_t iMsgType) {
    SessionScope scope(session_);
    try {
        insertRow(strEvntId.str(), strMsg.str(), strComponent.str(), strFunc.str(), iMsgType);
    } catch (const db::Error& e) {
        return com::raiseError(com::E_FAIL, "WexoCore", e.what());
    } catch (const std::exception&) {
    }
    return com::S_OK;
}

void logEvent(const std::string& eventId, const std::string& message, const std::string& component,
              const std::string& function) {
    try {
        Owned<MessageLogManager>()->record(eventId, message, component, function);
    } catch (const std::exception&) {
    }
}

void MessageLogManager::record(const std::string& eventId, const std::string& message, const std::string& component,
                               const std::string& function) {
    SessionScope scope(session_);
    insertRow(eventId, message, component, function, 0);
}

void check(com::HRESULT hr, com::IDispatch* object) {
    if (com::succeeded(hr)) return;
    auto info = object ? object->TakeErrorInfo() : std::nullopt;
    raise(com::errorNumberOfStatus(hr), info ? info->description : com::describeStatus(hr));
}

namespace {
// The number and description of whatever a body threw.
PortalError failureOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const PortalError& p) {
        return p;
    } catch (const std::bad_alloc&) {
        return PortalError(7, "Out of memory");
    } catch (const std::exception& x) {
        return PortalError(com::E_FAIL, x.what());
    } catch (...) {
        return PortalError(com::E_FAIL, "Unexpected failure");
    }
}
}  // namespace

com::HRESULT guarded(std::string_view classWord, std::string_view method, const std::function<void(Guard&)>& body) {
    Guard guard;
    std::exception_ptr thrown;
    try {
        body(guard);
        return com::S_OK;
    } catch (...) {
        thrown = std::current_exception();
    }
    PortalError failure = failureOf(thrown);
    // The body's transaction goes first, so the event-log row does not wait for its locks.
    rollBackCurrentSession();
    const std::string component = "WexoCore." + std::string(classWord);
    logEvent(std::to_string(failure.number), failure.description, component, std::string(method));
    if (guard.onFailure) {
        try {
            guard.onFailure();
        } catch (...) {
        }
    }
    return com::raiseError(failure.number, component + " - " + std::string(method), failure.description);
}

com::HRESULT unguarded(const std::function<void()>& body) {
    try {
        body();
        return com::S_OK;
    } catch (...) {
        PortalError failure = failureOf(std::current_exception());
        return com::raiseError(failure.number, "WexoCore", failure.description);
    }
}

}  // namespace qorva::portal
