// The supported tape-device lists a media refresh rebuilds from the catalogue's recommendations:
// each device offered once, and the configured device marked active when the old list marked none.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/planner/manipulation/customized_fixture.h"

namespace qorva::planner::testing {
namespace {

TEST_F(CustomizedTest, RefreshedSupportedListsOfferEachDeviceOnceAndMarkTheConfiguredOne) {
    for (const char* file : {"sizing-das.xml", "sizing-san.xml"}) {
        SCOPED_TRACE(file);
        xml::Document d;
        ASSERT_TRUE(d.loadXml(stored(file)));
        const xml::Node tapeCfgs = section(d).child("TapeCfgs");
        const std::string configured = tapeCfgs.child("TapeCfg").child("TapeDeviceName").text();
        ASSERT_FALSE(configured.empty());
        // A stored answer whose lists mark no entry active.
        for (const xml::Node& list : tapeCfgs.child("SuppTapeCfg").elements())
            for (xml::Node entry : list.elements()) entry.removeAttribute("Active");

        const Customized r = call(30, "", d.xml());
        ASSERT_EQ(r.status, com::S_OK) << r.output.text().substr(0, 300);
        const xml::Document answer = r.doc();
        std::vector<std::string> active;
        int entries = 0;
        for (const xml::Node& list : section(answer).child("TapeCfgs").child("SuppTapeCfg").elements()) {
            std::set<std::string> names;
            for (const xml::Node& entry : list.elements()) {
                ++entries;
                const std::string name = entry.child("Name").text();
                EXPECT_TRUE(names.insert(name).second) << name << " twice in " << list.name();
                if (entry.attribute("Active") == "1") active.push_back(name);
            }
        }
        EXPECT_GT(entries, 0);
        EXPECT_EQ(active, std::vector<std::string>{configured});
    }
}

}  // namespace
}  // namespace qorva::planner::testing
