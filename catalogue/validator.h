// The catalogue server object: the cache of catalogue documents, the method frame shared by every
// method, and the methods of IQorvaXmlValidator (defined across the catalogue/*.cpp files).
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "interfaces/qorva_xml_validator.h"
#include "platform/com/object.h"
#include "platform/xml/xml.h"

namespace qorva::catalogue {

using com::Guid;

// Document slots: the ComponentType codes 0 to 13, then the price list.
enum Slot : int {
    kIsv = 0,
    kServer,
    kOs,
    kTapeLibrary,
    kTapeDrive,
    kTapeAutoloader,
    kTapeEnclosure,
    kQsbHba,
    kDasHba,
    kInterConnect,
    kSharedStorage,
    kBridge,
    kMedia,
    kDiskController,
    kPrice,
    kSlotCount
};

struct SlotInfo {
    const char* kind;  // "ISV", "Server", ...
    const char* file;  // "ISV.xml", ...
};
const std::array<SlotInfo, kSlotCount>& slotTable();

// A loaded catalogue document of one slot. It never changes while cached, so indexes over it are
// built once (on first use) and kept with it. A cached document is shared by every catalogue
// object of the process that reads the same unchanged file (catalogue/shared_documents.h), so
// several threads may ask for its indexes at once.
class CachedDocument {
public:
    explicit CachedDocument(Slot slot) : slot_(slot), kind_(slotTable()[slot].kind) {}

    xml::Document doc;

    Slot slot() const { return slot_; }
    // The slot's kind name ("ISV", "Server", ..., "Price").
    const std::string& kind() const { return kind_; }

    // The index of type Index over this document, built on first use by
    // Index(const xml::Document&, const std::string& kind) when Index takes the kind name, else by
    // Index(const xml::Document&). The first caller builds it while later ones wait; an index
    // sees only the document, so building one never asks for another. An index is read-only once
    // built, unless it guards its own state (a memo filled by calls).
    template <class Index>
    const Index& index() const {
        const auto key = std::type_index(typeid(Index));
        std::lock_guard lock(indexMutex_);
        auto it = indexes_.find(key);
        if (it == indexes_.end()) {
            std::shared_ptr<Index> built;
            if constexpr (std::is_constructible_v<Index, const xml::Document&, const std::string&>)
                built = std::make_shared<Index>(doc, kind_);
            else
                built = std::make_shared<Index>(doc);
            it = indexes_.emplace(key, std::move(built)).first;
        }
        return *static_cast<const Index*>(it->second.get());
    }

private:
    Slot slot_;
    std::string kind_;
    mutable std::mutex indexMutex_;
    mutable std::unordered_map<std::type_index, std::shared_ptr<void>> indexes_;
};
using DocumentRef = std::shared_ptr<const CachedDocument>;

// A failure inside a method: ends the call with `status` (E_FAIL unless a parser status is
// passed through) and a null string in the output.
struct CallFailure : std::exception {
    explicit CallFailure(com::HRESULT s = com::E_FAIL) : status(s) {}
    const char* what() const noexcept override { return "catalogue call failed"; }
    com::HRESULT status;
};
[[noreturn]] inline void fail(com::HRESULT status = com::E_FAIL) { throw CallFailure(status); }
// Ends a call with S_OK and a null string (readers that answer "nothing" rather than fail).
[[noreturn]] inline void answerNull() { throw CallFailure(com::S_OK); }
// The node, or a failure of the call when the selection found nothing.
inline xml::Node need(xml::Node n) {
    if (n.isNull()) fail();
    return n;
}
// Fails the call when an answer being built has grown past the XML layer's size limit, so no
// call answers (or holds) more than a document could be.
inline void failPastSizeLimit(const std::string& answer) {
    if (answer.size() > xml::limits().maxInputBytes) fail();
}
// The same for the part of `answer` from `from` on (the items of a list written in place).
inline void failPastSizeLimit(const std::string& answer, std::size_t from) {
    if (answer.size() - from > xml::limits().maxInputBytes) fail();
}
// The query document of a call: the input variant's text parsed; a text that does not parse
// gives an empty document, on which the first required read fails.
xml::Document loadQuery(const com::Variant& input);

class CategoryFile;  // catalogue/category_file.h
struct FeedSpeedSettings;  // catalogue/disc_probe.h

class CoQorvaXmlValidator : public IQorvaXmlValidator, public com::ISupportErrorInfo {
public:
    CoQorvaXmlValidator();
    virtual ~CoQorvaXmlValidator();

