// A stand-in planning server for the front's tests: registered under CoQorvaSolutionMgr's class
// and ProgIDs, it answers each planning method with a text that names the method and its
// arguments, so the tests see which back-end method a front method reached and with what.
#include "interfaces/qorva_solution_mgr.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/component_library.h"

namespace {

using namespace qorva;
using com::HRESULT;

class StandInSolutionMgr
    : public com::DualObject<IQorvaSolutionMgr, &solutionMgrDescriptor, &IID_IQorvaSolutionMgr> {
public:
    HRESULT GetSolutions(const BStr& in, Variant* out, Variant* reserve, Variant* retval) override {
        out->setString(BStr("GetSolutions inits=" + std::to_string(inits_) + " in=" + in.str()));
        reserve->setString(BStr("reserve"));
        retval->setBool(1);
        return com::S_OK;
    }
    HRESULT GetCustomizedSolution(int op, const BStr& role, const BStr& in, Variant* out, Variant* reserve,
                                  Variant* retval) override {
        if (op == 99) return com::raiseError(7, "QorvaPlan.CoQorvaSolutionMgr - GetCustomizedSolution", "raised");
        out->setString(BStr("GetCustomizedSolution op=" + std::to_string(op) + " role=" + role.str() + " in=" + in.str()));
        reserve->setString(BStr("reserve"));
        retval->setBool(1);
        return com::S_OK;
    }
    // Answers as a sizing that ends in an error code does.
    HRESULT GetCategorizedSolution(const BStr&, Variant* out, Variant*, Variant* retval) override {
        out->setString(BStr("<QORVA><Error><ComponentName>Sizing</ComponentName></Error></QORVA>"));
        retval->setBool(0);
        return com::S_FALSE;
    }
    HRESULT InitSolutionManipulation(const BStr& in, int id, Variant*, Variant* out, Variant* retval) override {
        out->setString(BStr("InitSolutionManipulation id=" + std::to_string(id) + " in=" + in.str()));
        retval->setBool(1);
        return id < 0 ? com::E_FAIL : com::S_OK;
    }
    HRESULT InitializeQorvaPlan() override {
        ++inits_;
        return com::S_OK;
    }

private:
    int inits_ = 0;
};

std::vector<com::ServedClass> classes() {
    return {com::serve<StandInSolutionMgr>(com::apartmentClass(
        CLSID_CoQorvaSolutionMgr, "QorvaPlan", "CoQorvaSolutionMgr", com::Hosting::InProcessOrSurrogate,
        LIBID_QORVAPLANLib, "QORVAPLANLib", {{IID_IQorvaSolutionMgr, "IQorvaSolutionMgr"}}))};
}

}  // namespace

QORVA_COMPONENT_LIBRARY(classes)
