#pragma once
// Where a block's memory lies: bound to one NUMA node before its first touch, and read back
// from the kernel afterwards, so that a figure says which memory it is of, as obtained.

#include "hierarchy/Topology.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace vemra::hierarchy {

// No node asked for: the kernel places the block where the first touch is.
constexpr int AnyNode = -1;

// Refuses (SettingError "memory_node") a node this machine cannot put Bytes on: one that does
// not exist, has no memory, has less free than Bytes, or that the kernel will not bind a page
// to (a cgroup's memory nodes, a kernel without NUMA). Names the node. Nothing for AnyNode.
void CheckMemoryNode(int Node, uint64_t Bytes, const Topology& Topo);

// The same without the trial binding: for tests of a described machine.
void CheckMemoryNodeOf(int Node, uint64_t Bytes, const Topology& Topo);

// Binds the untouched pages of [Data, Data + Bytes) to Node, strictly: a page the node cannot
// hold is a failed touch, never a page elsewhere. Throws std::system_error when refused.
void BindToNode(std::byte* Data, size_t Bytes, int Node);

// The bytes of [Data, Data + Bytes) on each node, as the kernel has them now (move_pages
// asked where each page is, moving none); pages not yet present are left out.
std::map<int, uint64_t> NodeBytesOf(const std::byte* Data, size_t Bytes);

// The nodes with memory, from /sys/devices/system/node/has_memory: 1 where the kernel has
// no NUMA (no such file).
unsigned MemoryNodeCount();

// What a result's settings record of a placement: the node asked for and the bytes obtained
// on each node ({"memory_node": 1, "node_bytes_obtained": {"1": 1073741824}}); nothing for
// AnyNode.
// Blocks: how many blocks Obtained adds up (a sweep's series each have their own); more than
// one is stated as "node_blocks", so that the total is not read as one block's.
void AddPlacement(nlohmann::json& Settings, int Node, const std::map<int, uint64_t>& Obtained,
                  unsigned Blocks = 1);

} // namespace vemra::hierarchy
