// The timetable of a sized solution read back from its markup, for tests that check its rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "planner/engine/solution.h"
#include "platform/xml/xml.h"

namespace qorva::planner::testing {

struct ScheduleTable {
    xml::Document Doc;
    std::vector<xml::Node> Rows;

    std::size_t size() const { return Rows.size(); }
    // The text of one field ("StartTime", "TapeNo", ...) of row `row`.
    std::string at(std::size_t row, std::string_view field) const { return std::string(Rows.at(row).child(field).text()); }
    // One field of every row.
    std::vector<std::string> column(std::string_view field) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < Rows.size(); ++i) out.push_back(at(i, field));
        return out;
    }
};

inline ScheduleTable ReadSchedules(const Solution& s) {
    ScheduleTable t;
    EXPECT_TRUE(t.Doc.loadXml("<Schedules>" + s.ScheduleMarkup + "</Schedules>")) << s.ScheduleMarkup;
    t.Rows = t.Doc.root().elements("Schedule");
    return t;
}

}  // namespace qorva::planner::testing
