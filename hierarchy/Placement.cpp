/*
 * Binding sets a memory policy on an address range through a raw system call, and a second call
 * asks the kernel where the range's pages ended up. The order is bind, touch, then read back: the
 * policy steers pages as they are first touched, and a page has no node before that. The settings
 * check runs this sequence on one scratch page after comparing the request with the topology. The
 * per-node byte counts read back are in the form the result's settings record.
 */
#include "hierarchy/Placement.h"

#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Sizes.h"
#include "platform/SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <linux/mempolicy.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vemra::hierarchy {

namespace {

constexpr size_t PlacementPage = 4096;
// Node masks of the calls below: room for 1024 nodes, the kernel's largest MAX_NUMNODES.
constexpr size_t MaskWords = 1024 / (8 * sizeof(unsigned long));

// The system calls themselves: one each, with no topology to load per block, and no library
// beyond the C one for a program that must run in a bare initramfs.
long Mbind(void* Data, size_t Bytes, int Node) {
    unsigned long mask[MaskWords] = {};
    // One bit per node, spread over the words: with 64-bit words, node 65 is bit 1 of word 1. Node
    // must already be within 0 to 1023, or the write leaves the array.
    mask[static_cast<size_t>(Node) / (8 * sizeof(unsigned long))] |=
        1ul << (static_cast<size_t>(Node) % (8 * sizeof(unsigned long)));
    // The mask's length is given in bits. The strict flag makes the call fail if pages already
    // present lie on another node.
    return syscall(SYS_mbind, Data, Bytes, MPOL_BIND, mask, MaskWords * 8 * sizeof(unsigned long),
                   MPOL_MF_STRICT);
}

std::string NodeName(int Node) {
    return "node " + std::to_string(Node);
}

} // namespace

void BindToNode(std::byte* Data, size_t Bytes, int Node) {
    if (Node == AnyNode)
        return;
    if (Node < 0 || Node >= 1024 || Mbind(Data, Bytes, Node) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "the kernel refuses to bind memory to " + NodeName(Node));
}

std::map<int, uint64_t> NodeBytesOf(const std::byte* Data, size_t Bytes) {
    std::map<int, uint64_t> found;
    constexpr size_t Chunk = 4096; // pages asked about per call
    std::vector<void*> pages;
    std::vector<int> status;
    // Rounded down to a page start, and each page counts whole: 4096 bytes starting at 0x1800
    // touch the pages at 0x1000 and 0x2000, and so count as 8192.
    const auto begin = reinterpret_cast<uintptr_t>(Data) & ~(PlacementPage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(Data) + Bytes;
    for (uintptr_t at = begin; at < end;) {
        pages.clear();
        for (; at < end && pages.size() < Chunk; at += PlacementPage)
            pages.push_back(reinterpret_cast<void*>(at));
        // The kernel overwrites each entry with a node number or a negative error, such as for a
        // page not yet present; the sum below skips the negatives. If a call fails, the counts so
        // far are dropped too, so an empty map can also mean no answer.
        status.assign(pages.size(), -1);
        // No target nodes: the kernel only says where each page is.
        if (syscall(SYS_move_pages, 0, pages.size(), pages.data(), nullptr, status.data(), 0) != 0)
            return {};
        for (const int node : status)
            if (node >= 0)
                found[node] += PlacementPage;
    }
    return found;
}

unsigned MemoryNodeCount() {
    const std::string list = platform::ReadSmallFile("/sys/devices/system/node/has_memory", 4096);
    try {
        return std::max<unsigned>(ParseNodeList(list, "has_memory").size(), 1);
    } catch (const SettingError&) {
        return 1; // no such file: a kernel without NUMA
    }
}

void CheckMemoryNodeOf(int Node, uint64_t Bytes, const Topology& Topo) {
    if (Node == AnyNode)
        return;
    const std::string name = NodeName(Node);
    // A negative number is looked up as no node at all, since the cast would turn it into a huge
    // one.
    const MemoryNode* node = Node >= 0 ? Topo.FindNode(static_cast<unsigned>(Node)) : nullptr;
    if (node == nullptr)
        throw SettingError(
            "memory_node",
            name + " does not exist; this machine has " +
                (Topo.nodes.size() == 1 ? "node " : "nodes ") +
                (Topo.nodes.empty() ? std::string("no NUMA nodes known") : Topo.NodeList()));
    if (node->total_bytes == 0 && Topo.nodes.size() > 1)
        throw SettingError("memory_node", name + " has no memory");
    // A free size of 0 counts as not known and refuses nothing.
    if (node->free_bytes != 0 && node->free_bytes < Bytes)
        throw SettingError("memory_node", name + " has " + SizeName(node->free_bytes) +
                                              " free, too little for the block of " +
                                              SizeName(Bytes));
}

void CheckMemoryNode(int Node, uint64_t Bytes, const Topology& Topo) {
    CheckMemoryNodeOf(Node, Bytes, Topo);
    if (Node == AnyNode)
        return;
    // One page bound and touched: what the kernel refuses is refused now, before the run.
    void* page =
        mmap(nullptr, PlacementPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    const bool bound = Mbind(page, PlacementPage, Node) == 0;
    // Saved at once, as the calls below, munmap among them, may overwrite errno before the message
    // is built.
    const int error = errno;
    bool placed = false;
    if (bound) {
        *static_cast<volatile char*>(page) = 1;
        const std::map<int, uint64_t> where =
            NodeBytesOf(static_cast<const std::byte*>(page), PlacementPage);
        placed = where.empty() || where.count(Node) != 0; // no answer: nothing to doubt
    }
    // Unmapped before either throw, so that a refusal does not leak the page.
    munmap(page, PlacementPage);
    if (!bound)
        throw SettingError("memory_node", "the system refuses to bind memory to " + NodeName(Node) +
                                              " (" + std::generic_category().message(error) + ")");
    if (!placed)
        throw SettingError("memory_node", "the system bound a page to " + NodeName(Node) +
                                              " but put it elsewhere");
}

void AddPlacement(nlohmann::json& Settings, int Node, const std::map<int, uint64_t>& Obtained,
                  unsigned Blocks) {
    if (Node == AnyNode)
        return;
    // Made an object explicitly, so that an empty map is recorded as {} and not as null.
    nlohmann::json obtained = nlohmann::json::object();
    for (const auto& [node, bytes] : Obtained)
        obtained[std::to_string(node)] = bytes;
    Settings["memory_node"] = Node;
    Settings["node_bytes_obtained"] = obtained;
    if (Blocks > 1)
        Settings["node_blocks"] = Blocks;
}

} // namespace vemra::hierarchy
