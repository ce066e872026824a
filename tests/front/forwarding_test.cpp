// The front's descriptors: every front method reaches the back-end method of the same name, with
// the same parameter types and directions and the front's own DISPIDs and parameter names.
#include <gtest/gtest.h>

#include <map>

#include "interfaces/qorva_gate.h"
#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"

namespace qorva::front {
namespace {

using namespace com;

// A back end that records which DISPID a call reached.
struct Recorder : IDispatch {
    // Zero means that no call arrived. The front's DISPIDs start at 1, and the null-answer test
    // reads a 0 here as proof that the back end was left alone.
    std::int32_t reached = 0;
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    // The tests look `reached` up in the back-end descriptor they pass themselves, so this single
    // answer also serves the planning interfaces.
    const InterfaceDescriptor& GetTypeInfo() override { return xmlValidatorDescriptor(); }
    HRESULT GetIDsOfNames(std::string_view, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>&) override {
        reached = dispid;
        // S_FALSE is a success code other than S_OK, so a forwarder that dropped the back end's
        // status and answered S_OK would be noticed.
        return S_FALSE;
    }
};

// Invokes each front method on a new Recorder and looks up the DISPID that arrived in `back`; the
// method found there must have the same name and parameter types. `renamed` maps a method to the
// one parameter name the front spells its own way, and `skip` leaves out leading methods that are
// not forwarded.
void expectForwardsByName(const InterfaceDescriptor& front, const InterfaceDescriptor& back,
                          const std::map<std::string, std::string>& renamed, std::size_t skip) {
    for (std::size_t i = skip; i < front.methods.size(); ++i) {
        const auto& m = front.methods[i];
        // DISPIDs are positions counted from 1 over the whole list, skipped methods included: with
        // skip = 1 the first method checked is index 1 and must have DISPID 2. Inserting a method
        // in the middle would shift those after it.
        EXPECT_EQ(m.dispid, static_cast<std::int32_t>(i + 1)) << m.name;
        EXPECT_EQ(m.helpString, "method " + m.name);
        Recorder r;
        std::vector<Variant> args(m.params.size());
        EXPECT_EQ(invokeByDispid(front, &r, m.dispid, args), S_FALSE) << m.name;
        const MethodDescriptor* target = back.find(r.reached);
        // The lines below dereference `target`, so the helper has to stop here when the DISPID is
        // unknown to `back`.
        ASSERT_TRUE(target) << m.name;
        EXPECT_EQ(target->name, m.name);
        ASSERT_EQ(target->params.size(), m.params.size()) << m.name;
        for (std::size_t k = 0; k < m.params.size(); ++k) {
            EXPECT_EQ(m.params[k].type, target->params[k].type) << m.name;
            auto it = renamed.find(m.name);
            // Only the parameter that bears the mapped name is excused from the name comparison.
            // The method's other parameters must still match, and the type check above has no
            // exceptions.
            const bool isRenamed = it != renamed.end() && it->second == m.params[k].name;
            if (!isRenamed) {
                EXPECT_EQ(m.params[k].name, target->params[k].name) << m.name;
            }
        }
    }
}

TEST(FrontDescriptors, HardwareInfoForwards65MethodsBySlotMap) {
    const auto& d = qorvaHardwareInfoDescriptor();
    // 66 is the 65 forwarded methods plus GetSupportedComponents, which the front answers itself.
    ASSERT_EQ(d.methods.size(), 66u);
    EXPECT_EQ(d.methods.front().name, "GetSupportedComponents");
    EXPECT_EQ(d.methods.back().name, "GetMaxCapacityMultiplierValue");
    const std::map<std::string, std::string> renamed = {
        {"GetSupportedTapeDevices", "varInputXML"}, {"GetAllBridges", "varInputXML"},
        {"GetAllInterconnects", "varInputXML"},     {"GetSupportedBridges", "varInpitXML"},
        {"GetSupportedInterconnects", "varInputXML"}, {"GetRecommendedTapeDevices", "varInputXML"},
        {"GetAllOperatingSystems", "varReserved"},  {"GetMaxCapacityMultiplierValue", "pVarOutputXML"},
    };
    // Skipping one method passes over GetSupportedComponents, which would leave the Recorder at 0
    // and find no target.
    expectForwardsByName(d, xmlValidatorDescriptor(), renamed, 1);
    for (const char* absent : {"GetNewSupportedInterconnects", "GetNewSupportedServers", "GetNewSupportedOS",
                               "GetNewSupportedHBA", "GetGoodTapeDevices", "GetGoodBetterBestMedias"})
        EXPECT_EQ(d.find(std::string_view(absent)), nullptr) << absent;
    // The map above only tolerates this spelling; this line requires it. Callers can see parameter
    // names through the descriptor, so correcting the spelling would change the interface.
    EXPECT_EQ(d.find(std::string_view("GetSupportedBridges"))->params[1].name, "varInpitXML");
}

TEST(FrontDescriptors, GetSupportedComponentsAnswersNullWithoutTheBackEnd) {
    Recorder r;
    std::vector<Variant> args{Variant::i4(1), Variant::string(BStr("a")), Variant::string(BStr("b"))};
    EXPECT_EQ(invokeByDispid(qorvaHardwareInfoDescriptor(), &r, 1, args), S_OK);
    ASSERT_EQ(args.size(), 4u) << "the result slot is added for a late-bound caller";
    EXPECT_EQ(args[3].type(), VT_BSTR);
    EXPECT_TRUE(args[3].bstr().isNull());
    EXPECT_EQ(r.reached, 0);
}

TEST(FrontDescriptors, PlanningInterfacesSplitThePlanningMethods) {
    struct Case {
        const InterfaceDescriptor& front;
        std::vector<std::string> names;
    };
    // The two front interfaces divide methods of one back-end interface, so both rows are checked
    // against solutionMgrDescriptor(). Nothing is skipped or renamed there: each parameter name
    // must equal the back end's.
    const Case cases[] = {{qorvaSizeDescriptor(), {"GetSolutions", "GetCategorizedSolution"}},
                          {qorvaAdvSizeDescriptor(), {"GetCustomizedSolution", "InitSolutionManipulation"}}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.front.methods.size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(c.front.methods[i].name, c.names[i]);
            EXPECT_EQ(c.front.methods[i].params.back().name, "pVarRetVal");
            EXPECT_EQ(c.front.methods[i].params.back().direction, ParamDirection::Retval);
        }
        expectForwardsByName(c.front, solutionMgrDescriptor(), {}, 0);
    }
}

}  // namespace
}  // namespace qorva::front
