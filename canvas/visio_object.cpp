#include "canvas/visio_object.h"

#include <filesystem>
#include <new>
#include <string>

#include "canvas/diagram_drawer.h"
#include "canvas/diagram_model.h"
#include "canvas/diagram_reader.h"
#include "canvas/trace_text.h"
#include "common/log.h"

namespace qorva::canvas {

const com::Guid IID_IVisioObject = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F641}");
const com::Guid DIID__IVisioObjectEvents = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F642}");
const com::Guid CLSID_VisioObject = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F643}");
const com::Guid LIBID_QORVACANVASLib = com::Guid::fromString("{8B1F4E62-2C7A-4D35-9E08-71A3C5D2F640}");

const com::InterfaceDescriptor& visioObjectDescriptor() {
    static const com::InterfaceDescriptor desc = [] {
        using I = IVisioObject;
        using com::method;
        com::InterfaceDescriptor d;
        d.name = "IVisioObject";
        d.iid = IID_IVisioObject;
        d.helpString = "IVisioObject Interface";
        d.methods = {
            method(1, "GenVisioContent", &I::GenVisioContent, {"pVarInputXMLString", "pVarFilePath"}),
            method(2, "testCreateContent", &I::testCreateContent, {}),
            method(4, "testCleanup", &I::testCleanup, {}),
        };
        // The property get hands back a string: late-bound callers receive it in their one
        // in-out argument.
        com::MethodDescriptor property;
        property.dispid = 5;
        property.name = "vsFileName";
        property.helpString = "property vsFileName";
        property.params = {{"pVal", com::ParamDirection::InOut, com::ParamType::VariantPtr}};
        property.invoke = [](void* iface, std::vector<Variant>& args) -> HRESULT {
            com::BStr value;
            const HRESULT hr = static_cast<I*>(iface)->get_vsFileName(&value);
            if (com::succeeded(hr)) args[0].deref().setString(std::move(value));
            return hr;
        };
        d.methods.push_back(std::move(property));
        return d;
    }();
    return desc;
}

VisioObject::VisioObject() : events_(*static_cast<IVisioObject*>(this), DIID__IVisioObjectEvents) {}
VisioObject::~VisioObject() = default;

void* VisioObject::findInterface(const com::Guid& iid) {
    if (iid == IID_IVisioObject || iid == com::IID_IDispatch) return static_cast<IVisioObject*>(this);
    if (iid == com::IID_IConnectionPointContainer) return static_cast<com::IConnectionPointContainer*>(this);
    return nullptr;
}

HRESULT VisioObject::GetIDsOfNames(std::string_view name, std::int32_t* dispid) {
    return com::idOfName(visioObjectDescriptor(), name, dispid);
}

HRESULT VisioObject::Invoke(std::int32_t dispid, std::vector<Variant>& args) {
    return com::invokeByDispid(visioObjectDescriptor(), static_cast<IVisioObject*>(this), dispid, args);
}

HRESULT VisioObject::EnumConnectionPoints(std::vector<com::IUnknown*>& points) {
    points.clear();
    events_.AddRef();
    points.push_back(&events_);
    return com::S_OK;
}

HRESULT VisioObject::FindConnectionPoint(const com::Guid& iid, com::IUnknown** point) {
    if (!point) return com::E_POINTER;
    *point = nullptr;
    if (iid != DIID__IVisioObjectEvents) return com::CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return com::S_OK;
}

namespace {

// Why a drawing that needed more memory than the process can have was refused, in the terms of
// the description: its objects, connections and levels once it was read, else its size.
std::string tooLargeReason(DiagramModel& model, std::size_t textSize, bool read) {
    const DiagramDocumentInfo& info = model.documentInfo;
    std::size_t connections = 0;
    for (const DiagramObject& o : model.objects) connections += o.connections.size();
    std::string reason;
    if (!read) {
        reason = "the description of " + std::to_string(textSize / 1024) +
                 " KB needs more memory to be read than this process can have";
    } else {
        reason = "the drawing of " + std::to_string(model.objects.size()) + " objects and " +
                 std::to_string(connections) + " connections on a grid of " + std::to_string(info.horizontalLevels) +
                 " by " + std::to_string(info.verticalLevels) +
                 " levels needs more memory than this process can have";
    }
    // The memory the model held is given back before the reason is written.
    model.objects.clear();
    model.objects.shrink_to_fit();
    return reason + "; draw fewer objects (one drawing per site or per backup server) or fewer levels";
}

}  // namespace

HRESULT VisioObject::GenVisioContent(const Variant* pVarInputXMLString, const Variant* pVarFilePath) {
    std::lock_guard lock(callMutex_);
    // Every refusal says why on the diagnostics stream: the call's answer is only S_FALSE.
    const auto refuse = [](std::string_view reason) {
        log::refusedCall("QorvaCanvas", "GenVisioContent", reason);
        return com::S_FALSE;
    };
    if (!pVarInputXMLString || !pVarFilePath) return refuse("the description or the file path is missing");
    if (pVarInputXMLString->type() != com::VT_BSTR || pVarFilePath->type() != com::VT_BSTR)
        return refuse("the description and the file path must be texts");
    // Declared outside the attempt, so that a refusal for want of memory can say what was too large.
    DiagramModel model;
    std::size_t textSize = 0;
    bool read = false;
    try {
        const std::string text = pVarInputXMLString->text();
        textSize = text.size();
        DiagramXmlReader reader;
        DiagramDrawer drawer;
        setTraceText("Before Parse");
        // The reader says itself why a text that is not a well-formed document is refused.
        if (reader.ParseDiagramXml(text, model) != 0) return com::S_FALSE;
        read = true;
        model.outputPath = pVarFilePath->text();
        drawer.xStep = 1;
        drawer.yStep = 1;
        if (drawer.DrawDiagram(model) == 0) return com::S_OK;
        return refuse(drawer.lastError().empty() ? "the diagram could not be drawn" : drawer.lastError());
    } catch (const std::bad_alloc&) {
        return refuse(tooLargeReason(model, textSize, read));
    } catch (const std::exception& e) {
        return refuse(e.what());
    } catch (...) {
        return refuse("the diagram could not be drawn");
    }
}

HRESULT VisioObject::testCreateContent() {
    std::lock_guard lock(callMutex_);
    rememberedFileName_.clear();
    return com::S_OK;
}

HRESULT VisioObject::testCleanup() {
    std::lock_guard lock(callMutex_);
    // The name is never given a value, so nothing is deleted; the check keeps it that way should
    // one ever be set.
    if (!rememberedFileName_.empty()) {
        std::error_code ec;
        std::filesystem::remove(rememberedFileName_, ec);
    }
    rememberedFileName_.clear();
    return com::S_OK;
}

HRESULT VisioObject::get_vsFileName(com::BStr* pVal) {
    if (!pVal) return com::E_POINTER;
    *pVal = com::BStr(traceText());
    return com::S_OK;
}

HRESULT VisioObject::TestOpenVisio() {
    std::lock_guard lock(callMutex_);
    std::shared_ptr<drawing::Application> application;
    if (DiagramDrawer::AttachOrStartVisio(application) == 1) {
        setTraceText("Visio opened successfully");
        (void)application->documentCount();
    }
    return com::S_OK;
}

HRESULT VisioObject::ReturnTestString(Variant* pVar) {
    if (!pVar) return com::E_POINTER;
    pVar->setString(com::BStr("Return String successful"));
    return com::S_OK;
}

}  // namespace qorva::canvas
