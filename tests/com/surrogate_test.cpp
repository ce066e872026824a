// Local-server activation with real surrogate host processes: every variant type and parameter
// direction crosses the process boundary, statuses pass unchanged, two clients start one host,
// objects run concurrently, and an idle host exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/error_info.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "tests/com/surrogate_fixture.h"
#include "tests/com/surrogate_probe.h"

namespace qorva::test {
namespace {

using namespace com;

// Registration runs after the base set-up, so each test starts with the probe library registered
// and can activate the probe by its class id.
class Surrogate : public SurrogateWorld {
protected:
    void SetUp() override {
        SurrogateWorld::SetUp();
        registerLibrary(QORVA_PROBE_LIBRARY);
    }
    // Asks for a local server only, so no in-process object can stand in. A failed activation is
    // recorded but does not end the test, which is why callers assert on the pointer before using
    // it.
    ComPtr<IDispatch> local() {
        ComPtr<IDispatch> d;
        EXPECT_EQ(createInstance(CLSID_SurrogateProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.put()), S_OK);
        return d;
    }
    // Member 3 takes a number and puts the host's process id in the second slot. With 0 it answers
    // without the long wait that DifferentObjectsRunConcurrently asks for with 120000.
    static pid_t hostPid(IDispatch* d) {
        std::vector<Variant> args{Variant::i4(0), Variant()};
        EXPECT_EQ(d->Invoke(3, args), S_OK);
        return args[1].i4Value();
    }
};

TEST_F(Surrogate, EveryVariantTypeAndDirectionCrosses) {
    auto d = local();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetTypeInfo().name, "ISurrogateProbe");
    EXPECT_EQ(d->GetTypeInfo().iid, IID_ISurrogateProbe);
    // Edge values of each type. The smallest VT_I4 is written as a subtraction because 2147483648
    // does not fit an int. Empty and null strings must stay distinct, and the last string is 3 <<
    // 20 = 3,145,728 characters long.
    const Variant values[] = {
        Variant(), Variant::null(), Variant::i2(-32768), Variant::i4(-2147483647 - 1), Variant::r8(-0.125),
        Variant::date(45000.75), Variant::boolean(1), Variant::boolean(-1), Variant::string(BStr("")),
        Variant::nullString(), Variant::string(BStr("<QORVA>\xC3\xA9\n</QORVA>")),
        Variant::string(BStr(std::string(3 << 20, 'x'))), Variant::dispatch(nullptr),
    };
    for (const auto& v : values) {
        // The in-out answer lands behind a by-reference argument, as in-process calls do.
        Variant target = Variant::string(BStr("before"));
        // Slots 0 and 1 are inputs, 2 is an output and 3 an in-out argument. The 7 and "before"
        // equal none of the values, so a slot that was never written cannot pass the comparisons.
        std::vector<Variant> args{v, v, Variant::i4(7), Variant::byRef(&target)};
        ASSERT_EQ(d->Invoke(1, args), S_OK) << v.typeName();
        EXPECT_EQ(args[2], v) << v.typeName();
        EXPECT_EQ(target, v) << v.typeName();
        EXPECT_EQ(args[0], v) << "an input is never written back";
    }
}

TEST_F(Surrogate, StatusesAnswersAndLookupsPassUnchanged) {
    auto d = local();
    ASSERT_TRUE(d);
    // S_FALSE is a success that is not zero, so a proxy that reduced statuses to success or
    // failure would fail here.
    for (HRESULT status : {S_OK, S_FALSE, E_FAIL, E_OUTOFMEMORY}) {
        std::vector<Variant> args{Variant::i4(status), Variant()};
        EXPECT_EQ(d->Invoke(2, args), status);
        EXPECT_EQ(args[1].text(), "answered") << "answers come back with a failure status too";
    }
    // A raised error reaches the caller's thread with the status; the result slot may be left out.
    std::vector<Variant> raise{Variant::i4(1042)};
    EXPECT_EQ(d->Invoke(5, raise), statusOfErrorNumber(1042));
    // The call was given one argument and must have added the result slot itself; the assertion
    // guards the read of raise[1].
    ASSERT_EQ(raise.size(), 2u);
    EXPECT_TRUE(raise[1].isEmpty()) << "no result after a failure";
    auto error = d->TakeErrorInfo();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "QorvaTest.SurrogateProbe - Raise");
    EXPECT_EQ(error->description, "raised in the host");
    // Status 1 is S_FALSE, so this call succeeds and has no error of its own to report.
    std::vector<Variant> fine{Variant::i4(1), Variant()};
    EXPECT_EQ(d->Invoke(2, fine), S_FALSE);
    EXPECT_FALSE(d->TakeErrorInfo()) << "a later call does not see the old error";

