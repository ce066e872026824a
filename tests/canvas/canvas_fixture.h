// Shared set-up of the drawing server's tests: a private registry store and folder per test,
// the description fixtures pointed at the shipped stencil and template, and readers of a saved
// drawing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/xml/xml.h"

namespace qorva::canvas::testing {

inline std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A description fixture whose stencil and template paths name the shipped data folder, joined
// with a backslash as the description builder joins them.
inline std::string descriptionText(const std::string& fixture) {
    std::string text = fileText(std::string(QORVA_FIXTURE_DIR) + "/" + fixture);
    const std::string marker = "@VISIOPATH@";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), QORVA_DRAWING_DATA_DIR);
    return text;
}

// A saved drawing: the SVG and the diagram it carries.
struct SavedDrawing {
    xml::Document svg;
    xml::Document diagram;
    // The diagram's object element of the shape with that custom-property value of the row.
    xml::Node objectWith(const std::string& attribute, const std::string& value) const {
        return diagram.selectSingle("//object[@*[name()=$a]=$v]", {{"a", attribute}, {"v", value}});
    }
};

inline void loadDrawing(const std::filesystem::path& file, SavedDrawing& out) {
    ASSERT_TRUE(out.svg.loadXml(fileText(file))) << file << ": " << out.svg.lastError();
    ASSERT_TRUE(out.diagram.loadXml(out.svg.root().attribute("content"))) << out.diagram.lastError();
}

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    // Number of entries in the test's folder (the registry store included once it exists).
    std::size_t entries() const {
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(dir_); it != std::filesystem::directory_iterator(); ++it) ++n;
        return n;
    }

    std::filesystem::path dir_;
};

}  // namespace qorva::canvas::testing
