/*
 * Builds the strings for table cells and messages without keeping state; CvText formats through
 * Fixed, so a NaN or infinite spread still shows as a word.
 */
#include "resultfile/Text.h"

#include <charconv>
#include <cmath>

namespace vemra::resultfile {

std::string Fixed(double Value, int Decimals) {
    if (std::isnan(Value))
        return "nan";
    if (std::isinf(Value))
        return Value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals, and a number that does not fit gives "?".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Printable(std::string_view Text, size_t MaxLength) {
    std::string out;
    for (char c : Text.substr(0, MaxLength))
        out += (c >= 32 && c < 127) ? c : '?';
    // The dots come on top of MaxLength, so the default 40 gives up to 43 characters.
    if (Text.size() > MaxLength)
        out += "...";
    return out;
}

std::string Padded(const std::string& Text, size_t Width) {
    return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

std::string CvText(double Cv, bool Unknown) {
    // Cv is a fraction: 0.034 shows as 3.4.
    return Unknown ? "?" : Fixed(Cv * 100, 1);
}

std::string DoubtMark(const model::Point& P) {
    const std::string doubt = P.Doubt();
    return doubt.empty() ? "" : "  ? " + doubt;
}

const char* const DoubtNote =
    "? marks a figure not to take as it stands: split, the best run lies more than 25 % from "
    "the median (the runs fell into groups); spread, the runs spread more than 5 % (CV)";

const char* const UnknownSpreadNote =
    "CV ?: fewer than 3 timed runs, too few to tell how much the figure spreads";

} // namespace vemra::resultfile
