// The speed goals side by side: each measure against its floor, by time in one run of this
// program and by instructions under callgrind (scripts/bench-speed-table runs both and prints the
// table). The measures and floors are those of the single benchmarks, built by their helpers:
//   estate       the categorized call of data/requests/sizing-estate.xml on a warm planning
//                object (sample catalogue) / parsing the request plus writing its answer
//                document (sample_estate_bench)                                     goal 4x
//   san1000      the same on a SAN request of 1,000 volumes, generated catalogue of 2,000
//                components per kind / the same kind of floor (categorized_bench)    goal 2x
//   wide1000, wide10000
//                1,000 and 10,000 volumes on the wide copy of that catalogue, and the
//                growth of the call from 1,000 to 10,000 (exponent of the ratio)    goal 2x, 1.05
//   op29roleN, op31roleN
//                operations 29 and 31 (GetCustomizedSolution) on a stored answer of two
//                servers and N roles (1 or 3, 500 lines per region) / a categorized call of the
//                first role's section (manipulation_bench_reopen)                   goal 1.5x
//   pricing1, pricing3
//                category prices and order lines of 20 libraries for one and three regions /
//                the same catalogue questions sent directly (pricing_bench)         goal 1.5x
//   drawing      reading, drawing and saving a generated description of 10,000 objects, as the
//                drawing class does it / the same of 1,000 objects (drawing_bench)  goal 12x
//   fan, fan30000, fanbelow, fanbelow30000
//                the same on a fan of LAN servers into one backup server, the server beside
//                its clients or in the band below them: 10,000 / 1,000 objects      goal 12x
//                and 30,000 / 10,000 objects                                        goal 3.6x
//
// Method. Every object is made and warmed (one call, one drawing) before it is measured; the
// first call of a new planning object is the answer the single benchmarks compare. Then the
// measure waits until the registry file its setup wrote is older than the registry's racy
// window (a younger file is parsed again at every read, which an installed system never pays).
// A measure is one call of SpeedTableRound and its floor one call of SpeedTableFloor, both out
// of line, so that `valgrind --tool=callgrind --toggle-collect='*SpeedTableRound*'
// --toggle-collect='*SpeedTableFloor*'` counts the instructions of one of each (`--once KEY`).
// For times, each measure runs in alternation with its floor over several rounds (the side that
// goes first alternates too), each side in a batch of calls long enough for the clock (at least
// 50 ms, one call for the long ones); a side's time is its batch's process CPU time (user and
// system, so page faults count) divided by the calls, and the ratio in the table is the median
// of the rounds' ratios, so that load that changes on a shared machine touches both sides
// alike. Wall times are printed beside. The allocator keeps its default settings: nothing here
// tunes it. 10,000 volumes and 10,000 objects are counted in full too: one call of each under
// callgrind takes a few minutes, so every row of the table has both ratios.
//
// Answers. The last round's answers must equal the first call's (a warm object answers as a new
// one); every answer's digest (FNV-1a, 64 bits, and its size) is printed and compared with
// bench/speed_table_digests.txt, the digests of the answers of the single benchmarks on the
// tree the table was first made on, so that a change that alters an answer shows in the same
// run. `--answers DIR` writes the answers there, under the single benchmarks' file names.
//
// Usage:
//   speed_table [--rounds N] [--only KEY,...] [--times FILE] [--answers DIR]
//   speed_table --once KEY [--answers DIR]         one round and one floor (for callgrind)
//   speed_table --table TIMES INSTRUCTIONS          the side-by-side table of the two runs
//   speed_table --list                              the measures' keys
//   speed_table --write-digests FILE [--only ...]   the answers' digests, to record them
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "categorized_requests.h"
#include "drawing_descriptions.h"
#include "interfaces/qorva_solution_mgr.h"
#include "manipulation_answers.h"
#include "platform/xml/xml.h"
#include "pricing_solution.h"
#include "sample_registration.h"