    std::int32_t dispid = 0;
    EXPECT_EQ(d->GetIDsOfNames("liveobjects", &dispid), S_OK);
    EXPECT_EQ(dispid, 9);
    std::vector<Variant> none;
    EXPECT_EQ(d->Invoke(7, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(d->Invoke(9, none), DISP_E_BADPARAMCOUNT);
    std::vector<Variant> wrongType{Variant::string(BStr("many")), Variant()};
    EXPECT_EQ(d->Invoke(3, wrongType), DISP_E_TYPEMISMATCH) << "converted by the object in the host";

    ComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(d->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(info.put())), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_ISurrogateProbe), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    // Without this check everything above could also pass with an object living in the test's own
    // process.
    EXPECT_NE(hostPid(d.get()), ::getpid());
}

// Only a live object is refused: the first test sends a null dispatch pointer across without
// trouble.
TEST_F(Surrogate, AnObjectCannotCrossAndNothingIsSent) {
    auto d = local();
    ASSERT_TRUE(d);
    std::vector<Variant> args{Variant::dispatch(d.get()), Variant(), Variant(), Variant::string(BStr("kept"))};
    EXPECT_EQ(d->Invoke(1, args), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(args[3].text(), "kept");
    std::vector<Variant> count{Variant()};
    // A call that succeeds straight after the refusal shows that no half-written request was left
    // on the connection.
    EXPECT_EQ(d->Invoke(9, count), S_OK) << "the connection is still good";
}

TEST_F(Surrogate, ClientsAtOnceStartOneHostPerStore) {
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. A failed activation leaves 0, which differs from the pid of any thread that
    // succeeded.
    std::vector<pid_t> pids(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < pids.size(); ++i)
        threads.emplace_back([&, i] {
            ComPtr<IDispatch> d;
            if (createInstance(CLSID_SurrogateProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, d.put()) == S_OK)
                pids[i] = hostPid(d.get());
        });
    // The joins come before the pids are read and before setenv below, since the environment must
    // not change while another thread may be reading it.
    for (auto& t : threads) t.join();
    for (pid_t p : pids) EXPECT_EQ(p, pids[0]);
    EXPECT_EQ(hostPids().size(), 1u);

    // Another registry store has a host of its own.
    std::filesystem::copy_file(dir_ / "registry.reg", dir_ / "other.reg");
    ::setenv("QORVA_REGISTRY", (dir_ / "other.reg").c_str(), 1);
    // The copied store still holds the probe's registration, so the same class is found there;
    // only the store's path differs.
    auto other = local();
    ASSERT_TRUE(other);
    EXPECT_NE(hostPid(other.get()), pids[0]);
    EXPECT_EQ(hostPids().size(), 2u);
}

// The first object's call lasts far longer than the second one may take to answer on a loaded
// machine (eventually's 20 s), so that an answer while it runs shows the calls ran side by side;
// the host is then ended, which ends the long call.
TEST_F(Surrogate, DifferentObjectsRunConcurrently) {
    auto slow = local();
    auto quick = local();
    ASSERT_TRUE(slow && quick);
    const pid_t host = hostPid(quick.get());
    remember(host);
    std::atomic<bool> slowDone{false};
    // Up to the join only EXPECT checks are used: an ASSERT that returned early would destroy a
    // joinable thread, which ends the whole test process.
    std::thread t([&] {
        std::vector<Variant> args{Variant::i4(120000), Variant()};
        slow->Invoke(3, args);
        slowDone = true;
    });
    std::vector<Variant> count{Variant()};
    // A count of 2 means that both objects live in this one host. The slot is cleared before each
    // try because the same vector is used again.
    const bool answered = eventually([&] {
        count[0].clear();
        return quick->Invoke(9, count) == S_OK && count[0].i4Value() == 2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the slow call is under way
    EXPECT_TRUE(answered);
    EXPECT_EQ(hostPid(quick.get()), host);
    EXPECT_FALSE(slowDone.load()) << "the second object waited for the first one's call";
    ::kill(host, SIGKILL);
    // Joined only after the kill, or the test would sit out the rest of the long call.
    t.join();
}

TEST_F(Surrogate, IdleHostExitsAndANewOneStarts) {
    ::setenv("QORVA_SURROGATE_IDLE_MS", "200", 1);
    // Declared outside the block so that the pid outlives the object: the closing brace releases
    // the only reference, and the host can then become idle.
    pid_t first = 0;
    {
        auto d = local();
        ASSERT_TRUE(d);
        first = hostPid(d.get());
        remember(first);
    }
    EXPECT_TRUE(eventually([&] { return !processRuns(first); }));
    EXPECT_TRUE(hostPids().empty()) << "the pid file goes with the host";
    // The class must activate again once its host is gone, and a different pid shows that a new
    // process answers.
    auto d = local();
    ASSERT_TRUE(d);
    EXPECT_NE(hostPid(d.get()), first);
}

TEST_F(Surrogate, AutomationHostCallsThroughTheSurrogate) {
    // Argument 1 is the status the probe is to return, hence S_FALSE below. Standard error is
    // merged into the output so that a failure message shows what the command printed.
    const std::string cmd = std::string(QORVA_HOST) + " call --local QorvaTest.SurrogateProbe Answer 1 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    EXPECT_NE(out.find("out [VT_BSTR]: answered"), std::string::npos) << out;
    EXPECT_NE(out.find("status: S_FALSE"), std::string::npos) << out;
    // Counted after the command has ended, so the host must outlive the client that started it.
    EXPECT_EQ(hostPids().size(), 1u) << "the call ran in a surrogate host";
}

}  // namespace
}  // namespace qorva::test
