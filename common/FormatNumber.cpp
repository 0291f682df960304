/*
 * Formats numbers by working on a string of decimal digits, so rounding and layout never go back
 * to binary arithmetic. A digit string and its exponent travel together: SignificantDigits makes
 * them, RoundDigits shortens them, and FormatNumber strips trailing zeros before choosing the
 * fixed or scientific layout. Zero is an empty digit string with exponent 0.
 */
#include "common/FormatNumber.h"

#include "platform/RegionalSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace {

// The 18 significant digits of a positive value and its decimal exponent E, so that
// value = 0.D1D2...D18 x 10^E. Formatted in the C locale so the user's decimal
// separator never gets in the way.
void SignificantDigits(long double Value, std::string& Digits, int& Exponent) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale changes the calling thread only, and the previous locale must be back before
    // returning.
    const locale_t previous = uselocale(cLocale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", Value);
    uselocale(previous);
    Digits.clear();
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            Digits += *p;
    // 1234.5 prints as 1.2345...e+03. The point belongs before the first digit here, so the
    // exponent becomes 4.
    Exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
}

// Keeps the first Count digits, rounding half away from zero on the next one.
void RoundDigits(std::string& Digits, int& Exponent, int Count) {
    // A negative Count means the value starts beyond the place after the last one kept, so it
    // rounds to zero: 0.0004 to two decimals has exponent -3 and Count -1.
    if (Count < 0) {
        Digits.clear();
        return;
    }
    if (Count >= static_cast<int>(Digits.size()))
        return;
    const bool up = Digits[Count] >= '5';
    Digits.resize(Count);
    if (!up)
        return;
    int i = Count - 1;
    for (; i >= 0 && Digits[i] == '9'; --i)
        Digits[i] = '0';
    if (i >= 0) {
        ++Digits[i];
    } else {
        // The carry ran past the first digit: "996" cut to two digits becomes "00", then "100"
        // with the exponent one higher. With Count 0 this makes 0.006 into 0.01 at two decimals.
        Digits.insert(Digits.begin(), '1');
        ++Exponent;
    }
}

} // namespace

std::string GroupThousands(const std::string& Digits, const std::string& Separator) {
    std::string out;
    const size_t n = Digits.size();
    for (size_t i = 0; i < n; ++i) {
        // n - i digits are still to come, so "1234567" gets separators before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += Separator;
        out += Digits[i];
    }
    return out;
}

std::string FormatNumber(long double Value, int Precision, int Digits) {
    Precision = std::clamp(Precision, 2, 18);
    Digits = std::min(Digits, 18);
    const int decimals = std::max(Digits, 0);

    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";

    bool negative = Value < 0;
    std::string digits;
    int exponent = 0;
    if (Value != 0)
        SignificantDigits(std::fabs(Value), digits, exponent);
    // For 1234.567 with Precision 18 and Digits 2, the exponent is 4 and six digits are kept:
    // "123457", shown as 1,234.57.
    RoundDigits(digits, exponent, std::min(Precision, exponent + decimals));
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty()) {
        // A negative value that rounds to nothing loses its sign, so -0.001 at two decimals shows
        // as zero.
        negative = false;
        exponent = 0;
    }

    const TRegionalSettings settings = GetRegionalSettings();
    std::string out = negative ? "-" : "";

    if (exponent > Precision) {
        out += digits[0];
        if (digits.size() > 1)
            out += settings.DecimalSeparator + digits.substr(1);
        out += 'E';
        const int e = exponent - 1;
        if (e < 0)
            out += '-';
        std::string e_text = std::to_string(std::abs(e));
        // Digits also sets the least width of the exponent, up to 4: 123456 with Precision 3 and
        // Digits 2 ends in E05.
        if (Digits <= 4 && static_cast<int>(e_text.size()) < Digits)
            e_text.insert(0, static_cast<size_t>(Digits) - e_text.size(), '0');
        return out + e_text;
    }

    // Positions outside the string read as zeros, which restores stripped zeros and those after
    // the point: 0.05 is "5" with exponent -1, so its decimals come from positions -1 and 0.
    const auto digitAt = [&](int Index) {
        return Index >= 0 && Index < static_cast<int>(digits.size()) ? digits[Index] : '0';
    };
    std::string integer;
    for (int i = 0; i < exponent; ++i)
        integer += digitAt(i);
    if (integer.empty())
        integer.push_back('0');
    out += GroupThousands(integer, settings.ThousandSeparator);
    if (Digits > 0) {
        out += settings.DecimalSeparator;
        for (int d = 0; d < Digits; ++d)
            out += digitAt(exponent + d);
    }
    return out;
}
