// Shared set-up of the catalogue tests: a private registry store and catalogue folder per test,
// and a validator object created the way the component library creates it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue/validator.h"
#include "platform/com/object.h"
#include "platform/registry/registry.h"

namespace qorva::catalogue::testing {

// Text of a file of the test fixtures folder (e.g. "queries/ExpressMode.xml").
inline std::string fixtureText(const std::string& relativePath) {
    std::ifstream in(std::string(QORVA_FIXTURE_DIR) + "/" + relativePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The status and string output of a call, for comparing answers in tables.
struct TextAnswer {
    com::HRESULT status;
    bool null;
    std::string text;
};

inline TextAnswer textAnswerOf(com::HRESULT hr, const com::Variant& out) {
    EXPECT_EQ(out.type(), com::VT_BSTR);
    return {hr, out.bstr().isNull(), out.text()};
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A short folder name keeps XMLPath well under its 99-character limit.
        std::string pattern = (std::filesystem::temp_directory_path() / "qc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "catalogue");
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path catalogueDir() const { return dir_ / "catalogue"; }

    void setXmlPath(const std::string& folder) {
        registry::Store::fromEnvironment().setValue(kProductKeyPath, "XMLPath", registry::Value::string(folder));
    }
    // Points XMLPath at the test's own folder.
    void useOwnCatalogue() { setXmlPath(catalogueDir().string()); }
    // Points XMLPath at the sample catalogue shipped with the system.
    void useSampleCatalogue() { setXmlPath(QORVA_SAMPLE_CATALOGUE_DIR); }

    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(catalogueDir() / name, std::ios::binary | std::ios::trunc) << text;
    }

    // Holds one reference on the object's interface and gives access to the object itself.
    struct ValidatorRef {
        com::ComPtr<IQorvaXmlValidator> ref;
        CoQorvaXmlValidator* operator->() const { return static_cast<CoQorvaXmlValidator*>(ref.get()); }
        CoQorvaXmlValidator& operator*() const { return *operator->(); }
    };

    ValidatorRef makeValidator() {
        com::IUnknown* unk = nullptr;
        EXPECT_EQ(com::ComObject<CoQorvaXmlValidator>::create(nullptr, com::IID_IUnknown, reinterpret_cast<void**>(&unk)),
                  com::S_OK);
        ValidatorRef v;
        EXPECT_EQ(unk->QueryInterface(IID_IQorvaXmlValidator, v.ref.put()), com::S_OK);
        unk->Release();
        return v;
    }

    static com::Variant text(const std::string& s) { return com::Variant::string(com::BStr(s)); }

    static constexpr const char* kProductKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA";
    std::filesystem::path dir_;
};

}  // namespace qorva::catalogue::testing
