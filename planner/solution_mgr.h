// The planning server CoQorvaSolutionMgr: the one class of QorvaPlan. Every planning call runs
// through one frame (output checks, a SolutionPlanner of its own, reading, its work, writing,
// error capture and release). Apartment-threaded: calls on one object are serialised.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/qorva_solution_mgr.h"
#include "interfaces/qorva_xml_validator.h"
#include "planner/engine/errors.h"
#include "planner/engine/planner.h"
#include "planner/writers/section_markup.h"
#include "platform/com/object.h"

namespace qorva::planner {

class CoQorvaSolutionMgr : public IQorvaSolutionMgr, public com::ISupportErrorInfo {
public:
    CoQorvaSolutionMgr() = default;
    virtual ~CoQorvaSolutionMgr() = default;

    com::HRESULT finalConstruct() { return com::S_OK; }
    void* findInterface(const com::Guid& iid);

    // IDispatch
    const com::InterfaceDescriptor& GetTypeInfo() override;
    HRESULT GetIDsOfNames(std::string_view name, std::int32_t* dispid) override;
    HRESULT Invoke(std::int32_t dispid, std::vector<Variant>& args) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const com::Guid& iid) override;

    // IQorvaSolutionMgr
    HRESULT GetSolutions(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                         Variant* pVarRetVal) override;
    HRESULT GetCustomizedSolution(int nOperation, const BStr& bstrRoleName, const BStr& bstrXmlInput,
                                  Variant* pBstrXmlOutput, Variant* pVarReserve1, Variant* pVarRetVal) override;
    HRESULT GetCategorizedSolution(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant* pVarReserve1,
                                   Variant* pVarRetVal) override;
    HRESULT InitSolutionManipulation(const BStr& bstrXmlInput, int iSolutionID, Variant* pVarReserved,
                                     Variant* pVarOutputXML, Variant* pVarRetVal) override;
    HRESULT InitializeQorvaPlan() override;

    // The component name and message of a code; code 115 gets the required-window message.
    void GetErrorMessage(int code, std::string& componentName, std::string& message);
    // The message of code 115: the backup window the largest candidate would need.
    std::string RequiredWindowMessage();
    // The needed window as "hh HH : mm MM " with its hours, minutes, the summed windows of the
    // volumes' full days and the needed window in minutes.
    std::string RequiredBackupWindowText(int& hours, int& minutes, int& summedWindow, int& needed);
    // True when every volume's full backup fits in n minutes on the profile solution's device.
    bool FitsInWindow(int n);
    // Test access: gives the object a planner for the running call.
    void AdoptPlanner(std::unique_ptr<SolutionPlanner> planner) { planner_ = std::move(planner); }

    // The catalogue object kept from call to call (null until InitializeQorvaPlan made one).
    IQorvaXmlValidator* validator() const { return validator_.get(); }
    // The planner of the running call (null between calls).
    SolutionPlanner* planner() const { return planner_.get(); }

    // The categorized call (planner/manipulation): media lists, category passes, ranking,
    // the winners' data zones and the reduced answers of other clients. They work on the
    // running call's planner.
    void LoadCategoryMediaLists();
    bool CollectCategoryCandidates(const std::string& category);
    void LoadPreferredDevices(const std::string& answer, const std::string& category);
    bool IsDeviceListed(const std::string& name) const;
    void FilterSelectedDevices(int kind, std::string& text);
    bool MatchesDevicePreferences(int kind, const std::string& propertyAnswer);
    void SizeCategoryCandidates();
    void SelectCategoryWinners();
    bool IsMediaInCategory(const std::string& category, const std::string& media) const;
    bool IsRecommendedDevice(const Solution* s);
    void ConfigureWinnerDataZones();
    void ConfigureSolutionDataZone(Solution* s);
    void LoadMediaFamilies();
    bool ExtractSolutionDetail(Variant* output);
    void RefreshSupportedDeviceLists(const std::string& inputText, Variant* output, const std::string& mediaFamily);

