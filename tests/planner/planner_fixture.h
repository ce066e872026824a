// Shared set-up of the planner tests: a private registry store with the real catalogue server
// (QorvaMatrix) and planning server (QorvaPlan) registered, XMLPath pointed at a fixture
// catalogue or the sample one, and helpers to read requests into a planner and to call the
// planning server through the component runtime.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/numbers.h"
#include "interfaces/qorva_solution_mgr.h"
#include "planner/engine/planner.h"
#include "planner/writers/writer_support.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace qorva::planner::testing {

// Sum of Price x Quantity of the lines of one RegionDetail, as the answer writer totals them.
inline std::int64_t lineTotal(const xml::Node& regionDetail) {
    std::int64_t total = 0;
    for (const xml::Node& line : regionDetail.child("BOMS").elements("BOM"))
        total = SaturatedAdd(total, SaturatedMul(BomLinePrice(line), BomLineQuantity(line)));
    return total;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string sampleRequest(const std::string& name) {
    return fileText(std::filesystem::path(QORVA_SAMPLE_REQUESTS_DIR) / name);
}

// The answer of one GetSolutions call.
struct CallResult {
    com::HRESULT status = com::S_OK;
    std::string output;
    com::Variant result;
};

class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        std::string error;
        ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error), com::S_OK) << error;
        ASSERT_EQ(com::registerLibrary(QORVA_PLAN_LIBRARY, false, &error), com::S_OK) << error;
        useFixtureCatalogue();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void setXmlPath(const std::string& folder) {
        registry::Store::fromEnvironment().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA", "XMLPath",
                                                    registry::Value::string(folder));
    }
    void useFixtureCatalogue() { setXmlPath(std::string(QORVA_PLANNER_FIXTURE_DIR) + "/catalogue"); }
    void useSampleCatalogue() { setXmlPath(QORVA_SAMPLE_CATALOGUE_DIR); }

    // A planner of its own (its catalogue object is created on first use) with the request read.
    std::unique_ptr<SolutionPlanner> read(const std::string& request, const std::string& role = "",
                                          int operation = -1) {
        auto p = std::make_unique<SolutionPlanner>();
        p->RoleName = role;
        p->OperationID = operation;
        p->ReadWorkloadInput(request);
        return p;
    }

    com::ComPtr<IQorvaSolutionMgr> createPlanningServer() {
        com::ComPtr<IQorvaSolutionMgr> mgr;
        EXPECT_EQ(com::createInstance("QorvaPlan.CoQorvaSolutionMgr", nullptr, com::CLSCTX_INPROC_SERVER,
                                      IID_IQorvaSolutionMgr, mgr.put()),
                  com::S_OK);
        return mgr;
    }

    static CallResult getSolutions(IQorvaSolutionMgr& mgr, const std::string& request) {
        CallResult r;
        com::Variant out, reserve;
        r.status = mgr.GetSolutions(com::BStr(request), &out, &reserve, &r.result);
        r.output = out.text();
        return r;
    }

    std::filesystem::path dir_;
};

// The planning server created through the component runtime, on the sample catalogue.
class SamplePlanningServerTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        useSampleCatalogue();
        mgr_ = createPlanningServer();
        ASSERT_TRUE(mgr_);
        mgr_->InitializeQorvaPlan();
    }
    // The text with its first `from` replaced by `to`.
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    com::ComPtr<IQorvaSolutionMgr> mgr_;
};

// A Workload around the given inner markup.
inline std::string workload(const std::string& inner) { return "<Workload>" + inner + "</Workload>"; }

}  // namespace qorva::planner::testing
