// Whole host processes, as a page's script or a user starts them: `qorva help` (the floor: the
// host starts, loads what it is linked with, and ends), the smallest catalogue call
// (InitialiseQorvaMatrix on the sample catalogue), the estate call (GetCategorizedSolution of
// data/requests/sizing-estate.xml), and a page's read (RetrieveFromDatabase) and insert
// (ExecuteDBStatement) on the SQLite database wexo-admin creates and, when QORVA_PG_STATE names a
// server started with tests/database/pg-test-server, on a PostgreSQL database of that server. Each
// iteration starts one process and waits for it; the counters are the process's own processor
// time and minor page faults.
//
// QORVA_BASELINE_BUILD=DIR adds the same three processes of another build folder (an older
// version, built with the same options), measured in the same run; the estate answers of both
// builds are compared byte for byte first. Run with repetitions interleaved at random (the
// defaults below), so that the builds' processes alternate and a change of the machine's load
// falls on both.
//
// `host_process_bench --instructions` counts each process's instructions under callgrind instead
// (the dynamic loader's work included: every process is counted from its first instruction) and
// prints them against the floor and against the baseline; with QORVA_CALLGRIND_DIR=DIR it keeps
// each process's profile in DIR.
//
// `host_process_bench --registered` counts, under callgrind too, the smallest catalogue call and a
// SQLite page read with only the servers each call needs registered, against the same call with
// every component an installation registers (catalogue, planning, drawing, canvas, front, portal,
// database, canvas probe: eight): what reading the registry store costs a call as the store grows.
// The answers of both stores are compared byte for byte.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/database/test_databases.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Build {
    std::string label;
    fs::path host, matrix, plan, portal, data, admin, draw, canvas, gate, probe;
    fs::path dir;  // the registry store and the answers of this build's processes
    // The PostgreSQL database of this build's page calls (none without a server).
    std::shared_ptr<qorva::testdb::TestDatabase> postgres;
};

struct Process {
    std::string name;
    std::vector<std::string> args;  // after the host's path
    std::string store = "registry.reg";  // the registry store in the build's folder
};

struct Outcome {
    int exitCode = -1;
    double cpuSeconds = 0;
    long minorFaults = 0;
};

// Starts argv with QORVA_REGISTRY pointing at the build's store, stdout and stderr to `output`
// (or discarded), and waits for it.
Outcome runProcess(const Build& b, const std::vector<std::string>& argv, const std::string& output = "/dev/null",
                   const std::string& store = "registry.reg") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("QORVA_REGISTRY=", 0) != 0 && s.rfind("QORVA_LOG=", 0) != 0) env.push_back(s);
    }
    env.push_back("QORVA_REGISTRY=" + (b.dir / store).string());
    env.push_back("QORVA_LOG=quiet");
    std::vector<char*> envp, args;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (auto& s : copy) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0]);
    Outcome o;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    o.minorFaults = usage.ru_minflt;
    return o;
}

std::vector<std::string> hostArgs(const Build& b, const Process& p) {
    std::vector<std::string> argv{b.host.string()};
    argv.insert(argv.end(), p.args.begin(), p.args.end());
    return argv;
}

// A page's read of one setting and a page's insert of one session binding (a new row each time).
const char* const kPageRead = "SELECT EEnvName FROM WexoEnvInfo WHERE EEnvName = 'FileUploadPath'";
const char* const kPageInsert =
    "INSERT INTO WexoUserBind (BBrwsSsnId, BUsrId, BDateTime) VALUES ('bench-session', 'planner', '20260101120000')";

std::vector<Process> processes(const Build& b) {
    std::vector<Process> out = {
        {"floor (qorva help)", {"help"}},
        {"catalogue call (InitialiseQorvaMatrix)", {"call", "QorvaMatrix.CoQorvaXmlValidator", "InitialiseQorvaMatrix"}},
        {"estate call (GetCategorizedSolution)",
         {"call", "--out", (b.dir / "estate").string(), "QorvaPlan.CoQorvaSolutionMgr", "GetCategorizedSolution",
          "@" QORVA_SAMPLE_REQUESTS_DIR "/sizing-estate.xml"}}};
    const std::string provider = "WexoCore.clsDataAccessProvider";
    for (const auto& [database, store] : {std::pair<std::string, std::string>{"SQLite", "registry.reg"},
                                          std::pair<std::string, std::string>{"PostgreSQL", "postgres.reg"}}) {
        if (database == "PostgreSQL" && !b.postgres) continue;
        out.push_back({"page read on " + database, {"call", provider, "RetrieveFromDatabase", kPageRead}, store});
        out.push_back({"page insert on " + database, {"call", provider, "ExecuteDBStatement", kPageInsert}, store});
    }
    return out;
}

