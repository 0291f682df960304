#include "common/PrintableText.h"

#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence at the start of Text, or 0 when it is not one
// (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF, cut short).
size_t SequenceLength(std::string_view Text, uint32_t& CodePoint) {
    const auto byte = [&](size_t I) { return static_cast<uint8_t>(Text[I]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) {
        CodePoint = lead;
        return 1;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        CodePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        CodePoint = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        CodePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (Text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        CodePoint = (CodePoint << 6) | (byte(i) & 0x3F);
    }
    return length;
}

} // namespace

std::string PrintableText(std::string_view Text) {
    static const char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(Text.size());
    while (!Text.empty()) {
        uint32_t codePoint = 0;
        size_t length = SequenceLength(Text, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) {
            // Each byte of it, so that nothing of the original is lost from sight.
            const size_t shown = length == 0 ? 1 : length;
            for (size_t i = 0; i < shown; ++i) {
                const auto b = static_cast<uint8_t>(Text[i]);
                out += "\\x";
                out += Hex[b >> 4];
                out += Hex[b & 0xF];
            }
            length = shown;
        } else {
            out.append(Text.substr(0, length));
        }
        Text.remove_prefix(length);
    }
    return out;
}
