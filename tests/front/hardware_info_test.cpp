// CoQorvaHardwareInfo on the sample catalogue, with the catalogue server in a real surrogate host:
// the same answers as the catalogue server called in-process, statuses passed unchanged, the one
// method the front answers itself, and creation without a catalogue server.
#include <gtest/gtest.h>

#include "interfaces/qorva_xml_validator.h"
#include "tests/front/front_fixture.h"

namespace qorva::front::testing {
namespace {

// Calls the front's hardware class by method name and checks statuses and answer slots, mostly by
// holding them against what the catalogue server gives directly. Each test starts with the
// libraries registered and the sample catalogue set by FrontTest, then creates its objects by
// ProgID. Tests that need the catalogue server to be absent unregister its library before
// creation, or kill its host process afterwards. Answer slots are often filled beforehand, so that
// a slot left alone can be told from one that was written.
class HardwareInfo : public FrontTest {};

TEST_F(HardwareInfo, SameAnswersAsTheCatalogueServerInProcess) {
    auto front = create("QorvaGate.CoQorvaHardwareInfo");
    // create() defaults to CLSCTX_INPROC_SERVER, which keeps this reference object in the test's
    // own process, with no host process between the call and its answer.
    auto direct = create("QorvaMatrix.CoQorvaXmlValidator");
    ASSERT_TRUE(front && direct);
    struct Case {
        const char* method;
        // Holds the input arguments only; the loop below adds the answer slots.
        std::vector<Variant> inputs;
        HRESULT status;
    };
    const std::string price = "<QORVA><Region>US</Region><PartNumber>KV2-T05</PartNumber></QORVA>";
    const std::string noPrice = "<QORVA><Region>US</Region><PartNumber>NO-SUCH-PART</PartNumber></QORVA>";
    const Case cases[] = {
        {"GetAllTapeDevices", {Variant::i4(2), text("<ROOT><TapeDeviceType/></ROOT>")}, S_OK},
        {"GetMediaTypes", {Variant::i4(0)}, S_OK},
        {"GetSupportedIsvs", {Variant::i4(1)}, S_OK},
        {"GetAllServers", {Variant::i4(0), Variant()}, S_OK},
        {"GetComponentPrice", {text(price)}, S_OK},
        {"GetComponentPrice", {text(noPrice)}, S_FALSE},
        {"GetAllBridges", {Variant::i4(0), text("")}, E_FAIL},
        {"GetAllInterconnects", {Variant::i4(2), text("")}, E_FAIL},
        {"CheckMediaPartitionSupport",
         {text("<QORVA><ISVList><ISV>Ardent Vale Backline 7</ISV></ISVList><OSList><OS>Halcyon Server</OS></OSList></QORVA>")},
         S_OK},
        {"GetMaxCapacityMultiplierValue", {Variant::i4(0)}, S_OK},
        {"GetGBBWeightageFromXMLFile", {Variant::i4(1), Variant::i4(5)}, S_OK},
        {"GetEmailInfo", {}, S_OK},
        {"DetectDrivesInHardDisk", {}, S_OK},
        {"InitialiseQorvaMatrix", {}, S_OK},
        {"ReleaseQorvaMatrix", {}, S_OK},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args = c.inputs;
        // The slots to add are the parameters the descriptor lists less the inputs given: a method
        // with three parameters and two inputs gets one.
        const std::int32_t answers = static_cast<std::int32_t>(
            direct->GetTypeInfo().find(std::string_view(c.method))->params.size() - c.inputs.size());
        // Both calls start from the same old text. If one side overwrites a slot and the other
        // leaves it, the comparison below shows the difference.
        for (std::int32_t i = 0; i < answers; ++i) args.push_back(text("stale"));
        Call viaFront = call(front.get(), c.method, args);
        Call inProcess = call(direct.get(), c.method, args);
        // The fixed status is needed as well as the comparison, since two equally wrong statuses
        // would still agree with each other.
        EXPECT_EQ(viaFront.status, c.status) << c.method;
        EXPECT_EQ(viaFront.status, inProcess.status) << c.method;
        for (std::size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(viaFront.args[i].typeName(), inProcess.args[i].typeName()) << c.method << " " << i;
            EXPECT_EQ(viaFront.args[i], inProcess.args[i]) << c.method << " " << i;
        }
    }
    // A sanity check that the answers are real ones.
    Call devices = call(front.get(), "GetAllTapeDevices", {Variant::i4(2), text("<ROOT><TapeDeviceType/></ROOT>"), Variant()});
    // Two empty answers would also have compared equal, so the length shows that a document really
    // came back.
    EXPECT_GT(devices.args[2].text().size(), 100u);
    Call partition = call(front.get(), "CheckMediaPartitionSupport",
                          {text("<QORVA><ISVList><ISV>Ardent Vale Backline 7</ISV></ISVList></QORVA>"), Variant()});
    EXPECT_EQ(partition.args[1].type(), VT_BOOL) << "the Boolean answer is not text";
}

TEST_F(HardwareInfo, GetSupportedComponentsIsAnsweredByTheFront) {
    auto front = create("QorvaGate.CoQorvaHardwareInfo");
    ASSERT_TRUE(front);
    // The result slot starts as "old" and must end as a null string of type VT_BSTR, neither left
    // as it was nor turned into an empty variant.
    Call c = call(front.get(), "GetSupportedComponents", {Variant::i4(3), text("a"), text("b"), text("old")});
    EXPECT_EQ(c.status, S_OK);
    EXPECT_EQ(c.args[3].type(), VT_BSTR);
    EXPECT_TRUE(c.args[3].bstr().isNull());
}

TEST_F(HardwareInfo, EachObjectHasItsOwnCatalogueObject) {
    auto first = create("QorvaGate.CoQorvaHardwareInfo");
    auto second = create("QorvaGate.CoQorvaHardwareInfo");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(call(first.get(), "InitialiseQorvaMatrix", {}).status, S_OK);
    EXPECT_EQ(call(first.get(), "ReleaseQorvaMatrix", {}).status, S_OK);
    // The second object was never initialised by a call, and the release went to the first one
    // only. Its answer shows that the two do not share that state.
    Call c = call(second.get(), "GetMediaTypes", {Variant::i4(0), Variant()});
    EXPECT_EQ(c.status, S_OK);
    c = call(first.get(), "GetMediaTypes", {Variant::i4(0), Variant()});
    EXPECT_EQ(c.status, S_OK) << "documents load again after a release";
    EXPECT_FALSE(c.args[1].text().empty());
}

TEST_F(HardwareInfo, CreationFailsWithOutOfMemoryWithoutTheCatalogueServer) {
    std::string error;
    // The `true` argument unregisters the library that SetUp registered; the later call with
    // `false` registers it again.
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, true, &error), S_OK);
    // A missing catalogue server makes the creation itself fail and yields no object. The planning
    // classes differ: they are created anyway and report the absence in their calls.
    EXPECT_FALSE(create("QorvaGate.CoQorvaHardwareInfo", CLSCTX_INPROC_SERVER, E_OUTOFMEMORY));
    // The thread's initialisation count is as before: the next object initialises it afresh.
    ASSERT_EQ(com::registerLibrary(QORVA_MATRIX_LIBRARY, false, &error), S_OK);
    EXPECT_TRUE(create("QorvaGate.CoQorvaHardwareInfo"));
}