void importText(const Build& b, const std::string& store, const std::string& text) {
    const fs::path file = b.dir / "import.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n" << text;
    const int code = runProcess(b, {b.host.string(), "import", file.string()}, "/dev/null", store).exitCode;
    fs::remove(file);
    if (code != 0) throw std::runtime_error(b.label + ": the settings do not import into " + store);
}

// A registry value line of an import file, the value's backslashes and quotes escaped.
std::string regValue(const std::string& name, const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return "\"" + name + "\"=\"" + escaped + "\"\n";
}

// A registry store of the build's own, with its catalogue, planning, portal and database servers
// registered, XMLPath naming the sample catalogue of this source tree (the same catalogue for every
// build) and the portal's SQLite database created beside it; with a PostgreSQL server, a second
// store whose DATABASE key names a database of its own there, created by the same tool.
void prepare(Build& b) {
    b.dir = fs::temp_directory_path() / ("qorva-host-process-" + std::to_string(::getpid()) + "-" + b.label);
    fs::create_directories(b.dir);
    for (const fs::path& p : {b.host, b.matrix, b.plan, b.portal, b.data, b.admin})
        if (!fs::exists(p)) throw std::runtime_error(p.string() + " does not exist");
    const std::string settings = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n" +
                                 regValue("XMLPath", QORVA_SAMPLE_CATALOGUE_DIR);
    std::vector<std::string> stores = {"registry.reg"};
    if (std::getenv("QORVA_PG_STATE")) {
        b.postgres = qorva::testdb::TestDatabase::create("PostgreSQL");
        if (!b.postgres->unavailable.empty()) throw std::runtime_error(b.postgres->unavailable);
        importText(b, "postgres.reg",
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\Wexo\\DATABASE]\n" +
                       regValue("PROVIDER", b.postgres->provider) + regValue("SERVER", b.postgres->server) +
                       regValue("USER", b.postgres->user) + regValue("PASSWORD", b.postgres->password) +
                       regValue("DATABASE", b.postgres->database) + regValue("OPTIONS", b.postgres->options));
        stores.push_back("postgres.reg");
    }
    for (const std::string& store : stores) {
        if (runProcess(b,
                       {b.host.string(), "register", b.matrix.string(), b.plan.string(), b.portal.string(),
                        b.data.string()},
                       "/dev/null", store)
                .exitCode != 0)
            throw std::runtime_error(b.label + ": the servers do not register");
        importText(b, store, settings);
        if (runProcess(b, {b.admin.string(), "create-database"}, "/dev/null", store).exitCode != 0)
            throw std::runtime_error(b.label + ": wexo-admin does not create the database of " + store);
    }
    for (const Process& p : processes(b))
        if (const int code = runProcess(b, hostArgs(b, p), "/dev/null", p.store).exitCode; code != 0)
            throw std::runtime_error(b.label + ": " + p.name + " exits with " + std::to_string(code));
}

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<Build> builds() {
    std::vector<Build> out{{"this", QORVA_HOST, QORVA_MATRIX_LIBRARY, QORVA_PLAN_LIBRARY, QORVA_PORTAL_LIBRARY,
                            QORVA_DATA_LIBRARY, QORVA_WEXO_ADMIN, QORVA_DRAW_LIBRARY, QORVA_CANVAS_LIBRARY,
                            QORVA_GATE_LIBRARY, QORVA_CANVAS_PROBE_LIBRARY, {}, {}}};
    if (const char* base = std::getenv("QORVA_BASELINE_BUILD"); base && *base) {
        const fs::path d = base;
        out.push_back({"baseline", d / "tools/qorva", d / "catalogue/libQorvaMatrix.so", d / "planner/libQorvaPlan.so",
                       d / "portal/libWexoCore.so", d / "platform/database/libQorvaData.so", d / "portal/wexo-admin",
                       d / "diagram/libQorvaDraw.so", d / "canvas/libQorvaCanvas.so", d / "front/libQorvaGate.so",
                       d / "canvas/probe/libCanvasProbe.so", {}, {}});
    }
    for (Build& b : out) prepare(b);
    // An installation's store was written long before its calls: past the racy window, each process
    // parses it once. Without the wait the first build's first calls (a second or so after its
    // store was written) parse it at every read, and the builds are not measured alike.
    ::sleep(3);
    if (out.size() == 2) {
        const std::string a = fileText(out[0].dir / "estate/bstrXmlOutput.xml");
        const std::string c = fileText(out[1].dir / "estate/bstrXmlOutput.xml");
        if (a.empty() || a != c) throw std::runtime_error("the estate answers of the two builds differ");
        std::cerr << "estate answer: " << a.size() << " bytes, the same in both builds\n";
    }
    return out;
}

