#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "catalogue/disc_probe.h"
#include "platform/com/object.h"
#include "platform/disk/drives.h"
#include "tests/disk/direct_read_folder.h"
#include "tests/catalogue/catalogue_fixture.h"

namespace qorva::catalogue::testing {
namespace {

namespace fs = std::filesystem;
using com::E_FAIL;
using com::E_POINTER;
using com::S_OK;

// The result is in units of 10^9 bytes per hour, cut off and not rounded: 12000 blocks of 65536
// bytes in 15 seconds are 52,428,800 bytes per second, or 188.74 GB per hour, which gives 188.
// Likewise 47185.92 gives 47185.
TEST(FeedSpeedFormula, GigabytesPerHourFromCountedBlocks) {
    struct Case {
        std::uint64_t blocks;
        int seconds;
        std::int64_t expected;
    };
    const Case cases[] = {
        {12000, 15, 188},       // 52,428,800 bytes per second
        {40000, 15, 629},       // 2,621,440,000 bytes: more than 2^31, kept exact
        {1, 15, 0},             // 4,369 bytes per second
        {0, 15, 0},
        {15259, 1, 3600},       // 1,000,013,824 bytes per second
        {3000000, 15, 47185},   // 196 GB read: far beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(feedSpeedGbPerHour(c.blocks, 65536, c.seconds), c.expected) << c.blocks << " in " << c.seconds;
}

// Stand-in discs: files in a folder that takes direct reads, named by letter or disk number. It
// records every name it is asked for.
class StandInDiscs : public disk::DeviceResolver {
public:
    std::map<char, fs::path> volumes;
    std::map<unsigned, fs::path> disks;
    // Mutable because the resolver's methods are const. An entry is added before the map lookup,
    // so names without a disc are recorded too.
    mutable std::vector<std::string> asked;

    std::optional<disk::DeviceNode> volume(char letter) const override {
        asked.push_back(std::string("volume ") + letter);
        auto it = volumes.find(letter);
        if (it == volumes.end()) return std::nullopt;
        return disk::DeviceNode{it->second, disk::DeviceNode::Kind::RegularFile, {}};
    }
    std::optional<disk::DeviceNode> physicalDisk(unsigned number) const override {
        asked.push_back("disk " + std::to_string(number));
        auto it = disks.find(number);
        if (it == disks.end()) return std::nullopt;
        return disk::DeviceNode{it->second, disk::DeviceNode::Kind::RegularFile, {}};
    }
};

// Skipping in SetUp leaves out the test body but still runs TearDown, so TearDown must cope with
// members that were never set.
class DiscProbeTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        fs::path dir = disk::testing::directReadFolder();
        if (dir.empty()) GTEST_SKIP() << "no folder here supports direct reads (tmpfs everywhere?)";
        // The process id keeps test runs that share the folder at the same time from deleting each
        // other's discs.
        discDir_ = dir / ("qorva-probe-" + std::to_string(::getpid()));
        fs::create_directories(discDir_);
        discs_ = std::make_shared<StandInDiscs>();
        settings_.countingSeconds = 1;
        settings_.warmUp = std::chrono::milliseconds(50);
        // The test and the settings share one resolver, so names recorded during a measurement can
        // be read from discs_ afterwards.
        settings_.resolver = discs_;
    }
    void TearDown() override {
        std::error_code ec;
        // discDir_ is empty when SetUp skipped. The error code overload keeps a failed clean-up
        // from throwing out of TearDown.
        if (!discDir_.empty()) fs::remove_all(discDir_, ec);
        CatalogueTest::TearDown();
    }

    // A sparse stand-in disc of `bytes` bytes (reading its holes is fast and costs no space).
    fs::path disc(const std::string& name, std::uint64_t bytes) {
        fs::path p = discDir_ / name;
        { std::ofstream(p, std::ios::binary); }
        // resize_file needs an existing file, hence the empty one created and closed just before.
        // Growing it leaves a hole that reads as zeros.
        fs::resize_file(p, bytes);
        return p;
    }

    ValidatorRef probe() {
        auto v = makeValidator();
        // The settings are copied here, so a test has to change settings_ before it calls probe or
        // feedSpeed; later changes don't reach this validator.
        v->feedSpeedSettings = std::make_shared<FeedSpeedSettings>(settings_);
        return v;
    }

