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
#include <cctype>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "common/product_key.h"
#include "platform/registry/registry.h"
#include "tests/webserver/apache_root.h"

namespace qorva::setup::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a caller can't tell a missing file
// from an empty one.
inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) for a file that a detached program writes.
inline std::string awaitFile(const fs::path& p) {
    // Polls for at most 250 × 20 ms, about 5 seconds; if the file never appears, the result is the
    // empty text.
    for (int i = 0; i < 250 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A shell's redirection creates the file before the command writes to it, so this pause gives
    // the writer time to fill it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readText(p);
}

// The settings go into the process's environment, which started programs inherit, so a setup run
// as a child uses the same store, log and server root as the test.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qs-XXXXXX").string();
        // mkdtemp fills in the X's in place and makes the folder with mode 0700, so a test that
        // acts as another user must first open it up.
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
        // With an error code the removal does not throw, so leftovers don't fail a test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path path(const std::string& rel) const { return dir_ / rel; }
    registry::Store store() const { return registry::Store::fromEnvironment(); }
    void setProductValue(const std::string& name, const registry::Value& v) { store().setValue(kProductKey, name, v); }
    // Length of a record's start ("\n7 / 3 / 2026, 9:5:0\t") at `at`, 0 when there is none.
    static std::size_t stampAt(const std::string& text, std::size_t at) {
        std::size_t i = at;
        auto digits = [&](std::size_t min) {
            const std::size_t from = i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            return i - from >= min;
        };
        // Moves `i` on only when the text matches; `digits` shares the same `i`.
        auto literal = [&](std::string_view s) {
            if (text.compare(i, s.size(), s) != 0) return false;
            i += s.size();
            return true;
        };
        // The parts must match in this order, as each starts where the last ended; the example
        // above gives 21.
        const bool ok = literal("\n") && digits(1) && literal(" / ") && digits(1) && literal(" / ") && digits(4) &&
                        literal(", ") && digits(1) && literal(":") && digits(1) && literal(":") && digits(1) &&
                        literal("\t");
        return ok ? i - at : 0;
    }
    // The log's records without their time stamps.
    std::vector<std::string> logMessages() const {
        // Reads the default log, even after a test has pointed QORVA_SETUP_LOG elsewhere.
        const std::string text = readText(path("QorvaSetup.txt"));
        std::vector<std::size_t> starts;
        // A line break inside a message has no stamp after it, so "second\nline" stays one record.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            if (stampAt(text, at)) starts.push_back(at);
        std::vector<std::string> out;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t from = starts[k] + stampAt(text, starts[k]);
            const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : text.size();
            out.push_back(text.substr(from, to - from));
        }
        return out;
    }
    // A stand-in program that records its arguments, one per line, in `record`.
    fs::path recorder(const std::string& name, const fs::path& record) {
        const fs::path p = path(name);
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it can be run.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string() << "\"\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }
    fs::path dir_;
};

}  // namespace qorva::setup::testing
