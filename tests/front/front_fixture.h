// Set-up of the front's tests: a private world with real surrogate hosts (tests/com), the front,
// the catalogue server on the sample catalogue and the stand-in planning server registered, and
// calls by method name as a page makes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/qorva_gate.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "tests/com/surrogate_fixture.h"

namespace qorva::front::testing {

using namespace com;

struct Call {
    HRESULT status;
    std::vector<Variant> args;
};

class FrontTest : public test::SurrogateWorld {
protected:
    void SetUp() override {
        SurrogateWorld::SetUp();
        registerLibrary(QORVA_GATE_LIBRARY);
        registerLibrary(QORVA_MATRIX_LIBRARY);
        registerLibrary(QORVA_PLANNING_STANDIN);
        registry::Store::fromEnvironment().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA", "XMLPath",
                                                    registry::Value::string(QORVA_SAMPLE_CATALOGUE_DIR));
    }

    static ComPtr<IDispatch> create(const std::string& progId, std::uint32_t context = CLSCTX_INPROC_SERVER,
                                    HRESULT expected = S_OK) {
        ComPtr<IDispatch> d;
        EXPECT_EQ(createInstance(progId, nullptr, context, IID_IDispatch, d.put()), expected) << progId;
        return d;
    }

    // Calls a method by name with the given arguments (answers come back in `args`).
    static Call call(IDispatch* d, const std::string& method, std::vector<Variant> args) {
        std::int32_t dispid = 0;
        EXPECT_EQ(d->GetIDsOfNames(method, &dispid), S_OK) << method;
        HRESULT hr = d->Invoke(dispid, args);
        return {hr, std::move(args)};
    }

    static Variant text(const std::string& s) { return Variant::string(BStr(s)); }

    // Runs the automation host; its output and exit code.
    static std::pair<int, std::string> host(const std::string& args) {
        FILE* p = ::popen((std::string(QORVA_HOST) + " " + args + " 2>&1").c_str(), "r");
        std::string out;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        int status = ::pclose(p);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }
};

}  // namespace qorva::front::testing
