#include "platform/database/sqlite/collations.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/database/sqlite/guard.h"

namespace qorva::db::sqlite_guard {

namespace {

// The time is looked at once this many bytes have been compared since the last look (a few
// milliseconds of comparing); each comparison counts kCallWork besides its bytes, so that a sort
// of many short values looks as often. A look costs a reading of the coarse clock.
constexpr std::uint64_t kWorkPerLook = 1u << 22;
constexpr std::uint64_t kCallWork = 32;

struct Collation {
    sqlite3* db;
    const State* state;
    std::uint64_t work = 0;
};

// Whether the comparison may run. Once the statement's time is up it is interrupted, and this
// and every later comparison answers at once (each looks at the time again, so a later statement
// with time left compares in full from its first comparison): the rest of the sort costs only
// SQLite's own steps between comparisons, and what the comparisons answered past the limit never
// reaches an answer, as SQLite ends the statement at its next look at the interruption. The
// answer past the limit is "greater", which leaves SQLite's merge sort of a list in the order the
// rows came: the rows are then freed in the order they were allocated (the C library gives
// memory back to the system at each free when they go newest first, seconds for a large sort).
bool inTime(Collation& c) {
    if (c.work < kWorkPerLook) return true;
    if (!timeIsUp(c.state)) {
        c.work = 0;
        return true;
    }
    sqlite3_interrupt(c.db);
    return false;
}

using Bytes = const unsigned char*;

// SQLite folds ASCII letters only.
constexpr auto kFold = [] {
    std::array<unsigned char, 256> fold{};
    for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return fold;
}();

// Whether any byte of the word is zero.
constexpr bool hasZeroByte(std::uint64_t v) {
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// NOCASE as SQLite's: the common length compared with ASCII letters folded, stopping at a NUL
// byte of the first text (what follows it is not compared), then the shorter text first. Equal
// words without a NUL byte are passed over eight bytes at a time.
int nocase(void* context, int n1, const void* p1, int n2, const void* p2) {
    auto& c = *static_cast<Collation*>(context);
    if (!inTime(c)) return 1;
    if (!p1) return p2 ? -1 : n1 - n2;
    if (!p2) return 1;
    const auto* a = static_cast<Bytes>(p1);
    const auto* b = static_cast<Bytes>(p2);
    const int n = std::min(n1, n2);
    int i = 0;
    for (std::uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y || hasZeroByte(x)) break;
    }
    while (i < n && a[i] != 0 && kFold[a[i]] == kFold[b[i]]) ++i;
    c.work += static_cast<std::uint64_t>(i) + kCallWork;
    const int r = i < n ? kFold[a[i]] - kFold[b[i]] : 0;
    return r != 0 ? r : n1 - n2;
}

// RTRIM as SQLite's: trailing spaces left out, then the bytes compared, the shorter text first.
int rtrim(void* context, int n1, const void* p1, int n2, const void* p2) {
    auto& c = *static_cast<Collation*>(context);
    if (!inTime(c)) return 1;
    const auto* a = static_cast<Bytes>(p1);
    const auto* b = static_cast<Bytes>(p2);
    const int whole1 = n1, whole2 = n2;
    while (n1 > 0 && a[n1 - 1] == ' ') --n1;
    while (n2 > 0 && b[n2 - 1] == ' ') --n2;
    const int n = std::min(n1, n2);
    const int r = n > 0 ? std::memcmp(a, b, static_cast<std::size_t>(n)) : 0;
    c.work += static_cast<std::uint64_t>(whole1 - n1) + static_cast<std::uint64_t>(whole2 - n2) +
              static_cast<std::uint64_t>(n) + kCallWork;
    return r != 0 ? r : n1 - n2;
}

void destroy(void* context) { delete static_cast<Collation*>(context); }

}  // namespace

void installCollations(sqlite3* db, const State* state) {
    using Compare = int (*)(void*, int, const void*, int, const void*);
    const struct {
        const char* name;
        Compare compare;
    } collations[] = {{"NOCASE", nocase}, {"RTRIM", rtrim}};
    for (const auto& c : collations) {
        auto* context = new Collation{db, state};
        // SQLite calls destroy when the handle closes, but not when it refuses the collation.
        if (sqlite3_create_collation_v2(db, c.name, SQLITE_UTF8, context, c.compare, destroy) != SQLITE_OK) {
            delete context;
        }
    }
}

}  // namespace qorva::db::sqlite_guard