    // Customization of a stored answer (GetCustomizedSolution and InitSolutionManipulation).
    // The handlers work on the running call's planner and component lists.
    // -- the call frame: the role's constraint, the merge of the new role section, the profile
    //    stamp and the upgrade of older stored answers
    int ReadRoleConstraints(int nOperation, const std::string& storedText);
    void MarkSolutionCustom(Variant* answer);
    int MergeRoleConfiguration(const std::string& storedText, Variant* answer);
    //    the same on the call's parse of the stored text (`stored`, changed by the merge) and of
    //    the written answer (`written`, null when it did not parse); with `stamp` the merged
    //    answer takes the "CUSTOM" profile before it is written once. `wrote` tells whether the
    //    answer was written (else it stays as it was).
    int MergeRoleConfiguration(xml::Document& stored, const std::string& storedText, const xml::Document* written,
                               Variant* answer, bool stamp, bool& wrote);
    //    the same on the call's parse when it sets other roles aside (ReadRoleConstraints of
    //    operations 29 and 31): the written answer's section, with the call's error
    //    (`componentName`, `description`) as WriteErrors writes it, goes into that parse as
    //    text, without a parse of the answer, when the answer is in the writer's form. True
    //    when the merged answer was written; false with nothing changed otherwise.
    bool SpliceWrittenSection(const std::string& storedText, Variant* answer, const std::string& componentName,
                              const std::string& description, bool stamp);
    //    the "CUSTOM" profile of the stored solution in `doc`; false when it has no solution
    static bool StampCustomProfile(xml::Document& doc);
    int UpgradeSolutionIfOld(std::string& storedText);
    // Runs the handler of the planner's OperationID (its rows set FixedDeviceSet and the profile
    // first); true when the handler wrote the answer itself. `result` is the call's result value.
    bool ApplyCustomizationOperation(const std::string& storedText, Variant* answer, int& result);
    // Another client's answer: the XML text of the role's section alone.
    void ReduceToRoleSection(Variant* answer);
    // -- operations that edit the stored text in place: backup software, accessory lines
    //    Each either answers with the whole edited stored text, or, when it cannot finish (a text
    //    that does not parse, a missing role, section, region or line list, a refused value, a
    //    failed catalogue call), leaves the answer as it was and reports it: a failure status
    //    (ApplyIsvChange, AddAccessoryLines, RemoveAccessoryLines), 0 from ApplySoftwareOnServer
    //    (1 when done) and 0 from a CheckAccessoryLimit that follows a refused AddAccessoryLines.
    //    The call then answers with the stored text unchanged, a false flag and S_FALSE.
    //    ApplySoftwareOnServer answers 1 only when it changed the answer; a refusal it can say
    //    (the software cannot go on, or nothing is to be taken out) answers 0 with the stored
    //    text and the reason as the Error of the role's section.
    //    ApplyIsvChange replaces storedText by the text without backup-software lines on success;
    //    an application the role's ISVList does not offer (or none named) is refused with S_FALSE
    //    and the stored text with the reason as the Error of the role's section.
    com::HRESULT ApplyIsvChange(std::string& storedText, Variant* answer);
    int ApplySoftwareOnServer(const std::string& storedText, Variant* answer);
    com::HRESULT AddAccessoryLines(const std::string& storedText, Variant* answer);
    int CheckAccessoryLimit(Variant* answer);
    com::HRESULT RemoveAccessoryLines(const std::string& storedText, Variant* answer);
    //    the same on the call's parse of the stored text, which the edit changes (the frame's
    //    shared parse; the text versions parse and come here); ApplyIsvChange writes the text
    //    without backup-software lines to `reducedText` when it is given
    com::HRESULT ApplyIsvChange(xml::Document& stored, Variant* answer, std::string* reducedText);
    int ApplySoftwareOnServer(xml::Document& stored, Variant* answer);
    com::HRESULT AddAccessoryLines(xml::Document& stored, Variant* answer);
    com::HRESULT RemoveAccessoryLines(xml::Document& stored, Variant* answer);
    // What AddAccessoryLines found on the document it wrote (1 within the limit, 0 over it, -1
    // refused) with the answer text it holds for, so that the check that follows reads no text
    // again; CheckAccessoryLimit takes it only for that same text.
    std::optional<std::pair<int, std::string>> PendingAccessoryCheck;
    // -- operations that size the stored data zone again
    void ResizeDataZoneSolution(int operation, const std::string& storedText);
    //    the readers fill the call's component lists from the role's stored section, with the
    //    operation's change applied; a component the operation names and the catalogue does not
    //    describe raises InputError, a missing role section StoredSectionMissing
    void ReadDataZoneComponents(int operation, const std::string& storedText);
    void ReadStoredTapeConfigurations(const std::string& storedText);
    void ReadStoredBridges(const std::string& storedText);
    void ReadStoredSharedStorages(const std::string& storedText);
    void ReadStoredInterconnect(const std::string& storedText);
    //    the "Heterogeneous" Solution of every listed device, sized on exactly those devices, with
    //    the drives and tapes that the first device's kind alone would need
    void SizeHeterogeneousSolution();
    void ComputeRequiredDrivesAndTapes(const std::string& deviceName, Solution* heterogeneous);
    //    the component lists the handlers fill: the call's own, else the planner's first
    DataZoneComponentLists* DataZoneLists() const;
    // -- media type, tape device and the custom re-solve
    int ApplyMediaTypeChange(const std::string& storedText, Variant* answer);
    void ApplyTapeDeviceChange(const std::string& storedText, Variant* answer);
    com::HRESULT ResolveAsCustomSolution(Variant* input, Variant* output, Variant* retVal);
    // The component lists of the running call (null between calls).
    DataZoneComponentLists* componentLists() const { return componentLists_; }

