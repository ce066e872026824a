// The size bounds of the PostgreSQL page check, checked by machine against the server: a seeded
// generator writes statements over the allowed functions, operators and casts (type modifiers
// included) and over constants and columns of many sizes, runs each statement the check accepts as
// a page role on the test server, and compares the size of every value the server built (the
// octet_length of its text) with the bound the check proved for its column. A value past its bound
// fails, and so does a statement whose server process ran on past its limit (ended by the layer, or
// busy long after) or grew past the memory a page statement may hold.
//
// CI runs a short pass of a fixed seed. Longer runs: QORVA_BOUNDS_SEED (the seed), and
// QORVA_BOUNDS_STATEMENTS (how many) or QORVA_BOUNDS_SECONDS (for how long); the README says how.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/connection.h"
#include "tests/database/page_role.h"
#include "tests/database/backend_use.h"
#include "tests/database/test_databases.h"

namespace {

using namespace qorva;
using testdb::BackendUse;
using testdb::backendUse;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What an expression makes, so that the generator mostly writes statements the server accepts.
enum class Type { Text, Char, Number, Integer, Float, Array, Bits, Bytes, Time };

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // One statement of one to three columns; `types` receives each column's type.
    std::string statement(std::vector<Type>& types) {
        usesTable_ = false;
        const int columns = pick(3) + 1;
        std::string list;
        types.clear();
        for (int c = 0; c < columns; ++c) {
            const Type t = anyType();
            types.push_back(t);
            list += (c ? ", " : "") + expression(t, 3) + " AS c" + std::to_string(c);
        }
        return "SELECT " + list + (usesTable_ ? " FROM WexoSASolutions" : "");
    }

private:
    std::mt19937_64 random_;
    bool usesTable_ = false;

    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    template <class T, std::size_t N>
    const T& one(const T (&items)[N]) {
        return items[pick(static_cast<int>(N))];
    }
    Type anyType() {
        static const Type types[] = {Type::Text, Type::Text, Type::Text, Type::Char, Type::Number, Type::Integer,
                                     Type::Float, Type::Array, Type::Array, Type::Bits, Type::Bytes, Type::Time};
        return one(types);
    }

    // A string constant: its length from a few sizes, its characters some that quoting, escaping,
    // case mapping and regular expressions treat apart.
    std::string text() {
        static const int lengths[] = {0, 1, 3, 8, 33, 200, 1000, 5000, 40000};
        static const char* pieces[] = {"a", "b", "Z", "0", "7", " ", ",", "\"", "\\", "{", "}", "''", "(", "x",
                                       "\xC3\xA9", "\xC3\x9F", "\xC8\xBF", "\xC5\xBF", "\xE2\x82\xAC", "%", "_"};
        const int length = one(lengths);
        std::string s = "'";
        for (int i = 0; i < length; ++i) s += one(pieces);
        return s + "'";
    }
    std::string hexDigits() {
        static const int lengths[] = {1, 8, 100, 5000, 40000};
        const int length = one(lengths);
        std::string s;
        for (int i = 0; i < length; ++i) s += "0123456789abcdef"[pick(16)];
        return s;
    }
    std::string integer() {
        static const char* values[] = {"0", "1", "2", "3", "7", "10", "100", "1000", "-1", "65536", "2147483647"};
        return one(values);
    }
    std::string modifier() {
        static const char* values[] = {"1", "2", "10", "100", "1000", "100000", "1048576", "10485760", "83886080"};
        return one(values);
    }
    std::string pattern() {
        static const char* values[] = {"'a'", "'(a)'", "'(.)(.)'", "'((a*)*)'", "'(((((.)))))'", "'([0-9]+)'",
                                       "'^'", "'$'", "''", "'(a|b|\"|,)+'", "'(((((((((((((((((((((.)))))))))))))))))))))'"};
        return one(values);
    }
    std::string column(Type t) {
        usesTable_ = true;
        static const char* texts[] = {"SSolName", "SUsrId", "SSAId", "SSAData"};
        return t == Type::Number ? "SSAVerNo" : one(texts);
    }
    std::string series(int depth) {
        static const char* rows[] = {"1", "10", "100", "1000"};
        return "(SELECT string_agg(" + expression(Type::Text, depth - 1) + ", ',') FROM generate_series(1, " +
               one(rows) + ") g)";
    }

