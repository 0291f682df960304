/*
 * Checks the text conversions, the checked floating point arithmetic and the message formatting,
 * refusals included. ErrorOf turns a thrown Exception into its text, so a failing call is compared
 * as a plain string. The StrToFloat test works through shared regional settings, which it
 * overrides twice and clears at its end.
 */
#include "common/Errors.h"
#include "common/FloatChecks.h"
#include "common/TextConversions.h"
#include "platform/RegionalSettings.h"

#include <gtest/gtest.h>

namespace {

// Runs the call and returns the message of the Exception it throws. A call that returns normally
// yields "(no error)", so a missing failure shows up as a text mismatch; exceptions of unrelated
// types pass through.
template <typename F> std::string ErrorOf(F&& Call) {
    try {
        Call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(TextConversions, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(Trim(" \t 7 \r\n"), "7");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("a b"), "a b");
}

TEST(TextConversions, StrToIntAcceptsSignedDecimalsOnly) {
    const struct {
        const char* Text;
        int32_t Value;
    } good[] = {{"20", 20},
                {"+5", 5},
                {"-3", -3},
                {"007", 7},
                {"2147483647", 2147483647},
                {"-2147483648", INT32_MIN}};
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
    // "2147483648" is one above the largest int32_t. "7 " is refused because blanks are not
    // trimmed here, while StrToFloat accepts " 8 ".
    for (const char* bad : {"", "abc", "7 ", "1e3", "2147483648", "0x10", "+", "12a", "1.5"})
        EXPECT_EQ(ErrorOf([&] { StrToInt(bad); }),
                  std::string("'") + bad + "' is not a valid integer value");
}

TEST(TextConversions, StrToFloatUsesTheDecimalSeparator) {
    SetRegionalSettingsOverride(TRegionalSettings{",", ".", "%d.%m.%Y", "%H:%M:%S"});
    EXPECT_EQ(StrToFloat(" 8 "), 8.0L);
    EXPECT_EQ(StrToFloat("2,5"), 2.5L);
    // The point is the thousands separator at this stage, and it is refused rather than skipped,
    // which would have given 25.
    EXPECT_EQ(ErrorOf([] { StrToFloat("2.5"); }), "'2.5' is not a valid floating point value");
    SetRegionalSettingsOverride(TRegionalSettings{".", ",", "%m/%d/%Y", "%H:%M:%S"});
    EXPECT_EQ(StrToFloat(" 4096 "), 4096.0L);
    EXPECT_EQ(StrToFloat("-1.25E2"), -125.0L);
    for (const char* bad : {"", "  ", "abc", "1..2", "1e", "--1"})
        EXPECT_EQ(ErrorOf([&] { StrToFloat(bad); }),
                  std::string("'") + bad + "' is not a valid floating point value");
    // Clears the override so that tests running later don't inherit these separators.
    SetRegionalSettingsOverride(std::nullopt);
}

TEST(FloatChecks, DivisionRaisesInsteadOfInfinities) {
    EXPECT_EQ(CheckedDivide(1, 4), 0.25L);
    EXPECT_EQ(ErrorOf([] { CheckedDivide(1, 0); }), "Floating point division by zero");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(-1, 0); }), "Floating point division by zero");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(0, 0); }), "Invalid floating point operation");
    EXPECT_EQ(ErrorOf([] { CheckedDivide(1e4000L, 1e-4000L); }), "Floating point overflow");
    EXPECT_EQ(ErrorOf([] { CheckedToDouble(1e400L); }), "Floating point overflow");
    EXPECT_EQ(CheckedToDouble(0.5L), 0.5);
}

TEST(Errors, MessagesTakeTheirArgumentsInOrder) {
    EXPECT_EQ(FormatMessageText("Value must be between %d and %d", {"1", "2147483647"}),
              "Value must be between 1 and 2147483647");
    EXPECT_EQ(FormatMessageText("Cannot create file \"%s\". %s", {"/a b", "why"}),
              "Cannot create file \"/a b\". why");
    // With no placeholder to fill, the lone percent sign stays and the surplus argument is
    // dropped.
    EXPECT_EQ(FormatMessageText("100%", {"x"}), "100%");
}

} // namespace
