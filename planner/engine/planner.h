// The working record of one planning call: the request's servers and values, the candidate
// solutions, the component lists, the category winners, the preferences, and the catalogue
// object of the call. Every planning method creates one on entry and frees it before it
// returns; one call, one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "planner/engine/bom_cache.h"
#include "planner/engine/catalogue_client.h"
#include "planner/engine/data_zone.h"
#include "planner/engine/server.h"
#include "planner/engine/solution.h"

namespace qorva::planner {

struct MediaInfo {
    std::string Name;
    std::string Description;
    std::string FamilyName;
    std::string FamilyDescription;
};

// The weights of one category (1 lowest, 10 highest) that an answer names for its profile.
struct CategoryWeight {
    std::string Category;
    std::int16_t Price = 0;
    std::int16_t Capacity = 0;
    std::int16_t Performance = 0;
};

struct WeightageSettings {
    std::vector<std::string> Lists[5];
    std::vector<CategoryWeight> CategoryWeights;  // empty: no planning call fills it yet
    void ReleaseAll() {
        for (auto& l : Lists) l.clear();
        CategoryWeights.clear();
    }
};

struct PlannerPreferences {
    std::vector<std::string> MediaList;
    std::string Region = "US";
    std::int16_t DriveType = 0;
    std::int16_t AutomatedTapeDevice = 0;
    std::int16_t ZEPHSupport = 0;
    std::int16_t ExternalRouter = 0;
    std::int16_t CustomAnswer = 0;  // also called CustomSolutionFlag
};

// The request's backup application.
class IsvRecord {
public:
    virtual ~IsvRecord() = default;
    std::string IsvName;  // also called Name

    void Read(const xml::Node& section);
    int GetMaxDrives() const { return 32; }
    int GetCleaningSlots(int n) const { return n; }
    int GetMailSlots(int) const { return 1; }
    // Makes the ISV child of a solution's QORVA element hold IsvName (created when missing).
    void WriteIsvElement(xml::Node qorva) const;
};

// The catalogue's proposal texts of one component, as the answer's proposal shows them.
struct ProposalText {
    std::string Heading;
    std::string Description;
    std::string Capacity;
    std::string Vendor;
};

// The media of one Solution with its cartridges, collected before its media is priced.
struct MediaCount {
    std::string Media;
    int Cartridges = 0;
};

class AnswerBuffers;
struct GrowthSizeSeries;

class SolutionPlanner {
public:
    // `validator`: the planning object's catalogue object (may be null: one is created on
    // first use and released with the planner).
    explicit SolutionPlanner(com::ComPtr<IQorvaXmlValidator> validator = nullptr) : Catalogue(std::move(validator)) {}
    virtual ~SolutionPlanner() = default;
    SolutionPlanner(const SolutionPlanner&) = delete;
    SolutionPlanner& operator=(const SolutionPlanner&) = delete;