    std::string expression(Type t, int depth) {
        if (depth <= 0 || pick(4) == 0) return leaf(t);
        const auto e = [&](Type u) { return expression(u, depth - 1); };
        switch (t) {
            case Type::Text: {
                switch (pick(40)) {
                    case 34: return "rtrim(" + e(Type::Text) + ")";
                    case 35: return "(SELECT max(" + e(Type::Text) + ") FROM generate_series(1, 10) g)";
                    case 36: return "lag(" + e(Type::Text) + ", 1, " + e(Type::Text) + ") OVER ()";
                    case 37: return "CAST(" + e(Type::Time) + " AS text)";
                    case 38: return "array_dims(" + e(Type::Array) + ")";
                    case 39: return "chr(" + any({"65", "233", "8364", "1114111"}) + ")";
                    case 0: return "upper(" + e(Type::Text) + ")";
                    case 1: return "lower(" + e(Type::Text) + ")";
                    case 2: return "initcap(" + e(Type::Text) + ")";
                    case 3: return "reverse(" + e(Type::Text) + ")";
                    case 4: return "left(" + e(Type::Text) + ", " + integer() + ")";
                    case 5: return "right(" + e(Type::Text) + ", " + integer() + ")";
                    case 6: return "substr(" + e(Type::Text) + ", " + integer() + ", " + integer() + ")";
                    case 7: return "btrim(" + e(Type::Text) + ")";
                    case 8: return "md5(" + e(Type::Text) + ")";
                    case 9: return "translate(" + e(Type::Text) + ", 'ab,\"', '\xE2\x82\xAC\xC3\xA9\\{')";
                    case 10: return "replace(" + e(Type::Text) + ", 'a', " + e(Type::Text) + ")";
                    case 11: return "regexp_replace(" + e(Type::Text) + ", " + pattern() + ", " + e(Type::Text) + ", 'g')";
                    case 12: return "regexp_replace(" + e(Type::Text) + ", '(.)', '\\1\\1\\1', 'g')";
                    case 13: return "split_part(" + e(Type::Text) + ", ',', " + integer() + ")";
                    case 14: return "concat(" + e(Type::Text) + ", " + e(Type::Number) + ", " + e(Type::Array) + ")";
                    case 15: return "(" + e(Type::Text) + " || " + e(Type::Text) + ")";
                    case 16: return "overlay(" + e(Type::Text) + " placing " + e(Type::Text) + " from 2 for 3)";
                    case 17: return "substring(" + e(Type::Text) + " from " + pattern() + ")";
                    case 18: return "regexp_substr(" + e(Type::Text) + ", " + pattern() + ")";
                    case 19: return "similar_to_escape(" + e(Type::Text) + ")";
                    case 20: return "to_hex(" + e(Type::Integer) + ")";
                    case 21: return "CAST(" + e(Type::Number) + " AS text)";
                    case 22: return "CAST(" + e(Type::Array) + " AS text)";
                    case 23: return "CAST(" + e(Type::Bits) + " AS text)";
                    case 24: return "CAST(" + e(Type::Bytes) + " AS text)";
                    case 25: return "CAST(" + e(Type::Float) + " AS text)";
                    case 26: return "CAST(" + e(Type::Char) + " AS varchar(" + modifier() + "))";
                    case 27: return series(depth);
                    case 28: return "coalesce(" + e(Type::Text) + ", " + e(Type::Text) + ")";
                    case 29: return "greatest(" + e(Type::Text) + ", " + e(Type::Text) + ")";
                    case 30: return "CASE WHEN " + e(Type::Integer) + " > 1 THEN " + e(Type::Text) + " ELSE " +
                                    e(Type::Text) + " END";
                    case 31: return "(" + e(Type::Text) + ").initcap";
                    case 32: return "CAST(" + e(Type::Char) + " AS text)";
                    default: return "(SELECT max(x) FROM unnest(" + e(Type::Array) + ") x)";
                }
            }
            case Type::Char:
                switch (pick(3)) {
                    case 0: return "CAST(" + e(Type::Text) + " AS char(" + modifier() + "))";
                    case 1: return "(" + e(Type::Text) + ")::character(" + modifier() + ")";
                    default: return "bpchar(" + modifier() + ") " + text();
                }
            case Type::Number:
                switch (pick(23)) {
                    case 19: return "ln(abs(" + e(Type::Number) + ") + 1)";
                    case 20: return "log(" + any({"2", "1.0000000001", "10"}) + ", abs(" + e(Type::Number) + ") + 1)";
                    case 21: return "(|/ abs(" + e(Type::Number) + "))";
                    case 22: return "exp(" + any({"1", "-1", "100.5", "-1000"}) + "::numeric)";
                    case 12: return "(" + e(Type::Number) + " - " + e(Type::Number) + ")";
                    case 13: return "mod(" + e(Type::Number) + ", " + e(Type::Number) + ")";
                    case 14: return "gcd(" + e(Type::Integer) + ", " + e(Type::Integer) + ")";
                    case 15: return "sqrt(abs(" + e(Type::Number) + "))";
                    case 16: return "factorial(" + any({"3", "20", "100", "1000"}) + ")";
                    case 17: return "(SELECT sum(g * " + e(Type::Number) + ") FROM generate_series(1, 100) g)";
                    case 18: return "extract(epoch FROM " + e(Type::Time) + ")";
                    case 0: return "(" + e(Type::Number) + " + " + e(Type::Number) + ")";
                    case 1: return "(" + e(Type::Number) + " * " + e(Type::Number) + ")";
                    case 2: return "(" + e(Type::Number) + " / 7)";
                    case 3: return "round(" + e(Type::Number) + ", " + integer() + ")";
                    case 4: return "CAST(" + e(Type::Integer) + " AS numeric(" + any({"10", "1000"}) + ", " +
                                   any({"0", "2", "999", "-3"}) + "))";
                    case 5: return "CAST(" + e(Type::Float) + " AS numeric)";
                    case 6: return "CAST(CAST(" + e(Type::Bits) + " AS text) AS numeric)";
                    case 7: return "sum(" + e(Type::Number) + ") OVER ()";
                    case 8: return "abs(" + e(Type::Number) + ")";
                    case 9: return "trunc(" + e(Type::Number) + ", " + integer() + ")";
                    case 10: return "CAST(" + e(Type::Char) + " AS numeric)";
                    default: return "power(" + e(Type::Number) + ", 3)";
                }
            case Type::Integer:
                switch (pick(6)) {
                    case 0: return "length(" + e(Type::Text) + ")";
                    case 1: return "octet_length(" + e(Type::Char) + ")";
                    case 2: return "strpos(" + e(Type::Text) + ", 'a')";
                    case 3: return "(" + e(Type::Integer) + " + " + e(Type::Integer) + ")";
                    case 4: return "cardinality(" + e(Type::Array) + ")";
                    default: return "ascii(" + e(Type::Text) + ")";
                }
            case Type::Float:
                switch (pick(5)) {
                    case 0: return "sin(" + e(Type::Float) + ")";
                    case 1: return "CAST(" + e(Type::Number) + " AS float8)";
                    case 2: return "(" + e(Type::Float) + " * 1e300::float8)";
                    case 3: return "percentile_cont(0.5) WITHIN GROUP (ORDER BY " + e(Type::Float) + ") OVER ()";
                    default: return "degrees(" + e(Type::Float) + ")";
                }
            case Type::Array:
                switch (pick(15)) {
                    case 12: return "CAST('[-2147483648:-2147483647]={1,2}' AS int[])";
                    case 13: return "array_positions(" + e(Type::Array) + ", 'a')";
                    case 14: return "ARRAY(SELECT " + e(Type::Time) + " FROM generate_series(1, 10) g)";
                    case 0: return "string_to_array(" + e(Type::Text) + ", ',')";
                    case 1: return "string_to_array(" + e(Type::Text) + ", NULL)";
                    case 2: return "regexp_match(" + e(Type::Text) + ", " + pattern() + ")";
                    case 3: return "ARRAY[" + e(Type::Text) + ", " + e(Type::Text) + "]";
                    case 4: return "array_append(" + e(Type::Array) + ", " + e(Type::Text) + ")";
                    case 5: return "array_prepend(" + e(Type::Text) + ", " + e(Type::Array) + ")";
                    case 6: return "array_cat(" + e(Type::Array) + ", " + e(Type::Array) + ")";
                    case 7: return "array_replace(" + e(Type::Array) + ", 'a', " + e(Type::Text) + ")";
                    case 8: return "CAST(" + e(Type::Array) + " AS char(" + modifier() + ")[])";
                    case 9: return "(SELECT array_agg(" + e(Type::Text) + ") FROM generate_series(1, " +
                                   any({"1", "10", "100"}) + ") g)";
                    case 10: return "array_remove(" + e(Type::Array) + ", 'a')";
                    default: return "CAST(" + e(Type::Array) + " AS numeric[])";
                }
            case Type::Bits:
                switch (pick(4)) {
                    case 0: return "CAST(" + e(Type::Integer) + " AS bit(" + modifier() + "))";
                    case 1: return "CAST('x" + hexDigits() + "' AS varbit)";
                    case 2: return "(" + e(Type::Bits) + " || " + e(Type::Bits) + ")";
                    default: return "CAST(" + e(Type::Bits) + " AS varbit(" + modifier() + "))";
                }
            case Type::Time:
                switch (pick(7)) {
                    case 0: return "make_interval(" + any({"2147483647", "-2147483648", "1"}) + ", " +
                                   any({"2147483647", "-11", "0"}) + ", 0, " + any({"-2147483648", "3"}) +
                                   ", 2562047788, 0, 54.775808)";
                    case 1: return "justify_interval(" + e(Type::Time) + ")";
                    case 2: return "age(CAST('294276-12-31' AS timestamp), CAST('4713-01-01 BC' AS timestamp))";
                    case 3: return "(" + e(Type::Time) + " * 1000000)";
                    case 4: return "percentile_cont(0.5) WITHIN GROUP (ORDER BY " + e(Type::Time) + ") OVER ()";
                    case 5: return "(" + e(Type::Time) + " + " + e(Type::Time) + ")";
                    default: return "date_trunc('hour', " + e(Type::Time) + ")";
                }
            case Type::Bytes:
                switch (pick(3)) {
                    case 0: return "decode('" + hexDigits() + "', 'hex')";
                    case 1: return "CAST(" + e(Type::Text) + " AS bytea)";
                    default: return "decode(" + e(Type::Text) + ", 'escape')";
                }
        }
        return leaf(t);
    }

