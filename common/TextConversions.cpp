/*
 * Turns text into numbers, or throws EConvertError quoting the text as it was passed. Both parsers
 * move one index over an optional sign and the digits, and succeed only if it reaches the end.
 * StrToFloat trims blanks first and takes its decimal separator from the regional settings;
 * StrToInt accepts no blanks.
 */
#include "common/TextConversions.h"

#include "common/Errors.h"
#include "platform/RegionalSettings.h"
#include "platform/TrimBlanks.h"

#include <cmath>

std::string Trim(const std::string& Text) {
    return std::string(TrimBlanks(Text));
}

int32_t StrToInt(const std::string& Text) {
    const auto fail = [&] {
        return EConvertError(FormatMessageText("'%s' is not a valid integer value", {Text}));
    };
    size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        negative = Text[i++] == '-';
    // Catches both an empty text and a lone sign.
    if (i == Text.size())
        throw fail();
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            throw fail();
        value = value * 10 + (Text[i] - '0');
        // One more than INT32_MAX is let through so that "-2147483648" can pass; stopping here
        // also keeps long digit strings from overflowing value.
        if (value > 2147483648LL)
            throw fail();
    }
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus sign, which the loop let through.
    if (value > INT32_MAX || value < INT32_MIN)
        throw fail();
    return static_cast<int32_t>(value);
}

long double StrToFloat(const std::string& Text) {
    const auto fail = [&] {
        return EConvertError(FormatMessageText("'%s' is not a valid floating point value", {Text}));
    };
    const std::string s = Trim(Text);
    const std::string separator = GetRegionalSettings().DecimalSeparator;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    std::string mantissa;
    int fractionDigits = 0;
    bool anyDigit = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, anyDigit = true)
        mantissa += s[i];
    if (i < s.size() && s.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, anyDigit = true, ++fractionDigits)
            mantissa += s[i];
    }
    // Digits on one side of the separator are enough, but a separator alone is not a number.
    if (!anyDigit)
        throw fail();
    int exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            expNegative = s[i++] == '-';
        if (i == s.size())
            throw fail();
        // Capped so that the int cannot overflow, while the remaining digits are still consumed.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 100000);
        if (expNegative)
            exponent = -exponent;
    }
    if (i != s.size())
        throw fail();
    // Digits are read as an integer, then scaled once, to keep the value exact where
    // it can be.
    long double value = 0;
    for (char c : mantissa)
        value = value * 10 + (c - '0');
    // With "." as separator, "1.25e3" gives 125 and two fraction digits, so it is scaled by
    // 10^(3-2) to 1250.
    value *= std::pow(10.0L, exponent - fractionDigits);
    if (std::isinf(value))
        throw fail();
    return negative ? -value : value;
}
