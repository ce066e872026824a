#include "portal/event_log.h"

#include "platform/com/error_info.h"
#include "platform/database/sqlite/watchdog.h"
#include "portal/data_access.h"
#include "portal/guard.h"
#include "portal/utilities.h"

namespace qorva::portal {

namespace {

constexpr const char* kInsertRow =
    "INSERT INTO WexoEVENTLOG (LEvntId, LEvntDesc, LEvntDateTime, LEvntComp, LEvntFunc, LEvntType) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// What the schema lets the log's texts hold (portal/schema/): an id, a component and a function
// 512 bytes, a message 4096.
constexpr std::size_t kNameBytes = 512;
constexpr std::size_t kMessageBytes = 4096;

// `text` cut to at most `bytes` bytes, at the start of a UTF-8 character (never inside one), so
// that a long message is written shortened rather than refused by the table's bound.
std::string cutAt(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::vector<db::Param> rowOf(const std::string& eventId, const std::string& message, const std::string& component,
                             const std::string& function, std::int16_t type) {
    return {db::Param::string(cutAt(eventId, kNameBytes)),     db::Param::string(cutAt(message, kMessageBytes)),
            db::Param::timestamp(db::DateTime::now()),         db::Param::string(cutAt(component, kNameBytes)),
            db::Param::string(cutAt(function, kNameBytes)),    db::Param::smallInt(type)};
}

}  // namespace

// A page's message is a statement like any other: it waits for another writer's lock up to the
// statement's limit, and a message that is not written (the database cannot be reached or
// refuses the row, the layer refuses a value) raises the failure's error.
HRESULT MessageLogManager::WriteMsgLog(const BStr& strEvntId, const BStr& strMsg, const BStr& strComponent,
                                       const BStr& strFunc, std::int16_t iMsgType) {
    SessionScope scope(session_);
    return unguarded([&] {
        if (Owned<Utilities>()->downloadedEdition()) return;
        Owned<DataAccessProvider> dap;
        dap->connection().execute(kInsertRow,
                                  rowOf(strEvntId.str(), strMsg.str(), strComponent.str(), strFunc.str(), iMsgType));
    });
}

void logEvent(const std::string& eventId, const std::string& message, const std::string& component,
              const std::string& function) {
    // Should the database's work on the row be ended from outside (SQLite past the row's own limit
    // where nothing could stop it), the call is still answered with the failure the row records.
    const db::sqlite_guard::watchdog::KeptAnswer kept(message);
    try {
        Owned<MessageLogManager>()->record(eventId, message, component, function);
    } catch (const std::exception&) {
    }
}

// A failure's row waits a moment only, opening its connection included, and is dropped when it is
// not written (execute with its failure logging off): the failure it records may itself have waited for the lock the row
// would wait for, and the method's own error is what its caller must hear.
void MessageLogManager::record(const std::string& eventId, const std::string& message, const std::string& component,
                               const std::string& function) {
    SessionScope scope(session_);
    if (Owned<Utilities>()->downloadedEdition()) return;
    Owned<DataAccessProvider> dap;
    dap->execute(kInsertRow, rowOf(eventId, message, component, function, 0), /*logFailure=*/false);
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
