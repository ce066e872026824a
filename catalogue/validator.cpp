/*
 * Keeps one catalogue document per slot for a COM server object and supplies the object's
 * identity, dispatch and lifetime code. The constructor reads the catalogue folder, finalConstruct
 * sets up the thread, and documents are then loaded either together by InitialiseQorvaMatrix or
 * one at a time on first request. Both ways end in loadSlot, which fills the shared slots_ array
 * that ReleaseQorvaMatrix empties again.
 */
#include "catalogue/validator.h"

#include "catalogue/shared_documents.h"

#include "common/log.h"
#include "common/product_key.h"
#include "platform/com/activation.h"

namespace qorva::catalogue {

// Rows are indexed by Slot value, so their order must match the enum: kOs is 2 and must find the
// "OS" row. A new slot needs its row at the same position.
const std::array<SlotInfo, kSlotCount>& slotTable() {
    static const std::array<SlotInfo, kSlotCount> table = {{
        {"ISV", "ISV.xml"},
        {"Server", "Server.xml"},
        {"OS", "OS.xml"},
        {"TapeLibrary", "TapeLibrary.xml"},
        {"TapeDrive", "TapeDrive.xml"},
        {"TapeAutoloader", "TapeAutoloader.xml"},
        {"TapeEnclosure", "TapeEnclosure.xml"},
        {"QSBHBA", "QSBHBA.xml"},
        {"DASHBA", "DASHBA.xml"},
        {"InterConnect", "InterConnect.xml"},
        {"SharedStorage", "SharedStorage.xml"},
        {"Bridge", "Bridge.xml"},
        {"Media", "Media.xml"},
        {"DiskController", "DiskController.xml"},
        {"Price", "Price.xml"},
    }};
    return table;
}

xml::Document loadQuery(const com::Variant& input) {
    xml::Document query;
    query.loadXml(input.text());
    return query;
}

// The result is ignored on purpose of flow: a failed read leaves xmlFolder_ empty, a state
// loadSlot handles.
CoQorvaXmlValidator::CoQorvaXmlValidator() {
    std::string folder;
    ReadXmlPathFromRegistry(folder);
}

com::HRESULT CoQorvaXmlValidator::finalConstruct() {
    HRESULT hr = com::initialiseThread();
    if (com::failed(hr)) return com::E_OUTOFMEMORY;
    // Set only after success, so the destructor uninitialises the thread only when this object
    // initialised it.
    threadInitialised_ = true;
    return com::S_OK;
}

CoQorvaXmlValidator::~CoQorvaXmlValidator() {
    // Document references are dropped while the thread is still initialised.
    ReleaseQorvaMatrix();
    if (threadInitialised_) com::uninitialiseThread();
}

void* CoQorvaXmlValidator::findInterface(const Guid& iid) {
    // The casts matter because the result is a void pointer: each base class has its own
    // subobject, and the caller needs the address of the one it asked for.
    if (iid == IID_IQorvaXmlValidator || iid == com::IID_IDispatch) return static_cast<IQorvaXmlValidator*>(this);
    if (iid == com::IID_ISupportErrorInfo) return static_cast<com::ISupportErrorInfo*>(this);
    return nullptr;
}

const com::InterfaceDescriptor& CoQorvaXmlValidator::GetTypeInfo() { return xmlValidatorDescriptor(); }

HRESULT CoQorvaXmlValidator::GetIDsOfNames(std::string_view name, std::int32_t* dispid) {
    return com::idOfName(xmlValidatorDescriptor(), name, dispid);
}

HRESULT CoQorvaXmlValidator::Invoke(std::int32_t dispid, std::vector<Variant>& args) {
    return com::invokeByDispid(xmlValidatorDescriptor(), static_cast<IQorvaXmlValidator*>(this), dispid, args);
}

HRESULT CoQorvaXmlValidator::InterfaceSupportsErrorInfo(const Guid& iid) {
    return iid == IID_IQorvaXmlValidator ? com::S_OK : com::S_FALSE;
}

// On failure `folder` comes back empty but xmlFolder_ keeps its earlier value. Slots already
// loaded keep their documents even when the folder changes.
bool CoQorvaXmlValidator::ReadXmlPathFromRegistry(std::string& folder) {
    folder.clear();
    auto value = readXmlPath();
    if (!value) return false;
    folder = *value;
    xmlFolder_ = *value;
    return true;
}

HRESULT CoQorvaXmlValidator::loadSlot(Slot slot) {
    try {
        // A filled slot is final until ReleaseQorvaMatrix, so repeated calls cost no file access.
        // No lock is taken here.
        if (slots_[slot]) return com::S_OK;
        // Without a catalogue folder there is no catalogue: the document stays empty rather than
        // reading files from the filesystem root.
        if (xmlFolder_.empty()) {
            slots_[slot] = std::make_shared<const CachedDocument>(slot);
            if (!warnedNoFolder_)
                log::warning("catalogue", "no catalogue folder (XMLPath is missing, too long or invalid); no file is read");
            warnedNoFolder_ = true;
            return com::S_OK;
        }
        SharedLoad load = sharedDocument(xmlFolder_, slot);
        slots_[slot] = std::move(load.doc);
        if (!load.error.empty())
            log::warning("catalogue", "cannot load " + joinFolder(xmlFolder_, slotTable()[slot].file) + ": " + load.error);
        return com::S_OK;
    } catch (...) {
        return com::E_FAIL;
    }
}

DocumentRef CoQorvaXmlValidator::document(Slot slot) {
    // The status is dropped; if loading threw before the slot was filled, the caller gets a null
    // reference and the next call tries again.
    if (!slots_[slot]) loadSlot(slot);
    return slots_[slot];
}

DocumentRef CoQorvaXmlValidator::GetDocumentForComponentType(std::string_view kind) {
    static constexpr Slot kLookupOrder[] = {kIsv,        kServer,      kOs,          kInterConnect,   kSharedStorage,
                                            kBridge,     kMedia,       kTapeLibrary, kTapeDrive,      kTapeAutoloader,
                                            kTapeEnclosure, kQsbHba,   kDasHba,      kDiskController, kPrice};
    // The match is exact and case-sensitive: "OS" finds kOs, "os" gives nullptr.
    for (Slot s : kLookupOrder)
        if (kind == slotTable()[s].kind) return document(s);
    return nullptr;
}

// ---------------------------------------------------------------- lifecycle and empty methods

HRESULT CoQorvaXmlValidator::InitialiseQorvaMatrix() {
    std::lock_guard lock(callMutex_);
    try {
        static constexpr Slot kOrder[] = {kIsv,    kServer,     kOs,          kInterConnect,   kSharedStorage,
                                          kBridge, kMedia,      kTapeLibrary, kTapeDrive,      kTapeAutoloader,
                                          kTapeEnclosure, kQsbHba, kDasHba,   kDiskController, kPrice};
        // One slot's failure status does not stop the remaining slots from loading.
        for (Slot s : kOrder) loadSlot(s);
        return com::S_OK;
    } catch (...) {
        return com::E_FAIL;
    }
}

HRESULT CoQorvaXmlValidator::ReleaseQorvaMatrix() {
    std::lock_guard lock(callMutex_);
    // Only this object's references go; a document lives on while another holder has it.
    for (auto& s : slots_) s.reset();
    return com::S_OK;
}

HRESULT CoQorvaXmlValidator::GetSupportedComponents(int, const Variant&, const Variant&, Variant*) {
    return com::S_OK;
}

HRESULT CoQorvaXmlValidator::GetGoodTapeDevices(int, const Variant&, Variant*) { return com::S_OK; }

HRESULT CoQorvaXmlValidator::GetServerDetailsFromOmbrix(const Variant&, const Variant&, Variant* pVarOutputXML) {
    if (!pVarOutputXML) return com::E_POINTER;
    pVarOutputXML->setNullString();
    return com::S_OK;
}

}  // namespace qorva::catalogue