namespace qorva::bench {

using Answers = std::map<std::string, std::string>;

class Measure {
public:
    Measure(std::string key, std::string label, double goal, int rounds)
        : key_(std::move(key)), label_(std::move(label)), goal_(goal), rounds_(rounds) {}
    virtual ~Measure() = default;

    // Makes the objects and warms them; returns the answers of the warming calls by name.
    virtual Answers SetUp() = 0;
    virtual void Round() = 0;
    virtual void Floor() = 0;
    // The answers of the last round and floor by name.
    virtual Answers LastAnswers() = 0;

    const std::string& key() const { return key_; }
    const std::string& label() const { return label_; }
    double goal() const { return goal_; }
    int rounds() const { return rounds_; }

private:
    std::string key_, label_;
    double goal_;
    int rounds_;
};

// One round and one floor, out of line: the functions callgrind's collection is toggled on.
[[gnu::noinline, gnu::noclone]] void SpeedTableRound(Measure& m) { m.Round(); }
[[gnu::noinline, gnu::noclone]] void SpeedTableFloor(Measure& m) { m.Floor(); }

namespace {

// The categorized call on a warm object against parsing the request plus writing the answer.
class CategorizedMeasure : public Measure {
public:
    CategorizedMeasure(std::string key, std::string label, double goal, int rounds, std::string answerName,
                       std::function<com::ComPtr<IQorvaSolutionMgr>()> makeObject, std::function<std::string()> request)
        : Measure(std::move(key), std::move(label), goal, rounds),
          answerName_(std::move(answerName)),
          makeObject_(std::move(makeObject)),
          request_(std::move(request)) {}

    Answers SetUp() override {
        mgr_ = makeObject_();
        text_ = request_();
        last_ = CategorizedAnswer(*mgr_.get(), text_);
        if (!answer_.loadXml(last_)) throw std::runtime_error(key() + ": the answer does not parse");
        return {{answerName_, last_}};
    }
    void Round() override { last_ = CategorizedAnswer(*mgr_.get(), text_); }
    void Floor() override {
        xml::Document d;
        parsed_ = d.loadXml(text_);
        written_ = answer_.xml();
    }
    Answers LastAnswers() override { return {{answerName_, last_}}; }

private:
    std::string answerName_;
    std::function<com::ComPtr<IQorvaSolutionMgr>()> makeObject_;
    std::function<std::string()> request_;
    com::ComPtr<IQorvaSolutionMgr> mgr_;
    std::string text_, last_, written_;
    xml::Document answer_;
    bool parsed_ = false;
};

// Operation 29 or 31 on a stored answer of two servers and `roles` roles, against a
// categorized call of the first role's section.
class ResizingMeasure : public Measure {
public:
    ResizingMeasure(int operation, int roles)
        : Measure("op" + std::to_string(operation) + "role" + std::to_string(roles),
                  "operation " + std::to_string(operation) + ", " + (roles == 1 ? "one role" : "three roles") +
                      " / categorized call of the role",
                  1.5, 15),
          operation_(operation),
          roles_(roles) {}

