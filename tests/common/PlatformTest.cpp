/*
 * Checks the platform layer that offers Windows-style clock, priority and regional calls on Linux,
 * along with the trimming of blanks. The clock and priority tests use the real system first or
 * read its state, then put hooks in its place to force failures and fixed values. Hooks and the
 * locale belong to the whole process, so each test that changes them puts them back before it
 * ends.
 */
#include "platform/Clocks.h"
#include "platform/Priority.h"
#include "platform/RegionalSettings.h"
#include "platform/TrimBlanks.h"

#include <clocale>
#include <ctime>
#include <gtest/gtest.h>

namespace {

TEST(Clocks, RealClocksAgreeWithTheSystem) {
    int64_t f = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // The counter ticks in nanoseconds.
    EXPECT_EQ(f, 1'000'000'000);
    int64_t a = 0, b = 0;
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // Two reads in a row may give the same value, so equal is allowed.
    EXPECT_GE(b, a);

    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // Milliseconds since boot, cut to 32 bits as the tick count is; both start again from 0 after
    // about 49.7 days.
    const uint32_t expected = static_cast<uint32_t>(boot.tv_sec * 1000 + boot.tv_nsec / 1000000);
    // The unsigned difference holds across that wrap: a tick count of 5 against an expected
    // 4294967290 gives 11. A tick count behind the expected one would give a huge number and fail.
    EXPECT_LE(GetTickCount() - expected, 1000u);

    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const TSystemTime t = GetLocalTime();
    EXPECT_EQ(t.Year, local.tm_year + 1900);
    EXPECT_EQ(t.Month, local.tm_mon + 1);
    EXPECT_LT(t.Milliseconds, 1000);
}

// Only two hooks are replaced. The failing frequency query has to pass its false on to the caller,
// and after the reset the same call has to succeed again.
TEST(Clocks, HooksReplaceAndResetRestores) {
    TClockHooks hooks;
    hooks.QueryPerformanceFrequency = [](int64_t* f) {
        *f = 0;
        return false;
    };
    hooks.GetTickCount = [] { return 42u; };
    SetClockHooks(hooks);
    int64_t f = 7;
    EXPECT_FALSE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(GetTickCount(), 42u);
    ResetClockHooks();
    EXPECT_TRUE(QueryPerformanceFrequency(&f));
}

// Nice values run from -20, the most favoured, to 19, the least, so a higher priority class gives
// a lower number.
TEST(Priority, ClassesMapToNiceValues) {
    EXPECT_EQ(NiceOfPriorityClass(IDLE_PRIORITY_CLASS), 19);
    EXPECT_EQ(NiceOfPriorityClass(BELOW_NORMAL_PRIORITY_CLASS), 10);
    EXPECT_EQ(NiceOfPriorityClass(NORMAL_PRIORITY_CLASS), 0);
    EXPECT_EQ(NiceOfPriorityClass(ABOVE_NORMAL_PRIORITY_CLASS), -5);
    EXPECT_EQ(NiceOfPriorityClass(HIGH_PRIORITY_CLASS), -10);
    EXPECT_EQ(NiceOfPriorityClass(REALTIME_PRIORITY_CLASS), -20);
}

TEST(Priority, RefusedCallsChangeNothing) {
    const TProcessPriority before = GetProcessPriority();
    // A hook that returns false has the request refused, so the refusal can be tested whatever
    // rights the user has.
    SetPriorityHook([](const char*) { return false; });
    EXPECT_FALSE(SetProcessPriorityClass(IDLE_PRIORITY_CLASS));
    EXPECT_FALSE(SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL));
    SetPriorityHook(nullptr);
    EXPECT_EQ(GetProcessPriority().Nice, before.Nice);
    EXPECT_EQ(GetThreadPriority().Policy, SCHED_OTHER);
}

TEST(RegionalSettings, DateAndTimeFollowTheLocale) {
    // Copied into a string because later calls to setlocale may overwrite the text that the
    // pointer leads to.
    const std::string saved = setlocale(LC_ALL, nullptr);
    // The third value is the day of the week, 4 for Thursday, and the fourth is the day of the
    // month, so the date is 5 March 2026.
    const TSystemTime t{2026, 3, 4, 5, 14, 7, 9, 250};
    const struct {
        const char* Locale;
        const char* Date;
        const char* Time;
        const char* Decimal;
    } cases[] = {
        {"en_US.UTF-8", "03/05/2026", "02:07:09 PM", "."},
        {"de_DE.UTF-8", "05.03.2026", "14:07:09", ","},
    };
    for (const auto& c : cases) {
        if (!setlocale(LC_ALL, c.Locale)) {
            ADD_FAILURE() << c.Locale << " is not installed";
            continue;
        }
        EXPECT_EQ(FormatShortDate(t), c.Date);
        EXPECT_EQ(FormatLongTime(t), c.Time);
        EXPECT_EQ(GetRegionalSettings().DecimalSeparator, c.Decimal);
    }
    setlocale(LC_ALL, saved.c_str());
}

TEST(TrimBlanks, CutsBlanksAndControlCharactersAtTheEndsOnly) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal; without it the text would end at the
    // first NUL, and the rows with NULs inside would test nothing.
    const struct {
        std::string_view Text;
        std::string_view Both;
        std::string_view Right;
    } cases[] = {
        {" \t 7 \r\n"sv, "7"sv, " \t 7"sv},
        {"\v\f\0model name\0\x1f"sv, "model name"sv, "\v\f\0model name"sv},
        {"a \t b"sv, "a \t b"sv, "a \t b"sv},
        {"   "sv, ""sv, ""sv},
        {""sv, ""sv, ""sv},
        // Bytes above 127 belong to UTF-8 characters, even where char is signed.
        {"\xc2\xa0x\xc2\xa0"sv, "\xc2\xa0x\xc2\xa0"sv, "\xc2\xa0x\xc2\xa0"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.Text), c.Both);
        EXPECT_EQ(TrimBlanksRight(c.Text), c.Right);
    }
}

} // namespace
