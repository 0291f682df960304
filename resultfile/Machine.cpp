/*
 * Builds the machine record of a result as one JSON object. ReadMachineSources collects raw texts
 * from /proc, /sys, os-release and uname, and MachineJsonFrom parses them and adds the caches and
 * nodes of the topology. MachineJson runs the two in that order. A source that could not be read
 * leaves its field empty or null, so the record keeps the same keys on each machine.
 */
#include "resultfile/Machine.h"

#include "common/OutputNames.h"
#include "common/TextConversions.h"
#include "hierarchy/NumaMatrix.h"
#include "platform/ArmProcessor.h"
#include "platform/CpuInfo.h"
#include "platform/LiveRegistry.h"
#include "platform/SystemFiles.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/ResultFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/utsname.h>

namespace vemra::resultfile {

namespace {

// Takes the text only when all of it, trimmed, is a decimal number that fits 64 bits: " 6 " gives
// 6, while "", "-1", "6a" and an overflow give nullopt.
std::optional<uint64_t> WholeNumber(const std::string& Text) {
    const std::string trimmed = Trim(Text);
    uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // from_chars stops without an error at the first character that is no digit, so without the
    // end test "12 KB" would pass as 12.
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    return value;
}

// MemTotal of a /proc/meminfo text, in bytes.
std::optional<uint64_t> MemoryTotal(std::string_view MemInfo) {
    // A result of 0 stands for a total that was not found, and becomes null in the record instead
    // of a machine with 0 bytes.
    const uint64_t bytes = platform::MeminfoBytes(MemInfo, "MemTotal");
    return bytes ? std::optional<uint64_t>(bytes) : std::nullopt;
}

// Null keeps an unknown number apart from a real 0, such as stepping 0.
nlohmann::json NumberOrNull(const std::optional<uint64_t>& Value) {
    return Value ? nlohmann::json(*Value) : nlohmann::json(nullptr);
}

} // namespace

std::string BracketedMode(std::string_view Text) {
    const size_t open = Text.find('[');
    // Searching from the opening bracket skips a "]" before it. Without an opening bracket the
    // search starts at npos and finds nothing.
    const size_t close = Text.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos)
        return {};
    // For "always [madvise] never" open is 7 and close 15, so 15 - 7 - 1 = 7 characters are taken
    // from position 8.
    return std::string(Text.substr(open + 1, close - open - 1));
}

MachineSources ReadMachineSources() {
    MachineSources s;
    s.cpu_info = platform::ReadCpuInfo();
    s.mem_info = platform::ReadSmallFile("/proc/meminfo");
    s.os_release = platform::ReadSmallFile("/etc/os-release");
    if (s.os_release.empty())
        s.os_release = platform::ReadSmallFile("/usr/lib/os-release");
    utsname names{};
    // The kernel text stays empty when uname fails.
    if (uname(&names) == 0)
        s.kernel = std::string(names.sysname) + " " + names.release;
    s.huge_page_enabled = platform::ReadSmallFile("/sys/kernel/mm/transparent_hugepage/enabled");
    s.host = FullHostName();
    return s;
}

nlohmann::json MachineJsonFrom(const MachineSources& Sources, const hierarchy::Topology& Topo) {
    const auto cpu = FirstProcessorFields(Sources.cpu_info);
    // An absent key reads as an empty text, which number below turns into null.
    const auto field = [&cpu](const char* Name) {
        const auto found = cpu.find(Name);
        return found == cpu.end() ? std::string() : Trim(found->second);
    };
    const auto number = [&](const char* Name) { return NumberOrNull(WholeNumber(field(Name))); };

    nlohmann::json caches = nlohmann::json::array();
    for (const hierarchy::CacheInfo& c : Topo.caches)
        caches.push_back({{"level", c.level},
                          {"type", c.type},
                          {"bytes", c.bytes},
                          {"line_bytes", c.line_bytes},
                          {"shared_by", c.shared_by}});

    // 64-bit Arm's cpuinfo names no model and no vendor: its core numbers do.
    const std::vector<platform::ArmCoreId> arm = platform::ArmCoresFrom(Sources.cpu_info);
    std::string processor = field("model name");
    std::string vendor = field("vendor_id");
    // The core numbers only fill in for an empty text, so a name that cpuinfo does give is kept.
    if (processor.empty() && !arm.empty())
        processor = platform::ArmProcessorName(Sources.cpu_info);
    // The test for an empty core list also guards front(). With cores of several implementers, the
    // first one listed names the vendor.
    if (vendor.empty() && !arm.empty())
        vendor = platform::ArmImplementerName(arm.front().implementer);

    const auto os = OsReleaseFields(Sources.os_release);
    const auto pretty = os.find("PRETTY_NAME");

    // The host first: a fleet's files are told apart by it.
    return {
        {"host", Sources.host},
        {"processor", processor},
        {"vendor", vendor},
        {"family", number("cpu family")},
        {"model", number("model")},
        {"stepping", number("stepping")},
        {"logical_processors", Topo.logical_processors},
        {"memory_bytes", NumberOrNull(MemoryTotal(Sources.mem_info))},
        {"caches", caches},
        {"kernel", Sources.kernel},
        {"distribution", pretty == os.end() ? std::string() : pretty->second},
        {"transparent_huge_pages", BracketedMode(Sources.huge_page_enabled)},
        {"hypervisor", CounterFactsFrom(Sources.cpu_info, "").hypervisor},
        // Where the memory is: each node's processors, memory and distances to the others.
        {"numa_nodes", hierarchy::NodesJson(Topo.nodes)},
    };
}

nlohmann::json MachineJson(const hierarchy::Topology& Topo) {
    return MachineJsonFrom(ReadMachineSources(), Topo);
}

} // namespace vemra::resultfile
