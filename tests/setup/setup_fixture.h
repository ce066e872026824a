// Shared set-up of the setup's tests: a private folder per test with its registry store, setup
// log and throwaway web-server root, no desktop session, and readers of the log.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/product_key.h"
#include "platform/registry/registry.h"
#include "tests/webserver/apache_root.h"

namespace qorva::setup::testing {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) for a file that a detached program writes.
inline std::string awaitFile(const fs::path& p) {
    for (int i = 0; i < 250 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readText(p);
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("QORVA_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        ::setenv("QORVA_SETUP_LOG", (dir_ / "QorvaSetup.txt").c_str(), 1);
        ::setenv("APACHE_CONFDIR", (dir_ / "apache").c_str(), 1);
        ::setenv("QORVA_LOG", "quiet", 1);
        ::unsetenv("APACHE_CTL");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        qorva::testing::writeApacheRoot(dir_ / "apache");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path path(const std::string& rel) const { return dir_ / rel; }
    registry::Store store() const { return registry::Store::fromEnvironment(); }
    void setProductValue(const std::string& name, const registry::Value& v) { store().setValue(kProductKey, name, v); }
    // The log's records without their time stamps.
    std::vector<std::string> logMessages() const {
        const std::string text = readText(path("QorvaSetup.txt"));
        static const std::regex stamp("\n\\d+ / \\d+ / \\d{4}, \\d+:\\d+:\\d+\t");
        std::vector<std::string> out;
        std::sregex_iterator it(text.begin(), text.end(), stamp), end;
        for (; it != end; ++it) {
            auto next = std::next(it);
            const auto from = static_cast<std::size_t>(it->position() + it->length());
            const auto to = next == end ? text.size() : static_cast<std::size_t>(next->position());
            out.push_back(text.substr(from, to - from));
        }
        return out;
    }
    // A stand-in program that records its arguments, one per line, in `record`.
    fs::path recorder(const std::string& name, const fs::path& record) {
        const fs::path p = path(name);
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string() << "\"\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }
    fs::path dir_;
};

}  // namespace qorva::setup::testing
