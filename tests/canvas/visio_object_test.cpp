// The drawing class: registration, argument checks, status texts, late binding, the test
// members, the connection point, and a drawing made through the automation host.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

#include "canvas/trace_text.h"
#include "canvas/visio_object.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tests/canvas/canvas_fixture.h"

namespace qorva::canvas::testing {
namespace {

using com::Variant;

// Two ways to reach the drawing class: make() builds the object in this process and needs no
// registration, while host() starts a separate process that finds the class by its registered
// name. Tests that use host() therefore call registerLibrary first.
class VisioObjectTest : public CanvasTest {
protected:
    // Holds one reference on the object's interface and gives access to the object itself.
    struct ObjectRef {
        // Releases the reference when the ObjectRef goes out of scope, so a test has no clean-up
        // of its own to do.
        com::ComPtr<IVisioObject> ref;
        // The downcast holds because make() fills ref from ComObject<VisioObject>::create and
        // nothing else. It gives tests the members that late binding does not offer, such as
        // ReturnTestString.
        VisioObject* operator->() const { return static_cast<VisioObject*>(ref.get()); }
    };
    ObjectRef make() {
        ObjectRef o;
        // An ASSERT cannot be used in a function that returns a value, so a failed creation is
        // recorded here and the function still returns.
        EXPECT_EQ(com::ComObject<VisioObject>::create(nullptr, IID_IVisioObject, o.ref.put()), com::S_OK);
        return o;
    }
    // Runs the automation host; its standard output.
    std::string host(const std::string& args) {
        // popen hands the line to the shell, so a caller must quote arguments holding characters
        // such as < or >. The 2>&1 adds the standard error to the returned text, which the refusal
        // test depends on to see the warnings. The child also inherits QORVA_LOG as the test last
        // set it.
        const std::string command = std::string(QORVA_HOST) + " " + args + " 2>&1";
        std::string out;
        FILE* p = ::popen(command.c_str(), "r");
        // A host that cannot be started gives an empty text, which then fails a caller's search
        // for an expected phrase.
        if (!p) return out;
        char buf[4096];
        // The buffer is not zero-terminated, so the byte count goes with each append; a count of 0
        // means end of output or a read error and ends the loop.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
        return out;
    }
};

TEST_F(VisioObjectTest, RegistrationIsInProcessOnly) {
    std::string error;
    // The registry checks and the creation by name below depend on this registration, so a failure
    // stops the test here.
    ASSERT_EQ(com::registerLibrary(QORVA_CANVAS_LIBRARY, false, &error), com::S_OK) << error;
    registry::Tree t = registry::Store::fromEnvironment().read();
    const std::string classes = "HKEY_CLASSES_ROOT\\", clsid = CLSID_VisioObject.toString();
    // The marker text keeps a value that is absent apart from one that is present but empty, which
    // the AppID check needs.
    auto str = [&](const std::string& key, const std::string& name) {
        auto v = t.getValue(key, name);
        return v ? v->text : std::string("<missing>");
    };
    EXPECT_EQ(str(classes + "QorvaCanvas.VisioObject", ""), "VisioObject Class");
    EXPECT_EQ(str(classes + "QorvaCanvas.VisioObject\\CurVer", ""), "QorvaCanvas.VisioObject.1");
    EXPECT_EQ(str(classes + "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // COM reads surrogate and remote launch settings through an AppID, so an in-process class must
    // have neither the value on its CLSID nor the key of its own.
    EXPECT_EQ(str(classes + "CLSID\\" + clsid, "AppID"), "<missing>");
    EXPECT_FALSE(t.keyExists(classes + "AppID\\" + clsid));

    com::ComPtr<com::IDispatch> d;
    ASSERT_EQ(com::createInstance("QorvaCanvas.VisioObject", nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch,
                                  d.put()),
              com::S_OK);
    std::int32_t id = 0;
    // Callers may keep the numbers they look up, so the ids are part of the contract:
    // DrawsThroughLateBinding invokes 1 and 5 directly.
    EXPECT_EQ(d->GetIDsOfNames("vsFileName", &id), com::S_OK);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(d->GetIDsOfNames("testCleanup", &id), com::S_OK);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(d->GetIDsOfNames("ReturnTestString", &id), com::DISP_E_UNKNOWNNAME);  // not in the interface
    std::vector<Variant> none;
    EXPECT_EQ(d->Invoke(3, none), com::DISP_E_MEMBERNOTFOUND);
}

TEST_F(VisioObjectTest, ArgumentsThatAreNotStringsLeaveTheStatusTextAlone) {
    auto v = make();
    // A known text is planted first, so that a refused call which touched the status would show up
    // in the comparison below.
    setTraceText("earlier step");
    const Variant text = Variant::string(com::BStr(descriptionText("san-solution.xml")));
    const Variant file = Variant::string(com::BStr(path("out.svg").string()));
    // One argument of type empty and one number: together with the null pointers they cover both
    // ways an argument can fail to be a string, and each is tried with the other argument valid.
    const Variant empty, number = Variant::i4(7);
    EXPECT_EQ(v->GenVisioContent(nullptr, &file), com::S_FALSE);
    EXPECT_EQ(v->GenVisioContent(&text, nullptr), com::S_FALSE);
    EXPECT_EQ(v->GenVisioContent(&empty, &file), com::S_FALSE);
    EXPECT_EQ(v->GenVisioContent(&text, &number), com::S_FALSE);
    EXPECT_EQ(traceText(), "earlier step");

    // This argument is a string, so the call passes the argument checks, moves the status on to
    // "Before Parse" and stops at the parse. The result is S_FALSE as before; only the status text
    // tells the two stages apart.
    const Variant notXml = Variant::string(com::BStr("no markup here"));
    EXPECT_EQ(v->GenVisioContent(&notXml, &file), com::S_FALSE);
    com::BStr status;
    EXPECT_EQ(v->get_vsFileName(&status), com::S_OK);
    EXPECT_EQ(status.str(), "Before Parse");
    EXPECT_EQ(v->get_vsFileName(nullptr), com::E_POINTER);
    // Covers every call above that was given the path of out.svg: none of them may leave a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path("out.svg")));
}

// A refused drawing answers only S_FALSE: the reason is one line on the diagnostics stream, and
// QORVA_LOG=quiet silences it.
TEST_F(VisioObjectTest, EveryRefusalSaysWhyOnTheDiagnosticsStream) {
    auto v = make();
    const std::string san = descriptionText("san-solution.xml");
    // Derives a faulty description from the good sample by replacing the first occurrence of a
    // fragment. If the sample no longer holds the fragment, the expectation fails here, rather
    // than the case quietly running on an unchanged description.
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = san;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // One refused call. An empty file stands for an argument that is not a string, and said is a
    // part of the expected line, not the whole of it.
    struct Case {
        const char* what;
        Variant description;
        std::string file;
        std::string said;
    };
    const std::string out = path("refused.svg").string();
    // The quiet check after the loop picks cases[2], the grid of 0 levels, by its index, so a case
    // inserted before it would change what that check runs.
    const Case cases[] = {
        {"a file path that is no text", Variant::string(com::BStr(san)), "", "GenVisioContent refused: the description and the file path must be texts"},
        {"a text that is no document", Variant::string(com::BStr("no markup here")), out,
         "[QorvaCanvas] the diagram description is not a well-formed XML document: "},
        {"a grid the layout cannot hold",
         Variant::string(com::BStr(changed("<HorizontalLevels>3</HorizontalLevels>", "<HorizontalLevels>0</HorizontalLevels>"))), out,
         "GenVisioContent refused: the description's grid of 0 by 6 levels is outside 1 to 256"},
        {"a master the stencil lacks",
         Variant::string(com::BStr(changed("<Masters1>1-Existing Server</Masters1>", "<Masters1>Nowhere Master</Masters1>"))), out,
         "GenVisioContent refused: the stencil has no master Nowhere Master for the object Object1"},
        {"a folder that does not exist", Variant::string(com::BStr(san)), path("missing/refused.svg").string(),
         "GenVisioContent refused: the drawing was not saved: "},
    };
    ::unsetenv("QORVA_LOG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty path is replaced by the number 7, which makes the call fail on the type of the
        // argument and not on the path.
        const Variant file = c.file.empty() ? Variant::i4(7) : Variant::string(com::BStr(c.file));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(v->GenVisioContent(&c.description, &file), com::S_FALSE);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Counting the line ends holds the refusal to one line: a second message for the same
        // failure would make the count 2.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    ::setenv("QORVA_LOG", "quiet", 1);
    ::testing::internal::CaptureStderr();
    // The description also serves as the file path: being a string it satisfies the argument
    // check, and the grid of 0 levels still gets the call refused.
    EXPECT_EQ(v->GenVisioContent(&cases[2].description, &cases[2].description), com::S_FALSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(path("refused.svg")));
}

TEST_F(VisioObjectTest, DrawsThroughLateBinding) {
    auto v = make();
    // The arguments stand in declared order, description and then path, unlike the DISPPARAMS of
    // Windows automation, which holds them last first.
    std::vector<Variant> args = {Variant::string(com::BStr(descriptionText("das-solution.xml"))),
                                 Variant::string(com::BStr(path("das.svg").string()))};
    EXPECT_EQ(v->Invoke(1, args), com::S_OK);
    // Reading a property through Invoke needs one empty slot, which the call fills with the value.
    std::vector<Variant> out(1);
    EXPECT_EQ(v->Invoke(5, out), com::S_OK);
    EXPECT_EQ(out[0].text(), "Connect Objects was successful");
    SavedDrawing d;
    // A fatal failure inside loadDrawing returns only from that helper; the wrapper stops the test
    // as well, before d is used half loaded.
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("das.svg"), d));
    EXPECT_TRUE(d.objectWith("ServerName", "Backup-Main"));
}

TEST_F(VisioObjectTest, ObjectsOnSeveralThreadsDrawAtTheSameTime) {
    const std::string text = descriptionText("san-solution.xml");
    std::vector<std::thread> threads;
    std::atomic<int> drawn{0};
    // Each thread makes its own object and writes its own file; they share only the description
    // text, which nobody changes, and the atomic counter. The thread number is captured by value
    // because the loop goes on changing t.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            auto v = make();
            for (int i = 0; i < 3; ++i) {
                const Variant in = Variant::string(com::BStr(text));
                const Variant out = Variant::string(com::BStr(path("t" + std::to_string(t) + ".svg").string()));
                if (v->GenVisioContent(&in, &out) == com::S_OK) ++drawn;
            }
        });
    for (auto& th : threads) th.join();
    // 4 threads with 3 drawings each make 12. The joins come first, so the count is final and the
    // files are complete when they are read.
    EXPECT_EQ(drawn.load(), 12);
    for (int t = 0; t < 4; ++t) {
        SavedDrawing d;
        ASSERT_NO_FATAL_FAILURE(loadDrawing(path("t" + std::to_string(t) + ".svg"), d));
        // Each file must hold the 11 connectors of one drawing, although three were saved to the
        // same path: appending to the earlier drawing or mixing in another thread's would change
        // the number.
        EXPECT_EQ(d.diagram.selectAll("//mxCell[@edge='1']").size(), 11u);
    }
}

TEST_F(VisioObjectTest, TestMembersKeepNothingAndDeleteNothing) {
    auto v = make();
    // The unnamed stream closes at the end of the statement, so the file is on disk before
    // testCleanup has its chance to delete it.
    std::ofstream(path("keep.txt")) << "x";
    EXPECT_EQ(v->testCreateContent(), com::S_OK);
    EXPECT_EQ(v->testCleanup(), com::S_OK);
    EXPECT_TRUE(std::filesystem::exists(path("keep.txt")));

    EXPECT_EQ(v->TestOpenVisio(), com::S_OK);
    EXPECT_EQ(traceText(), "Visio opened successfully");
    // Starting as a number shows that the call replaces both the type and the value of its
    // argument.
    Variant s = Variant::i4(3);
    EXPECT_EQ(v->ReturnTestString(&s), com::S_OK);
    EXPECT_EQ(s.type(), com::VT_BSTR);
    EXPECT_EQ(s.text(), "Return String successful");
}

// A sink that lives on the stack: the count starts at 1 for the test itself, and Release only
// counts and never deletes. With isEvents set to false it denies the event interface and so plays
// an object that cannot be connected.
struct EventSink final : com::IUnknown {
    std::atomic<std::uint32_t> refs{1};
    bool isEvents = true;
    com::HRESULT QueryInterface(const com::Guid& iid, void** ppv) override {
        *ppv = nullptr;
        if (iid != com::IID_IUnknown && !(isEvents && iid == DIID__IVisioObjectEvents)) return com::E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return com::S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
};

TEST_F(VisioObjectTest, OneConnectionPointForTheEventInterface) {
    auto v = make();
    com::ComPtr<com::IConnectionPointContainer> container;
    ASSERT_EQ(v.ref.queryInterface(com::IID_IConnectionPointContainer, container), com::S_OK);
    com::ComPtr<com::IUnknown> errorInfo;
    EXPECT_EQ(v.ref.queryInterface(com::IID_ISupportErrorInfo, errorInfo), com::E_NOINTERFACE);

    com::IUnknown* raw = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IVisioObject, &raw), com::CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVisioObjectEvents, &raw), com::S_OK);
    // FindConnectionPoint returns a reference that the caller must release; adopt hands that one
    // to the smart pointer.
    auto unknown = com::ComPtr<com::IUnknown>::adopt(raw);
    com::ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(unknown.queryInterface(com::IID_IConnectionPoint, point), com::S_OK);
    com::Guid iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), com::S_OK);
    EXPECT_EQ(iid, DIID__IVisioObjectEvents);

    // Both sinks are destroyed before point, being declared after it, so the connection must be
    // ended by Unadvise within the test.
    EventSink sink, stranger;
    stranger.isEvents = false;
    std::uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(&stranger, &cookie), com::CONNECT_E_CANNOTCONNECT);
    ASSERT_EQ(point->Advise(&sink, &cookie), com::S_OK);
    // The connection holds one reference beside the test's own; Unadvise must give it back, which
    // brings the count down to 1 again.
    EXPECT_EQ(sink.refs.load(), 2u);
    EXPECT_EQ(point->Unadvise(cookie + 1), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
    EXPECT_EQ(sink.refs.load(), 1u);
}

