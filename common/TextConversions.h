#pragma once
// Conversions between text and numbers as the user types and reads them.

#include <cstdint>
#include <string>

// Text without the blanks and control characters (codes below 33) at both ends.
std::string Trim(const std::string& Text);
// A signed 32-bit whole number: decimal digits with an optional sign, nothing else.
// Raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& Text);
// A decimal number with the user's decimal separator, blanks around it allowed.
// Raises EConvertError "'<text>' is not a valid floating point value".
long double StrToFloat(const std::string& Text);
