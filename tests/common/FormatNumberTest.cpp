/*
 * Checks number formatting through tables of inputs and exact expected texts: fixed and scientific
 * form, rounding, special values and digit grouping. The fixture overrides the separators before
 * each of its tests and clears the override afterwards, so results don't depend on the machine's
 * locale. One test drops the override on purpose to read the separators from the C locale.
 * GroupThousands takes its separator as an argument and is tested without the fixture.
 */
#include "common/FormatNumber.h"
#include "platform/RegionalSettings.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Precision counts significant digits and Digits counts decimal places: 12.3456789 with 6 and 6 is
// rounded to 12.3457, then padded to 12.345700.
struct TCase {
    long double Value;
    int Precision;
    int Digits;
    const char* Expected;
};

class FormatNumberTest : public ::testing::Test {
protected:
    void SetUp() override { UseSeparators(".", ","); }
    void TearDown() override { SetRegionalSettingsOverride(std::nullopt); }
    // Only the separators vary between tests; the date and time formats just complete the
    // settings. A test may call this again to replace what SetUp chose.
    static void UseSeparators(const std::string& Decimal, const std::string& Thousands) {
        SetRegionalSettingsOverride(TRegionalSettings{Decimal, Thousands, "%m/%d/%Y", "%H:%M:%S"});
    }
};

