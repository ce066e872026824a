#include "catalogue/shared_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/product_key.h"

namespace qorva::catalogue {

namespace {

// The document last read from one file, and what the file looked like before it was read.
struct Kept {
    std::mutex mutex;  // held while the file is checked, read and parsed
    FileIdentity identity;
    bool reusable = false;  // false when the file had changed too shortly before the read
    DocumentRef doc;
    std::string error;
};

struct Folder {
    std::array<std::shared_ptr<Kept>, kSlotCount> slots;
    std::uint64_t lastUse = 0;
};

class Store {
public:
    // The entry of one file, made on first use; the folder counts as used now.
    std::shared_ptr<Kept> entry(const std::string& folder, Slot slot) {
        std::lock_guard lock(mutex_);
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            if (folders_.size() >= kKeptFolders) {
                auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                });
                folders_.erase(oldest);
            }
            it = folders_.emplace(folder, Folder{}).first;
        }
        it->second.lastUse = ++clock_;
        std::shared_ptr<Kept>& kept = it->second.slots[slot];
        if (!kept) kept = std::make_shared<Kept>();
        return kept;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        folders_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, Folder> folders_;
    std::uint64_t clock_ = 0;
};

std::atomic<std::int64_t> racyWindowNs{std::chrono::nanoseconds(kRacyWindow).count()};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

SharedLoad sharedDocument(const std::string& folder, Slot slot) {
    const std::shared_ptr<Kept> kept = store().entry(folder, slot);
    std::lock_guard lock(kept->mutex);
    // The clock is read and the file looked at before it is read: a change made during or after
    // the read gives another identity, or a time inside the racy window.
    const std::string path = joinFolder(folder, slotTable()[slot].file);
    const std::int64_t readStart = files::wallClockNs();
    const FileIdentity identity = identityOf(path);
    if (kept->doc && kept->reusable && kept->identity == identity) return {kept->doc, kept->error};

    auto doc = std::make_shared<CachedDocument>(slot);
    std::string error;
    if (!doc->doc.load(path)) error = doc->doc.lastError();
    const std::int64_t window = racyWindowNs.load(std::memory_order_relaxed);
    kept->identity = identity;
    kept->reusable = !identity.exists || files::settledBefore(identity, window, readStart);
    kept->doc = doc;
    kept->error = error;
    return {std::move(doc), std::move(error)};
}

void setRacyWindow(std::chrono::nanoseconds window) { racyWindowNs.store(window.count(), std::memory_order_relaxed); }

void forgetSharedDocuments() { store().clear(); }

}  // namespace qorva::catalogue
