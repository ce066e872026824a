// The catalogue interface: 72 methods in a fixed slot order (DISPIDs 1 to 72), implemented by
// the catalogue server and called by the planning and front servers.
#pragma once

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva {

using com::HRESULT;
using com::Variant;

// Passed to com::createInstance by CreateValidator to say which interface it wants back. It has to
// identify exactly the slot layout declared below, because the pointer returned is used as an
// IQorvaXmlValidator without further conversion.
extern const com::Guid IID_IQorvaXmlValidator;
// Names the class to create, as opposed to the interface asked of it. CreateValidator pairs it
// with CLSCTX_ALL, so the call itself does not fix whether the server runs in the caller's process
// or outside it.
extern const com::Guid CLSID_CoQorvaXmlValidator;
extern const com::Guid LIBID_QORVAMATRIXLib;

// A compiled caller reaches a method by its position, so the declaration order is part of the
// contract: GetSupportedComponents is 1, GetComponentProperty is 15 and
// GetMaxCapacityMultiplierValue is 72. Inserting, removing or swapping a line shifts the slots
// after it, and a caller built earlier would then run another method with the wrong arguments. The
// HRESULT carries only the status. Except for the two methods without parameters, the result comes
// back through the last Variant pointer.
struct IQorvaXmlValidator : com::IDispatch {
    virtual HRESULT GetSupportedComponents(int iApp, const Variant& varSelected, const Variant& varToBeFetched, Variant* varXmlOutput) = 0;
    virtual HRESULT GetSupportedIsvs(int iApp, Variant* pVarSupportedISVs) = 0;
    // Both arguments are Variants like those of the neighbouring methods, whatever the bstr
    // prefixes suggest, so a caller wraps its text in a Variant first.
    virtual HRESULT GetSupportedServers(int iMode, const Variant& bstrIsvName, Variant* pbstrSupportedServers) = 0;
    virtual HRESULT GetSupportedOS(int iMode, const Variant& varIsvName, Variant* pVarOSList) = 0;
    virtual HRESULT GetSupportedHBA(int iMode, const Variant& varIsvName, Variant* pVarHBAList) = 0;
    virtual HRESULT GetSupportedClusters(int iMode, const Variant& varIsvName, Variant* varClusterList) = 0;
    virtual HRESULT GetDiskDriveControllers(int iMode, const Variant& varIsvName, Variant* pVarDiskDriveContList) = 0;
    // varTapeDeviceList is an input although it is passed by pointer: the const marks it as
    // read-only, and the result goes to the last pointer. GetSupportedBridges,
    // GetSupportedInterconnects and GetRecommendedTapeDevices have the same shape.
    virtual HRESULT GetSupportedTapeDevices(int iMode, const Variant& varIsvName, const Variant* varTapeDeviceList, Variant* varSuppTapeDeviceList) = 0;
    virtual HRESULT GetAllBridges(int iMode, const Variant& varIsvName, Variant* varBridgeList) = 0;
    virtual HRESULT GetAllInterconnects(int iMode, const Variant& varIsvName, Variant* pVarInterconnectList) = 0;
    virtual HRESULT GetSupportedBridges(int iMode, const Variant& varIsvName, const Variant* varBridgeList, Variant* varSuppBridgeList) = 0;
    virtual HRESULT GetSupportedInterconnects(int iMode, const Variant& varIsvName, const Variant* varInterconnectList, Variant* varSuppInterconnectList) = 0;
    virtual HRESULT GetMediaTypes(int iMode, Variant* varMediaTypeList) = 0;
    virtual HRESULT GetTapeDevicesBasedOnMedia(int iMode, const Variant& varMediaType, Variant* varTapeDeviceList) = 0;
    // CatalogueClient sends the name escaped inside <ROOT><ComponentName>, with the component type
    // as a separate number. It presets the output to an empty text and takes the answer only when
    // the HRESULT succeeds, so a failed call and an empty answer look the same to its users. Each
    // pair of type and name is asked once per client, and the empty result of a failure is
    // remembered too.
    virtual HRESULT GetComponentProperty(int iCompType, const Variant& varCompName, Variant* varCompProperty) = 0;
    virtual HRESULT GetSupportedSharedStorage(int iMode, const Variant& varInputXML, Variant* pVarSupportedSharedStorages) = 0;
    // Bill-of-materials answers kept in BomCache are read by CatalogueAnswer as one root whose
    // child elements are the order lines, with Quantity and Price as fields of a line. An XML
    // declaration or an attribute in the answer is still accepted, but sends it through the slower
    // document parser.
    virtual HRESULT GetTapeLibraryBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetExpressModeTapeDevice(int iMode, const Variant& varInputXML, Variant* outPutXML) = 0;
    virtual HRESULT GetExpressModeOS(int iMode, Variant* pVarOSList) = 0;
    virtual HRESULT GetTapeDeviceOrderLimits(const Variant& varInputXML, Variant* varOrderList) = 0;
    virtual HRESULT GetTapeDriveBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetTapeAutoloaderBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetTapeEnclosureBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetBridgeBOMInfoFromXML(const Variant& varInputXML, Variant* varBridgeBOMInfo) = 0;
    virtual HRESULT GetDASHBABOMInfoFromXML(const Variant& varInputXML, Variant* varDASHBABOMXML) = 0;
    virtual HRESULT GetQSBHBABOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetMaximumDrives(const Variant& varInputXML, Variant* varOutputXML) = 0;
    // Unlike the methods that answer with XML, this one is expected to return a VT_BOOL despite
    // the name varOutputXML. MediaPartitionSupport presets the output to false, ignores the
    // HRESULT and reads a result of another type as 0, meaning not supported.
    virtual HRESULT CheckMediaPartitionSupport(const Variant& varInputXML, Variant* varOutputXML) = 0;
    virtual HRESULT GetTapeDevicesBasedonISVandMedia(int iMode, const Variant& varInputXML, Variant* varOutputXML) = 0;
    virtual HRESULT GetSupportedISVsForDatazoneComponents(int iMode, const Variant& varInputXML, Variant* varOutputXML) = 0;
    virtual HRESULT GetMediaBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetAccessoryBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetMailSlotBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetPassThruKitsBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT GetExtenderBOMInfoFromXML(const Variant& varInputXML, Variant* varBOMInfo) = 0;
    virtual HRESULT DetectDrivesInHardDisk(Variant* varDiscDriveInfo) = 0;
    virtual HRESULT GetFeedSpeedForDisc(const Variant& varDriveName, Variant* pVarDriveSpeed) = 0;
    virtual HRESULT GetNewSupportedInterconnects(int iMode, const Variant& varInputXML, Variant* pVarSupportedInterConnects) = 0;
    virtual HRESULT GetNewSupportedServers(int iMode, const Variant& varInputXML, Variant* pVarSupportedServers) = 0;
    virtual HRESULT GetNewSupportedOS(int iMode, const Variant& varInputXML, Variant* pVarOSList) = 0;
    virtual HRESULT GetNewSupportedHBA(int iMode, const Variant& varInputXML, Variant* pVarHBAList) = 0;
    virtual HRESULT GetCleaningTapeBOMInfoFromXML(const Variant& varInputXML, Variant* pVarBOMInfo) = 0;
    virtual HRESULT GetRecommendedTapeDevices(int iMode, const Variant& varIsvName, const Variant* varTapeDeviceList, Variant* varSuppTapeDeviceList) = 0;
    virtual HRESULT GetAllServers(int iMode, const Variant& varReserved, Variant* pVarServerList) = 0;
    virtual HRESULT GetAllMediaTypes(int iMode, Variant* pVarMediaTypeList) = 0;
    // CheckBilledAdapters passes mode 1 and a default Variant, then takes the Name child of each
    // item under the root's first child element. A text that does not parse gives no names, and
    // the refusal then says that the adapter is priced with no operating system.
    virtual HRESULT GetAllOperatingSystems(int iMode, const Variant& varReserver, Variant* pVarOSList) = 0;
    virtual HRESULT GetAllSharedStorages(int iMode, const Variant& varReserved, Variant* pVarSharedStorageList) = 0;
    virtual HRESULT GetAllDiscControllers(int iMode, const Variant& varReserved, Variant* pVarDiscControllerList) = 0;
    virtual HRESULT GetAllTapeDevicesBasedOnMedia(int iMode, const Variant& varInputXML, Variant* pvarTapeDeviceList) = 0;
    virtual HRESULT GetAllTapeDevices(int iMode, const Variant& varInputXML, Variant* pVarTapeDevList) = 0;
    virtual HRESULT GetAllISVs(int iMode, const Variant& varReserved, Variant* pVarISVList) = 0;
    // Called like GetAllOperatingSystems, with a default Variant as varInputXML. The names listed
    // are offered to the user as the Fibre Channel choices when a billed adapter is refused.
    virtual HRESULT GetAllHBAs(int iMode, const Variant& varInputXML, Variant* pVarHBAList) = 0;
    virtual HRESULT GetGoodTapeDevices(int iMode, const Variant& varInputXML, Variant* pVarTapeDevList) = 0;
    virtual HRESULT CheckMaximumDriveSupportInISV(const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetGoodBetterBestTapeDevices(int iMode, const Variant& varInputXML, Variant* pTapeDevList) = 0;
    virtual HRESULT GetGoodBetterBestMedias(int iMode, const Variant& varInputXML, Variant* pMediaList) = 0;
    virtual HRESULT GetEmailInfo(Variant* pVarEmailInfo) = 0;
    // CreateValidator calls this once, straight after creation and before anyone else gets the
    // pointer. It ignores the status, so a failure here shows only in the results of later calls.
    virtual HRESULT InitialiseQorvaMatrix() = 0;
    virtual HRESULT ReleaseQorvaMatrix() = 0;
    virtual HRESULT GetMediaFamily(int iMode, Variant* varMediaFamilyList) = 0;
    virtual HRESULT IsISVConfigurationSupported(const Variant& varInputXML, Variant* varOutputXML) = 0;
    virtual HRESULT GetSoftwareOnServerBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetPreferredTapeDevices(int iMode, const Variant& varInputXML, Variant* pvarPreferDevList) = 0;
    virtual HRESULT GetGBBWeightageFromXMLFile(int iMode, const Variant& varInputXML, Variant* pVarXMLOutput) = 0;
    virtual HRESULT GetServerDetailsFromOmbrix(const Variant& varServerDetails, const Variant& varReserved, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetTervalisServerDetailsFromTervalisInfoXML(const Variant& varServerDetails, const Variant& varReserved, Variant* pVarOutputXML) = 0;
    virtual HRESULT IsAdditionalDriveExtensionforWindowsSupported(const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT IsAdditionalDriveExtensionforUNIXSupported(const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML(int iMode, const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    virtual HRESULT GetComponentPrice(const Variant& varInputXML, Variant* pVarOutputXML) = 0;
    // Holds the last slot, so a method added after it leaves the positions of the others
    // unchanged, though the descriptor must gain the same entry.
    virtual HRESULT GetMaxCapacityMultiplierValue(int iMode, Variant* pVarXMLOutput) = 0;
};

// Methods in slot order with their DISPIDs and parameter names.
const com::InterfaceDescriptor& xmlValidatorDescriptor();

}  // namespace qorva