TEST_F(HardwareInfo, AfterTheCatalogueHostEndsCallsFailWithTheRuntimeStatus) {
    auto front = create("QorvaGate.CoQorvaHardwareInfo");
    ASSERT_TRUE(front);
    const auto pids = hostPids();
    // The front runs in this process, so the one host belongs to the catalogue server. The check
    // on the next line makes sure the signal goes to a process of this test world.
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(isOurHost(*pids.begin()));
    ::kill(*pids.begin(), SIGKILL);
    // The kill takes effect asynchronously. Without this wait the call below could still reach a
    // living host and succeed.
    ASSERT_TRUE(test::eventually([&] { return !test::processRuns(*pids.begin()); }));
    Call c = call(front.get(), "GetMediaTypes", {Variant::i4(0), text("kept")});
    EXPECT_EQ(c.status, RPC_E_DISCONNECTED);
    // A call that fails this way must leave the caller's answer slot as it was.
    EXPECT_EQ(c.args[1].text(), "kept");
    EXPECT_TRUE(create("QorvaGate.CoQorvaHardwareInfo")) << "a new front object works";
}

TEST_F(HardwareInfo, AutomationHostReachesEveryClassLocally) {
    struct Case {
        std::string args;
        std::string expect;
    };
    // The arguments pass through a shell by way of popen, so the XML stands in single quotes;
    // otherwise `<` and `>` would be taken as redirections.
    const Case cases[] = {
        {"QorvaGate.CoQorvaHardwareInfo GetComponentPrice '<QORVA><Region>US</Region><PartNumber>NO-SUCH</PartNumber></QORVA>'",
         "status: S_FALSE"},
        {"QorvaGate.CoQorvaHardwareInfo GetSupportedComponents 1 a b", "result [VT_BSTR]: (null string)"},
        {"QorvaGate.CoQorvaAdvSize InitSolutionManipulation '<S/>' 4", "InitSolutionManipulation id=4 in=<S/>"},
    };
    // Each command runs once with --local and once without, and both output and exit code must
    // agree. The expected text is looked for in one output only, because the equality check
    // carries it over to the other.
    for (const auto& c : cases) {
        auto [code, out] = host("call --local " + c.args);
        EXPECT_NE(out.find(c.expect), std::string::npos) << c.args << "\n" << out;
        auto [inCode, inOut] = host("call " + c.args);
        EXPECT_EQ(out, inOut) << c.args;
        EXPECT_EQ(code, inCode);
    }
}

}  // namespace
}  // namespace qorva::front::testing