    std::vector<std::unique_ptr<ServerInfo>> Servers;
    std::vector<std::unique_ptr<DataZoneComponentLists>> ComponentLists;
    std::vector<std::unique_ptr<Solution>> Solutions;
    std::vector<MediaCount> SolutionMediaCounts;
    CatalogueClient Catalogue;  // the Validator of the call and its answer cache
    // The proposal texts of the call by (component type, name), read once from the catalogue's
    // answer and written for every solution.
    std::map<std::pair<int, std::string>, ProposalText> ProposalTexts;
    // The planning object's answer buffers, kept from call to call (null: the answer is written
    // into memory of its own).
    AnswerBuffers* Buffers = nullptr;
    // The volumes' sizes year by year for the growth projections of the call's solutions.
    std::shared_ptr<GrowthSizeSeries> GrowthSizes;
    std::string SelectedIsvsXml;  // also the supported-ISV answer the ISV list is written from
    std::string SelectedMediaXml;
    std::string InterconnectName;
    int InterconnectMaxPorts = 0;
    std::string RoleName;
    int DefaultMediaAllowed = 1;
    std::string SelectedBridgesXml;
    std::string SelectedSharedStoragesXml;
    std::vector<std::string> SelectedTapeLibraries;
    std::vector<std::string> SelectedTapeDrives;
    std::vector<std::string> SelectedTapeAutoloaders;
    std::vector<std::string> SelectedTapeEnclosures;
    std::unique_ptr<IsvRecord> Isv;
    std::string Profile;  // the current profile name (also called ProfileName)
    // The Solution being sized under Profile. One device can be the candidate of two category
    // passes, giving two Solutions of one name; this one, not the first of the name, is the
    // profile's Solution, so each keeps its own sizing.
    Solution* ProfileSolution = nullptr;
    int FixedDeviceSet = 1;
    std::vector<MediaInfo> SupportedMedia;
    std::vector<TapeConfigNode*> Devices;
    std::vector<VolumeCfg*> SortedVolumes;
    int DefaultRackMount = 1;
    int SanMode = 1;
    std::string TervalisModelInfo;
    std::string Client;
    int ModeSelection = 0;
    std::string Region = "US";  // also called CurrentRegion
    std::string RequestText;    // also called InputXml
    // The request parsed once per call (by the reader); the writers reuse it for the same text.
    std::shared_ptr<const xml::Document> RequestDocument;
    xml::Node TempMediaListNode;
    int MaxCartridgeForTapeDrive = 0;
    int ConfigureSentavo = 0;
    int LTU = 0;
    int AddOnDriveForNT = 0;
    int AddOnDriveForUNIX = 0;
    int AnnualGrowthOption = 0;
    int OperationID = -1;
    // Why the call is refused, for the diagnostics stream, where its answer does not say it (a
    // request that cannot be read, a stored answer without the constraint the operation needs);
    // ReasonSaid once a reason is on that stream already (a text that is not well-formed).
    std::string RefusalReason;
    bool ReasonSaid = false;
    int Position = -1;
    int ConstraintComponentType = -1;
    std::string ConstraintName;
    int PCISlot = 0;
    int DasHbaType1 = -1;
    int DasHbaType2 = -1;
    std::string DasHbaName1;  // the DAS HBA name that a constraint names first
    std::string DasHbaName2;
    std::vector<int> Positions;
    int Category = 0;  // 0 none, 1 all three, 2 GOOD, 3 BETTER, 4 BEST
    std::int64_t BomTotalPrice = 0;  // also called TotalPrice and RegionTotal
    BomCache Bom;  // order sizes and bill-of-materials answers of the call
    int ReopeningSolution = 0;       // also called ResizingStoredSolution
    std::vector<Solution*> GoodWinners;
    std::vector<Solution*> BetterWinners;
    std::vector<Solution*> BestWinners;
    std::vector<Solution*> CustomSolutions;  // also called CustomWinners
    WeightageSettings Weights;
    PlannerPreferences Preferences;
    std::vector<std::string> GoodMedia;
    std::vector<std::string> BetterMedia;
    std::vector<std::string> BestMedia;
    // The page's own selections (the selections filter of the categorized and customized
    // calls): 1 until a selected media names a tape device; the selections document, kept
    // alive for its merged MediaList (TempMediaListNode).
    int NoDeviceSelection = 1;
    std::shared_ptr<xml::Document> SelectionsDocument;

    // The catalogue object of the call (created on first use); nullptr when it cannot be made.
    IQorvaXmlValidator* GetValidator() { return Catalogue.Get(); }

    // Request reading.
    int ReadWorkloadInput(const std::string& requestText);
    void ReadPreferences(const xml::Node& section);
    // The request's own values before its servers: topology, region, category, preferences;
    // a value that cannot be sized is thrown as a RefusedValue.
    void ReadRequestValues(const xml::Node& section);
    // In SAN, each server's billed adapter (IncludeHBAInBOM) must be a Fibre Channel adapter the
    // catalogue prices with the server's operating system in every region of the answer; one
    // that is not is refused (an InputError naming the server, HBA or OS, and the value).
    void CheckBilledAdapters();
    void SetDefaultPreferences();

