/*
 * Supplies separators and date and time formats, from a stored override if there is one and
 * otherwise from the C library's locale. Both formatting functions fetch the settings anew on each
 * call, so a changed locale or override takes effect at once.
 */
#include "platform/RegionalSettings.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>

namespace {
std::optional<TRegionalSettings> Override;

std::string FormatTime(const TSystemTime& Time, const std::string& Format) {
    tm t{};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    t.tm_year = Time.Year - 1900;
    t.tm_mon = Time.Month - 1;
    t.tm_mday = Time.Day;
    t.tm_wday = Time.DayOfWeek;
    t.tm_hour = Time.Hour;
    t.tm_min = Time.Minute;
    t.tm_sec = Time.Second;
    t.tm_isdst = -1;
    char buffer[256];
    // strftime returns 0 when the result does not fit, which gives an empty string.
    const size_t n = strftime(buffer, sizeof buffer, Format.c_str(), &t);
    return std::string(buffer, n);
}
} // namespace

void SetRegionalSettingsOverride(std::optional<TRegionalSettings> Settings) {
    Override = std::move(Settings);
}

TRegionalSettings GetRegionalSettings() {
    if (Override)
        return *Override;
    const lconv* conv = localeconv();
    TRegionalSettings s;
    s.DecimalSeparator = conv->decimal_point ? conv->decimal_point : ".";
    if (s.DecimalSeparator.empty())
        s.DecimalSeparator = ".";
    s.ThousandSeparator = conv->thousands_sep ? conv->thousands_sep : "";
    s.ShortDateFormat = nl_langinfo(D_FMT);
    s.LongTimeFormat = nl_langinfo(T_FMT);
    return s;
}

std::string FormatShortDate(const TSystemTime& Time) {
    return FormatTime(Time, GetRegionalSettings().ShortDateFormat);
}

std::string FormatLongTime(const TSystemTime& Time) {
    return FormatTime(Time, GetRegionalSettings().LongTimeFormat);
}
