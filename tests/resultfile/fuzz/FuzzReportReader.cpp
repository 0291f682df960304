// libFuzzer target: the reader of the window's text report either reads a report or refuses
// it with ResultReadError. Any other exception, a crash, a hang or a sanitizer report is a
// fault.

#include "resultfile/ResultReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    try {
        const vemra::model::Result data = vemra::resultfile::ParseReport(text);
        if (data.Empty())
            __builtin_trap(); // an accepted report has rows
        for (const auto& series : data.series)
            for (const auto& point : series.points)
                if (!(point.best > 0))
                    __builtin_trap();
    } catch (const vemra::resultfile::ResultReadError&) {
    }
    return 0;
}
