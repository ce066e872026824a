// clsSolutionsManager: the solution header of saved solutions, saving, the saved-solution
// lookups and the solution areas (the rows one user keeps under one name).
//
// The object keeps the four header properties between calls (set by ReadSolutionHeader); calls
// on one object come from one thread at a time (apartment threading), so they need no lock.
// Members that take a user id act on that user's rows only; members that take a browser session
// act for the session's latest bound user, and a session without one can neither save nor list.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/database/connection.h"
#include "portal/object.h"

namespace qorva::portal {

inline constexpr std::size_t kMaxSolutionName = 25;
inline constexpr std::int32_t kErrSessionWithoutUser = 604;
inline constexpr const char* kSessionWithoutUser =
    "The browser session is not bound to a user. Please sign in again before saving or listing solutions.";

class SolutionsManager
    : public PortalObject<_clsSolutionsManager, solutionsManagerDescriptor, &IID__clsSolutionsManager> {
public:
    HRESULT get_SolUserId(Retval<BStr> result) override;
    HRESULT get_SolSAId(Retval<BStr> result) override;
    HRESULT get_SolSAVerNo(Retval<BStr> result) override;
    HRESULT get_SolDateTime(Retval<BStr> result) override;
    HRESULT WriteSolutionHeader(const BStr& strFileName, Variant* strXMLData, const BStr& strSAId, double dSAVerNo,
                                const BStr& lBrwsrSsnId, Retval<bool> result) override;
    HRESULT ReadSolutionHeader(const BStr& strFileName, Retval<bool> result) override;
    HRESULT CheckSolutionHeader(const BStr& strFileName, Retval<bool> result) override;
    HRESULT SaveSolution(const BStr& strSolName, const BStr& strXMLData, const BStr& lBrwsrSsnId, const BStr& strSAId,
                         double dSAVerNo, Retval<bool> result) override;
    HRESULT GetListOfSavedSolutions(Variant* adoRec, const BStr& strSAId, double dSAVerNo, const BStr& lBrwsrSsnId,
                                    Retval<bool> result) override;
    HRESULT GetSpecificSolution(const BStr& strUserId, const BStr& strSAId, double dSAVerNo, const BStr& strSolName,
                                Variant* strXMLData, Retval<BStr> result) override;
    HRESULT AppendUserIdToSolution(const BStr& strFileName, const BStr& strUserId, Retval<bool> result) override;
    HRESULT RenameSolution(BStr* strSAId, double* dSAVerNo, BStr* strUserId, BStr* strOldName, BStr* strNewName,
                           Retval<bool> result) override;
    HRESULT RenameSolutionArea(const BStr& strUserId, const BStr& strOldName, const BStr& strNewName,
                               Retval<bool> result) override;
    HRESULT ReplicateSolutionArea(const BStr& strUserId, const BStr& strOldName, const BStr& strNewName,
                                  Retval<bool> result) override;
    HRESULT ReplicateSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId, const BStr& strOldName,
                              const BStr& strNewName, Retval<bool> result) override;
    HRESULT DeleteSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId, const BStr& strSolName,
                           Retval<bool> result) override;
    HRESULT DeleteSolutionArea(const BStr& strUserId, const BStr& strSolAreaName, Retval<bool> result) override;

private:
    // The header step of WriteSolutionHeader and SaveSolution, guarded as WriteSolutionHeader:
    // `stamped` receives the document with its header and `changed` is set, unless the document
    // already had one. `user` is the session's user when the caller has looked it up already.
    HRESULT writeHeader(const BStr& strFileName, std::string_view text, const BStr& strSAId, double dSAVerNo,
                        const BStr& lBrwsrSsnId, const std::string* user, std::string& stamped, bool& changed);

    // Whether the last WriteSolutionHeader on this object wrote its file (downloaded edition).
    bool headerWroteFile_ = false;
    std::string solUserId_, solSAId_, solSAVerNo_, solDateTime_;
};

// How often a transaction of the system's own writes is run when it keeps losing conflicts with
// concurrent ones (each attempt answers within milliseconds; sixteen concurrent saves of one user
// need at most sixteen).
inline constexpr int kWriteAttempts = 64;

// Runs `work` (the checks, then the change and its commit) in a transaction of the system's own
// writes to `table`, so that a check and the change that follows it are not interleaved with
// another such writer's. SQLite: the table's write lock, taken first (lockForWrite). PostgreSQL: a
// SERIALIZABLE transaction, which takes no lock beyond its own rows' that a page's INSERT, UPDATE
// or DELETE holds or waits for, so no page statement, however long, makes it wait; of two that
// conflict (two saves of one name, saves past one user's limit) one fails with 40001 and `work`
// runs again, and then finds what the other wrote. A raise in `work` leaves the transaction to the
// guard around it, which rolls it back.
void inWriteTransaction(db::Connection& conn, const char* table, const char* column,
                        const std::function<void()>& work);

// SQLite's write lock of a table, taken at the start of a transaction: a write that changes no
// row, so that other writers wait while readers go on.
void lockForWrite(db::Connection& conn, const char* table, const char* column);

}  // namespace qorva::portal
