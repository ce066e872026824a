// The disc feed-speed probe: how fast this machine reads one of its discs, measured with reader
// threads that read whole blocks directly from the device for a fixed time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/disk/raw_device.h"

namespace qorva::catalogue {

struct FeedSpeedSettings {
    std::uint32_t blockSize = 65536;
    int threadCount = 2;
    int countingSeconds = 15;                           // blocks read in this time are counted
    std::chrono::milliseconds warmUp{5000};             // reading before counting starts
    std::chrono::milliseconds readyTimeout{10000};      // for each reader thread to report ready
    // How long the call waits for the readers to end once told to stop. A reader stuck in a read
    // of a hung device is left behind (it owns its share of the state) and the measurement fails.
    std::chrono::milliseconds stopTimeout{10000};
    // Maps drive names to device nodes; null means this machine's drives and disks.
    std::shared_ptr<const disk::DeviceResolver> resolver;
};

// Whole gigabytes (10^9 bytes) per hour from `blocks` blocks of `blockSize` bytes read in
// `seconds`: bytes per second in integers, then × 0.0000036 truncated.
std::int64_t feedSpeedGbPerHour(std::uint64_t blocks, std::uint32_t blockSize, int seconds);

// Measures the drive `name` ("C" ... a letter of a local drive, or "0" ... "9" for a whole disk)
// with `threadCount` readers (1 to 20) counting for `seconds` (at least 1), with the other times
// and the resolver from `settings`. 0 on any failure; the log says why.
std::int64_t MeasureFeedSpeed(std::string_view name, std::uint32_t blockSize, int threadCount, int seconds,
                              const FeedSpeedSettings& settings = {});

}  // namespace qorva::catalogue
