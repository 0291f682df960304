/*
 * Formats through std::to_chars, whose shortest text reads back as the same double.
 */
#include "resultfile/PlainNumber.h"

#include <charconv>

namespace vemra::resultfile {

std::string PlainNumber(double Value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value);
    // On failure the end is the start, giving an empty text.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

} // namespace vemra::resultfile
