// catalogue_list_counts: one list call of the catalogue server on the generated catalogues of 100
// and 2,000 components per kind, by thread CPU time and, when run under callgrind, by instruction
// count. A list answers one item per offered entry, so its cost should grow as its answer does
// (about 20 times); the printed growth is the cost's ratio against the answer's.
//
//   catalogue_list_counts CALL [ROUNDS]        (default: 20 rounds)
//
// Also printed: the minor page faults per call (fresh memory that a long answer touches).
// CALL is one of the names in kCalls below (the method and its mode). Both catalogues are
// generated and loaded, and the call answered once on each, before anything is measured. The
// steps are functions of their own, run ROUNDS times each, so that `callgrind_annotate
// --inclusive=yes` gives their instructions (see bench/catalogue_list_ratios):
//   step_small   the call on the catalogue of 100
//   step_large   the call on the catalogue of 2,000
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalogue_generator.h"
#include "platform/com/variant.h"

namespace {

using namespace qorva;

using Call = std::function<HRESULT(IQorvaXmlValidator&, com::Variant&)>;

com::Variant text(const std::string& s) { return com::Variant::string(com::BStr(s)); }

Call tapeDevices(int mode, const char* family) {
    return [mode, q = text(std::string("<ROOT><TapeDeviceType>") + family + "</TapeDeviceType></ROOT>")](
               IQorvaXmlValidator& v, com::Variant& out) { return v.GetAllTapeDevices(mode, q, &out); };
}

template <class Method>
Call componentList(Method method, int mode) {
    return [method, mode](IQorvaXmlValidator& v, com::Variant& out) { return (v.*method)(mode, com::Variant(), &out); };
}

struct Named {
    std::string_view name;
    Call call;
};

const Named kCalls[] = {
    {"tape-devices-0", tapeDevices(0, "")},
    {"tape-devices-1", tapeDevices(1, "")},
    {"tape-devices-2", tapeDevices(2, "")},
    {"tape-drives-0", tapeDevices(0, "TapeDrive")},
    {"servers-2", componentList(&IQorvaXmlValidator::GetAllServers, 2)},
    {"isvs-2", componentList(&IQorvaXmlValidator::GetAllISVs, 2)},
    {"os-2", componentList(&IQorvaXmlValidator::GetAllOperatingSystems, 2)},
    {"shared-storages-2", componentList(&IQorvaXmlValidator::GetAllSharedStorages, 2)},
    {"hbas-0", componentList(&IQorvaXmlValidator::GetAllHBAs, 0)},
    {"hbas-1", componentList(&IQorvaXmlValidator::GetAllHBAs, 1)},
    {"disc-controllers-0", componentList(&IQorvaXmlValidator::GetAllDiscControllers, 0)},
    {"media-2", [](IQorvaXmlValidator& v, com::Variant& out) { return v.GetAllMediaTypes(2, &out); }},
};

double cpuMicroseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

long minorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

}  // namespace

// Out of line and with C names, so that callgrind reports each step under a name of its own.
extern "C" {

__attribute__((noinline)) void step_small(const Call* call, IQorvaXmlValidator* v, com::Variant* out, int rounds) {
    for (int r = 0; r < rounds; ++r)
        if ((*call)(*v, *out) != com::S_OK) throw std::runtime_error("the call failed");
}

__attribute__((noinline)) void step_large(const Call* call, IQorvaXmlValidator* v, com::Variant* out, int rounds) {
    for (int r = 0; r < rounds; ++r)
        if ((*call)(*v, *out) != com::S_OK) throw std::runtime_error("the call failed");
}

}  // extern "C"

int main(int argc, char** argv) {
    const Named* chosen = nullptr;
    for (const Named& c : kCalls)
        if (argc > 1 && c.name == argv[1]) chosen = &c;
    if (!chosen) {
        std::fprintf(stderr, "usage: catalogue_list_counts CALL [ROUNDS]; CALL is one of:");
        for (const Named& c : kCalls) std::fprintf(stderr, " %.*s", int(c.name.size()), c.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    try {
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
        auto small = bench::makeGeneratedCatalogueServer(100);
        auto large = bench::makeGeneratedCatalogueServer(2000);
        com::Variant smallOut, largeOut;
        // The warm-up calls load the documents and build their indexes outside the steps.
        if (chosen->call(*small.get(), smallOut) != com::S_OK || chosen->call(*large.get(), largeOut) != com::S_OK)
            throw std::runtime_error("the call failed");

        const long f0 = minorFaults();
        const double t0 = cpuMicroseconds();
        step_small(&chosen->call, small.get(), &smallOut, rounds);
        const double t1 = cpuMicroseconds();
        const long f1 = minorFaults();
        step_large(&chosen->call, large.get(), &largeOut, rounds);
        const double t2 = cpuMicroseconds();
        const long f2 = minorFaults();

        const double answerGrowth = double(largeOut.text().size()) / double(smallOut.text().size());
        std::printf("%s, %d rounds (CPU microseconds per call)\n", argv[1], rounds);
        std::printf("catalogue of 100     %12.1f   answer %zu bytes, %ld page faults\n", (t1 - t0) / rounds,
                    smallOut.text().size(), (f1 - f0) / rounds);
        std::printf("catalogue of 2,000   %12.1f   answer %zu bytes, %ld page faults\n", (t2 - t1) / rounds,
                    largeOut.text().size(), (f2 - f1) / rounds);
        std::printf("growth: cost %.1fx, answer %.1fx\n", (t2 - t1) / (t1 - t0), answerGrowth);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "catalogue_list_counts: %s\n", e.what());
        return 1;
    }
}