    Answers SetUp() override {
        StoredAnswerShape shape;
        shape.Servers = 2;
        shape.Roles = roles_;
        shape.LinesPerRegion = 500;
        const std::string stored = StoredAnswerWithSwitch(shape);
        role_ = com::BStr(GeneratedRoleName(0));
        text_ = com::BStr(WithRoleConstraint(stored, GeneratedRoleName(0),
                                             "<OperationID>" + std::to_string(operation_) +
                                                 "</OperationID><TapeDevice><TapeLibrary>Minstel ML-40</TapeLibrary>"
                                                 "</TapeDevice>"));
        request_ = com::BStr(FirstRoleWorkload(stored));
        mgr_ = NewSamplePlanningServer();
        floorMgr_ = NewSamplePlanningServer();
        Round();
        Floor();
        return LastAnswers();
    }
    void Round() override {
        com::Variant out, reserve, result;
        mgr_->GetCustomizedSolution(operation_, role_, text_, &out, &reserve, &result);
        out_ = std::move(out);
        result_ = std::move(result);
    }
    void Floor() override {
        com::Variant out, reserve, result;
        floorMgr_->GetCategorizedSolution(request_, &out, &reserve, &result);
        floorOut_ = std::move(out);
        floorResult_ = std::move(result);
    }
    // Named and written as manipulation_bench_reopen keeps them.
    Answers LastAnswers() override {
        if (out_.text().empty()) throw std::runtime_error(key() + ": the operation wrote no answer");
        if (floorResult_.boolValue() != 1) throw std::runtime_error(key() + ": the categorized call found no solution");
        const std::string shape = "-500-" + std::to_string(roles_);
        return {{"op" + std::to_string(operation_) + shape + ".xml",
                 out_.text() + "\n<!-- result " + std::to_string(result_.boolValue()) + " -->"},
                {"floor" + shape + ".xml", floorOut_.text()}};
    }

private:
    int operation_, roles_;
    com::BStr role_, text_, request_;
    com::ComPtr<IQorvaSolutionMgr> mgr_, floorMgr_;
    com::Variant out_, result_, floorOut_, floorResult_;
};

// Category prices and order lines against the same catalogue questions sent directly.
class PricingMeasure : public Measure {
public:
    explicit PricingMeasure(int regions)
        : Measure("pricing" + std::to_string(regions),
                  std::string("pricing, ") + (regions == 1 ? "one region" : "three regions") +
                      " / its catalogue questions replayed",
                  1.5, 21),
          regions_(regions) {}

    Answers SetUp() override {
        validator_ = PricingCatalogue();
        keys_ = PricingQuestions(validator_, PricingRegions(regions_));
        return LastAnswers();
    }
    void Round() override { questions_ = MeasuredRoundOfPricing(validator_, PricingRegions(regions_), nullptr); }
    void Floor() override { MeasuredRoundOfQuestions(*validator_.get(), keys_); }
    // The rounds keep no lines: one more round, outside the measured ones, keeps them.
    Answers LastAnswers() override {
        std::string kept;
        MeasuredRoundOfPricing(validator_, PricingRegions(regions_), &kept);
        return {{"pricing-" + std::to_string(PricingRegions(regions_).size()) + ".txt", kept}};
    }

private:
    int regions_;
    com::ComPtr<IQorvaXmlValidator> validator_;
    std::vector<std::string> keys_;
    int questions_ = 0;
};

// Drawing a large description against drawing a small one of the same kind; the answers are
// the saved drawings, named after the kind and the number of objects, with the date of their
// header put back to its field so that their digests hold from day to day.
class DrawingMeasure : public Measure {
public:
    DrawingMeasure(std::string key, std::string label, double goal, std::string kind,
                   std::function<std::string(int)> describe, int large, int small)
        : Measure(std::move(key), std::move(label), goal, 3),
          kind_(std::move(kind)),
          describe_(std::move(describe)),
          largeCount_(large),
          smallCount_(small) {}

    Answers SetUp() override {
        large_ = describe_(largeCount_);
        small_ = describe_(smallCount_);
        const std::string base = DrawingOutputFile();
        largeFile_ = base + "-" + std::to_string(largeCount_) + ".svg";
        smallFile_ = base + "-" + std::to_string(smallCount_) + ".svg";
        Floor();  // the first drawing of the process loads the stencil
        return {{answerName(smallCount_), WithoutDate(FileText(smallFile_))}};
    }
    ~DrawingMeasure() override {
        std::error_code ignored;
        if (!largeFile_.empty()) std::filesystem::remove(largeFile_, ignored);
        if (!smallFile_.empty()) std::filesystem::remove(smallFile_, ignored);
    }
    void Round() override { drawn_ = DrawOnce(large_, largeFile_); }
    void Floor() override { floorDrawn_ = DrawOnce(small_, smallFile_); }
    Answers LastAnswers() override {
        if (!drawn_ || !floorDrawn_) throw std::runtime_error("the drawing failed");
        return {{answerName(largeCount_), WithoutDate(FileText(largeFile_))},
                {answerName(smallCount_), WithoutDate(FileText(smallFile_))}};
    }

private:
    std::string answerName(int objects) const { return kind_ + "-" + std::to_string(objects) + ".svg"; }

