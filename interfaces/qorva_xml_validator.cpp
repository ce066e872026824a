/*
 * Describes the catalogue interface as a table of 72 rows, each tying a DISPID to a method name, a
 * member function of IQorvaXmlValidator and the names of its parameters. The front's
 * qorvaHardwareInfoDescriptor draws its forwarded rows from this table by number, so a call on
 * front DISPID 38 ends in row 42 here. The table is built at the first request, copying the
 * interface identifier defined above it, and is constant from then on, so later callers share it
 * without building it again.
 */
#include "interfaces/qorva_xml_validator.h"

namespace qorva {

// CoQorvaHardwareInfo::finalConstruct compares the identifier in the created object's type
// information with this value and gives up on a mismatch, so the front and the catalogue server
// have to agree on it.
const com::Guid IID_IQorvaXmlValidator = com::Guid::fromString("{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A11}");
// The front creates this class as a local server and asks it for IDispatch only; the interface
// identifier above is checked afterwards rather than requested.
const com::Guid CLSID_CoQorvaXmlValidator = com::Guid::fromString("{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A12}");
const com::Guid LIBID_QORVAMATRIXLib = com::Guid::fromString("{3F5A2C81-7D4E-4B9A-A1C3-5E2B9D7F0A10}");

// The front's descriptor calls this while its own static is still being initialised. That works
// because the two statics are separate, but nothing in here may call qorvaHardwareInfoDescriptor,
// since re-entering a static under initialisation is undefined behaviour. Parameter spellings
// matter to that caller too: its rename list quotes some of them as the names to replace, such as
// varReserver of row 46, so a spelling changed here has to be changed there as well.
const com::InterfaceDescriptor& xmlValidatorDescriptor() {
    // The lambda runs at the first call, and C++ makes other threads that arrive meanwhile wait
    // for it. If it throws, for instance because memory runs out, the static counts as not
    // initialised and the next call tries again.
    static const com::InterfaceDescriptor desc = [] {
        using I = IQorvaXmlValidator;
        using com::method;
        com::InterfaceDescriptor d;
        d.name = "IQorvaXmlValidator";
        // This takes a copy, so the first call has to come after the constant above has been
        // initialised. A call from a static initialiser in another translation unit has no such
        // guarantee.
        d.iid = IID_IQorvaXmlValidator;
        d.helpString = "IQorvaXmlValidator Interface";
        // A forwarded call finds its row by the number, so existing methods keep theirs and a new
        // one takes 73. If GetAllISVs moved away from 51, front DISPID 47 (47 + 4) would reach
        // whatever row took its place. Rows 38 to 41, 53 and 56 have no counterpart in the front,
        // and row 1 is answered by the front itself. A row 73 would likewise stay out of the front
        // until one of the ranges in qorvaHardwareInfoDescriptor covers it.
        d.methods = {
            method(1, "GetSupportedComponents", &I::GetSupportedComponents, {"iApp", "varSelected", "varToBeFetched", "varXmlOutput"}),
            method(2, "GetSupportedIsvs", &I::GetSupportedIsvs, {"iApp", "pVarSupportedISVs"}),
            method(3, "GetSupportedServers", &I::GetSupportedServers, {"iMode", "bstrIsvName", "pbstrSupportedServers"}),
            method(4, "GetSupportedOS", &I::GetSupportedOS, {"iMode", "varIsvName", "pVarOSList"}),
            method(5, "GetSupportedHBA", &I::GetSupportedHBA, {"iMode", "varIsvName", "pVarHBAList"}),
            method(6, "GetSupportedClusters", &I::GetSupportedClusters, {"iMode", "varIsvName", "varClusterList"}),
            method(7, "GetDiskDriveControllers", &I::GetDiskDriveControllers, {"iMode", "varIsvName", "pVarDiskDriveContList"}),
            method(8, "GetSupportedTapeDevices", &I::GetSupportedTapeDevices, {"iMode", "varIsvName", "varTapeDeviceList", "varSuppTapeDeviceList"}),
            method(9, "GetAllBridges", &I::GetAllBridges, {"iMode", "varIsvName", "varBridgeList"}),
            method(10, "GetAllInterconnects", &I::GetAllInterconnects, {"iMode", "varIsvName", "pVarInterconnectList"}),
            method(11, "GetSupportedBridges", &I::GetSupportedBridges, {"iMode", "varIsvName", "varBridgeList", "varSuppBridgeList"}),
            method(12, "GetSupportedInterconnects", &I::GetSupportedInterconnects, {"iMode", "varIsvName", "varInterconnectList", "varSuppInterconnectList"}),
            method(13, "GetMediaTypes", &I::GetMediaTypes, {"iMode", "varMediaTypeList"}),
            method(14, "GetTapeDevicesBasedOnMedia", &I::GetTapeDevicesBasedOnMedia, {"iMode", "varMediaType", "varTapeDeviceList"}),
            method(15, "GetComponentProperty", &I::GetComponentProperty, {"iCompType", "varCompName", "varCompProperty"}),
            method(16, "GetSupportedSharedStorage", &I::GetSupportedSharedStorage, {"iMode", "varInputXML", "pVarSupportedSharedStorages"}),
            method(17, "GetTapeLibraryBOMInfoFromXML", &I::GetTapeLibraryBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(18, "GetExpressModeTapeDevice", &I::GetExpressModeTapeDevice, {"iMode", "varInputXML", "outPutXML"}),
            method(19, "GetExpressModeOS", &I::GetExpressModeOS, {"iMode", "pVarOSList"}),
            method(20, "GetTapeDeviceOrderLimits", &I::GetTapeDeviceOrderLimits, {"varInputXML", "varOrderList"}),
            method(21, "GetTapeDriveBOMInfoFromXML", &I::GetTapeDriveBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(22, "GetTapeAutoloaderBOMInfoFromXML", &I::GetTapeAutoloaderBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(23, "GetTapeEnclosureBOMInfoFromXML", &I::GetTapeEnclosureBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(24, "GetBridgeBOMInfoFromXML", &I::GetBridgeBOMInfoFromXML, {"varInputXML", "varBridgeBOMInfo"}),
            method(25, "GetDASHBABOMInfoFromXML", &I::GetDASHBABOMInfoFromXML, {"varInputXML", "varDASHBABOMXML"}),
            method(26, "GetQSBHBABOMInfoFromXML", &I::GetQSBHBABOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(27, "GetMaximumDrives", &I::GetMaximumDrives, {"varInputXML", "varOutputXML"}),
            method(28, "CheckMediaPartitionSupport", &I::CheckMediaPartitionSupport, {"varInputXML", "varOutputXML"}),
            method(29, "GetTapeDevicesBasedonISVandMedia", &I::GetTapeDevicesBasedonISVandMedia, {"iMode", "varInputXML", "varOutputXML"}),
            method(30, "GetSupportedISVsForDatazoneComponents", &I::GetSupportedISVsForDatazoneComponents, {"iMode", "varInputXML", "varOutputXML"}),
            method(31, "GetMediaBOMInfoFromXML", &I::GetMediaBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(32, "GetAccessoryBOMInfoFromXML", &I::GetAccessoryBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(33, "GetMailSlotBOMInfoFromXML", &I::GetMailSlotBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(34, "GetPassThruKitsBOMInfoFromXML", &I::GetPassThruKitsBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(35, "GetExtenderBOMInfoFromXML", &I::GetExtenderBOMInfoFromXML, {"varInputXML", "varBOMInfo"}),
            method(36, "DetectDrivesInHardDisk", &I::DetectDrivesInHardDisk, {"varDiscDriveInfo"}),
            method(37, "GetFeedSpeedForDisc", &I::GetFeedSpeedForDisc, {"varDriveName", "pVarDriveSpeed"}),
            method(38, "GetNewSupportedInterconnects", &I::GetNewSupportedInterconnects, {"iMode", "varInputXML", "pVarSupportedInterConnects"}),
            method(39, "GetNewSupportedServers", &I::GetNewSupportedServers, {"iMode", "varInputXML", "pVarSupportedServers"}),
            method(40, "GetNewSupportedOS", &I::GetNewSupportedOS, {"iMode", "varInputXML", "pVarOSList"}),
            method(41, "GetNewSupportedHBA", &I::GetNewSupportedHBA, {"iMode", "varInputXML", "pVarHBAList"}),
            method(42, "GetCleaningTapeBOMInfoFromXML", &I::GetCleaningTapeBOMInfoFromXML, {"varInputXML", "pVarBOMInfo"}),
            method(43, "GetRecommendedTapeDevices", &I::GetRecommendedTapeDevices, {"iMode", "varIsvName", "varTapeDeviceList", "varSuppTapeDeviceList"}),
            method(44, "GetAllServers", &I::GetAllServers, {"iMode", "varReserved", "pVarServerList"}),
            method(45, "GetAllMediaTypes", &I::GetAllMediaTypes, {"iMode", "pVarMediaTypeList"}),
            method(46, "GetAllOperatingSystems", &I::GetAllOperatingSystems, {"iMode", "varReserver", "pVarOSList"}),
            method(47, "GetAllSharedStorages", &I::GetAllSharedStorages, {"iMode", "varReserved", "pVarSharedStorageList"}),
            method(48, "GetAllDiscControllers", &I::GetAllDiscControllers, {"iMode", "varReserved", "pVarDiscControllerList"}),
            method(49, "GetAllTapeDevicesBasedOnMedia", &I::GetAllTapeDevicesBasedOnMedia, {"iMode", "varInputXML", "pvarTapeDeviceList"}),
            method(50, "GetAllTapeDevices", &I::GetAllTapeDevices, {"iMode", "varInputXML", "pVarTapeDevList"}),
            method(51, "GetAllISVs", &I::GetAllISVs, {"iMode", "varReserved", "pVarISVList"}),
            method(52, "GetAllHBAs", &I::GetAllHBAs, {"iMode", "varInputXML", "pVarHBAList"}),
            method(53, "GetGoodTapeDevices", &I::GetGoodTapeDevices, {"iMode", "varInputXML", "pVarTapeDevList"}),
            method(54, "CheckMaximumDriveSupportInISV", &I::CheckMaximumDriveSupportInISV, {"varInputXML", "pVarOutputXML"}),
            method(55, "GetGoodBetterBestTapeDevices", &I::GetGoodBetterBestTapeDevices, {"iMode", "varInputXML", "pTapeDevList"}),
            method(56, "GetGoodBetterBestMedias", &I::GetGoodBetterBestMedias, {"iMode", "varInputXML", "pMediaList"}),
            method(57, "GetEmailInfo", &I::GetEmailInfo, {"pVarEmailInfo"}),
            method(58, "InitialiseQorvaMatrix", &I::InitialiseQorvaMatrix, {}),
            method(59, "ReleaseQorvaMatrix", &I::ReleaseQorvaMatrix, {}),
            method(60, "GetMediaFamily", &I::GetMediaFamily, {"iMode", "varMediaFamilyList"}),
            method(61, "IsISVConfigurationSupported", &I::IsISVConfigurationSupported, {"varInputXML", "varOutputXML"}),
            method(62, "GetSoftwareOnServerBOMInfoFromXML", &I::GetSoftwareOnServerBOMInfoFromXML, {"iMode", "varInputXML", "pVarOutputXML"}),
            method(63, "GetPreferredTapeDevices", &I::GetPreferredTapeDevices, {"iMode", "varInputXML", "pvarPreferDevList"}),
            method(64, "GetGBBWeightageFromXMLFile", &I::GetGBBWeightageFromXMLFile, {"iMode", "varInputXML", "pVarXMLOutput"}),
            method(65, "GetServerDetailsFromOmbrix", &I::GetServerDetailsFromOmbrix, {"varServerDetails", "varReserved", "pVarOutputXML"}),
            method(66, "GetTervalisServerDetailsFromTervalisInfoXML", &I::GetTervalisServerDetailsFromTervalisInfoXML, {"varServerDetails", "varReserved", "pVarOutputXML"}),
            method(67, "IsAdditionalDriveExtensionforWindowsSupported", &I::IsAdditionalDriveExtensionforWindowsSupported, {"varInputXML", "pVarOutputXML"}),
            method(68, "IsAdditionalDriveExtensionforUNIXSupported", &I::IsAdditionalDriveExtensionforUNIXSupported, {"varInputXML", "pVarOutputXML"}),
            method(69, "GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML", &I::GetSoftwareOnServerWindowsAddOnDriveBOMInfoFromXML, {"iMode", "varInputXML", "pVarOutputXML"}),
            method(70, "GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML", &I::GetSoftwareOnServeSANUNIXAddOnDriveBOMInfoFromXML, {"iMode", "varInputXML", "pVarOutputXML"}),
            method(71, "GetComponentPrice", &I::GetComponentPrice, {"varInputXML", "pVarOutputXML"}),
            method(72, "GetMaxCapacityMultiplierValue", &I::GetMaxCapacityMultiplierValue, {"iMode", "pVarXMLOutput"}),
        };
        // Last point at which the table can be changed: the static initialised from d is const, so
        // rows cannot be added at run time.
        return d;
    }();
    // The reference stays valid until statics are destroyed at the end of the program, so a caller
    // may keep it instead of copying the table, but must not use it in a destructor that runs
    // later than that.
    return desc;
}

}  // namespace qorva