    com::HRESULT finalConstruct();
    void* findInterface(const Guid& iid);

    // IDispatch
    const com::InterfaceDescriptor& GetTypeInfo() override;
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override;

    // IQorvaXmlValidator
#include "catalogue/validator_methods.inc"

    // The cached document of a kind name ("ISV" ... "Price"), loaded on first use; nullptr for any
    // other name.
    DocumentRef GetDocumentForComponentType(std::string_view kind);
    // The cached document of a slot, loaded on first use.
    DocumentRef document(Slot slot);

    // Reads XMLPath; on success the folder also replaces the object's catalogue folder.
    bool ReadXmlPathFromRegistry(std::string& folder);
    const std::string& xmlFolder() const { return xmlFolder_; }

    HRESULT LoadIsvDocument() { return loadSlot(kIsv); }
    HRESULT LoadServerDocument() { return loadSlot(kServer); }
    HRESULT LoadOsDocument() { return loadSlot(kOs); }
    HRESULT LoadTapeLibraryDocument() { return loadSlot(kTapeLibrary); }
    HRESULT LoadTapeDriveDocument() { return loadSlot(kTapeDrive); }
    HRESULT LoadTapeAutoloaderDocument() { return loadSlot(kTapeAutoloader); }
    HRESULT LoadTapeEnclosureDocument() { return loadSlot(kTapeEnclosure); }
    HRESULT LoadQsbHbaDocument() { return loadSlot(kQsbHba); }
    HRESULT LoadDasHbaDocument() { return loadSlot(kDasHba); }
    HRESULT LoadInterConnectDocument() { return loadSlot(kInterConnect); }
    HRESULT LoadSharedStorageDocument() { return loadSlot(kSharedStorage); }
    HRESULT LoadBridgeDocument() { return loadSlot(kBridge); }
    HRESULT LoadMediaDocument() { return loadSlot(kMedia); }
    HRESULT LoadDiskControllerDocument() { return loadSlot(kDiskController); }
    HRESULT LoadPriceDocument() { return loadSlot(kPrice); }

    // The DAS HBAs of a server model with a channel count, supported by every chosen tape device
    // (query: Server, Channel, TapeDeviceType and the devices). Sets `answer` to a null string
    // first; returns the renderer's status, S_OK for an empty Channel, or E_FAIL. Takes the lock.
    HRESULT GetDasHbaListXml(int mode, const Variant& query, Variant* answer);
    // The Property/Channels text of the first DAS HBA entry of that name ("" when none).
    HRESULT GetDasHbaChannels(std::string_view hbaName, std::string& channels);

    // The frame of a method: E_POINTER for a null output; the output set to a null string first;
    // `body` builds the answer text, or throws CallFailure (its status and a null string) or any
    // other exception (E_FAIL and a null string). Calls on the object are serialised.
    template <class Body>
    HRESULT frame(Variant* out, Body&& body) {
        return frameWithStatus(out, [&](std::string& answer) {
            body(answer);
            return com::S_OK;
        });
    }

    // The same frame for methods that report a status together with their answer (a list left
    // short, a fragment kept after a failing selector): `body` returns the status and the answer
    // it built stays in the output with it.
    template <class Body>
    HRESULT frameWithStatus(Variant* out, Body&& body) {
        if (!out) return com::E_POINTER;
        out->setNullString();
        std::lock_guard lock(callMutex_);
        try {
            std::string answer;
            const HRESULT status = body(answer);
            out->setString(com::BStr(std::move(answer)));
            return status;
        } catch (const CallFailure& f) {
            out->setNullString();
            return f.status;
        } catch (...) {
            out->setNullString();
            return com::E_FAIL;
        }
    }

    // Serialises calls on this object (nested calls from the same thread re-enter).
    std::recursive_mutex& callMutex() { return callMutex_; }

    // Times and device resolution of the disc feed-speed probe; null gives the standard ones.
    std::shared_ptr<const FeedSpeedSettings> feedSpeedSettings;

private:
    HRESULT loadSlot(Slot slot);

    std::array<DocumentRef, kSlotCount> slots_;
    std::string xmlFolder_;
    bool threadInitialised_ = false;
    bool warnedNoFolder_ = false;
    std::recursive_mutex callMutex_;
    // The category file as last read, reused while its text on disk stays the same.
    std::shared_ptr<const CategoryFile> categoryFile_;
};

}  // namespace qorva::catalogue
