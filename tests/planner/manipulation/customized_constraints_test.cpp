// Reading a role's constraint into the planner: the operation number, the values of each
// operation, roles chosen by name (quotes included), and texts that hold no number.
#include <gtest/gtest.h>

#include "planner/solution_mgr.h"
#include "platform/com/object.h"

namespace qorva::planner {
namespace {

class RoleConstraints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::ComObject<CoQorvaSolutionMgr>::create(nullptr, IID_IQorvaSolutionMgr, ref_.put()), com::S_OK);
        mgr_ = static_cast<CoQorvaSolutionMgr*>(ref_.get());
    }
    void TearDown() override { mgr_->AdoptPlanner(nullptr); }

    // A fresh planner for the role, the stored answer's Constraints read into it.
    const SolutionPlanner& read(int operation, const std::string& role, const std::string& constraints,
                                int expectedResult = 1) {
        auto p = std::make_unique<SolutionPlanner>();
        p->RoleName = role;
        mgr_->AdoptPlanner(std::move(p));
        const std::string text =
            "<SolutionAid><SolutionManipulationInfo/><Constraints>" + constraints + "</Constraints></SolutionAid>";
        EXPECT_EQ(mgr_->ReadRoleConstraints(operation, text), expectedResult) << constraints;
        return *mgr_->planner();
    }

    com::ComPtr<IQorvaSolutionMgr> ref_;
    CoQorvaSolutionMgr* mgr_ = nullptr;
};

TEST_F(RoleConstraints, TheOperationNumber) {
    // The call's number holds; the stored one is read only without it.
    EXPECT_EQ(read(33, "", "<Role Name=\"A\"><OperationID>21</OperationID></Role>").OperationID, 33);
    EXPECT_EQ(read(-1, "", "<Role Name=\"A\"><OperationID> 21st</OperationID></Role>").OperationID, 21);
    EXPECT_EQ(read(-1, "", "<Role Name=\"A\"><OperationID>next</OperationID></Role>").OperationID, -1);
    EXPECT_EQ(read(-1, "", "<Role Name=\"A\"/>", 0).OperationID, -1);
    EXPECT_EQ(read(-1, "", "", 0).OperationID, -1);
    // Text that does not parse: nothing is read, whatever the call says.
    auto p = std::make_unique<SolutionPlanner>();
    mgr_->AdoptPlanner(std::move(p));
    EXPECT_EQ(mgr_->ReadRoleConstraints(35, "<SolutionAid><Constraints>"), 0);
    EXPECT_EQ(mgr_->planner()->OperationID, -1);
}

TEST_F(RoleConstraints, RolesAreChosenByTheirNameAsAValue) {
    const std::string two = "<Role Name=\"A\"><OperationID>23</OperationID><Interconnect>SW-8</Interconnect></Role>"
                            "<Role Name=\"it's &quot;B&quot;]\"><OperationID>25</OperationID>"
                            "<SharedStorage><Name>ARR-2</Name></SharedStorage></Role>";
    const SolutionPlanner& b = read(-1, "it's \"B\"]", two);
    EXPECT_EQ(b.OperationID, 25);
    EXPECT_EQ(b.ConstraintName, "ARR-2");
    const SolutionPlanner& a = read(-1, "A", two);
    EXPECT_EQ(a.OperationID, 23);
    EXPECT_EQ(a.ConstraintName, "SW-8");
    EXPECT_EQ(read(-1, "C", two, 0).OperationID, -1);
    // Without a role name each value is the first of any role that holds it.
    const SolutionPlanner& any = read(-1, "", "<Role Name=\"A\"/>" + two);
    EXPECT_EQ(any.OperationID, 23);
    EXPECT_EQ(read(25, "", "<Role Name=\"A\"/>" + two).ConstraintName, "ARR-2");
}

TEST_F(RoleConstraints, TapeDeviceOfOperation31) {
    struct Case {
        std::string device;
        int type;
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"<TapeDevice><TapeLibrary>Lib-60</TapeLibrary><TapeDrive>D</TapeDrive></TapeDevice>", 3, "Lib-60", 1},
        {"<TapeDevice><TapeEnclosure>Encl</TapeEnclosure></TapeDevice>", 6, "Encl", 1},
        {"<TapeDevice><Bridge>BR-1</Bridge></TapeDevice>", 11, "BR-1", 1},
        {"<TapeDevice><Jukebox>J</Jukebox></TapeDevice>", -1, "J", 1},
        {"", -1, "", 0},
    };
    for (const Case& c : cases) {
        const SolutionPlanner& p = read(31, "R", "<Role Name=\"R\">" + c.device + "</Role>", c.result);
        EXPECT_EQ(p.ConstraintComponentType, c.type) << c.device;
        EXPECT_EQ(p.ConstraintName, c.name) << c.device;
    }
}

