// The server's own plan as the judge of the page check's count of document reads. For a statement
// the check accepted, the server plans it (EXPLAIN VERBOSE, which runs nothing) with its plan tree
// sent to the client (debug_print_plan), and the tree is walked node by node: every expression of
// every plan node (outputs, filters, join and hash conditions, index conditions and rechecks,
// function calls, sub-plans and init-plans, aggregates' arguments, window functions), and every
// key a node sorts, groups or compares rows by. Each reference to a saved document's column there
// counts once: a column of a portal table found by its relation and attribute number in the
// server's catalogue (never by the name the statement gave it), followed through the references a
// plan node makes to its input's outputs, to a subquery's or WITH query's outputs, to the rows of a
// recursive query, and through the parameters that carry a value into a sub-plan or the inner side
// of a nested loop. A whole-row reference counts every document of its source. A value a node only
// passes on (an output that is a bare column) is no read, and an output computed below counts where
// it was computed. This model is the plan's, not the check's: it shares none of its code.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qorva::testdb {

struct PlanReads {
    bool planned = false;
    std::string error;                     // why the server did not plan it: its SQLSTATE, its message
    long documents = 0;                    // document reads of one row of each plan node, together
    std::map<std::string, long> byColumn;  // "wexosasolutions.ssadata" -> its reads
    // References the walk could not follow to their source (a node's input missing, a source of a
    // kind it does not know): each counted as a document read, named here.
    std::vector<std::string> unattributed;
    std::string planText;  // EXPLAIN VERBOSE's text, for a report
};

class PlanOracle {
public:
    // Connects with libpq as the test database's owner (keys as libpq takes them).
    PlanOracle(const std::string& host, const std::string& port, const std::string& user, const std::string& password,
               const std::string& dbname);
    ~PlanOracle();
    PlanOracle(const PlanOracle&) = delete;
    PlanOracle& operator=(const PlanOracle&) = delete;

    bool connected() const;
    std::string connectionError() const;
    // The document reads of the plan the server makes for `sql`.
    PlanReads reads(const std::string& sql);

private:
    PGconn* pg_ = nullptr;
    std::map<std::pair<long, long>, std::string> documents_;  // (relation oid, attnum) -> "table.column"
    std::map<long, std::string> tables_;                      // the portal tables with documents
    std::string detail_;                                      // the last plan the server sent
    static void onNotice(void* self, const PGresult* res);
};

}  // namespace qorva::testdb
