// Shared set-up of the answer-body tests: planners and solutions built directly as records, the
// real catalogue server on a small fixture catalogue of adapters, a bridge and proposal texts,
// and helpers to write a body and read it back.
#pragma once

#include <string>
#include <vector>

#include "common/numbers.h"
#include "planner/writers/writer_support.h"
#include "tests/planner/planner_fixture.h"

namespace qorva::planner::testing {

class AnswerBodyTest : public PlannerTest {
protected:
    void SetUp() override {
        PlannerTest::SetUp();
        setXmlPath(std::string(QORVA_PLANNER_FIXTURE_DIR) + "/answer_catalogue");
    }

    // A planner with `servers` servers named s0, s1, ... of the fixture's type, OS and HBA.
    static std::unique_ptr<SolutionPlanner> planner(int servers = 1, bool san = false) {
        auto p = std::make_unique<SolutionPlanner>();
        p->SanMode = san ? 1 : 0;
        p->Isv = std::make_unique<IsvRecord>();
        p->Isv->IsvName = "Tarn Backup \"5\"";
        for (int i = 0; i < servers; ++i) {
            auto s = std::make_unique<ServerInfo>(p.get());
            s->ServerName = "s" + std::to_string(i);
            s->ServerType = "Tarn TS-1";
            s->OS = "Pell OS";
            s->HBA = "Tarn FC-1";
            s->VendorName = "Request Vendor";
            p->Servers.push_back(std::move(s));
        }
        return p;
    }

    static TapeConfigNode& addDevice(SolutionPlanner& p, Solution& s, const std::string& name, int kind = 3) {
        auto node = std::make_unique<TapeConfigNode>(&p);
        node->TapeDeviceName = name;
        node->TapeDeviceDesc = name + " description";
        node->ComponentType = kind;
        s.Devices.push_back(std::move(node));
        return *s.Devices.back();
    }

    static FcCableSet& addBridge(Solution& s, const std::string& name, int maxLuns, std::vector<BridgeCable> cables = {}) {
        auto set = std::make_unique<FcCableSet>();
        set->Name = name;
        set->Description = name + " description";
        set->Max_LUNs = maxLuns;
        set->Cables = std::move(cables);
        s.CableSets.push_back(std::move(set));
        return *s.CableSets.back();
    }

    // Writes one body under a fresh document and returns its QORVA element.
    static xml::Node body(xml::Document& doc, SolutionPlanner& p, Solution* s, const std::string& profile = "") {
        doc.clear();
        p.WriteSolutionDetail(doc.createRoot("Solution"), s, profile);
        return doc.root().child("QORVA");
    }
};

inline std::vector<std::string> childNames(const xml::Node& e) {
    std::vector<std::string> names;
    for (const xml::Node& c : e.elements()) names.push_back(c.name());
    return names;
}

// A stored answer (the manipulation form) whose body holds `inner`.
inline std::string storedAnswer(const std::string& inner, const std::string& roleName = "") {
    const std::string body = "<QORVA>" + inner + "</QORVA>";
    const std::string held = roleName.empty() ? body : "<Roles><Role Name=\"" + roleName + "\">" + body + "</Role></Roles>";
    return "<SolutionAid><Solutions/><SolutionManipulationInfo><Solution ID=\"1\">" + held +
           "</Solution></SolutionManipulationInfo></SolutionAid>";
}

}  // namespace qorva::planner::testing