TEST_F(FormatNumberTest, DocumentedExamples) {
    // Scientific form takes over when the integer part needs more digits than the precision:
    // 12345678912.3 has 11 against 10. 9999999999.96 has only 10, but rounding to 10 significant
    // digits carries it to 10000000000, hence 1E10.
    const TCase cases[] = {
        {3.14159L, 10, 4, "3.1416"},
        {1234567.891L, 10, 4, "1,234,567.8910"},
        {0.05L, 10, 4, "0.0500"},
        {-0.00001L, 10, 4, "0.0000"},
        {12.3456789L, 6, 6, "12.345700"},
        {3200.0L, 10, 3, "3,200.000"},
        {1234.5675L, 10, 3, "1,234.568"},
        {123456789.0L, 10, 0, "123,456,789"},
        {12345678912.3L, 10, 1, "1.234567891E10"},
        {9999999999.96L, 10, 1, "1E10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.Value, c.Precision, c.Digits), c.Expected)
            << "value " << static_cast<double>(c.Value);
}

TEST_F(FormatNumberTest, SignsRoundingAndClamping) {
    // Rounding comes before grouping: 999.96 with one decimal becomes 1000.0 and so gains a
    // separator.
    const TCase cases[] = {
        {-3.14159L, 10, 4, "-3.1416"},
        {-1234567.891L, 10, 4, "-1,234,567.8910"},
        {-0.00004L, 10, 4, "0.0000"},  // rounds to zero: no minus sign
        {-0.00005L, 10, 4, "-0.0001"}, // half away from zero
        {0.5L, 10, 0, "1"},
        {2.5L, 10, 0, "3"}, // not to even
        {-2.5L, 10, 0, "-3"},
        {0.0L, 10, 2, "0.00"},
        {999.96L, 10, 1, "1,000.0"},
        {12345.6789L, 10, 4, "12,345.6789"},
        {40000000.0L, 10, 1, "40,000,000.0"},
        {0.412345678L, 6, 6, "0.412346"},
        {3.14159L, 1, 4, "3.1000"},                 // precision held to at least 2
        {3.14159L, 30, 25, "3.141590000000000000"}, // digits and precision held to 18
        {1e-30L, 10, 4, "0.0000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.Value, c.Precision, c.Digits), c.Expected)
            << "value " << static_cast<double>(c.Value) << " digits " << c.Digits;
}

TEST_F(FormatNumberTest, ScientificFormPadsTheExponentToDigits) {
    // Digits sets the minimum width of the exponent here, not the decimals: 10 becomes 010 for 3
    // and 0010 for 4. A longer exponent is kept whole, as 300 is with Digits 2. The mantissa
    // follows Precision and drops trailing zeros, so 1.5e300 gives 1.5E300.
    const TCase cases[] = {
        {12345678912.3L, 10, 3, "1.234567891E010"},
        {12345678912.3L, 10, 4, "1.234567891E0010"},
        {12345678912.3L, 10, 5, "1.234567891E10"}, // no padding above 4
        {-12345678912.3L, 10, 0, "-1.234567891E10"},
        {123456.0L, 2, 0, "1.2E5"},
        {1.5e300L, 10, 2, "1.5E300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatNumber(c.Value, c.Precision, c.Digits), c.Expected);
}

TEST_F(FormatNumberTest, NotANumberAndInfinities) {
    EXPECT_EQ(FormatNumber(std::numeric_limits<long double>::quiet_NaN(), 10, 4), "NAN");
    EXPECT_EQ(FormatNumber(std::numeric_limits<long double>::infinity(), 10, 4), "INF");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<long double>::infinity(), 10, 4), "-INF");
}

TEST_F(FormatNumberTest, OtherSeparators) {
    UseSeparators(",", ".");
    EXPECT_EQ(FormatNumber(1234567.891L, 10, 4), "1.234.567,8910");
    // An empty thousands separator turns grouping off.
    UseSeparators(",", "");
    EXPECT_EQ(FormatNumber(1234567.891L, 10, 4), "1234567,8910");
    UseSeparators(",", "\u202f");
    EXPECT_EQ(FormatNumber(1234567.891L, 10, 4), "1\u202f234\u202f567,8910");
}

// The separators follow the C library's locale when nothing overrides them.
TEST_F(FormatNumberTest, ReadsTheSeparatorsOfTheLocale) {
    // Undoes the override from SetUp; otherwise the locales set below would have no effect on the
    // result.
    SetRegionalSettingsOverride(std::nullopt);
    // A null locale only queries the current one. The name is copied because later setlocale calls
    // may overwrite the returned string.
    const std::string saved = setlocale(LC_ALL, nullptr);
    struct TLocaleCase {
        const char* Locale;
        const char* Expected;
    };
    // The "C" locale defines no thousands separator, so its digits run together.
    const TLocaleCase cases[] = {
        {"C", "1234567.8910"},
        {"en_US.UTF-8", "1,234,567.8910"},
        {"de_DE.UTF-8", "1.234.567,8910"},
        {"fr_FR.UTF-8", "1\u202f234\u202f567,8910"},
    };
    for (const auto& c : cases) {
        // A locale that is not installed fails the test instead of being skipped, and the
        // remaining ones are still tried.
        if (!setlocale(LC_ALL, c.Locale)) {
            ADD_FAILURE() << "locale " << c.Locale << " is not installed";
            continue;
        }
        EXPECT_EQ(FormatNumber(1234567.891L, 10, 4), c.Expected) << c.Locale;
    }
    // The locale is shared by the whole process, so the saved one is put back for later tests.
    setlocale(LC_ALL, saved.c_str());
}

// The one digit grouping of the number formatting and the chart's axis texts.
TEST(GroupThousands, GroupsOfThreeFromTheRight) {
    // Lengths that are multiples of three, such as "999" and "123456", guard against a separator
    // in front of the first group; "1234567" leaves a leading group of one digit.
    const struct {
        const char* Digits;
        const char* Separator;
        const char* Expected;
    } cases[] = {
        {"", ",", ""},
        {"7", ",", "7"},
        {"999", ",", "999"},
        {"1000", ",", "1,000"},
        {"123456", ".", "123.456"},
        {"1234567", ",", "1,234,567"},
        {"1234567", "\u202f", "1\u202f234\u202f567"}, // a separator of several bytes
        {"1234", "", "1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupThousands(c.Digits, c.Separator), c.Expected) << c.Digits;
}

} // namespace
