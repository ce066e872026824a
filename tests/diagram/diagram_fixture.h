// Shared set-up of the diagram tests: a private registry store per test (for VisioPath), the
// generation through a CoQorvaDraw object, and a compact view of the objects it writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "diagram/draw.h"
#include "platform/registry/registry.h"
#include "platform/xml/xml.h"
#include "tests/diagram/answer_builder.h"

namespace qorva::diagram::testing {

// The defaulted equality lets a test compare a whole list of connections with a braced list of
// expected ones.
struct ConnectionView {
    std::string dest, type, description;
    bool operator==(const ConnectionView&) const = default;
};
struct PropertyView {
    std::string element, name, value;
    bool operator==(const PropertyView&) const = default;
};
// There is no equality here, so tests compare the members they care about.
struct ObjectView {
    std::string element, type, description, state, horizontal, vertical;
    std::vector<ConnectionView> connections;
    std::vector<PropertyView> properties;
    std::vector<std::string> children;  // element names in order
};

// The fields are looked up by element name, so they hold whatever the order of the elements; a
// test of the order has to use children.
inline ObjectView viewOf(const xml::Node& o) {
    ObjectView v;
    v.element = o.name();
    v.type = o.child("ObjectType").text();
    v.description = o.child("Description").text();
    v.state = o.child("State").text();
    v.horizontal = o.child("Position").child("HorizontalLevel").text();
    v.vertical = o.child("Position").child("VerticalLevel").text();
    // Each child of Connections counts whatever its element name, which is not kept; for the
    // properties below, the name is kept.
    for (const xml::Node& c : o.child("Connections").elements())
        v.connections.push_back({c.child("DestObject").text(), c.child("ConnectionType").text(), c.child("Description").text()});
    for (const xml::Node& p : o.child("Properties").elements())
        v.properties.push_back({p.name(), p.child("Name").text(), p.child("Value").text()});
    // Only direct children are listed, so Position, Connections and Properties appear as one name
    // each.
    for (const xml::Node& c : o.elements()) v.children.push_back(c.name());
    return v;
}

// The description's objects in document order.
inline std::vector<ObjectView> objectsOf(const xml::Document& d) {
    std::vector<ObjectView> out;
    for (const xml::Node& o : d.root().child("Objects").elements()) out.push_back(viewOf(o));
    return out;
}

inline std::vector<std::string> destinations(const ObjectView& o) {
    std::vector<std::string> out;
    for (const auto& c : o.connections) out.push_back(c.dest);
    return out;
}

// Text of a file of the fixtures folder.
inline std::string fixtureText(const std::string& name) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream in(std::string(QORVA_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The leading :: is needed because a bare testing would name the namespace this class is in. The
// environment variables set here belong to the whole process, so tests of one process must not
// overlap.
class DiagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qd-XXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable string. On failure the assertion
        // leaves SetUp before dir_ is set, and TearDown then finds an empty path and removes
        // nothing.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a leftover file cannot fail a test that
        // has passed.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Call it before the generation or host run that should see the folder. It writes to the store
    // named by QORVA_REGISTRY, so SetUp must have run.
    void setVisioPath(const std::string& folder) {
        registry::Store::fromEnvironment().setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nelvar\\QORVA", "VisioPath",
                                                    registry::Value::string(folder));
    }

    // GenVisioData on a fresh object: the description text, or nullopt when the call refused
    // the answer (E_FAIL, the output variant left as passed: empty).
    static std::optional<std::string> generate(const std::string& answer) {
        com::ComPtr<ICoQorvaDraw> draw = makeDraw();
        com::Variant out;
        const com::HRESULT status = draw->GenVisioData(com::Variant::string(com::BStr(answer)), &out);
        // Only two pairs are accepted: E_FAIL with an empty output, or S_OK with a filled one. A
        // status that contradicts the output fails the test even if the caller ignores the text.
        EXPECT_EQ(status, out.isEmpty() ? com::E_FAIL : com::S_OK);
        if (out.isEmpty()) return std::nullopt;
        EXPECT_EQ(out.type(), com::VT_BSTR);
        return out.text();
    }
    static std::optional<std::string> generate(const AnswerSpec& a) { return generate(answerText(a)); }

    // The description parsed; fails the test when there is none.
    static xml::Document describe(const AnswerSpec& a) { return describeText(answerText(a)); }
    static xml::Document describeText(const std::string& answer) {
        xml::Document d;
        std::optional<std::string> text = generate(answer);
        EXPECT_TRUE(text.has_value()) << "no description";
        // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned,
        // so this check keeps the empty optional from being read. The caller then gets a document
        // with nothing loaded.
        if (text) {
            EXPECT_TRUE(d.loadXml(*text)) << *text;
        }
        return d;
    }

    // The object is created straight from its class, so these tests need no registration.
    static com::ComPtr<ICoQorvaDraw> makeDraw() {
        com::ComPtr<ICoQorvaDraw> draw;
        EXPECT_EQ(com::ComObject<CoQorvaDraw>::create(nullptr, IID_ICoQorvaDraw, draw.put()), com::S_OK);
        return draw;
    }

    std::filesystem::path dir_;
};

}  // namespace qorva::diagram::testing
