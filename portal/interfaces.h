// The dual interfaces of the portal classes (type library WexoCore 1.0), their identifiers and
// descriptor tables. Members are listed in slot order with the dispatch identifiers the pages
// bind to: 0x60030000 upward for methods, 0x68030000 upward for property gets.
#pragma once

#include "platform/com/descriptor.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace qorva::portal {

using com::BStr;
using com::HRESULT;
using com::Retval;
using com::Variant;

extern const com::Guid LIBID_WexoCore;

extern const com::Guid IID__clsDataAccessProvider;
extern const com::Guid CLSID_clsDataAccessProvider;
// The order of the virtual functions fixes their slots after those of IDispatch, and the
// descriptor rows repeat that order. A caller compiled against this layout calls by slot, so
// inserting, removing or moving a member would make it reach another function. COM's rule for such
// a change is a new interface with a new IID.
struct _clsDataAccessProvider : com::IDispatch {
    // The outcome comes back on two paths: the HRESULT tells whether the call itself worked, the
    // Retval carries the answer. Look at the HRESULT before relying on the bool; this holds for
    // the other interfaces too.
    virtual HRESULT ConnectToDatabase(Variant* adoConn, Retval<bool> result) = 0;
    virtual HRESULT ExecuteDBStatement(const BStr& strSQL, Retval<bool> result) = 0;
    // The implementation can write to the caller's Variant through the pointer, while the
    // statement is a const reference and stays input only.
    virtual HRESULT RetrieveFromDatabase(Variant* adoRec, const BStr& strSQL, Retval<bool> result) = 0;
};

extern const com::Guid IID__clsRegInfo;
extern const com::Guid CLSID_clsRegInfo;
struct _clsRegInfo : com::IDispatch {
    virtual HRESULT GetInfoFromRegistry(const BStr& strKey, Retval<BStr> result) = 0;
};

extern const com::Guid IID__clsMessageLogManager;
extern const com::Guid CLSID_clsMessageLogManager;
struct _clsMessageLogManager : com::IDispatch {
    // The only member in these interfaces without a Retval, so the HRESULT is all that comes back.
    // The first four arguments share one type, and the compiler will not notice two of them
    // swapped.
    virtual HRESULT WriteMsgLog(const BStr& strEvntId, const BStr& strMsg, const BStr& strComponent,
                                const BStr& strFunc, std::int16_t iMsgType) = 0;
};

extern const com::Guid IID__clsUtilities;
extern const com::Guid CLSID_clsUtilities;
struct _clsUtilities : com::IDispatch {
    // Takes the key by pointer, unlike GetInfoFromRegistry in _clsRegInfo, which takes a const
    // reference. The two are not interchangeable through a member pointer.
    virtual HRESULT GetInfoFromReg(BStr* strKey, Retval<BStr> result) = 0;
    // The result is a Variant, not the bool that most of the setting and checking members give.
    virtual HRESULT SetInfoToReg(BStr* strKey, BStr* strKeyValue, Retval<Variant> result) = 0;
    virtual HRESULT IsOnlineOrDownloaded(Retval<bool> result) = 0;
    virtual HRESULT IsConnectedToInternet(Retval<bool> result) = 0;
    virtual HRESULT Encrypt(const BStr& strSource, Retval<BStr> result) = 0;
    virtual HRESULT Decrypt(const BStr& strSource, Retval<BStr> result) = 0;
    // The version is a Variant pointer despite the d prefix, so an implementation has to deal with
    // whatever type the caller put in it.
    virtual HRESULT CheckBrowserVersion(const BStr& strBrowser, Variant* dVersion, Retval<bool> result) = 0;
    virtual HRESULT GetSAHomePage(const BStr& strUser, const BStr& strSolName, Retval<BStr> result) = 0;
    // The user comes first and strSAId last here; RenameSolution, ReplicateSolution and
    // DeleteSolution in _clsSolutionsManager begin with strSAId instead.
    virtual HRESULT GetSAVersionNo(const BStr& strUser, const BStr& strSolName, const BStr& strSAId,
                                   Retval<BStr> result) = 0;
    virtual HRESULT GetGUID(Retval<BStr> result) = 0;
    virtual HRESULT FileDialog(const BStr& FileDialogOption, const BStr& strUserSolName, Retval<BStr> result) = 0;
    // Seven of the nine inputs are strings of one type, so only their position tells sender,
    // recipients, subject, body and attachment apart.
    virtual HRESULT SendMail(const BStr& strFROM, const BStr& strTO, const BStr& strCC, const BStr& strBCC,
                             int lBodyFormat, const BStr& strSubject, const BStr& strBody,
                             const BStr& strAttachmentFile, int lImportance, Retval<bool> result) = 0;
};

extern const com::Guid IID__clsUserInformationManager;
extern const com::Guid CLSID_clsUserInformationManager;
struct _clsUserInformationManager : com::IDispatch {
    virtual HRESULT AuthenticateUser(const BStr& strUserId, const BStr& strPwd, Retval<bool> result) = 0;
    virtual HRESULT CheckIfUserLimitIsExceeded(const BStr& strUserId, Retval<bool> result) = 0;
    virtual HRESULT BindUser(const BStr& strUserId, const BStr& strBrwsrSsnId, Retval<bool> result) = 0;
    // The session identifier is a string in spite of its l prefix, and is passed by pointer here
    // and in GetUserIdFromDB, but by const reference in BindUser.
    virtual HRESULT GetUserLang(BStr* lBrwsrSsnId, Retval<BStr> result) = 0;
    virtual HRESULT GetUserIdFromDB(BStr* lBrwsrSsnId, Retval<BStr> result) = 0;
};