    std::string any(std::initializer_list<const char*> items) {
        return *(items.begin() + pick(static_cast<int>(items.size())));
    }

    std::string leaf(Type t) {
        switch (t) {
            case Type::Text: return pick(4) == 0 ? column(t) : text();
            case Type::Char: return "CAST(" + text() + " AS char(" + modifier() + "))";
            case Type::Number:
                if (pick(4) == 0) return column(t);
                return any({"1", "1.5", "-7", "123456789012345678901234567890", "1e300", "1e-300", "0.000001",
                            "99999999999999999999.99999"});
            case Type::Integer: return integer();
            case Type::Float: return any({"1e308::float8", "1e-300::float8", "4.9e-324::float8", "-1.5::float8", "pi()"});
            case Type::Array: return "string_to_array(" + text() + ", " + any({"','", "NULL", "''"}) + ")";
            case Type::Bits: return any({"B'1'", "B'10101010'", "X'FF'"});
            case Type::Bytes: return "decode('" + hexDigits() + "', 'hex')";
            case Type::Time:
                return any({"CAST('-178956970 years -8 mons -2147483648 days -2562047788:00:54.775808' AS interval)",
                            "CAST('1 day' AS interval)", "CAST('294276-12-31 23:59:59.999999' AS timestamp)",
                            "CAST('4713-01-01 00:00 BC' AS timestamptz)", "now()"});
        }
        return "NULL";
    }
};

