// The planning server class and the frame of its planning calls.
#include "planner/solution_mgr.h"

#include "common/log.h"
#include "planner/engine/errors.h"
#include "planner/manipulation/selections.h"

namespace qorva::planner {

// Runs two of the planning server's calls, and the COM plumbing around them, on one object. Each
// call takes the object's mutex, makes a fresh planner, has it read the request, sizes and writes
// the answer, and turns whatever is thrown into a component name and message. That error goes into
// the output and, through SayRefused, to the log. Both calls finish in EndCall, which destroys the
// planner, so anything that needs the planner's reason or its lists has to happen before it.
void CoQorvaSolutionMgr::SayRefused(std::string_view method, const std::string& componentName,
                                    const std::string& description, std::string_view fallback) {
    // The flag lives on the planner, so the one-line limit holds per call and does not apply when
    // no planner could be made.
    if (planner_ && planner_->ReasonSaid) return;
    const std::string own = planner_ ? planner_->RefusalReason : std::string();
    std::string reason;
    if (!description.empty()) {
        // With component "Tape", description "no drive" and an own reason "kind 3", the line reads
        // "Tape: no drive (kind 3)".
        reason = componentName.empty() ? description : componentName + ": " + description;
        if (!own.empty()) reason += " (" + own + ")";
    } else {
        reason = !own.empty() ? own : fallback.empty() ? std::string("the call did nothing") : std::string(fallback);
    }
    log::refusedCall("planner", method, reason);
    if (planner_) planner_->ReasonSaid = true;
}

void* CoQorvaSolutionMgr::findInterface(const com::Guid& iid) {
    // The class has two interface bases at different addresses, so the cast to the right base must
    // come before the conversion to void*. IDispatch is answered with the planning interface's
    // pointer.
    if (iid == IID_IQorvaSolutionMgr || iid == com::IID_IDispatch) return static_cast<IQorvaSolutionMgr*>(this);
    if (iid == com::IID_ISupportErrorInfo) return static_cast<com::ISupportErrorInfo*>(this);
    return nullptr;
}

const com::InterfaceDescriptor& CoQorvaSolutionMgr::GetTypeInfo() { return solutionMgrDescriptor(); }

com::HRESULT CoQorvaSolutionMgr::GetIDsOfNames(std::string_view name, std::int32_t* dispid) {
    return com::idOfName(solutionMgrDescriptor(), name, dispid);
}

com::HRESULT CoQorvaSolutionMgr::Invoke(std::int32_t dispid, std::vector<Variant>& args) {
    // Must use the same descriptor as GetIDsOfNames, because the ids handed out there are resolved
    // against it here.
    return com::invokeByDispid(solutionMgrDescriptor(), static_cast<IQorvaSolutionMgr*>(this), dispid, args);
}

com::HRESULT CoQorvaSolutionMgr::InterfaceSupportsErrorInfo(const com::Guid& iid) {
    // S_FALSE is a success code in COM, so a caller has to compare with S_OK.
    return iid == IID_IQorvaSolutionMgr ? com::S_OK : com::S_FALSE;
}

com::HRESULT CoQorvaSolutionMgr::InitializeQorvaPlan() {
    std::lock_guard lock(callMutex_);
    try {
        // Made once and then kept. If creation throws, the pointer stays null, the call still
        // answers S_OK, and the next call tries again.
        if (!validator_) validator_ = CreateValidator();
    } catch (...) {
    }
    return com::S_OK;
}

void CoQorvaSolutionMgr::GetErrorMessage(int code, std::string& componentName, std::string& message) {
    // Stands in when planner_ is null, for instance because constructing the planner threw, so
    // that a message can still be formed.
    const SolutionPlanner empty;
    const SolutionPlanner& p = planner_ ? *planner_ : empty;
    // The qualified name is needed, since the member of the same name hides the free function. The
    // window text is worked out for code 115 alone; other codes pass an empty one.
    planner::GetErrorMessage(code, p, componentName, message, code == 115 ? RequiredWindowMessage() : std::string());
}

com::HRESULT CoQorvaSolutionMgr::EndCall(com::HRESULT status) {
    // A failing release is swallowed so that the resets below still run.
    try {
        if (planner_) planner_->ReleaseAll();
    } catch (...) {
    }
    planner_.reset();
    // Points into lists the planner owned, so it must not outlive the reset above.
    componentLists_ = nullptr;
    storedDocument_.reset();
    storedSplices_.reset();
    CategoryDeviceNames.clear();
    recommendedAnswers_.clear();
    answerParses_.EndCall();
    unsizable_.reset();
    LargestCandidate = TapeDeviceProperties();
    return status;
}

com::HRESULT CoQorvaSolutionMgr::GetSolutions(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant*,
                                              Variant* pVarRetVal) {
    // Refused before the lock is taken and before anything on the object changes.
    if (!bstrXmlOutput || !pVarRetVal) return com::E_FAIL;
    std::lock_guard lock(callMutex_);
    com::HRESULT status = com::S_OK;
    bool result = true;
    std::string componentName, message;
    // Dropped before the new one is built: if that construction throws, the handlers find no
    // planner rather than an older one.
    planner_.reset();
    componentLists_ = nullptr;
    bstrXmlOutput->setString(com::BStr(""));
    // The answer is finished as a document (errors included) and serialised once.
    xml::Document answer;
    // Decides where an error goes: into the finished document when true, otherwise into the output
    // text.
    bool answered = false;
    try {
        planner_ = std::make_unique<SolutionPlanner>(validator_);
        planner_->Catalogue.Parses = &answerParses_;
        planner_->ReadWorkloadInput(bstrXmlInput.str());
        planner_->FixedDeviceSet = 0;
        auto lists = std::make_unique<DataZoneComponentLists>();
        // The raw pointer has to be taken before the move, which leaves `lists` null.
        componentLists_ = lists.get();
        planner_->AddComponentLists(std::move(lists));
        // ModeSelection 0: the request's servers were not read; nothing further is done.
        answered = com::succeeded(planner_->WriteSolutionOutput(bstrXmlInput.str(), answer));
        // Checked after the answer is written, so a failed check still finds `answered` true and
        // its error is added to that document. With no solution there is nothing to check.
        if (Solution* first = planner_->GetSolutionAt(0)) CheckSolutionOrThrow(*planner_, first);
    } catch (const PlanningError& e) {
        GetErrorMessage(e.code, componentName, message);
        status = com::E_FAIL;
        result = false;
    } catch (const InputError& e) {
        componentName = e.componentName;
        message = e.description;
        // Input refused before an answer was written: the error document says what and where.
        if (!answered) BuildErrorDocument(componentName, message, bstrXmlOutput);
        status = com::E_FAIL;
        result = false;
    } catch (...) {
        GetErrorMessage(0, componentName, message);
        // Code 0 yields only a general message, so the exception's own reason is kept here unless
        // a more specific one is already set.
        if (planner_ && planner_->RefusalReason.empty()) planner_->RefusalReason = message + ": " + HandledExceptionReason();
        status = com::E_FAIL;
        result = false;
    }
    // Has to precede EndCall, which destroys the planner holding the reason.
    if (!result) SayRefused("GetSolutions", componentName, message);
    try {
        // Runs on success too, with both error strings empty. A throw here leaves status and
        // result as they are.
        if (planner_ && answered) {
            planner_->WriteErrors(componentName, message, answer);
            bstrXmlOutput->setString(com::BStr(answer.xml()));
        } else if (planner_) {
            planner_->WriteErrors(componentName, message, bstrXmlOutput);
        }
    } catch (...) {
    }
    pVarRetVal->setBool(result ? 1 : 0);
    return EndCall(status);
}

com::HRESULT CoQorvaSolutionMgr::GetCategorizedSolution(const BStr& bstrXmlInput, Variant* bstrXmlOutput, Variant*,
                                                        Variant* pVarRetVal) {
    if (!bstrXmlOutput || !pVarRetVal) return com::E_FAIL;
    std::lock_guard lock(callMutex_);
    bool failed = false;
    std::string componentName, message;
    planner_.reset();
    componentLists_ = nullptr;
    bstrXmlOutput->setString(com::BStr(""));
    // Reads planner_ each time it is called; without a planner the caller counts as another
    // client.
    auto ownPage = [this] { return planner_ && planner_->Client == "QORVA"; };
    try {
        planner_ = std::make_unique<SolutionPlanner>(validator_);
        planner_->Buffers = &answerBuffers_;
        planner_->Catalogue.Parses = &answerParses_;
        SolutionPlanner& p = *planner_;
        FilterSelectionsForCustomization(p, bstrXmlInput.str());
        // Unlike GetSolutions, which ignores this result, a request that could not be read ends
        // the call.
        if (!p.ReadWorkloadInput(bstrXmlInput.str())) Raise(0);
        p.FixedDeviceSet = 0;
        auto lists = std::make_unique<DataZoneComponentLists>();
        componentLists_ = lists.get();
        p.AddComponentLists(std::move(lists));
        // The request's data in 64 bits: a sum that would wrap is no reason to call it empty.
        std::int64_t total = 0;
        for (const auto& server : p.Servers)
            for (const VolumeCfg& v : server->VolumeCfgs) total += v.GetVolumeGB();
        // Three volumes of 1,000,000,000 GB give 3,000,000,000, stored as 2,147,483,647. The
        // emptiness test below uses the unclamped total.
        RequestDataTotal = total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
        if (total <= 0) {
            p.RefusalReason = "Error Occured: the request holds no data to size (no volume, or every volume of 0 GB)";
            Raise(0);
        }
        LoadCategoryMediaLists();
        // Categories 2, 3 and 4 run a single pass; any other value runs all three, freeing the
        // tape device candidates after each pass. Winners are selected only once the passes are
        // done.
        switch (p.Category) {
            case 2: CollectCategoryCandidates("GOOD"); break;
            case 3: CollectCategoryCandidates("BETTER"); break;
            case 4: CollectCategoryCandidates("BEST"); break;
            default:
                for (const char* category : {"GOOD", "BETTER", "BEST"}) {
                    CollectCategoryCandidates(category);
                    p.FreeTapeDeviceCandidates();
                }
        }
        SelectCategoryWinners();
        ConfigureWinnerDataZones();
        if (!ownPage()) LoadMediaFamilies();
        const bool noWinner = p.GoodWinners.empty() && p.BetterWinners.empty() && p.BestWinners.empty();
        // A volume that no candidate could size is the reason there is no solution.
        if (noWinner && unsizable_) throw *unsizable_;
        if (ownPage()) CheckCategorizedSolutionOrThrow(p, CategoryDeviceNames);
        // This overload writes text directly, so a later error replaces the whole answer instead
        // of being added to it.
        if (com::failed(p.WriteSolutionOutput(bstrXmlInput.str(), bstrXmlOutput))) {
            p.RefusalReason = "Error Occured: the answer could not be written";
            Raise(0);
        }
    } catch (const PlanningError& e) {
        GetErrorMessage(e.code, componentName, message);
        BuildErrorDocument(componentName, message, bstrXmlOutput);
        failed = true;
    } catch (const InputError& e) {
        componentName = e.componentName;
        message = e.description;
        BuildErrorDocument(e.componentName, e.description, bstrXmlOutput);
        failed = true;
    } catch (...) {
        GetErrorMessage(0, componentName, message);
        if (planner_ && planner_->RefusalReason.empty()) planner_->RefusalReason = message + ": " + HandledExceptionReason();
        BuildErrorDocument(componentName, message, bstrXmlOutput);
        failed = true;
    }
    // Stays false until the last step that can fail has finished.
    pVarRetVal->setBool(0);
    // Another client gets no text when the call failed or found no winner.
    const bool noWinner = !planner_ || (planner_->GoodWinners.empty() && planner_->BetterWinners.empty() &&
                                        planner_->BestWinners.empty());
    // This also discards the error document built by a handler. The "QORVA" client keeps its
    // document, and for it a missing winner alone is not a failure.
    if (!ownPage() && (failed || noWinner)) {
        failed = true;
        bstrXmlOutput->setNullString();
    }
    if (!failed) {
        try {
            if (!ownPage()) {
                // The lists are refreshed on the full answer first; the extraction then works on
                // that refreshed output.
                RefreshSupportedDeviceLists(bstrXmlOutput->text(), bstrXmlOutput, "");
                ExtractSolutionDetail(bstrXmlOutput);
            }
            pVarRetVal->setBool(1);
        } catch (...) {
            failed = true;
            bstrXmlOutput->setNullString();
            message = "the answer for another client could not be finished: " + HandledExceptionReason();
        }
    }
    // Another client's refusal has no text at all: this line is its only reason.
    if (failed) SayRefused("GetCategorizedSolution", componentName, message, "no solution was sized for the request");
    // Failure is S_FALSE here, not the E_FAIL of GetSolutions, so a caller testing only for
    // success must also read pVarRetVal.
    return EndCall(failed ? com::S_FALSE : com::S_OK);
}

}  // namespace qorva::planner
