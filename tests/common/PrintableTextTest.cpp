/*
 * Checks how untrusted text is made fit to print: valid UTF-8 passes unchanged, while control
 * characters and malformed bytes come out as \x and two hex digits each.
 */
#include "common/PrintableText.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, KeepsPrintableUtf8AndShowsEverythingElseAsBytes) {
    // A broken sequence is shown byte by byte, so nothing is dropped. The NUL row gives its
    // length, 5, because the literal alone would end at the NUL.
    const struct {
        std::string In, Out;
    } cases[] = {
        {"Intel(R) Core(TM) i7 @ 3.60GHz", "Intel(R) Core(TM) i7 @ 3.60GHz"},
        {"Ryzen\xE2\x84\xA2 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
         "Ryzen\xE2\x84\xA2 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"cpu\x1b[2J\x1b]0;title\x07", "cpu\\x1b[2J\\x1b]0;title\\x07"},
        {"tab\there\nnew\x7f", "tab\\x09here\\x0anew\\x7f"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 \\xc2\\x9b31m"}, // the one-character escape introducer
        {"bad \xFF\xFE end", "bad \\xff\\xfe end"},
        {"cut \xE2\x84", "cut \\xe2\\x84"}, // a sequence cut short
        {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.In), c.Out);
}

} // namespace
