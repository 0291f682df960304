// What `vemra` does with its arguments before any window or display: --help and --version
// print and exit, Qt's own options are left to Qt, anything else is refused with the usage.

#include "app/ProgramOptions.h"
#include "common/Version.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

struct TArgsCase {
    std::vector<std::string> Args;
    std::optional<int> ExitCode;
    const char* ErrorLine; // the first line on stderr, when refused
};

class ProgramOptions : public testing::TestWithParam<TArgsCase> {};

TEST_P(ProgramOptions, AnswersOrLeavesToTheWindow) {
    const TArgsCase& c = GetParam();
    std::ostringstream out, err;
    EXPECT_EQ(AnswerWithoutWindow(c.Args, out, err), c.ExitCode);
    if (c.ErrorLine) {
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), std::string(c.ErrorLine) + "\n" +
                                 "Usage: vemra [--hierarchy] [--help] [--version] [Qt options]\n");
    } else {
        EXPECT_EQ(err.str(), "");
    }
    if (!c.ExitCode) {
        EXPECT_EQ(out.str(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOptions,
    testing::Values(TArgsCase{{}, std::nullopt, nullptr},
                    TArgsCase{{"--hierarchy"}, std::nullopt, nullptr},
                    TArgsCase{{"-platform", "xcb", "--hierarchy"}, std::nullopt, nullptr},
                    TArgsCase{{"--style=fusion", "-reverse"}, std::nullopt, nullptr},
                    TArgsCase{{"-display", ":1", "-session", "abc"}, std::nullopt, nullptr},
                    TArgsCase{{"--hierarchy", "--help"}, 0, nullptr}, TArgsCase{{"-h"}, 0, nullptr},
                    TArgsCase{{"--version"}, 0, nullptr},
                    TArgsCase{{"--bogus"}, 2, "vemra: unknown option --bogus"},
                    TArgsCase{{"-x"}, 2, "vemra: unknown option -x"},
                    // Qt reads -platform's value from the next argument only.
                    TArgsCase{{"-platform=xcb"}, 2, "vemra: unknown option -platform=xcb"},
                    TArgsCase{{"results.json"}, 2, "vemra: unexpected argument results.json"},
                    TArgsCase{{"--hierarchy", "-platform"}, 2, "vemra: -platform needs a value"},
                    // Refused before a later --help could be honoured: the mistake is shown.
                    TArgsCase{{"--hierachy", "--help"}, 2, "vemra: unknown option --hierachy"}));

TEST(ProgramOptionsText, HelpAndVersionGoToStdout) {
    std::ostringstream out, err;
    ASSERT_EQ(AnswerWithoutWindow({"--version"}, out, err), 0);
    EXPECT_EQ(out.str(), "vemra " VEMRA_VERSION_STRING "\n");

    std::ostringstream helpOut;
    ASSERT_EQ(AnswerWithoutWindow({"--help"}, helpOut, err), 0);
    EXPECT_EQ(helpOut.str(), ProgramHelp());
    // help2man makes the manual page from it: the usage line, and every option described.
    EXPECT_EQ(helpOut.str().rfind("Usage: vemra ", 0), 0u);
    for (const char* option : {"--hierarchy", "--help", "--version", "-platform"})
        EXPECT_NE(helpOut.str().find(option), std::string::npos) << option;
    EXPECT_EQ(err.str(), "");
}

} // namespace