long environmentNumber(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

class BoundsGenerator : public testdb::PageRoleTest<::testing::Test> {
protected:
    void SetUp() override {
        openRole("qg_");
        QORVA_REQUIRE_DATABASE(db_);
        admin_.execute("CREATE TABLE WexoSASolutions (SUsrId TEXT, SSolName TEXT, SSAId TEXT, SSAVerNo DOUBLE "
                       "PRECISION, SSAData TEXT)");
        // Rows at the schema's bounds: names of 512 bytes of quotes, backslashes and two-byte
        // letters, a version of many digits, a document of 64 KiB (the schema allows 64 MiB).
        admin_.execute("INSERT INTO WexoSASolutions VALUES ('pat', 'KX-100 plan', 'QORVA', 4.1, '<a/>'), "
                       "(repeat('\"', 512), repeat('\\', 512), repeat('\xC3\xA9', 256), 1e300, repeat('a,\"{', 16384)), "
                       "('', '', '', -0.000001, '')");
        admin_.execute("GRANT SELECT ON WexoSASolutions TO " + role_);
    }
};

constexpr milliseconds kLimit{1000};

TEST_F(BoundsGenerator, EveryValueTheServerBuildsIsWithinTheBoundTheCheckProved) {
    const auto seed = static_cast<std::uint64_t>(environmentNumber("QORVA_BOUNDS_SEED", 70));
    const long statements = environmentNumber("QORVA_BOUNDS_STATEMENTS", 400);
    const long seconds = environmentNumber("QORVA_BOUNDS_SECONDS", 0);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    Generator generator(seed);
    long written = 0, refused = 0, answered = 0, failed = 0, cancelled = 0, values = 0;
    long slowestMs = 0, largestKiB = 0;
    std::uint64_t largestValue = 0;
    std::string slowest;
    std::map<std::string, long> failures;  // by SQLSTATE
    for (long i = 0; seconds > 0 ? Clock::now() < until : i < statements; ++i) {
        std::vector<Type> types;
        const std::string sql = generator.statement(types);
        ++written;
        std::vector<std::uint64_t> bounds;
        try {
            db::checkPageStatement(sql, bounds);
        } catch (const db::Error&) {
            ++refused;
            continue;
        }
        const std::string shown = sql.size() > 1500 ? sql.substr(0, 1500) + "..." : sql;
        ASSERT_EQ(bounds.size(), types.size()) << shown;
        // The size of each value's text as the server wrote it; a char(n) value's own, its padding
        // included (its cast to text would drop the padding).
        std::string sizes;
        for (std::size_t c = 0; c < types.size(); ++c)
            sizes += std::string(c ? ", " : "") + "octet_length(c" + std::to_string(c) +
                     (types[c] == Type::Char ? "" : "::text") + ")";
        const std::string measured = "SELECT " + sizes + " FROM (" + sql + ") q";
        db::Connection page;
        page.open(roleText(), kLimit);
        const long pid = std::stol(page.query("SELECT pg_backend_pid()::text").row(0)[0].text());
        const BackendUse before = backendUse(pid);
        page.startCall();
        std::string state, message;
        db::RowSet rows;
        try {
            // The statement the check judged, with what measures it, as the page role under the
            // page's limit; not through the check again (its cast to text counts as a pass more).
            rows = page.query(measured);
        } catch (const db::Error& e) {
            state = e.sqlState();
            message = e.what();
        }
        page.endCall();
        const BackendUse after = backendUse(pid);
        page.close();
        const long ms = (after.cpuTicks - before.cpuTicks) * 1000 / ticksPerSecond;
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = sql.substr(0, 200);
        }
        largestKiB = std::max(largestKiB, after.peakKiB);
        EXPECT_NE(state.substr(0, 2), "08") << "its server process did not answer its cancel: " << shown << "\n" << message;
        EXPECT_LT(milliseconds(ms), 10 * kLimit) << shown;
        EXPECT_LT(after.peakKiB, 1024L * 1024) << shown;
        if (state == "57014") ++cancelled;
        if (!state.empty()) {
            ++failed;
            ++failures[state];
            continue;
        }
        ++answered;
        for (std::size_t r = 0; r < rows.rowCount(); ++r)
            for (std::size_t c = 0; c < types.size(); ++c) {
                const com::Variant& v = rows.row(r)[c];
                double d = 0;
                if (!v.toDouble(d)) continue;  // NULL
                const auto size = static_cast<std::uint64_t>(d);
                ++values;
                largestValue = std::max(largestValue, size);
                EXPECT_LE(size, bounds[c]) << "column " << c << " of " << shown;
            }
    }
    std::printf("bounds generator, seed %llu: %ld statements written, %ld refused by the check, %ld answered "
                "(%ld values, the largest %llu bytes), %ld failed on the server (%ld cancelled); slowest %ld ms of "
                "server time (%s), largest server process %ld MiB\n",
                static_cast<unsigned long long>(seed), written, refused, answered, values,
                static_cast<unsigned long long>(largestValue), failed, cancelled, slowestMs, slowest.c_str(),
                largestKiB / 1024);
    for (const auto& [state, n] : failures) std::printf("  failed with %s: %ld\n", state.c_str(), n);
    EXPECT_GT(answered, written / 10) << "the generator writes too few statements the server answers";
}

}  // namespace
