// The row of the latency sweep: load-to-use ns per block size, a series per pattern and pages.

#include "model/Tests.h"

#include <string_view>

namespace vemra::model {

namespace {

// The latency sweep's patterns as its files name them: random, sequential, page, stride:N.
bool KnownChasePattern(std::string_view Value) {
    if (Value == "random" || Value == "sequential" || Value == "page")
        return true;
    constexpr std::string_view Prefix = "stride:";
    if (Value.substr(0, Prefix.size()) != Prefix || Value.size() == Prefix.size() ||
        Value.size() > Prefix.size() + 4)
        return false;
    unsigned bytes = 0;
    for (const char c : Value.substr(Prefix.size())) {
        if (c < '0' || c > '9')
            return false;
        bytes = bytes * 10 + static_cast<unsigned>(c - '0');
    }
    return bytes >= 8 && bytes <= 4096 && bytes % 8 == 0;
}

// Random and sequential chases load one pointer a line over the same blocks, so a change
// between them is a difference to note; a stride loads another share of the lines and the
// page pattern one line a page, so their figures at a size are not the others' at all.
bool ChasePatternsComparable(std::string_view Base, std::string_view New) {
    const auto perLine = [](std::string_view P) { return P == "random" || P == "sequential"; };
    return Base == New || (perLine(Base) && perLine(New));
}

const RegisterTest latencySweepRow{TestInfo{
    .name = "latency-sweep",
    .unit = "ns",
    .higher_is_better = false,
    .shape = PointShape::Sized,
    .x_field = "bytes",
    .value_field = "ns",
    .median_field = "ns_median",
    .key_name = "size",
    .key_fields = {},
    .extra_fields = {"tsc_ticks"},
    .settings = {{"max_bytes", SettingRule::Whole, 1},
                 {"pages", SettingRule::Text},
                 {"pattern", SettingRule::Text, 0, KnownChasePattern, ChasePatternsComparable},
                 {"repeats", SettingRule::Whole, 1},
                 {"huge_page_bytes_obtained", SettingRule::Whole}},
    .called = "the latency sweep",
    .range = NanosecondRange}};

} // namespace

} // namespace vemra::model
