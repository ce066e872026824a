/*
 * Defines the identifiers of the portal's dispatch interfaces and classes, and builds one
 * descriptor table for each interface. A table starts as a frame with name, identifier and help
 * string, then gets one row per member that ties a dispatch identifier and the parameter names to
 * a pointer to the C++ virtual function. Each table is a function-local static: the first call
 * builds it and later calls return a reference to the same object. The rows repeat by hand what
 * interfaces.h declares, so a change to a member's place, name or parameters has to be made in
 * both.
 */
#include "portal/interfaces.h"

namespace qorva::portal {

using com::method;

// A const at namespace scope has internal linkage by default. The extern declarations in
// interfaces.h, included above, are what let other source files link to these definitions.
const com::Guid LIBID_WexoCore = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D700}");
// Interface and class identifiers come in pairs that differ in the second digit from the end: 0
// for the IID, 1 for the CLSID, as in ...D701 and ...D711. The IID names the contract a caller
// asks for, the CLSID the class to create. Clients keep both values in their own code, so an
// existing one has to stay as it is.
const com::Guid IID__clsDataAccessProvider = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D701}");
const com::Guid CLSID_clsDataAccessProvider = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D711}");
const com::Guid IID__clsRegInfo = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D702}");
const com::Guid CLSID_clsRegInfo = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D712}");
const com::Guid IID__clsMessageLogManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D703}");
const com::Guid CLSID_clsMessageLogManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D713}");
const com::Guid IID__clsUtilities = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D704}");
const com::Guid CLSID_clsUtilities = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D714}");

const com::Guid IID__clsUserInformationManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D705}");
const com::Guid CLSID_clsUserInformationManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D715}");
const com::Guid IID__clsUploadManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D706}");
const com::Guid CLSID_clsUploadManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D716}");
// The numbering goes from 06 to 08 here: no identifier in this list ends in 07 or 17, so a number
// cannot be worked out from the position in the list.
const com::Guid IID__clsSolutionsManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D708}");
const com::Guid CLSID_clsSolutionsManager = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D718}");
const com::Guid IID__clsServerFarmDataController = com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D709}");
const com::Guid CLSID_clsServerFarmDataController =
    com::Guid::fromString("{5E1B7A30-9C42-4D8E-B611-2F0A93C4D719}");

namespace {
// Bases to which a row adds its offset in decimal: kMethod + 11 is 0x6003000B and kMethod + 16 is
// 0x60030010. Two bases keep a property and a method with the same offset apart. Every interface
// starts again from the same bases, so a dispatch identifier means something only together with
// its interface.
constexpr std::int32_t kMethod = 0x60030000;
constexpr std::int32_t kProperty = 0x68030000;

// Fills in what all the tables share and leaves the methods for the caller to assign. The
// interface name serves as the help string too.
com::InterfaceDescriptor frame(const char* name, const com::Guid& iid) {
    com::InterfaceDescriptor d;
    d.name = name;
    d.iid = iid;
    d.helpString = name;
    return d;
}
}  // namespace