TEST_F(RoleConstraints, PositionsOfTapeDevicesAndSharedStorages) {
    struct Case {
        int operation;
        std::string values;
        int position;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {32, "<TapeDevice><Position>2</Position><Positions><Position>5</Position></Positions></TapeDevice>", 2, {}},
        // A text without a number repeats the number before it (0 before the first).
        {33, "<TapeDevice><Positions><Position>3</Position><Position>x</Position><Position>1</Position></Positions>"
             "</TapeDevice>", -1, {3, 3, 1}},
        {34, "<TapeDevice><Position/><Positions><Position>x</Position><Position>4</Position></Positions></TapeDevice>",
         -1, {0, 4}},
        {26, "<SharedStorage><Position>1</Position></SharedStorage>", 1, {}},
        {28, "<SharedStorage><Positions><Position>0</Position><Position>2</Position></Positions></SharedStorage>", -1,
         {0, 2}},
        // The values of another operation are not read.
        {27, "<TapeDevice><Position>2</Position></TapeDevice>", -1, {}},
    };
    for (const Case& c : cases) {
        const SolutionPlanner& p = read(c.operation, "", "<Role>" + c.values + "</Role>");
        EXPECT_EQ(p.Position, c.position) << c.values;
        EXPECT_EQ(p.Positions, c.positions) << c.values;
    }
}

TEST_F(RoleConstraints, NamedComponentsGrowthAndHbas) {
    const SolutionPlanner& bridge =
        read(36, "", "<Role><Bridges>BR-20<Position>1</Position><Cables><Cable>LC</Cable></Cables></Bridges></Role>");
    // The bridge's name leaves out the text of its children.
    EXPECT_EQ(bridge.ConstraintName, "BR-20");
    EXPECT_EQ(bridge.Position, 1);
    EXPECT_EQ(read(24, "", "<Role><Bridges>BR-40</Bridges></Role>").ConstraintName, "BR-40");
    EXPECT_EQ(read(23, "", "<Role/>").ConstraintName, "");

    EXPECT_EQ(read(37, "", "<Role><AnnualGrowthOption>15</AnnualGrowthOption></Role>").AnnualGrowthOption, 15);
    EXPECT_EQ(read(37, "", "<Role><AnnualGrowthOption>some</AnnualGrowthOption></Role>").AnnualGrowthOption, 0);
    EXPECT_EQ(read(37, "", "<Role/>").AnnualGrowthOption, 0);

    // A HBA without a Type takes the type before it (none before the first: passed over); a later
    // HBA of a type overwrites the earlier one.
    const SolutionPlanner& hba = read(38, "", R"(<Role><DASHBA><PCISlot>4</PCISlot>
        <HBA><Name>Skipped</Name><Qty>9</Qty></HBA>
        <HBA><Type>1</Type><Name>SC-1</Name><Qty>2</Qty></HBA>
        <HBA><Type>2</Type><Name>DC-1</Name><Qty>1</Qty></HBA>
        <HBA><Name>DC-2</Name><Qty>3</Qty></HBA>
        <HBA><Type>7</Type><Name>Other</Name><Qty>5</Qty></HBA></DASHBA></Role>)");
    EXPECT_EQ(hba.PCISlot, 4);
    EXPECT_EQ(hba.DasHbaName1, "SC-1");
    EXPECT_EQ(hba.DasHbaType1, 2);
    EXPECT_EQ(hba.DasHbaName2, "DC-2");
    EXPECT_EQ(hba.DasHbaType2, 3);
    const SolutionPlanner& none = read(38, "", "<Role><DASHBA/></Role>");
    EXPECT_EQ(none.DasHbaType1, -1);
    EXPECT_EQ(none.PCISlot, 0);
}

TEST_F(RoleConstraints, SoftwareOnTheBackupServer) {
    const SolutionPlanner& p = read(-1, "B", R"(<Role Name="A"><OperationID>41</OperationID><LTU>9</LTU></Role>
        <Role Name="B"><OperationID>41</OperationID><ConfigureSentavo>1</ConfigureSentavo><LTU>3</LTU>
        <AddOnDriveForNT>2</AddOnDriveForNT><AddOnDriveForUNIX>x</AddOnDriveForUNIX></Role>)");
    EXPECT_EQ(p.ConfigureSentavo, 1);
    EXPECT_EQ(p.LTU, 3);
    EXPECT_EQ(p.AddOnDriveForNT, 2);
    EXPECT_EQ(p.AddOnDriveForUNIX, 0);
    // Operation 41 needs the role itself.
    EXPECT_EQ(read(41, "C", "<Role Name=\"B\"><LTU>3</LTU></Role>", 0).LTU, 0);
}

}  // namespace
}  // namespace qorva::planner