extern const com::Guid IID__clsUploadManager;
extern const com::Guid CLSID_clsUploadManager;
struct _clsUploadManager : com::IDispatch {
    virtual HRESULT GetUploadPath(Retval<BStr> result) = 0;
    virtual HRESULT CheckIfFileIsValid(const BStr& strFileName, Retval<bool> result) = 0;
    virtual HRESULT PrepareUniqueFileName(const BStr& strFileName, const BStr& strUserId, Retval<BStr> result) = 0;
    virtual HRESULT GetOriginalFileName(const BStr& strFileName, Retval<BStr> result) = 0;
};

extern const com::Guid IID__clsSolutionsManager;
extern const com::Guid CLSID_clsSolutionsManager;
struct _clsSolutionsManager : com::IDispatch {
    // The get_ functions take the first four slots and have no put counterparts, so these values
    // are read-only through this interface. The version comes back as text from get_SolSAVerNo,
    // while the methods below take it as a double.
    virtual HRESULT get_SolUserId(Retval<BStr> result) = 0;
    virtual HRESULT get_SolSAId(Retval<BStr> result) = 0;
    virtual HRESULT get_SolSAVerNo(Retval<BStr> result) = 0;
    virtual HRESULT get_SolDateTime(Retval<BStr> result) = 0;
    // The XML is a Variant pointer here and in GetSpecificSolution, but a const BStr reference in
    // SaveSolution.
    virtual HRESULT WriteSolutionHeader(const BStr& strFileName, Variant* strXMLData, const BStr& strSAId,
                                        double dSAVerNo, const BStr& lBrwsrSsnId, Retval<bool> result) = 0;
    virtual HRESULT ReadSolutionHeader(const BStr& strFileName, Retval<bool> result) = 0;
    virtual HRESULT CheckSolutionHeader(const BStr& strFileName, Retval<bool> result) = 0;
    // The session identifier comes before strSAId here, but after the version in
    // WriteSolutionHeader and GetListOfSavedSolutions. As both are BStr, arguments copied from one
    // call to the other can compile in the wrong order.
    virtual HRESULT SaveSolution(const BStr& strSolName, const BStr& strXMLData, const BStr& lBrwsrSsnId,
                                 const BStr& strSAId, double dSAVerNo, Retval<bool> result) = 0;
    virtual HRESULT GetListOfSavedSolutions(Variant* adoRec, const BStr& strSAId, double dSAVerNo,
                                            const BStr& lBrwsrSsnId, Retval<bool> result) = 0;
    // Text can come back in two places, through the strXMLData pointer and in the BStr result, so
    // a caller has to keep them apart.
    virtual HRESULT GetSpecificSolution(const BStr& strUserId, const BStr& strSAId, double dSAVerNo,
                                        const BStr& strSolName, Variant* strXMLData, Retval<BStr> result) = 0;
    virtual HRESULT AppendUserIdToSolution(const BStr& strFileName, const BStr& strUserId, Retval<bool> result) = 0;
    // All five inputs are pointers, even the double, whereas ReplicateSolution takes the same five
    // by value or const reference. Evening them out would change the signature that existing
    // callers are built against.
    virtual HRESULT RenameSolution(BStr* strSAId, double* dSAVerNo, BStr* strUserId, BStr* strOldName,
                                   BStr* strNewName, Retval<bool> result) = 0;
    // The area members take no strSAId or version: a user and an area name are all they are given
    // to find the area.
    virtual HRESULT RenameSolutionArea(const BStr& strUserId, const BStr& strOldName, const BStr& strNewName,
                                       Retval<bool> result) = 0;
    virtual HRESULT ReplicateSolutionArea(const BStr& strUserId, const BStr& strOldName, const BStr& strNewName,
                                          Retval<bool> result) = 0;
    virtual HRESULT ReplicateSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId,
                                      const BStr& strOldName, const BStr& strNewName, Retval<bool> result) = 0;
    virtual HRESULT DeleteSolution(const BStr& strSAId, double dSAVerNo, const BStr& strUserId,
                                   const BStr& strSolName, Retval<bool> result) = 0;
    virtual HRESULT DeleteSolutionArea(const BStr& strUserId, const BStr& strSolAreaName, Retval<bool> result) = 0;
};

extern const com::Guid IID__clsServerFarmDataController;
extern const com::Guid CLSID_clsServerFarmDataController;
struct _clsServerFarmDataController : com::IDispatch {
    virtual HRESULT WriteServerFarmData(const BStr& strSAId, double fSAVerNo, const BStr& strBrwsrSsnId,
                                        const BStr& strSessionName, const BStr& strSvrFrmData, std::int16_t iDataType,
                                        Retval<bool> result) = 0;
    // The session name is a const Variant reference here but a BStr in WriteServerFarmData, so a
    // reader may pass a value that is not a string, and the implementation has to allow for that.
    virtual HRESULT ReadServerFarmData(const BStr& strSAId, double fSAVerNo, const BStr& lBrwsrSsnId,
                                       const Variant& strSessionName, std::int16_t iDataType, Retval<BStr> result) = 0;
};

// Each function returns a reference to a table that is built on first use and shared by all
// callers; it is const, so nobody can alter it for the others.
const com::InterfaceDescriptor& dataAccessProviderDescriptor();
const com::InterfaceDescriptor& regInfoDescriptor();
const com::InterfaceDescriptor& messageLogManagerDescriptor();
const com::InterfaceDescriptor& utilitiesDescriptor();
const com::InterfaceDescriptor& userInformationManagerDescriptor();
const com::InterfaceDescriptor& uploadManagerDescriptor();
const com::InterfaceDescriptor& solutionsManagerDescriptor();
const com::InterfaceDescriptor& serverFarmDataControllerDescriptor();

}  // namespace qorva::portal