    // Lists.
    void AddComponentLists(std::unique_ptr<DataZoneComponentLists> lists);
    Solution* AddSolution(std::unique_ptr<Solution> solution);
    int GetSolutionCount() const { return static_cast<int>(Solutions.size()); }
    Solution* GetSolutionAt(int index) const;
    Solution* FindSolutionByName(const std::string& name) const;
    // ProfileSolution when it bears that name, otherwise the first Solution of the name.
    Solution* FindProfileSolution(const std::string& name) const;
    Solution* GetProfileSolution() const { return FindProfileSolution(Profile); }
    void RemoveSolution(const Solution* solution);
    void RemoveSolutionAt(int index);
    void ReleaseAll();
    void FreeTapeDeviceCandidates();
    void FreeBridgeEntries();
    void ClearWorkLists();
    void BuildDeviceList();
    void OrderDevicesByMedia();
    void CollectAndSortVolumes();
    bool HasDasCluster() const;
    void GetAnnualGrowthOption(int& option) const { option = AnnualGrowthOption; }
    void SetAnnualGrowthOption(int option) { AnnualGrowthOption = option; }
    void IsAnnualGrowthOptionSet(int& set) const { set = 1; }
    bool CandidatesShareMedia() const;
    void KeepOnlyChosenCandidate();
    // The first component lists of the call (nullptr before the frame adds them).
    DataZoneComponentLists* Lists() const { return ComponentLists.empty() ? nullptr : ComponentLists.front().get(); }

    // Answer writing.
    com::HRESULT WriteSolutionOutput(const std::string& requestText, com::Variant* output);
    // The same into a document of the caller's, which it can finish before serialising once.
    com::HRESULT WriteSolutionOutput(const std::string& requestText, xml::Document& answer);
    // The parse of a request text: the reader's parse when the text is the one it read.
    std::shared_ptr<const xml::Document> ParsedRequest(const std::string& requestText);
    // The solutions: S_OK when at least one was written, E_FAIL when there was none.
    com::HRESULT WriteCategorizedSolutions(xml::Node solutionAid);
    com::HRESULT WriteCustomSolution(xml::Node solutionAid);
    // The body QORVA of one solution (or, without one, Version, ServersInfo and TapeCfgs).
    void WriteSolutionDetail(xml::Node parent, Solution* solution, const std::string& profile);
    // Sections of the body, in the order the body writes them.
    void WriteServersInfo(xml::Node qorva, Solution* solution);
    void WriteDasControllerInfo(xml::Node serversInfo, const Solution& solution);
    void WriteDasHbas(xml::Node serversInfo, const Solution& solution);
    void WriteBackupSolutionInfo(xml::Node qorva);
    void WriteIsvList(xml::Node qorva);
    void WriteSupportedIsvList(xml::Node qorva);
    void WritePreferences(xml::Node qorva);
    void WriteTapeCounts(xml::Node qorva, const Solution& solution);
    void WriteSupportedMedia(xml::Node tapeCfgs, const Solution* solution);
    void WriteSupportedTapeConfigs(xml::Node tapeCfgs, const Solution& solution);
    void WriteBridges(xml::Node qorva, const Solution& solution);
    void WriteSupportedBridges(xml::Node bridges, const Solution& solution);
    void WriteInterconnects(xml::Node qorva, const Solution& solution);
    void WriteSharedStorages(xml::Node qorva, Solution& solution);
    void WriteSupportedSharedStorages(xml::Node sharedStorages, Solution& solution);
    void WriteSchedules(xml::Node qorva, const Solution& solution);
    void WriteRegionBoms(xml::Node qorva, Solution& solution);
    void WriteProposal(xml::Node qorva, const Solution* solution);
    void WriteSuggestions(xml::Node qorva, const Solution& solution);
    void WriteWeightageDetails(xml::Node qorva, const std::string& profile);
    com::HRESULT WriteErrors(const std::string& componentName, const std::string& description,
                             com::Variant* output);
    // The same on an answer document that has not been serialised yet.
    void WriteErrors(const std::string& componentName, const std::string& description, xml::Document& answer);
    // The reason of an in-place edit that was refused, as the Error of the role's section of the
    // stored answer; unlike the error of a sizing, it leaves everything else (the Suggestion too)
    // as stored, since nothing of the stored solution changed.
    void WriteRefusal(const std::string& componentName, const std::string& description, xml::Document& answer);

    // Brings a stored answer of an older format up to the current one, in place; 0 on failure.
    int UpgradeStoredSolution(std::string& storedText);
    // Sizes the role's first supported tape device in the answer document and writes its
    // RequiredDrives and RequiredTapes.
    void SizeFirstSupportedDevice(xml::Document& answer, DataZoneComponentLists& lists);
};

}  // namespace qorva::planner
