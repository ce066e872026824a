// A database file's write-ahead log, bounded by what a call may have SQLite do with it where no
// statement looks at the time: recovering a log that no connection has open (SQLite reads all of
// it as it opens the file), and copying what a log holds into the file at a checkpoint. A log that
// opening the file would recover for longer than the call's time limit allows is refused, naming
// it (`wexo-admin create-database` recovers it and copies it into the file); what a page's
// statement may add to the log is held to the same amount; and the layer copies the log into the
// file after a commit only as far as the call's time still allows (checkpoint).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qorva::db::sqlite_log {

// What a call may have SQLite recover or copy of a log, per second of its time limit: SQLite reads
// a log it recovers at some 150 MB a second on a loaded machine and copies it into the file at a
// checkpoint at about as much, so either takes under a quarter of the limit. A saved solution of
// the largest document a column holds (64 MiB) fits within 3 s. A live log that checkpoints
// itself every 1,000 pages (about 4 MiB) stays well within it.
inline constexpr std::int64_t kBytesPerSecond = 32ll << 20;

// What a call of `limit` may have SQLite recover or copy, and what a page's statement may add to
// the log (no bound without a limit: 0).
std::int64_t callBytes(std::chrono::milliseconds limit);

// The bytes of the log of the database file at `path` ("<path>-wal") that opening the file now
// would have SQLite recover, at most; 0 when there is no log, or when another connection (of any
// process) has the log open: it holds the log's index ("<path>-shm") live, and SQLite recovers
// nothing. Else SQLite reads the log from its start up to the first frame that does not carry the
// log's salts, and a search finds a frame past which it reads nothing. Where it cannot be told
// whether the index is held, the log is counted.
std::int64_t pendingBytes(const std::string& path);

// The refusal of a file whose log opening it would recover for more than a call may do within
// `limit` (none without a limit), naming the log and why; empty when it passes.
std::string refusal(const std::string& path, std::chrono::milliseconds limit);

// What a checkpoint of the log of the connection's main database would copy into the file at most
// (the frames its index holds past those already copied), and the database's page size, read
// from the index the connection has mapped; nothing when the connection is not in write-ahead
// log mode or the index cannot be read. Only for a connection that has read in WAL mode.
struct Backlog {
    std::int64_t bytes = 0;
    std::int64_t pageSize = 0;
};
std::optional<Backlog> backlog(sqlite3* db);

}  // namespace qorva::db::sqlite_log