// A drawing that needs more memory than the process may have is refused in words a user can act
// on (its objects, connections and levels, and what to draw instead), not in the allocator's
// name for the failure. Run in a child process whose address space is held to a little more than
// it has when the call begins.
TEST_F(VisioObjectTest, ADrawingTooLargeForMemoryIsRefusedInWords) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator ends the process where an allocation would fail: nothing is
    // refused in words there.
    GTEST_SKIP() << "an allocation past the address-space limit ends a sanitized process";
#endif
    std::string text = descriptionText("san-solution.xml");
    // The 10 added is the length of "</Object1>", so that the copied element includes its closing
    // tag.
    const std::size_t first = text.find("<Object1>"), firstEnd = text.find("</Object1>") + 10;
    const std::string client = text.substr(first, firstEnd - first);
    std::string clients;
    for (int n = 12; n < 40000; ++n) {
        std::string copy = client;
        // The pattern occurs in the opening and the closing tag, and both must be renamed alike to
        // stay well-formed. For n = 12 the 8 characters "Object1>" become "Object12>", which no
        // longer matches, so the search always moves on.
        for (std::size_t at = copy.find("Object1>"); at != std::string::npos; at = copy.find("Object1>", at + 1))
            copy.replace(at, 8, "Object" + std::to_string(n) + ">");
        clients += copy;
    }
    text.insert(text.find("</Objects>"), clients);
    // The arguments and the object are built before the limit is set, so that only the drawing
    // call has to live within it.
    const Variant description = Variant::string(com::BStr(text));
    const Variant file = Variant::string(com::BStr(path("large.svg").string()));
    auto v = make();
    const auto drawWithLittleRoom = [&] {
        ::unsetenv("QORVA_LOG");
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // The first figure of statm is the size of the address space in pages. With 50,000 pages
        // of 4,096 bytes the limit is 204,800,000 + 67,108,864 = 271,908,864 bytes, so the call
        // has 64 MiB to grow in.
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
        // The hard limit is lowered too, and an ordinary process cannot raise it again: one more
        // reason to do this in a child.
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        // _Exit skips exit handlers and static destructors, which would otherwise run under the
        // same tight limit. Code 0 stands for the expected S_FALSE.
        std::_Exit(v->GenVisioContent(&description, &file) == com::S_FALSE ? 0 : 1);
    };
    // The pattern is matched against the child's standard error. Memory may run out while the
    // description is read or later while it is drawn, and either wording is accepted.
    EXPECT_EXIT(drawWithLittleRoom(), ::testing::ExitedWithCode(0),
        "GenVisioContent refused: the (drawing of [0-9]+ objects and [0-9]+ connections on a grid of 3 by 6 levels|"
        "description of [0-9]+ KB) needs more memory (to be read )?than this process can have; draw fewer objects");
    EXPECT_FALSE(std::filesystem::exists(path("large.svg")));
}