    int RequestDataTotal = 0;
    std::vector<std::string> CategoryDeviceNames;
    TapeDeviceProperties LargestCandidate;

private:
    // The common end of every planning call: the call's planner releases what it holds, and
    // nothing of the call (planner, component lists, stored parse, category lists and answers)
    // stays on the object. Returns `status`, so that a frame ends with `return EndCall(status)`.
    com::HRESULT EndCall(com::HRESULT status);
    // Says on the diagnostics stream, in one line, why the running call is refused, unless the
    // call has said it there already: the error the answer carries (`componentName`,
    // `description`) with the planner's own reason after it when it has one (a request it could
    // not read), else that reason alone, else `fallback`.
    void SayRefused(std::string_view method, const std::string& componentName, const std::string& description,
                    std::string_view fallback = {});

    com::ComPtr<IQorvaXmlValidator> validator_;
    std::unique_ptr<SolutionPlanner> planner_;
    DataZoneComponentLists* componentLists_ = nullptr;
    // The running customized call's one parse of the stored text (ReadRoleConstraints makes it;
    // the request reader, the in-place handlers and the merge take it instead of parsing again).
    std::shared_ptr<xml::Document> storedDocument_;
    // The stored markup of the roles that parse leaves out (see manipulation/set_aside_roles.h),
    // written in their place whenever the parse is written; null when it holds every role.
    std::unique_ptr<xml::Splices> storedSplices_;
    // The parse of the stored text written as text, with the set-aside roles spliced back.
    std::string StoredDocumentXml(const xml::Document& stored) const;
    // The accessory edits on the text or on a parse (one of the two given).
    com::HRESULT AddAccessoryLines(const std::string* storedText, xml::Document* stored, Variant* answer);
    com::HRESULT RemoveAccessoryLines(const std::string* storedText, xml::Document* stored, Variant* answer);
    std::recursive_mutex callMutex_;
    // The answer buffers the object's calls write their answers with, kept between calls.
    AnswerBuffers answerBuffers_;
    // GetRecommendedTapeDevices answers of the running call by query text, parsed.
    std::map<std::string, std::shared_ptr<const ParsedAnswer>> recommendedAnswers_;
    // Parses of the catalogue's answers, kept from one call to the next while their text is the same.
    AnswerParses answerParses_;
    // Why a candidate of the running call could not size a volume at all (the first one).
    std::optional<InputError> unsizable_;
};

}  // namespace qorva::planner
