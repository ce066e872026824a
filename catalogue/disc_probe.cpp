// The local drives and the disc feed-speed probe.
//
// A measurement opens the device read-only for direct reads, starts the reader threads one by
// one (each reports ready, then waits for the common start), lets them read for the warm-up time
// uncounted and for the counting time counted, stops them and turns the counted blocks into
// gigabytes per hour. The readers share one state object through shared_ptr: if a reader is stuck
// in a read of a hung device, the call stops waiting for it after a bounded time and leaves it
// behind holding its share, so the device handle and buffers stay valid until it ends.
#include "platform/com/object.h"
#include "catalogue/disc_probe.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/validator.h"
#include "common/log.h"

namespace qorva::catalogue {

namespace {

constexpr int kMaxReaderThreads = 20;
constexpr std::string_view kLogComponent = "disc probe";

// The state of one measurement, shared by the calling thread and its readers.
struct Measurement {
    Measurement(disk::RawDevice d, std::uint32_t size, int threads)
        : device(std::move(d)), blockSize(size), counters(static_cast<std::size_t>(threads), 0) {}

    const disk::RawDevice device;
    const std::uint32_t blockSize;
    // Next read position; wraps at 4 GiB like the 32-bit offset it models.
    std::atomic<std::uint32_t> offset{0};
    std::atomic<bool> counting{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int> readError{0};  // errno of the first failed read, 0 for a short read
    std::vector<disk::AlignedBuffer> buffers;  // one per reader, written by that reader only

    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;       // readers that have reported ready
    bool start = false;  // set once: every reader may begin
    int ended = 0;       // readers that have finished
    std::vector<std::uint64_t> counters;  // counted blocks per reader, written as it ends
};

// Holds a server lock while a reader runs, so the library is not unloaded under a reader that
// was left behind on a hung device.
struct ReaderServerLock {
    ReaderServerLock() { ++com::moduleCounts().locks; }
    ~ReaderServerLock() { --com::moduleCounts().locks; }
    ReaderServerLock(const ReaderServerLock&) = delete;
    ReaderServerLock& operator=(const ReaderServerLock&) = delete;
};

void FeedSpeedReaderThread(std::shared_ptr<Measurement> state, int index, std::shared_ptr<ReaderServerLock> serverLock) {
    Measurement& s = *state;
    (void)serverLock;  // held for the thread's whole life
    {
        std::unique_lock lock(s.mutex);
        ++s.ready;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.start; });
    }
    void* buffer = s.buffers[static_cast<std::size_t>(index)].data();
    std::uint64_t counted = 0;
    while (!s.stop.load()) {
        const std::uint32_t at = s.offset.fetch_add(s.blockSize);
        const long long got = s.device.readAt(at, buffer, s.blockSize);
        if (got != static_cast<long long>(s.blockSize)) {
            int expected = 0;
            s.readError.compare_exchange_strong(expected, got < 0 ? errno : 0);
            s.failed.store(true);
            break;
        }
        // Counting is checked after the read, so a read under way when stop is set still counts.
        if (s.counting.load()) ++counted;
    }
    std::lock_guard lock(s.mutex);
    s.counters[static_cast<std::size_t>(index)] = counted;
    ++s.ended;
    s.changed.notify_all();
}

// The reader threads of one measurement. Stopping them waits a bounded time; readers that have
// not ended by then are detached (they keep the state alive themselves).
class Readers {
public:
    explicit Readers(std::shared_ptr<Measurement> state) : state_(std::move(state)) {}
    ~Readers() {
        if (!threads_.empty()) stop(std::chrono::milliseconds(0));
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    // Starts reader `index` and waits for its ready report. False when it cannot be started or
    // does not report in time.
    bool startOne(int index, std::chrono::milliseconds readyTimeout) {
        try {
            threads_.emplace_back(FeedSpeedReaderThread, state_, index, std::make_shared<ReaderServerLock>());
        } catch (const std::exception& e) {
            log::warning(kLogComponent, std::string("cannot start a reader thread: ") + e.what());
            return false;
        }
        std::unique_lock lock(state_->mutex);
        if (state_->changed.wait_for(lock, readyTimeout, [&] { return state_->ready > index; })) return true;
        log::warning(kLogComponent, "a reader thread did not report ready in time");
        return false;
    }

    void release() {
        std::lock_guard lock(state_->mutex);
        state_->start = true;
        state_->changed.notify_all();
    }

    // Tells every reader to stop (releasing any still waiting to start) and waits up to `timeout`
    // for all of them to end. True when they all ended.
    bool stop(std::chrono::milliseconds timeout) {
        state_->stop.store(true);
        bool allEnded;
        {
            std::unique_lock lock(state_->mutex);
            state_->start = true;
            state_->changed.notify_all();
            allEnded = state_->changed.wait_for(
                lock, timeout, [&] { return state_->ended == static_cast<int>(threads_.size()); });
        }
        for (auto& t : threads_) allEnded ? t.join() : t.detach();
        threads_.clear();
        return allEnded;
    }

private:
    std::shared_ptr<Measurement> state_;
    std::vector<std::thread> threads_;
};

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Opens the device that a drive name stands for: one digit names a whole disk by number, one
// letter (either case) the volume of that drive letter. Any other name opens nothing.
disk::RawDevice OpenRawDrive(std::string_view name, const disk::DeviceResolver& resolver, std::string& error) {
    if (name.size() != 1 || !(isAsciiLetter(name[0]) || (name[0] >= '0' && name[0] <= '9'))) {
        error = "drive name refused: it must be one letter or one digit";
        return {};
    }
    const char c = name[0];
    std::optional<disk::DeviceNode> node;
    if (c >= '0' && c <= '9') {
        node = resolver.physicalDisk(static_cast<unsigned>(c - '0'));
        if (!node) error = std::string("no physical disk ") + c;
    } else {
        const char letter = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        node = resolver.volume(letter);
        if (!node) error = std::string("no local drive ") + letter;
    }
    if (!node) return {};
    std::string why;
    disk::RawDevice device = disk::RawDevice::open(*node, &why);
    if (!device.isOpen()) error = "cannot open " + why;
    return device;
}

}  // namespace

std::int64_t feedSpeedGbPerHour(std::uint64_t blocks, std::uint32_t blockSize, int seconds) {
    if (seconds < 1) return 0;
    const std::uint64_t bytes = blocks * blockSize;
    const std::uint64_t bytesPerSecond = bytes / static_cast<std::uint64_t>(seconds);
    return static_cast<std::int64_t>(static_cast<double>(bytesPerSecond) * 0.0000036);
}

std::int64_t MeasureFeedSpeed(std::string_view name, std::uint32_t blockSize, int threadCount, int seconds,
                              const FeedSpeedSettings& settings) {
    if (threadCount < 1 || threadCount > kMaxReaderThreads || seconds < 1 || blockSize == 0) return 0;

    static const disk::SystemDeviceResolver systemResolver;
    const disk::DeviceResolver& resolver = settings.resolver ? *settings.resolver : systemResolver;
    std::string error;
    disk::RawDevice device = OpenRawDrive(name, resolver, error);
    if (!device.isOpen()) {
        log::warning(kLogComponent, error);
        return 0;
    }

    auto state = std::make_shared<Measurement>(std::move(device), blockSize, threadCount);
    for (int i = 0; i < threadCount; ++i) {
        state->buffers.emplace_back(blockSize);
        if (!state->buffers.back().data()) {
            log::warning(kLogComponent, "cannot allocate the read buffers");
            return 0;
        }
    }

    Readers readers(state);
    for (int i = 0; i < threadCount; ++i) {
        if (!readers.startOne(i, settings.readyTimeout)) {
            readers.stop(settings.stopTimeout);
            return 0;
        }
    }
    readers.release();
    std::this_thread::sleep_for(settings.warmUp);
    state->counting.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    if (!readers.stop(settings.stopTimeout)) {
        log::warning(kLogComponent, "the device did not answer in time; reader threads were left behind");
        return 0;
    }

    if (state->failed.load()) {
        const int err = state->readError.load();
        log::warning(kLogComponent, err ? std::string("a read failed: ") + std::strerror(err)
                                        : std::string("a read came back short (end of the device)"));
        return 0;
    }
    std::uint64_t blocks = 0;
    {
        std::lock_guard lock(state->mutex);
        for (auto c : state->counters) blocks += c;
    }
    return feedSpeedGbPerHour(blocks, blockSize, seconds);
}

HRESULT CoQorvaXmlValidator::DetectDrivesInHardDisk(Variant* varDiscDriveInfo) {
    return frame(varDiscDriveInfo, [&](std::string& answer) {
        const disk::LocalDrives local = disk::listLocalDrives();
        xml::Document doc;
        xml::Node drives = doc.createRoot("QORVA").appendElement("Drives");
        for (const auto& d : local.drives) {
            xml::Node drive = drives.appendElement("Drive");
            drive.setText(std::string(1, d.letter));
            if (d.letter == local.current) drive.setAttribute("Active", "1");
        }
        answer = doc.xml();
    });
}

HRESULT CoQorvaXmlValidator::GetFeedSpeedForDisc(const Variant& varDriveName, Variant* pVarDriveSpeed) {
    return frame(pVarDriveSpeed, [&](std::string& answer) {
        const xml::Document query = loadQuery(varDriveName);
        const std::string name = need(need(query.root()).child("Drive")).text();
        const FeedSpeedSettings settings = feedSpeedSettings ? *feedSpeedSettings : FeedSpeedSettings{};
        const std::int64_t speed =
            MeasureFeedSpeed(name, settings.blockSize, settings.threadCount, settings.countingSeconds, settings);
        xml::Document doc;
        xml::Node root = doc.createRoot("QORVA");
        root.appendElement("Drive").setText(name);
        root.appendElement("FeedSpeed").setText(std::to_string(speed));
        answer = doc.xml();
    });
}

}  // namespace qorva::catalogue
