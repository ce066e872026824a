// CoQorvaSize and CoQorvaAdvSize against a planning server in a real surrogate host (the
// stand-in registered under the planning server's class): forwarding, the one initialisation,
// re-creation after a failed start, and a planning host that has gone.
#include <gtest/gtest.h>

#include "interfaces/qorva_solution_mgr.h"
#include "tests/front/front_fixture.h"

namespace qorva::front::testing {
namespace {

// Exercises the two planning classes of the front against a planning server whose answers spell
// out the method, its arguments and how often the object was initialised. That `inits=` count is
// the main evidence: 1 means the planning object was made and initialised when the front object
// was created, 0 that a later call made it. Tests that change the registration or the environment
// do so before creating the front object, since creation is when the planning server is first
// sought. The failure tests fill answer slots beforehand to see whether they survive.
class PlanningClasses : public FrontTest {};

TEST_F(PlanningClasses, EachMethodReachesItsPlanningMethodWithStatusAndAnswers) {
    auto size = create("QorvaGate.CoQorvaSize");
    auto adv = create("QorvaGate.CoQorvaAdvSize.1");
    ASSERT_TRUE(size && adv);

    Call c = call(size.get(), "GetSolutions", {text("<Workload/>"), Variant(), Variant(), Variant()});
    EXPECT_EQ(c.status, S_OK);
    EXPECT_EQ(c.args[1].text(), "GetSolutions inits=1 in=<Workload/>");
    EXPECT_EQ(c.args[2].text(), "reserve");
    EXPECT_EQ(c.args[3], Variant::boolean(1)) << "the planning flag stays 1, not -1";

    // S_FALSE with a false flag and the error document reaches the page unchanged.
    c = call(size.get(), "GetCategorizedSolution", {text("<Workload/>"), Variant(), Variant()});
    EXPECT_EQ(c.status, S_FALSE);
    EXPECT_EQ(c.args[1].text(), "<QORVA><Error><ComponentName>Sizing</ComponentName></Error></QORVA>");
    // Only three arguments were passed; the call itself appended the fourth for the flag.
    ASSERT_EQ(c.args.size(), 4u) << "the result slot may be left out";
    EXPECT_EQ(c.args[3], Variant::boolean(0));

    // The inputs take slots 0 to 2, so the answers begin at 3: the document, the reserved value
    // and the flag.
    c = call(adv.get(), "GetCustomizedSolution", {Variant::i4(21), text("Admin"), text("<SolutionAid/>"),
                                                  Variant(), Variant(), Variant()});
    EXPECT_EQ(c.status, S_OK);
    EXPECT_EQ(c.args[3].text(), "GetCustomizedSolution op=21 role=Admin in=<SolutionAid/>");

    // An error that the planning object raises reaches the page through the front.
    c = call(adv.get(), "GetCustomizedSolution", {Variant::i4(99), text("Admin"), text("<S/>"), Variant(), Variant()});
    // For operation 99 the planning server raises error number 7 instead of answering. The caller
    // gets the status made from that number, and the description travels separately as error
    // information.
    EXPECT_EQ(c.status, statusOfErrorNumber(7));
    auto error = adv->TakeErrorInfo();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "raised");
    // Taking the error information removes it, so a second request finds nothing.
    EXPECT_FALSE(adv->TakeErrorInfo());

    // This method has its reserved slot before its answer, so the document is in args[3] and not
    // args[2]. A negative id makes the planning server fill the answer and still return E_FAIL,
    // which shows that answers are carried back along with a failure status.
    c = call(adv.get(), "InitSolutionManipulation", {text("<SolutionAid/>"), Variant::i4(-1), Variant(), Variant()});
    EXPECT_EQ(c.status, E_FAIL) << "E_FAIL of the back end is passed on";
    EXPECT_EQ(c.args[3].text(), "InitSolutionManipulation id=-1 in=<SolutionAid/>");