    std::string kind_;
    std::function<std::string(int)> describe_;
    int largeCount_, smallCount_;
    std::string large_, small_, largeFile_, smallFile_;
    bool drawn_ = false, floorDrawn_ = false;
};

std::unique_ptr<Measure> categorized(const std::string& key, const std::string& label, int volumes, bool wide,
                                     int rounds) {
    return std::make_unique<CategorizedMeasure>(
        key, label, 2.0, rounds, (wide ? "answers-wide-" : "answers-") + std::to_string(volumes) + ".xml",
        [wide] {
            UseCategorizedCatalogue(wide);
            return NewPlanningServer();
        },
        [volumes, wide] { return CategorizedSanRequest(volumes, wide); });
}

// The measures in the order they are made. The sample catalogue's objects come first (the
// categorized catalogues point the process at a registry store of their own), and the pricing
// catalogue is loaded before the categorized catalogue rewrites files of the same folder.
std::vector<std::unique_ptr<Measure>> allMeasures() {
    std::vector<std::unique_ptr<Measure>> all;
    all.push_back(std::make_unique<CategorizedMeasure>(
        "estate", "estate: categorized call / parse request + write answer", 4.0, 21, "estate.xml",
        [] { return NewSamplePlanningServer(); }, [] { return SampleRequest("sizing-estate.xml"); }));
    for (int roles : {1, 3})
        for (int operation : {29, 31}) all.push_back(std::make_unique<ResizingMeasure>(operation, roles));
    for (int regions : {1, 3}) all.push_back(std::make_unique<PricingMeasure>(regions));
    all.push_back(categorized("san1000", "SAN 1,000 volumes / parse request + write answer", 1000, false, 11));
    all.push_back(categorized("wide1000", "SAN 1,000 volumes, wide catalogue / the same", 1000, true, 11));
    all.push_back(categorized("wide10000", "SAN 10,000 volumes, wide catalogue / the same", 10000, true, 5));
    all.push_back(std::make_unique<DrawingMeasure>("drawing", "drawing 10,000 objects / drawing 1,000 objects", 12,
                                                   "drawing", GeneratedDescription, 10000, 1000));
    for (const auto& [key, kind, shape] : {std::tuple{"fan", "fan", FanShape::ServerBeside},
                                           std::tuple{"fanbelow", "fan-below", FanShape::ServerBelow}}) {
        const std::string shapeLabel = shape == FanShape::ServerBeside ? "server beside" : "server below";
        auto describe = [shape](int objects) { return FanDescription(objects, shape); };
        all.push_back(std::make_unique<DrawingMeasure>(key, "fan, " + shapeLabel + ": 10,000 objects / 1,000", 12,
                                                       kind, describe, 10000, 1000));
        all.push_back(std::make_unique<DrawingMeasure>(std::string(key) + "30000",
                                                       "fan, " + shapeLabel + ": 30,000 objects / 10,000", 3.6,
                                                       kind, describe, 30000, 10000));
    }
    return all;
}

// The growth of the call from 1,000 to 10,000 volumes: the exponent of the ratio of the calls.
constexpr const char* kGrowthLabel = "growth of the call, 1,000 -> 10,000 volumes (exponent)";
constexpr double kGrowthGoal = 1.05;
double growthExponent(double at1000, double at10000) { return std::log(at10000 / at1000) / std::log(10.0); }

// --- answers -------------------------------------------------------------------------------

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string digestOf(const std::string& text) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%zu %016" PRIx64, text.size(), fnv1a(text));
    return buffer;
}

std::map<std::string, std::string> recordedDigests() {
    std::map<std::string, std::string> digests;
    std::ifstream in(QORVA_SPEED_TABLE_DIGESTS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, size, hash;
        if (fields >> name >> size >> hash) digests[name] = size + " " + hash;
    }
    return digests;
}

// What the answers of the run are, and whether they stayed the same.
class AnswerBook {
public:
    explicit AnswerBook(std::string folder) : folder_(std::move(folder)) {
        if (!folder_.empty()) std::filesystem::create_directories(folder_);
    }