    // The answer of GetFeedSpeedForDisc for a query with `drive`; checks its shape and gives the
    // feed speed.
    std::int64_t feedSpeed(const std::string& drive) {
        auto v = probe();
        com::Variant out;
        // Escaping lets a name such as a<b&c arrive as plain text instead of breaking the query;
        // the answer is then compared with the unescaped name.
        const std::string query = "<ROOT><Drive>" + xml::escapeText(drive) + "</Drive></ROOT>";
        EXPECT_EQ(v->GetFeedSpeedForDisc(text(query), &out), S_OK) << drive;
        xml::Document answer;
        EXPECT_TRUE(answer.loadXml(out.text())) << out.text();
        EXPECT_EQ(answer.root().name(), "QORVA");
        auto children = answer.root().elements();
        EXPECT_EQ(children.size(), 2u) << out.text();
        // EXPECT_EQ doesn't stop the function, and ASSERT_EQ can't be used in one that returns a
        // value, so this return guards the indexing below.
        if (children.size() != 2) return -1;
        EXPECT_EQ(children[0].name(), "Drive");
        EXPECT_EQ(children[0].text(), drive);
        EXPECT_EQ(children[1].name(), "FeedSpeed");
        const std::string speed = children[1].text();
        // Accepts digits only, without sign, fraction or leading zero: "0" and "188" pass, "" and
        // "007" don't. It also keeps std::stoll from throwing on text that isn't a number; the
        // caller then gets -1, which no test expects.
        const bool decimal = !speed.empty() && speed.find_first_not_of("0123456789") == std::string::npos &&
                             (speed == "0" || speed[0] != '0');
        EXPECT_TRUE(decimal) << speed;
        return decimal ? std::stoll(speed) : -1;
    }

    fs::path discDir_;
    std::shared_ptr<StandInDiscs> discs_;
    FeedSpeedSettings settings_;
};

// The ull suffix matters: 4 << 30 is 2^32, which doesn't fit a 32-bit int.
constexpr std::uint64_t k4GiB = 4ull << 30;

TEST_F(DiscProbeTest, ShortDiscGivesZeroAndTheNextMeasurementIsNormal) {
    discs_->volumes['S'] = disc("short.img", 1 << 20);
    discs_->volumes['Q'] = disc("big.img", k4GiB);  // the read offset wraps before its end
    EXPECT_EQ(feedSpeed("S"), 0);
    EXPECT_GT(feedSpeed("q"), 0);  // either case names the letter; the answer repeats it as given
    // One entry per measurement: the resolver is asked once, not once per reader, and the
    // lower-case q reaches it as Q.
    EXPECT_EQ(discs_->asked, (std::vector<std::string>{"volume S", "volume Q"}));
    // Readers hold a server lock only while they run.
    EXPECT_EQ(com::moduleCounts().locks.load(), 0);
}

TEST_F(DiscProbeTest, NamesThatAreNotOneLetterOrDigitOpenNothing) {
    // The list covers the near misses: two digits, a letter with a space or colon, punctuation,
    // and an accented letter that is two bytes in UTF-8. The empty name still gets an answer with
    // speed 0, whereas a query with no Drive element fails.
    for (const std::string name : {"", "C:", "..", "/dev/vda", "../../etc/passwd", "CC", "\xC3\x89", "-", " C", "C ",
                                   "a<b&c", "10"})
        EXPECT_EQ(feedSpeed(name), 0) << name;
    EXPECT_TRUE(discs_->asked.empty());
}

// Both names are well formed, so unlike the malformed ones they do reach the resolver; it has no
// disc for them, and the speed is 0 with the call still succeeding.
TEST_F(DiscProbeTest, DigitNamesAPhysicalDiskAndUnknownNamesGiveZero) {
    EXPECT_EQ(feedSpeed("7"), 0);
    EXPECT_EQ(feedSpeed("X"), 0);
    EXPECT_EQ(discs_->asked, (std::vector<std::string>{"disk 7", "volume X"}));
}

TEST_F(DiscProbeTest, AnswerEscapesTheDriveName) {
    auto v = probe();
    com::Variant out;
    ASSERT_EQ(v->GetFeedSpeedForDisc(text("<Q><Drive>&lt;x&amp;</Drive></Q>"), &out), S_OK);
    EXPECT_EQ(out.text(), "<QORVA><Drive>&lt;x&amp;</Drive><FeedSpeed>0</FeedSpeed></QORVA>");
}

TEST_F(DiscProbeTest, QueryWithoutDriveChildFails) {
    auto v = probe();
    // Drive has to be a direct child of the root, so the one nested in Sub doesn't count.
    for (const char* query : {"not xml", "<ROOT/>", "<ROOT><Other>C</Other></ROOT>",
                              "<ROOT><Sub><Drive>C</Drive></Sub></ROOT>"}) {
        // The old value shows that a failing call overwrites the output with a null string and
        // doesn't leave it as it was.
        com::Variant out = text("old");
        EXPECT_EQ(v->GetFeedSpeedForDisc(text(query), &out), E_FAIL) << query;
        EXPECT_EQ(out.type(), com::VT_BSTR);
        EXPECT_TRUE(out.bstr().isNull()) << query;
    }
    EXPECT_EQ(v->GetFeedSpeedForDisc(text("<ROOT><Drive>C</Drive></ROOT>"), nullptr), E_POINTER);
    EXPECT_TRUE(discs_->asked.empty());
}

TEST_F(DiscProbeTest, ThreadCountAndTimesOutsideTheirRangeMeasureNothing) {
    // Q is a readable disc, so the zeros below can only come from the thread counts 0 and 21 and
    // the time of 0 seconds, and not from a failed open.
    discs_->volumes['Q'] = disc("big.img", k4GiB);
    EXPECT_EQ(MeasureFeedSpeed("Q", 65536, 0, 1, settings_), 0);
    EXPECT_EQ(MeasureFeedSpeed("Q", 65536, 21, 1, settings_), 0);
    EXPECT_EQ(MeasureFeedSpeed("Q", 65536, 2, 0, settings_), 0);
    EXPECT_TRUE(discs_->asked.empty());
}

TEST_F(DiscProbeTest, FailedOpenIsLoggedWithTheReason) {
    ::unsetenv("QORVA_LOG");
    // The resolver knows M but the file was never created, so the failure comes from opening it
    // and not from looking up the name.
    discs_->volumes['M'] = discDir_ / "missing.img";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(feedSpeed("M"), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot open"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.img"), std::string::npos) << log;
    EXPECT_NE(log.find("No such file"), std::string::npos) << log;
}

