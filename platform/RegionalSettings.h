#pragma once
// The user's regional settings: number separators and the date and time formats, read
// from the C library's current locale (set with setlocale(LC_ALL, "") at start-up).

#include "platform/Clocks.h"

#include <optional>
#include <string>

struct TRegionalSettings {
    std::string DecimalSeparator;  // may be several bytes (UTF-8)
    std::string ThousandSeparator; // may be empty or several bytes
    std::string ShortDateFormat;   // strftime format
    std::string LongTimeFormat;    // strftime format
};

// The settings in force: the override if a test set one, else the current locale's.
TRegionalSettings GetRegionalSettings();
// Test seam: fixes the settings regardless of the locale; nullopt goes back to the locale.
void SetRegionalSettingsOverride(std::optional<TRegionalSettings> Settings);

// Date and time in the user's short date and long time formats.
std::string FormatShortDate(const TSystemTime& Time);
std::string FormatLongTime(const TSystemTime& Time);
