// libFuzzer target: the JSON reader either reads a document or refuses it with
// ResultReadError. Any other exception, a crash, a hang or a sanitizer report is a fault.

#include "resultfile/ResultReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    try {
        const vemra::model::Result data = vemra::resultfile::ParseResultJson(text);
        for (const auto& series : data.series)
            for (const auto& point : series.points)
                if (!(point.best > 0) || (point.x == 0 && point.label.empty()))
                    __builtin_trap(); // the reader promised positive values and keys
    } catch (const vemra::resultfile::ResultReadError&) {
    }
    return 0;
}