    // The answers of a measure's warming calls or of its first round.
    void first(const Answers& answers) {
        for (const auto& [name, text] : answers) {
            auto [it, added] = first_.emplace(name, text);
            if (!added && it->second != text) fault(name + ": another measure's call answered differently");
        }
    }
    // The answers of a later round, which must be the first ones.
    void again(const Answers& answers) {
        for (const auto& [name, text] : answers) {
            auto it = first_.find(name);
            if (it == first_.end())
                first_.emplace(name, text);
            else if (it->second != text)
                fault(name + ": the last round answered differently from the first call");
        }
    }

    // Prints every answer's digest against the recorded one; true when all match.
    bool report(const std::string& writeTo) {
        const auto recorded = recordedDigests();
        std::ofstream out;
        if (!writeTo.empty()) {
            out.open(writeTo, std::ios::binary | std::ios::trunc);
            out << "# Answers of bench/speed_table: name, size in bytes, 64-bit FNV-1a digest.\n";
        }
        std::printf("\n%-26s %10s %-16s  %s\n", "answer", "bytes", "digest", "against the recorded digest");
        for (const auto& [name, text] : first_) {
            const std::string digest = digestOf(text);
            auto it = recorded.find(name);
            const char* verdict = it == recorded.end() ? "not recorded" : it->second == digest ? "same" : "CHANGED";
            if (it != recorded.end() && it->second != digest)
                faults_.push_back(name + ": digest " + it->second + " recorded");
            std::printf("%-26s %27s  %s\n", name.c_str(), digest.c_str(), verdict);
            if (out) out << name << ' ' << digest << '\n';
            if (!folder_.empty()) std::ofstream(std::filesystem::path(folder_) / name, std::ios::binary) << text;
        }
        for (const std::string& f : faults_) std::printf("ANSWER FAULT: %s\n", f.c_str());
        return faults_.empty();
    }

private:
    void fault(const std::string& what) { faults_.push_back(what); }