void removeAll(std::vector<Build>& bs) {
    for (const Build& b : bs) {
        std::error_code ec;
        fs::remove_all(b.dir, ec);
    }
    bs.clear();  // drops the PostgreSQL databases
}

// Instructions of one process under callgrind, from its first instruction to its exit.
unsigned long long instructions(const Build& b, const Process& p) {
    const fs::path log = b.dir / "callgrind.log";
    // QORVA_CALLGRIND_DIR keeps each process's profile there, to compare where two builds differ.
    std::string out = "/dev/null";
    if (const char* dir = std::getenv("QORVA_CALLGRIND_DIR"); dir && *dir) {
        out = (fs::path(dir) / (b.label + "-" + p.name)).string();
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(std::string_view(dir).size()), out.end(), ' ', '_');
    }
    std::vector<std::string> argv{"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                  "--log-file=" + log.string()};
    for (const std::string& a : hostArgs(b, p)) argv.push_back(a);
    if (runProcess(b, argv, "/dev/null", p.store).exitCode != 0) throw std::runtime_error(b.label + ": " + p.name + " fails under callgrind");
    const std::string text = fileText(log);
    const auto at = text.find("Collected : ");
    if (at == std::string::npos) throw std::runtime_error("callgrind reported no count");
    return std::stoull(text.substr(at + 12));
}

int countInstructions(const std::vector<Build>& bs) {
    if (!fs::exists("/usr/bin/valgrind")) {
        std::cerr << "valgrind is not installed\n";
        return 1;
    }
    std::map<std::string, unsigned long long> counts;  // label + process name
    for (const Build& b : bs)
        for (const Process& p : processes(b)) counts[b.label + p.name] = instructions(b, p);
    std::printf("%-40s %-9s %14s %10s %12s\n", "process", "build", "instructions", "of floor", "of baseline");
    for (const Process& p : processes(bs[0]))
        for (const Build& b : bs) {
            const double n = static_cast<double>(counts[b.label + p.name]);
            std::printf("%-40s %-9s %14.0f %9.2fx", p.name.c_str(), b.label.c_str(), n,
                        n / static_cast<double>(counts[b.label + processes(b)[0].name]));
            if (bs.size() == 2) std::printf(" %11.3fx", n / static_cast<double>(counts["baseline" + p.name]));
            std::printf("\n");
        }
    return 0;
}

