#pragma once
// /proc/cpuinfo: the one place that reads it and splits it into its processors' fields.
// The parsers take the text, so fixture texts can stand in for the machine.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::platform {

using ProcessorFields = std::map<std::string, std::string>;

// The whole of /proc/cpuinfo; empty when it cannot be read.
std::string ReadCpuInfo();

// The "name : value" fields of each processor block (blocks end at a blank line), values kept
// as the kernel wrote them; blocks without a field are left out.
std::vector<ProcessorFields> ProcessorBlocks(std::string_view CpuInfo);

} // namespace vemra::platform

// The fields of the first processor block; empty when there is none.
vemra::platform::ProcessorFields FirstProcessorFields(std::string_view CpuInfo);
