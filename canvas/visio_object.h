// VisioObject, the drawing class of QorvaCanvas: a web page hands it the diagram description that
// the diagram description builder returned and the path of the drawing file to produce.
// GenVisioContent reads the description into a DiagramModel, lays it out, draws it and saves
// it; vsFileName tells the last drawing step reached (TraceText). The class also has two test
// methods that keep nothing, and an event interface (a connection point) on which nothing is
// ever fired.
//
// Apartment-threaded: calls on one object are serialised by the object's lock. Objects on
// different threads may draw at the same time; they share only TraceText and the drawing
// program's open stencil.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/descriptor.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace qorva::canvas {

using com::HRESULT;
using com::Variant;

extern const com::Guid IID_IVisioObject;
extern const com::Guid DIID__IVisioObjectEvents;
extern const com::Guid CLSID_VisioObject;
extern const com::Guid LIBID_QORVACANVASLib;

struct IVisioObject : com::IDispatch {
    // Both arguments are read only: the description text and the path of the drawing file.
    virtual HRESULT GenVisioContent(const Variant* pVarInputXMLString, const Variant* pVarFilePath) = 0;
    virtual HRESULT testCreateContent() = 0;
    virtual HRESULT testCleanup() = 0;
    // Read-only property vsFileName: a copy of TraceText.
    virtual HRESULT get_vsFileName(com::BStr* pVal) = 0;
};

// Descriptor of IVisioObject: GenVisioContent 1, testCreateContent 2, testCleanup 4,
// vsFileName 5 (3 is not used).
const com::InterfaceDescriptor& visioObjectDescriptor();

class VisioObject : public IVisioObject, public com::IConnectionPointContainer {
public:
    VisioObject();
    virtual ~VisioObject();

    void* findInterface(const com::Guid& iid);
    com::HRESULT finalConstruct() { return com::S_OK; }

    // IDispatch
    const com::InterfaceDescriptor& GetTypeInfo() override { return visioObjectDescriptor(); }
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;

    // IConnectionPointContainer: one connection point, for _IVisioObjectEvents.
    HRESULT EnumConnectionPoints(std::vector<com::IUnknown*>& points) override;
    HRESULT FindConnectionPoint(const com::Guid& iid, com::IUnknown** point) override;

    // IVisioObject
    HRESULT GenVisioContent(const Variant* pVarInputXMLString, const Variant* pVarFilePath) override;
    HRESULT testCreateContent() override;
    HRESULT testCleanup() override;
    HRESULT get_vsFileName(com::BStr* pVal) override;

    // Reachable only from code built with the class (tests): attaches to the drawing program.
    virtual HRESULT TestOpenVisio();
    // Sets the variant to the text "Return String successful"; its old content is not cleared.
    virtual HRESULT ReturnTestString(Variant* pVar);

private:
    std::recursive_mutex callMutex_;
    std::string rememberedFileName_;
    com::ConnectionPoint events_;
};

}  // namespace qorva::canvas