    std::string folder_;
    Answers first_;
    std::vector<std::string> faults_;
};

// Makes the measure's objects, warms them and lets the registry settle.
void prepare(Measure& m, AnswerBook& book) {
    book.first(m.SetUp());
    SettleRegistry();
}

// --- times ---------------------------------------------------------------------------------

struct Clock {
    double cpu, wall;  // seconds
};

Clock now() {
    timespec cpu{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9, wall};
}

// The time of one call, over a batch of `calls`.
Clock timed(Measure& m, bool floor, int calls) {
    const Clock start = now();
    for (int i = 0; i < calls; ++i) floor ? SpeedTableFloor(m) : SpeedTableRound(m);
    const Clock end = now();
    return {(end.cpu - start.cpu) / calls, (end.wall - start.wall) / calls};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Timing {
    double measureCpu, floorCpu, measureWall, floorWall;  // medians, seconds per call
    double cpuRatio, wallRatio;                           // medians of the rounds' ratios
};

constexpr double kBatchSeconds = 0.05;

int callsPerBatch(double secondsPerCall) {
    return std::max(1, static_cast<int>(std::ceil(kBatchSeconds / std::max(secondsPerCall, 1e-6))));
}

Timing timeMeasure(Measure& m, int rounds, AnswerBook& book) {
    // A first round of one call each, not counted: it sizes the batches and gives the first answers.
    const Clock m0 = timed(m, false, 1), f0 = timed(m, true, 1);
    book.again(m.LastAnswers());
    const int measureCalls = callsPerBatch(m0.cpu), floorCalls = callsPerBatch(f0.cpu);
    std::vector<double> mc, fc, mw, fw, cr, wr;
    for (int r = 0; r < rounds; ++r) {
        Clock a, b;
        if (r % 2 == 0) {
            a = timed(m, false, measureCalls);
            b = timed(m, true, floorCalls);
        } else {
            b = timed(m, true, floorCalls);
            a = timed(m, false, measureCalls);
        }
        mc.push_back(a.cpu);
        fc.push_back(b.cpu);
        mw.push_back(a.wall);
        fw.push_back(b.wall);
        cr.push_back(a.cpu / b.cpu);
        wr.push_back(a.wall / b.wall);
    }
    book.again(m.LastAnswers());
    return {median(mc), median(fc), median(mw), median(fw), median(cr), median(wr)};
}

// --- the modes ------------------------------------------------------------------------------

struct Options {
    int rounds = 0;  // 0: each measure's own
    std::vector<std::string> only;
    std::string once, timesFile, answersDir, writeDigests, tableTimes, tableInstructions;
    bool list = false;
};

std::vector<std::string> splitKeys(const std::string& text) {
    std::vector<std::string> keys;
    std::stringstream in(text);
    for (std::string key; std::getline(in, key, ',');)
        if (!key.empty()) keys.push_back(key);
    return keys;
}

Options parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds")
            o.rounds = std::stoi(value(i));
        else if (a == "--only")
            o.only = splitKeys(value(i));
        else if (a == "--once")
            o.once = value(i);
        else if (a == "--times")
            o.timesFile = value(i);
        else if (a == "--answers")
            o.answersDir = value(i);
        else if (a == "--write-digests")
            o.writeDigests = value(i);
        else if (a == "--list")
            o.list = true;
        else if (a == "--table") {
            o.tableTimes = value(i);
            o.tableInstructions = value(i);
        } else
            throw std::invalid_argument("unknown option " + a);
    }
    return o;
}

bool chosen(const Measure& m, const std::vector<std::string>& keys) {
    return keys.empty() || std::find(keys.begin(), keys.end(), m.key()) != keys.end();
}

int runOnce(const Options& o) {
    AnswerBook book(o.answersDir);
    bool found = false;
    for (auto& m : allMeasures()) {
        if (m->key() != o.once) continue;
        found = true;
        prepare(*m, book);
        SpeedTableRound(*m);
        SpeedTableFloor(*m);
        book.again(m->LastAnswers());
    }
    if (!found) throw std::invalid_argument("no measure " + o.once + " (see --list)");
    return book.report(o.writeDigests) ? 0 : 2;
}

int runTimes(const Options& o) {
    AnswerBook book(o.answersDir);
    std::ofstream times;
    if (!o.timesFile.empty()) times.open(o.timesFile, std::ios::trunc);
    std::map<std::string, Timing> done;
    std::printf("%-58s %6s %9s %9s %12s %12s\n", "measure / floor (CPU time per call)", "goal", "ratio", "wall",
                "measure ms", "floor ms");
    for (auto& m : allMeasures()) {
        if (!chosen(*m, o.only)) continue;
        prepare(*m, book);
        const Timing t = timeMeasure(*m, o.rounds > 0 ? o.rounds : m->rounds(), book);
        done[m->key()] = t;
        std::printf("%-58s %5.2fx %8.2fx %8.2fx %12.3f %12.3f\n", m->label().c_str(), m->goal(), t.cpuRatio,
                    t.wallRatio, t.measureCpu * 1e3, t.floorCpu * 1e3);
        std::fflush(stdout);
        if (times)
            times << m->key() << ' ' << t.cpuRatio << ' ' << t.wallRatio << ' ' << t.measureCpu << ' ' << t.floorCpu
                  << ' ' << t.measureWall << ' ' << t.floorWall << '\n';
        m.reset();  // each measure's objects are released before the next one is made
    }
    if (done.count("wide1000") && done.count("wide10000"))
        std::printf("%-58s %6.2f %9.2f %9.2f\n", kGrowthLabel, kGrowthGoal,
                    growthExponent(done["wide1000"].measureCpu, done["wide10000"].measureCpu),
                    growthExponent(done["wide1000"].measureWall, done["wide10000"].measureWall));
    return book.report(o.writeDigests) ? 0 : 2;
}

