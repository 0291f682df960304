/*
 * Reads the cpuinfo text and splits it, line by line, into one field map per processor, always
 * filling the last map in the list.
 */
#include "platform/CpuInfo.h"

#include "platform/SystemFiles.h"
#include "platform/TrimBlanks.h"

namespace vemra::platform {

std::string ReadCpuInfo() {
    return ReadSmallFile("/proc/cpuinfo");
}

std::vector<ProcessorFields> ProcessorBlocks(std::string_view CpuInfo) {
    std::vector<ProcessorFields> blocks(1);
    while (!CpuInfo.empty()) {
        const size_t end = CpuInfo.find('\n');
        const std::string_view line = CpuInfo.substr(0, end);
        CpuInfo = end == std::string_view::npos ? std::string_view() : CpuInfo.substr(end + 1);
        if (TrimBlanksRight(line).empty()) {
            // Several blank lines in a row open only one new block.
            if (!blocks.back().empty())
                blocks.emplace_back();
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        // emplace keeps the first value when a name occurs twice in one block.
        blocks.back().emplace(std::string(TrimBlanksRight(line.substr(0, colon))),
                              std::string(value));
    }
    // A blank line at the end of the text, or a text without fields, leaves an empty last block;
    // dropping it lets an empty list mean that nothing was found.
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

} // namespace vemra::platform

vemra::platform::ProcessorFields FirstProcessorFields(std::string_view CpuInfo) {
    std::vector<vemra::platform::ProcessorFields> blocks =
        vemra::platform::ProcessorBlocks(CpuInfo);
    return blocks.empty() ? vemra::platform::ProcessorFields() : std::move(blocks.front());
}