// The catalogue call and the SQLite page read, each with a store of the servers it needs and with a
// store of all eight; prints the instructions of both and their ratio. Fails when an answer differs.
int registeredRatios(const std::vector<Build>& bs) {
    if (!fs::exists("/usr/bin/valgrind")) {
        std::cerr << "valgrind is not installed\n";
        return 1;
    }
    std::printf("%-40s %-9s %14s %14s %8s\n", "process", "build", "few servers", "all eight", "ratio");
    for (const Build& b : bs) {
        const std::string settings = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA]\n" +
                                     regValue("XMLPath", QORVA_SAMPLE_CATALOGUE_DIR);
        const std::vector<std::pair<std::string, std::vector<fs::path>>> stores = {
            {"few-catalogue.reg", {b.matrix}},
            {"few-page.reg", {b.portal, b.data}},
            {"all.reg", {b.matrix, b.plan, b.draw, b.canvas, b.gate, b.portal, b.data, b.probe}}};
        for (const auto& [store, libraries] : stores) {
            std::vector<std::string> argv{b.host.string(), "register"};
            for (const fs::path& l : libraries) argv.push_back(l.string());
            if (runProcess(b, argv, "/dev/null", store).exitCode != 0)
                throw std::runtime_error(b.label + ": the servers do not register in " + store);
            importText(b, store, settings);
            if (store != "few-catalogue.reg" &&
                runProcess(b, {b.admin.string(), "create-database"}, "/dev/null", store).exitCode != 0)
                throw std::runtime_error(b.label + ": wexo-admin does not create the database of " + store);
        }
        // An installation's store was written long before its calls: past the racy window, each
        // process parses it once.
        ::sleep(3);
        const std::vector<Process> all = processes(b);
        const std::vector<std::pair<Process, std::string>> calls = {{all[1], "few-catalogue.reg"},
                                                                    {all[3], "few-page.reg"}};
        for (const auto& [call, few] : calls) {
            Process withFew = call, withAll = call;
            withFew.store = few;
            withAll.store = "all.reg";
            const fs::path a = b.dir / "few.out", c = b.dir / "all.out";
            runProcess(b, hostArgs(b, withFew), a.string(), few);
            runProcess(b, hostArgs(b, withAll), c.string(), "all.reg");
            if (fileText(a).empty() || fileText(a) != fileText(c))
                throw std::runtime_error(b.label + ": " + call.name + " answers differently with every server registered");
            const double n1 = static_cast<double>(instructions(b, withFew));
            const double n8 = static_cast<double>(instructions(b, withAll));
            std::printf("%-40s %-9s %14.0f %14.0f %7.3fx\n", call.name.c_str(), b.label.c_str(), n1, n8, n8 / n1);
        }
    }
    return 0;
}

// The wall time of every process run, by build label and process name, for the summary.
std::map<std::string, std::vector<double>> gWallMs;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median wall time of each process against its build's floor and against the baseline's same
// process, in a fixed order (the benchmark's own lines come in the interleaved order).
void printSummary(const std::vector<Build>& bs) {
    std::printf("\n%-40s %-9s %14s %10s %12s\n", "process (median of every run)", "build", "wall ms", "of floor",
                "of baseline");
    for (const Process& p : processes(bs[0]))
        for (const Build& b : bs) {
            const double t = median(gWallMs[b.label + p.name]);
            std::printf("%-40s %-9s %14.2f %9.2fx", p.name.c_str(), b.label.c_str(), t,
                        t / median(gWallMs[b.label + processes(b)[0].name]));
            if (bs.size() == 2) std::printf(" %11.3fx", t / median(gWallMs["baseline" + p.name]));
            std::printf("\n");
        }
}

void BM_HostProcess(benchmark::State& state, const Build* b, Process p) {
    const std::vector<std::string> argv = hostArgs(*b, p);
    std::vector<double>& wall = gWallMs[b->label + p.name];
    double cpu = 0;
    long faults = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = runProcess(*b, argv, "/dev/null", p.store);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (o.exitCode != 0) {
            state.SkipWithError("the process failed");
            return;
        }
        cpu += o.cpuSeconds;
        faults += o.minorFaults;
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["minor_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
    bool instructionsOnly = false, registered = false;
    std::vector<char*> args{argv[0]};
    std::string reps = "--benchmark_repetitions=15", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    bool repsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--instructions") {
            instructionsOnly = true;
            continue;
        }
        if (a == "--registered") {
            registered = true;
            continue;
        }
        if (a.rfind("--benchmark_repetitions", 0) == 0) repsGiven = true;
        args.push_back(argv[i]);
    }
    if (!repsGiven) {
        args.push_back(reps.data());
        args.push_back(interleave.data());
        args.push_back(aggregates.data());
    }
    std::vector<Build> bs;
    try {
        bs = builds();
        if (instructionsOnly || registered) {
            const int rc = registered ? registeredRatios(bs) : countInstructions(bs);
            removeAll(bs);
            return rc;
        }
    } catch (const std::exception& e) {
        std::cerr << "host_process_bench: " << e.what() << "\n";
        removeAll(bs);
        return 1;
    }
    const std::size_t kinds = processes(bs[0]).size();
    for (std::size_t k = 0; k < kinds; ++k)
        for (const Build& b : bs) {
            const Process own = processes(b)[k];
            benchmark::RegisterBenchmark((own.name + " [" + b.label + "]").c_str(), BM_HostProcess, &b, own)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(bs);
    removeAll(bs);
    return 0;
}
