// A database file's write-ahead log, judged before SQLite opens the file within a call: SQLite
// recovers a log that no connection has open by reading all of it, and copies what a log holds
// into the file at a checkpoint, neither of which looks at the call's time. A log that would have
// a call do more of that than its time limit allows is refused, naming it; `wexo-admin
// create-database` recovers it and copies it into the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qorva::db::sqlite_log {

// What a call may have SQLite recover or copy of a log, per second of its time limit: SQLite reads
// a log it recovers at some 150 MB a second on a loaded machine and copies it into the file at a
// checkpoint somewhat slower, so both take a small part of the limit. A live log that checkpoints
// itself every 1,000 pages (about 4 MiB) stays well within it.
inline constexpr std::int64_t kBytesPerSecond = 8ll << 20;

// The bytes of the log of the database file at `path` ("<path>-wal") that opening the file now
// would have SQLite recover or copy into the file, at most; 0 when there is no log. Where another
// process has the log open (it holds its index, "<path>-shm"), nothing is recovered, and what the
// index counts as not yet copied is the work; else SQLite reads the log from its start up to the
// first frame that does not carry the log's salts, and a search finds a frame past which it reads
// nothing.
std::int64_t pendingBytes(const std::string& path);

// The refusal of a file whose log needs more than a call may do within `limit` (none without a
// limit), naming the log and why; empty when it passes.
std::string refusal(const std::string& path, std::chrono::milliseconds limit);

}  // namespace qorva::db::sqlite_log