TEST_F(VisioObjectTest, HostDrawsADescriptionFileAndStartsWithAnEmptyStatus) {
    ASSERT_EQ(com::registerLibrary(QORVA_CANVAS_LIBRARY, false, nullptr), com::S_OK);
    std::ofstream(path("description.xml")) << descriptionText("san-solution.xml");
    // A fresh process has drawn nothing: the status text is empty.
    EXPECT_NE(host("call QorvaCanvas.VisioObject vsFileName").find("pVal [VT_BSTR]: \n"), std::string::npos);
    // The @ has the host take the description from the named file, which spares passing a whole
    // XML document through the shell.
    const std::string out = host("call QorvaCanvas.VisioObject GenVisioContent @" + path("description.xml").string() +
                                 " " + path("san.svg").string());
    EXPECT_NE(out.find("status: S_OK"), std::string::npos) << out;
    SavedDrawing d;
    ASSERT_NO_FATAL_FAILURE(loadDrawing(path("san.svg"), d));
    EXPECT_TRUE(d.objectWith("ServerName", "Backup-B"));
}

// The reason a refusal gives on the diagnostics stream is the host's last word on the call: it
// does not go on to say that no reason was given (with the warnings silenced, it says where the
// reason went).
TEST_F(VisioObjectTest, HostSaysNothingAgainstTheReasonOfARefusal) {
    ASSERT_EQ(com::registerLibrary(QORVA_CANVAS_LIBRARY, false, nullptr), com::S_OK);
    const std::string noReason = "did nothing, answered no text and gave no reason";
    ::unsetenv("QORVA_LOG");
    // The inner quotes are for the shell, which would take < and > as redirections. The first text
    // is not well-formed and the second is, but describes no drawing, so a refusal is tried at the
    // parse and after it.
    for (const std::string& description : {std::string("'<QorvaCanvas'"), std::string("'<QorvaCanvas/>'")}) {
        const std::string out = host("call QorvaCanvas.VisioObject GenVisioContent " + description + " " +
                                     path("refused.svg").string());
        EXPECT_NE(out.find("status: S_FALSE"), std::string::npos) << out;
        EXPECT_NE(out.find("qorva warning [QorvaCanvas] "), std::string::npos) << out;
        EXPECT_EQ(out.find(noReason), std::string::npos) << out;
    }
    // Silenced, the reason is still given: the host says where it went instead.
    ::setenv("QORVA_LOG", "quiet", 1);
    const std::string quiet = host("call QorvaCanvas.VisioObject GenVisioContent '<QorvaCanvas/>' " + path("refused.svg").string());
    EXPECT_NE(quiet.find("status: S_FALSE"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find(noReason), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("qorva: GenVisioContent did nothing and answered no text; it gave its reason in a warning, "
                         "which QORVA_LOG=quiet silences"),
              std::string::npos)
        << quiet;
}

}  // namespace
}  // namespace qorva::canvas::testing