// Initialization of a local static runs once even when several threads make the first call
// together, and the object then lives until the program ends, so callers may keep the reference.
// It also puts off reading the IID constant until the first call.
const com::InterfaceDescriptor& dataAccessProviderDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsDataAccessProvider;
        auto x = frame("_clsDataAccessProvider", IID__clsDataAccessProvider);
        // The names stand in declaration order, with "retval" for the trailing Retval parameter. A
        // member pointer's type carries the parameter types but not their names, so these strings
        // are where the names come from; two of them swapped would still compile.
        x.methods = {method(kMethod + 0, "ConnectToDatabase", &I::ConnectToDatabase, {"adoConn", "retval"}),
                     method(kMethod + 1, "ExecuteDBStatement", &I::ExecuteDBStatement, {"strSQL", "retval"}),
                     method(kMethod + 2, "RetrieveFromDatabase", &I::RetrieveFromDatabase,
                            {"adoRec", "strSQL", "retval"})};
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& regInfoDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsRegInfo;
        auto x = frame("_clsRegInfo", IID__clsRegInfo);
        x.methods = {method(kMethod + 0, "GetInfoFromRegistry", &I::GetInfoFromRegistry, {"strKey", "retval"})};
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& messageLogManagerDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsMessageLogManager;
        auto x = frame("_clsMessageLogManager", IID__clsMessageLogManager);
        // The one list without "retval": WriteMsgLog has no Retval parameter, so its five names
        // match its five inputs.
        x.methods = {method(kMethod + 0, "WriteMsgLog", &I::WriteMsgLog,
                            {"strEvntId", "strMsg", "strComponent", "strFunc", "iMsgType"})};
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& utilitiesDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsUtilities;
        auto x = frame("_clsUtilities", IID__clsUtilities);
        // The offset is the member's position among this interface's own functions, counted from 0
        // after those of IDispatch: GetInfoFromReg is 0 and SendMail, the twelfth, is 11. A new
        // member goes at the end with the next offset, or the identifiers of those behind it would
        // move.
        x.methods = {
            method(kMethod + 0, "GetInfoFromReg", &I::GetInfoFromReg, {"strKey", "retval"}),
            method(kMethod + 1, "SetInfoToReg", &I::SetInfoToReg, {"strKey", "strKeyValue", "retval"}),
            method(kMethod + 2, "IsOnlineOrDownloaded", &I::IsOnlineOrDownloaded, {"retval"}),
            method(kMethod + 3, "IsConnectedToInternet", &I::IsConnectedToInternet, {"retval"}),
            method(kMethod + 4, "Encrypt", &I::Encrypt, {"strSource", "retval"}),
            method(kMethod + 5, "Decrypt", &I::Decrypt, {"strSource", "retval"}),
            method(kMethod + 6, "CheckBrowserVersion", &I::CheckBrowserVersion, {"strBrowser", "dVersion", "retval"}),
            method(kMethod + 7, "GetSAHomePage", &I::GetSAHomePage, {"strUser", "strSolName", "retval"}),
            method(kMethod + 8, "GetSAVersionNo", &I::GetSAVersionNo, {"strUser", "strSolName", "strSAId", "retval"}),
            method(kMethod + 9, "GetGUID", &I::GetGUID, {"retval"}),
            method(kMethod + 10, "FileDialog", &I::FileDialog, {"FileDialogOption", "strUserSolName", "retval"}),
            method(kMethod + 11, "SendMail", &I::SendMail,
                   {"strFROM", "strTO", "strCC", "strBCC", "lBodyFormat", "strSubject", "strBody", "strAttachmentFile",
                    "lImportance", "retval"}),
        };
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& userInformationManagerDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsUserInformationManager;
        auto x = frame("_clsUserInformationManager", IID__clsUserInformationManager);
        // BindUser spells the session parameter strBrwsrSsnId, the last two rows lBrwsrSsnId. The
        // spelling follows the declarations, and a caller that passes arguments by name depends on
        // it, so the rows should not be evened out.
        x.methods = {
            method(kMethod + 0, "AuthenticateUser", &I::AuthenticateUser, {"strUserId", "strPwd", "retval"}),
            method(kMethod + 1, "CheckIfUserLimitIsExceeded", &I::CheckIfUserLimitIsExceeded, {"strUserId", "retval"}),
            method(kMethod + 2, "BindUser", &I::BindUser, {"strUserId", "strBrwsrSsnId", "retval"}),
            method(kMethod + 3, "GetUserLang", &I::GetUserLang, {"lBrwsrSsnId", "retval"}),
            method(kMethod + 4, "GetUserIdFromDB", &I::GetUserIdFromDB, {"lBrwsrSsnId", "retval"}),
        };
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& uploadManagerDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsUploadManager;
        auto x = frame("_clsUploadManager", IID__clsUploadManager);
        // GetUploadPath takes no input, yet its list is not empty: the result counts as a
        // parameter and needs its name.
        x.methods = {
            method(kMethod + 0, "GetUploadPath", &I::GetUploadPath, {"retval"}),
            method(kMethod + 1, "CheckIfFileIsValid", &I::CheckIfFileIsValid, {"strFileName", "retval"}),
            method(kMethod + 2, "PrepareUniqueFileName", &I::PrepareUniqueFileName, {"strFileName", "strUserId", "retval"}),
            method(kMethod + 3, "GetOriginalFileName", &I::GetOriginalFileName, {"strFileName", "retval"}),
        };
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& solutionsManagerDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsSolutionsManager;
        using com::propertyGet;
        auto x = frame("_clsSolutionsManager", IID__clsSolutionsManager);
        // The four property gets take slots 0 to 3, but their offsets run downward: SolUserId, in
        // slot 0, is 0x68030003 and SolDateTime, in slot 3, is 0x68030000. The methods then start
        // at offset 4, not 0, because their offsets count the slots before them. Renumbering
        // either group to look regular would break callers that bind by identifier. The gets have
        // no name list, as they take nothing but the result.
        x.methods = {
            propertyGet(kProperty + 3, "SolUserId", &I::get_SolUserId),
            propertyGet(kProperty + 2, "SolSAId", &I::get_SolSAId),
            propertyGet(kProperty + 1, "SolSAVerNo", &I::get_SolSAVerNo),
            propertyGet(kProperty + 0, "SolDateTime", &I::get_SolDateTime),
            method(kMethod + 4, "WriteSolutionHeader", &I::WriteSolutionHeader,
                   {"strFileName", "strXMLData", "strSAId", "dSAVerNo", "lBrwsrSsnId", "retval"}),
            method(kMethod + 5, "ReadSolutionHeader", &I::ReadSolutionHeader, {"strFileName", "retval"}),
            method(kMethod + 6, "CheckSolutionHeader", &I::CheckSolutionHeader, {"strFileName", "retval"}),
            method(kMethod + 7, "SaveSolution", &I::SaveSolution,
                   {"strSolName", "strXMLData", "lBrwsrSsnId", "strSAId", "dSAVerNo", "retval"}),
            method(kMethod + 8, "GetListOfSavedSolutions", &I::GetListOfSavedSolutions,
                   {"adoRec", "strSAId", "dSAVerNo", "lBrwsrSsnId", "retval"}),
            method(kMethod + 9, "GetSpecificSolution", &I::GetSpecificSolution,
                   {"strUserId", "strSAId", "dSAVerNo", "strSolName", "strXMLData", "retval"}),
            method(kMethod + 10, "AppendUserIdToSolution", &I::AppendUserIdToSolution,
                   {"strFileName", "strUserId", "retval"}),
            method(kMethod + 11, "RenameSolution", &I::RenameSolution,
                   {"strSAId", "dSAVerNo", "strUserId", "strOldName", "strNewName", "retval"}),
            method(kMethod + 12, "RenameSolutionArea", &I::RenameSolutionArea,
                   {"strUserId", "strOldName", "strNewName", "retval"}),
            method(kMethod + 13, "ReplicateSolutionArea", &I::ReplicateSolutionArea,
                   {"strUserId", "strOldName", "strNewName", "retval"}),
            method(kMethod + 14, "ReplicateSolution", &I::ReplicateSolution,
                   {"strSAId", "dSAVerNo", "strUserId", "strOldName", "strNewName", "retval"}),
            method(kMethod + 15, "DeleteSolution", &I::DeleteSolution,
                   {"strSAId", "dSAVerNo", "strUserId", "strSolName", "retval"}),
            method(kMethod + 16, "DeleteSolutionArea", &I::DeleteSolutionArea,
                   {"strUserId", "strSolAreaName", "retval"}),
        };
        return x;
    }();
    return d;
}

const com::InterfaceDescriptor& serverFarmDataControllerDescriptor() {
    static const com::InterfaceDescriptor d = [] {
        using I = _clsServerFarmDataController;
        auto x = frame("_clsServerFarmDataController", IID__clsServerFarmDataController);
        // The two rows are not mirror images: the session identifier is strBrwsrSsnId when writing
        // and lBrwsrSsnId when reading, and only the write has strSvrFrmData, which moves
        // iDataType from fifth to sixth place.
        x.methods = {
            method(kMethod + 0, "WriteServerFarmData", &I::WriteServerFarmData,
                   {"strSAId", "fSAVerNo", "strBrwsrSsnId", "strSessionName", "strSvrFrmData", "iDataType", "retval"}),
            method(kMethod + 1, "ReadServerFarmData", &I::ReadServerFarmData,
                   {"strSAId", "fSAVerNo", "lBrwsrSsnId", "strSessionName", "iDataType", "retval"}),
        };
        return x;
    }();
    return d;
}

}  // namespace qorva::portal
