#pragma once
// Runs vemra-cli's verbs in the test process, with the window fixture's quick clock, and a
// folder of its own for the files they write.

#include "WindowFixture.h"

#include "app/CommandLine.h"
#include "tests/support/Mentions.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

struct TCliResult {
    int Code;
    std::string Out;
    std::string Err;
};

inline size_t LineCount(const std::string& Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// A refusal: the exit code, one line on stderr that carries the facts, nothing on stdout.
inline void ExpectRefused(const TCliResult& R, const std::vector<std::string>& Facts,
                          int Code = 2) {
    EXPECT_EQ(R.Code, Code) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(LineCount(R.Err), 1u) << R.Err;
    EXPECT_EQ(R.Err.rfind("vemra-cli: ", 0), 0u) << R.Err;
    ExpectMentions(R.Err, Facts);
}

// The envelope every result shares, and a clock record that was measured.
inline void ExpectEnvelope(const nlohmann::json& Doc, const std::string& Test) {
    EXPECT_EQ(Doc.at("format"), "vemra-result");
    EXPECT_EQ(Doc.at("format_version"), 2);
    EXPECT_EQ(Doc.at("test"), Test);
    EXPECT_TRUE(Doc.at("vemra_version").is_string());
    EXPECT_TRUE(Doc.at("created").is_string());
    EXPECT_TRUE(Doc.at("settings").is_object());
    EXPECT_TRUE(Doc.at("machine").at("processor").is_string());
    EXPECT_GE(Doc.at("machine").at("logical_processors").get<int>(), 1);
    EXPECT_GT(Doc.at("clock").at("calibrated_hz").get<double>(), 0);
    EXPECT_GT(Doc.at("clock").at("run_seconds").get<double>(), 0);
    EXPECT_TRUE(Doc.at("clock").at("warnings").is_array());
    EXPECT_TRUE(Doc.at("points").is_array());
    EXPECT_TRUE(Doc.at("summary").is_object());
}

class CommandLineTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        char pattern[] = "/tmp/vemra-cli-XXXXXX";
        Dir = mkdtemp(pattern);
        Sizes = SmallSizes();
    }
    void TearDown() override {
        std::filesystem::remove_all(Dir);
        WindowTest::TearDown();
    }

    TCliResult RunCli(const std::vector<std::string>& Args, const TCommandLineHooks& Hooks = {}) {
        std::ostringstream out, err;
        const int code = RunCommandLine(Args, out, err, Hooks);
        return {code, out.str(), err.str()};
    }
    // With the window's tests shrunk to milliseconds.
    TCliResult RunSmall(const std::vector<std::string>& Args) {
        TCommandLineHooks hooks;
        hooks.Sizes = &Sizes;
        return RunCli(Args, hooks);
    }

    std::string File(const std::string& Name) const { return Dir + "/" + Name; }
    bool DirIsEmpty() const { return std::filesystem::is_empty(Dir); }

    std::string Dir;
    TTestSizes Sizes;
};
