/*
 * Answers a direct or late-bound call with two strings: the folder that readVisioPath yields and
 * the XML text of a file beneath it. GetIDsOfNames and Invoke both work from the one descriptor,
 * so a name and its dispid cannot drift apart. finalConstruct creates the marshaler that
 * findInterface asks for IMarshal and the destructor releases; while marshaler_ is null, a request
 * for IMarshal gets null.
 */
#include "canvas/probe/canvas_probe.h"

#include <filesystem>

#include "common/install_folder.h"
#include "common/product_key.h"
#include "platform/com/free_threaded_marshaler.h"
#include "platform/xml/xml.h"

namespace qorva::canvas {

const com::Guid IID_ICanvasProbeMgr = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F651}");
const com::Guid CLSID_CanvasProbeMgr = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F652}");
const com::Guid LIBID_CANVASPROBELib = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F650}");

const com::InterfaceDescriptor& canvasProbeDescriptor() {
    static const com::InterfaceDescriptor desc = [] {
        com::InterfaceDescriptor d;
        d.name = "ICanvasProbeMgr";
        d.iid = IID_ICanvasProbeMgr;
        d.helpString = "ICanvasProbeMgr Interface";
        d.methods = {com::method(1, "GetCanvasProbe", &ICanvasProbeMgr::GetCanvasProbe, {"vntVersion", "vntPath"})};
        return d;
    }();
    return desc;
}

CanvasProbeMgr::~CanvasProbeMgr() {
    if (marshaler_) marshaler_->Release();
}

com::HRESULT CanvasProbeMgr::finalConstruct() {
    return com::createFreeThreadedMarshaler(static_cast<ICanvasProbeMgr*>(this), &marshaler_);
}

// The casts matter because the result is a void*: the class has two interface bases, and each must
// be handed out at its own address. IDispatch is answered through ICanvasProbeMgr, which derives
// from it.
void* CanvasProbeMgr::findInterface(const com::Guid& iid) {
    if (iid == IID_ICanvasProbeMgr || iid == com::IID_IDispatch) return static_cast<ICanvasProbeMgr*>(this);
    if (iid == com::IID_ISupportErrorInfo) return static_cast<com::ISupportErrorInfo*>(this);
    if (iid == com::IID_IMarshal && marshaler_) {
        void* p = nullptr;
        if (com::failed(marshaler_->QueryInterface(iid, &p))) return nullptr;
        // The marshaler took a reference on this object; the caller of findInterface takes its own.
        static_cast<com::IMarshal*>(p)->Release();
        return p;
    }
    return nullptr;
}

com::HRESULT CanvasProbeMgr::GetIDsOfNames(std::string_view name, std::int32_t* dispid) {
    return com::idOfName(canvasProbeDescriptor(), name, dispid);
}

com::HRESULT CanvasProbeMgr::Invoke(std::int32_t dispid, std::vector<com::Variant>& args) {
    return com::invokeByDispid(canvasProbeDescriptor(), static_cast<ICanvasProbeMgr*>(this), dispid, args);
}

com::HRESULT CanvasProbeMgr::InterfaceSupportsErrorInfo(const com::Guid& iid) {
    return iid == IID_ICanvasProbeMgr ? com::S_OK : com::S_FALSE;
}

com::HRESULT CanvasProbeMgr::GetCanvasProbe(com::Variant* vntVersion, com::Variant* vntPath) {
    if (!vntVersion || !vntPath) return com::E_POINTER;
    // Both results start as empty strings, and the path is set before the file is loaded, so a
    // failure during loading still leaves the caller the folder.
    vntVersion->setString(com::BStr(""));
    vntPath->setString(com::BStr(""));
    try {
        std::string folder;
        readVisioPath(folder);
        vntPath->setString(com::BStr(folder));
        // Without a folder (or with the filesystem root as the folder) no file is looked for:
        // the version file would be searched for at the root of the filesystem.
        std::string normal = folder;
        for (char& c : normal)
            if (c == '\\') c = '/';
        const std::filesystem::path folderPath = std::filesystem::path(normal).lexically_normal();
        // Normalising catches disguised roots: "\.." becomes "/..", which reduces to "/" and
        // equals its own root path, so the version stays empty. Only this test uses the normalised
        // form; the load below joins onto folder as read.
        if (normal.empty() || folderPath == folderPath.root_path()) return com::S_OK;
        xml::Document doc;
        if (doc.load(joinFolder(joinFolder(folder, "XML"), "CanvasProbe.xml"))) vntVersion->setString(com::BStr(doc.xml()));
    } catch (...) {
        // A failure to read leaves the texts as they stand; the call still answers.
    }
    return com::S_OK;
}

}  // namespace qorva::canvas
