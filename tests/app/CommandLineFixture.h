#pragma once
// Runs vemra-cli's verbs in the test process, with the window fixture's quick clock, and a
// folder of its own for the files they write.

#include "WindowFixture.h"

#include "app/CommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

struct TCliResult {
    int Code;
    std::string Out;
    std::string Err;
};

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