// The table of a timing run's file (--times) and of the instruction counts the script read
// (lines "KEY MEASURE FLOOR"), measure by measure.
int printTable(const Options& o) {
    auto read = [](const std::string& file) {
        std::map<std::string, std::vector<double>> lines;
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot read " + file);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            for (double v; fields >> v;) lines[key].push_back(v);
        }
        return lines;
    };
    const auto times = read(o.tableTimes), counts = read(o.tableInstructions);
    auto cell = [](char* out, std::size_t size, const std::vector<double>* v, std::size_t a, std::size_t b) {
        if (!v || v->size() <= std::max(a, b))
            std::snprintf(out, size, "%s", "-");
        else if (b == a)
            std::snprintf(out, size, "%.2fx", (*v)[a]);
        else
            std::snprintf(out, size, "%.2fx", (*v)[a] / (*v)[b]);
    };
    auto find = [](const std::map<std::string, std::vector<double>>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? nullptr : &it->second;
    };
    std::printf("%-58s %7s %11s %11s %14s %14s %10s\n", "measure / floor", "goal", "time", "instr.", "instr. measure",
                "instr. floor", "time wall");
    for (const auto& m : allMeasures()) {
        const auto* t = find(times, m->key());
        const auto* c = find(counts, m->key());
        char time[32], instr[32], wall[32];
        cell(time, sizeof time, t, 0, 0);
        cell(wall, sizeof wall, t, 1, 1);
        cell(instr, sizeof instr, c, 0, 1);
        char counted[2][32];
        for (std::size_t side = 0; side < 2; ++side)
            if (c && c->size() >= 2)
                std::snprintf(counted[side], sizeof counted[side], "%.0f", (*c)[side]);
            else
                std::snprintf(counted[side], sizeof counted[side], "-");
        std::printf("%-58s %6.2fx %11s %11s %14s %14s %10s\n", m->label().c_str(), m->goal(), time, instr, counted[0],
                    counted[1], wall);
    }
    const auto *t1 = find(times, "wide1000"), *t2 = find(times, "wide10000");
    const auto *c1 = find(counts, "wide1000"), *c2 = find(counts, "wide10000");
    char time[32] = "-", instr[32] = "-";
    if (t1 && t2 && t1->size() > 2 && t2->size() > 2)
        std::snprintf(time, sizeof time, "%.2f", growthExponent((*t1)[2], (*t2)[2]));
    if (c1 && c2 && !c1->empty() && !c2->empty())
        std::snprintf(instr, sizeof instr, "%.2f", growthExponent((*c1)[0], (*c2)[0]));
    std::printf("%-58s %7.2f %11s %11s\n", kGrowthLabel, kGrowthGoal, time, instr);
    return 0;
}

}  // namespace
}  // namespace qorva::bench

int main(int argc, char** argv) {
    using namespace qorva::bench;
    try {
        const Options o = parse(argc, argv);
        if (o.list) {
            for (const auto& m : allMeasures()) std::printf("%s\t%s\n", m->key().c_str(), m->label().c_str());
            return 0;
        }
        if (!o.tableTimes.empty()) return printTable(o);
        if (!o.once.empty()) return runOnce(o);
        return runTimes(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "speed_table: %s\n", e.what());
        return 1;
    }
}