    // Each front object has its own planning object, initialised once by its constructor.
    auto second = create("QorvaGate.CoQorvaSize");
    // Two rounds show that a call does not initialise again. A planning object shared with the
    // earlier front objects would have counted more than one initialisation by now.
    for (int i = 0; i < 2; ++i) {
        c = call(second.get(), "GetSolutions", {text("x"), Variant(), Variant()});
        EXPECT_EQ(c.args[1].text(), "GetSolutions inits=1 in=x");
    }
    EXPECT_EQ(hostPids().size(), 1u) << "all planning objects live in one surrogate host";
}

TEST_F(PlanningClasses, AnAnswerTooLargeForTheFrameGivesAStatusThatSaysSo) {
    // A cap between the call (4,022 bytes) and its answer (4,071 bytes: the stand-in's answer
    // repeats the request's 4,000 bytes with a prefix); the host inherits it when it starts.
    ::setenv("QORVA_SURROGATE_MAX_FRAME_BYTES", "4050", 1);
    auto size = create("QorvaGate.CoQorvaSize");
    ASSERT_TRUE(size);
    // The request fits under the cap, so the method does run in the host and only its answer is
    // refused. The 24 characters of "GetSolutions inits=1 in=" bring the answer text to 4,024, and
    // its frame to 4,071 bytes against the cap of 4,050.
    Call c = call(size.get(), "GetSolutions", {text(std::string(4000, 'w')), Variant(), Variant(), Variant()});
    EXPECT_EQ(c.status, E_OUTOFMEMORY);
    EXPECT_EQ(c.args[1].type(), VT_EMPTY) << "no answer reaches the page";
    auto error = size->TakeErrorInfo();
    ASSERT_TRUE(error);
    EXPECT_NE(error->description.find("too large"), std::string::npos) << error->description;
    // The connection stays usable.
    c = call(size.get(), "GetSolutions", {text("x"), Variant(), Variant(), Variant()});
    // The count of 1 below also shows that the planning object made at creation is still in use;
    // one made again by this call would report 0.
    EXPECT_EQ(c.status, S_OK);
    EXPECT_EQ(c.args[1].text(), "GetSolutions inits=1 in=x");
    ::unsetenv("QORVA_SURROGATE_MAX_FRAME_BYTES");
}

TEST_F(PlanningClasses, WithoutPlanningServerCallsFailAndTheNextOneMakesIt) {
    std::string error;
    ASSERT_EQ(com::registerLibrary(QORVA_PLANNING_STANDIN, true, &error), S_OK);
    auto size = create("QorvaGate.CoQorvaSize");
    ASSERT_TRUE(size) << "creation never fails because of the planning server";
    // The three answer slots hold values of different types, so the checks below can see that the
    // failed call touched none of them.
    Call c = call(size.get(), "GetSolutions",
                  {text("<Workload/>"), text("kept"), Variant::i4(7), Variant::boolean(-1)});
    EXPECT_EQ(c.status, E_FAIL);
    EXPECT_EQ(c.args[1].text(), "kept");
    EXPECT_EQ(c.args[2], Variant::i4(7));
    EXPECT_EQ(c.args[3], Variant::boolean(-1));

    ASSERT_EQ(com::registerLibrary(QORVA_PLANNING_STANDIN, false, &error), S_OK);
    c = call(size.get(), "GetSolutions", {text("<Workload/>"), Variant(), Variant(), Variant()});
    EXPECT_EQ(c.status, S_OK);
    // The call that makes the planning object leaves out InitializeQorvaPlan, so the counter is
    // still 0, against 1 for an object made at creation.
    EXPECT_EQ(c.args[1].text(), "GetSolutions inits=0 in=<Workload/>") << "not initialised when made by a call";
}

TEST_F(PlanningClasses, AfterThePlanningHostEndsTheObjectNeverRecovers) {
    auto size = create("QorvaGate.CoQorvaSize");
    ASSERT_TRUE(size);
    const auto pids = hostPids();
    ASSERT_EQ(pids.size(), 1u);
    const pid_t host = *pids.begin();
    ASSERT_TRUE(isOurHost(host));
    ::kill(host, SIGKILL);
    ASSERT_TRUE(test::eventually([&] { return !test::processRuns(host); }));

    // The second round matters: the first failure must not make the front drop its dead planning
    // object and obtain another. Only a front object that never got a planning object makes one
    // during a call.
    for (int i = 0; i < 2; ++i) {
        Call c = call(size.get(), "GetSolutions", {text("x"), text("kept"), Variant(), Variant()});
        EXPECT_EQ(c.status, RPC_E_DISCONNECTED) << "the runtime's status, not E_FAIL";
        EXPECT_EQ(c.args[1].text(), "kept");
    }
    // A new front object gets a new planning object in a new host, and initialises it, hence
    // inits=1.
    auto fresh = create("QorvaGate.CoQorvaSize");
    Call c = call(fresh.get(), "GetSolutions", {text("x"), Variant(), Variant(), Variant()});
    EXPECT_EQ(c.status, S_OK);
    EXPECT_EQ(c.args[1].text(), "GetSolutions inits=1 in=x");
}

TEST_F(PlanningClasses, InterfacesAndErrorInformation) {
    struct Case {
        const char* progId;
        const Guid& own;
        const Guid& other;
    };
    const Case cases[] = {{"QorvaGate.CoQorvaSize", IID_IQorvaSize, IID_IQorvaAdvSize},
                          {"QorvaGate.CoQorvaAdvSize", IID_IQorvaAdvSize, IID_IQorvaSize}};
    for (const auto& c : cases) {
        auto d = create(c.progId);
        ASSERT_TRUE(d);
        ComPtr<IUnknown> p;
        EXPECT_EQ(d->QueryInterface(c.own, reinterpret_cast<void**>(p.put())), S_OK);
        // The comparison is by address: asking for the class's own interface must give the very
        // pointer that was created as IDispatch.
        EXPECT_EQ(static_cast<void*>(p.get()), static_cast<void*>(d.get())) << "own interface and IDispatch are one";
        EXPECT_EQ(d->QueryInterface(c.other, reinterpret_cast<void**>(p.put())), E_NOINTERFACE);
        ComPtr<ISupportErrorInfo> info;
        ASSERT_EQ(d->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(info.put())), S_OK);
        // Rich error information is claimed for the class's own interface alone. The sister
        // interface, IDispatch and IUnknown all get S_FALSE, although the object does implement
        // the last two.
        EXPECT_EQ(info->InterfaceSupportsErrorInfo(c.own), S_OK);
        for (const Guid* g : {&c.other, &IID_IDispatch, &IID_IUnknown})
            EXPECT_EQ(info->InterfaceSupportsErrorInfo(*g), S_FALSE);
    }
}

TEST_F(PlanningClasses, TheFrontItselfRunsInASurrogateHostAsInProcess) {
    const std::string args = "QorvaGate.CoQorvaSize GetSolutions '<Workload/>'";
    // In this run the front lives in the automation host's process; with --local it gets a
    // surrogate host of its own. The planning object is in a surrogate host both times, and the
    // printed result must not differ.
    auto [inprocCode, inproc] = host("call " + args);
    auto [localCode, local] = host("call --local " + args);
    EXPECT_EQ(inprocCode, 0) << inproc;
    EXPECT_EQ(localCode, 0) << local;
    EXPECT_EQ(local, inproc);
    EXPECT_NE(local.find("bstrXmlOutput [VT_BSTR]: GetSolutions inits=1 in=<Workload/>"), std::string::npos) << local;
    EXPECT_EQ(hostPids().size(), 2u) << "one host for the front's AppID, one for the planning server's";
}

}  // namespace
}  // namespace qorva::front::testing
