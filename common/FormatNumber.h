#pragma once

#include <string>

// The text of Value in fixed-point form with thousands separators: first taken to 18
// significant digits, then rounded half away from zero to Precision significant digits
// or Digits decimals, whichever is shorter; the scientific form when the integer part
// has more digits than Precision. Separators come from the user's regional settings.
std::string FormatNumber(long double Value, int Precision, int Digits);

// A run of decimal digits with Separator between the groups of three, counted from the
// right: "1234567" gives "1,234,567" with ",".
std::string GroupThousands(const std::string& Digits, const std::string& Separator);
