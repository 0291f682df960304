#pragma once
// The machine record of the result files, built from the texts the kernel offers so that
// tests can stand fixture texts in for the machine.

#include "hierarchy/Topology.h"

#include <nlohmann/json.hpp>
#include <string>

namespace vemra::resultfile {

struct MachineSources {
    std::string cpu_info;          // /proc/cpuinfo
    std::string mem_info;          // /proc/meminfo
    std::string os_release;        // /etc/os-release, else /usr/lib/os-release
    std::string kernel;            // uname: system name and release, "Linux 6.1.0-28-amd64"
    std::string huge_page_enabled; // /sys/kernel/mm/transparent_hugepage/enabled
    std::string host;              // the host name, as the kernel gives it
};
MachineSources ReadMachineSources();

nlohmann::json MachineJsonFrom(const MachineSources& Sources, const hierarchy::Topology& Topo);

// "always [madvise] never" -> "madvise"; empty when no mode is marked.
std::string BracketedMode(std::string_view Text);

} // namespace vemra::resultfile
