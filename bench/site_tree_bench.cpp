// The setup's walk of the web site it publishes (every folder and file judged on its descriptor,
// ACL read included): the sample site (a start page and the diagram folder) and a site of 10,000
// files in 100 folders, against a floor: a plain walk of the same tree that only lists each entry's
// type (std::filesystem's recursive iterator).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/trusted_tree.h"

namespace {

namespace fs = std::filesystem;

fs::path freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "qorva-site-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void walk(benchmark::State& state, const fs::path& site) {
    std::size_t entries = 0;
    for (auto _ : state) {
        const auto judged = qorva::files::judgeTree(site, {"ToolResults"});
        if (!judged.why.empty()) {
            state.SkipWithError(judged.why.c_str());
            break;
        }
        entries = judged.entries;
    }
    state.counters["entries"] = static_cast<double>(entries);
    fs::remove_all(site.parent_path());
}

void BM_SampleSite(benchmark::State& state) {
    const fs::path site = freshFolder() / "site";
    fs::create_directories(site / "tools");
    fs::copy(QORVA_DRAWING_DATA_DIR, site / "tools/visio", fs::copy_options::recursive);
    std::ofstream(site / "index.html") << "<html><body>Qorva</body></html>\n";
    walk(state, site);
}
BENCHMARK(BM_SampleSite)->Unit(benchmark::kMicrosecond);

fs::path tenThousandFiles() {
    const fs::path site = freshFolder() / "site";
    for (int d = 0; d < 100; ++d) {
        const fs::path folder = site / ("pages" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) std::ofstream(folder / ("page" + std::to_string(f) + ".html")) << "<p/>";
    }
    return site;
}

void BM_TenThousandFiles(benchmark::State& state) { walk(state, tenThousandFiles()); }
BENCHMARK(BM_TenThousandFiles)->Unit(benchmark::kMillisecond);

void BM_TenThousandFilesListedOnly(benchmark::State& state) {
    const fs::path site = tenThousandFiles();
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(site)) {
            benchmark::DoNotOptimize(entry.symlink_status().type());
            ++entries;
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
    fs::remove_all(site.parent_path());
}
BENCHMARK(BM_TenThousandFilesListedOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
