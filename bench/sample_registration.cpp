/*
 * Sets up a temporary registry store for the process, creates planning servers against it, and
 * supplies the calls, floors and file reads that benchmarks share. The store is found through the
 * QORVA_REGISTRY environment variable, so it has to be set up before a server is created on the
 * sample catalogue. SettleRegistry belongs after the last write to the store and before measuring.
 */
#include "sample_registration.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/files/file_identity.h"
#include "platform/registry/registry.h"

namespace qorva::bench {
namespace {

// Owns the temporary folder for as long as the process runs. If the constructor throws, the static
// holding it stays uninitialised and the next call starts over with a new folder.
struct Registration {
    Registration() {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "qpb-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        ::setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        std::string error;
        // The second library is registered only if the first succeeded, so `error` describes the
        // one that failed.
        if (com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error) != com::S_OK ||
            com::registerLibrary(QORVA_PLAN_LIBRARY, false, &error) != com::S_OK)
            throw std::runtime_error("registration failed: " + error);
        registry::Store::fromEnvironment().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA", "XMLPath",
                                                    registry::Value::string(QORVA_SAMPLE_CATALOGUE_DIR));
    }
    ~Registration() {
        // The error_code overload reports failure without throwing; an exception leaving this
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

}  // namespace

void UseSampleCatalogue() { static Registration r; }

com::ComPtr<IQorvaSolutionMgr> NewSamplePlanningServer() {
    UseSampleCatalogue();
    return NewPlanningServer();
}

com::ComPtr<IQorvaSolutionMgr> NewPlanningServer() {
    com::ComPtr<IQorvaSolutionMgr> mgr;
    if (com::createInstance("QorvaPlan.CoQorvaSolutionMgr", nullptr, com::CLSCTX_INPROC_SERVER, IID_IQorvaSolutionMgr,
                            mgr.put()) != com::S_OK)
        throw std::runtime_error("cannot create the planning server");
    mgr->InitializeQorvaPlan();
    return mgr;
}

void CategorizedCall(IQorvaSolutionMgr& mgr, const com::BStr& request, com::Variant* out, com::Variant* result) {
    com::Variant reserve;
    // The flag is looked at only after S_OK, and S_OK with a flag other than 1 still throws. The
    // message quotes at most 400 characters of the answer.
    if (mgr.GetCategorizedSolution(request, out, &reserve, result) != com::S_OK || result->boolValue() != 1)
        throw std::runtime_error("the categorized call failed: " + out->text().substr(0, 400));
}

// Converting the request and copying out the text are part of each call, unlike with
// CategorizedCall.
std::string CategorizedAnswer(IQorvaSolutionMgr& mgr, const std::string& request) {
    com::Variant out, result;
    CategorizedCall(mgr, com::BStr(request), &out, &result);
    return out.text();
}

void ParseRequestWriteAnswer(const std::string& request, const xml::Document& answer) {
    xml::Document d;
    benchmark::DoNotOptimize(d.loadXml(request));
    const std::string written = answer.xml();
    benchmark::DoNotOptimize(written.data());
}

std::string FileText(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are, so sizes and comparisons refer to the file's own
    // bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SampleRequest(const std::string& name) {
    return FileText(std::filesystem::path(QORVA_SAMPLE_REQUESTS_DIR) / name);
}

void SettleRegistry() {
    const char* path = std::getenv("QORVA_REGISTRY");
    if (!path || !*path) return;
    const files::FileIdentity id = files::identityOf(std::string(path));
    if (!id.exists) return;
    // Counts from the later of the two file times and adds 100 ms of margin: a file written 30 ms
    // ago waits the racy window plus 70 ms.
    const std::int64_t settled = std::max(id.modifiedNs, id.changedNs) +
                                 std::chrono::nanoseconds(registry::Store::kRacyWindow).count() + 100'000'000;
    const std::int64_t now = files::wallClockNs();
    if (settled > now) std::this_thread::sleep_for(std::chrono::nanoseconds(settled - now));
    // Reading before the wait would fall inside the window, and the tree would not be kept.
    registry::Store::fromEnvironment().read();
}

}  // namespace qorva::bench
