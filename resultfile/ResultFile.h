#pragma once
// Results as JSON that can be kept and compared: one envelope for every test
// ({"format": "vemra-result", "format_version": 2, ...}) and the machine record.

#include "hierarchy/Topology.h"
#include "resultfile/ClockCheck.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

namespace vemra::resultfile {

constexpr const char* ResultFormat = "vemra-result";
// 2 added the samples of each point; files of version 1 are read as they are.
constexpr int ResultFormatVersion = 2;

// processor name, vendor, family/model/stepping, logical processors, memory total,
// caches (from the topology), kernel, distribution, transparent huge page mode, hypervisor.
nlohmann::json MachineJson(const hierarchy::Topology& Topo);
nlohmann::json ClockJson(const ClockRecord& Clock);

// The whole document; "created" is now in ISO 8601 with the UTC offset.
nlohmann::json ResultDocument(const std::string& Test, bool Complete, nlohmann::json Settings,
                              nlohmann::json Machine, const ClockRecord& Clock,
                              nlohmann::json Points, nlohmann::json Summary);

// Writes Document, indented, "format" and "format_version" first, through the safe writer;
// "-" writes to stdout.
void WriteResultJson(const nlohmann::json& Document, const std::string& FileName);
void WriteResultJson(const nlohmann::ordered_json& Document, const std::string& FileName);

// "2026-12-16T04:05:06+01:00": the local time of When with its offset from UTC.
std::string Iso8601(std::time_t When);
// The program's version, as the documents carry it.
const char* VemraVersion();

} // namespace vemra::resultfile