// Runs `body` in a child process without root rights (root reads files whatever their mode) and
// gives its exit code and what it wrote to standard error; exit code 77 means the rights could
// not be dropped.
template <class Body>
std::pair<int, std::string> runUnprivileged(Body body) {
    // The pipe carries the child's standard error. The parent closes its own write end, or its
    // read loop would never see the end, and it drains the pipe before waiting, so a child with
    // much output can't block for good.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {77, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        // The group has to go first: after setuid the process no longer has the right to change
        // it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        ::_exit(body());
    }
    ::close(pipeFds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 99, err};
}

TEST_F(DiscProbeTest, UnreadableDeviceGivesZeroAndIsLoggedAsPermissionDenied) {
    ::unsetenv("QORVA_LOG");
    fs::path locked = disc("locked.img", k4GiB);
    // TearDown can still delete the file, because removal depends on the rights of the folder and
    // not on those of the file.
    fs::permissions(locked, fs::perms::none);
    discs_->volumes['L'] = locked;
    // The child's exit code carries the verdict, 0 when the measured speed was 0, since a failed
    // expectation in the child wouldn't reach this process.
    auto [code, log] = runUnprivileged([&] { return MeasureFeedSpeed("L", 65536, 2, 1, settings_) == 0 ? 0 : 1; });
    if (code == 77) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(code, 0);
    EXPECT_NE(log.find("cannot open"), std::string::npos) << log;
    EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
}

// The machine's own drives and disks: whether they can be read depends on the machine (rights,
// containers), so only the shape of the answer is checked.
TEST_F(DiscProbeTest, ThisMachinesDrivesAnswerAWholeNumber) {
    settings_.resolver = nullptr;
    EXPECT_GE(feedSpeed("C"), 0);
    EXPECT_GE(feedSpeed("0"), 0);
}

// Uses the plain catalogue fixture, so it also runs where no folder supports direct reads.
TEST_F(CatalogueTest, DetectedDrivesAreTheLocalDrivesWithTheCurrentOneActive) {
    auto v = makeValidator();
    com::Variant out;
    ASSERT_EQ(v->DetectDrivesInHardDisk(&out), S_OK);
    const disk::LocalDrives local = disk::listLocalDrives();

    std::string expected = "<QORVA><Drives>";
    for (const auto& d : local.drives)
        expected += std::string(d.letter == local.current ? "<Drive Active=\"1\">" : "<Drive>") + d.letter + "</Drive>";
    expected += "</Drives></QORVA>";
    // A list without drives is written as a self-closing element, which the loop's open and close
    // tags can't produce.
    if (local.drives.empty()) expected = "<QORVA><Drives/></QORVA>";
    EXPECT_EQ(out.text(), expected);

    EXPECT_EQ(v->DetectDrivesInHardDisk(nullptr), E_POINTER);
}

}  // namespace
}  // namespace qorva::catalogue::testing
