#pragma once
// A run of several stages over blocks of one size (the summary: its curve, then its misses in
// flight, over the same gigabyte) would map and write that block afresh for each; where the
// first write to each page of a new mapping is slow (over a second per gigabyte in some
// virtual machines), that is most of such a run. While a BlockReuse lives, a large block the
// engine frees is kept, and handed to the next block asked for with the same size, pages and
// node, its pages already written (what they hold is left over). One block is kept at a
// time, and asking for another large block lets the kept one go first, so that a run never
// holds more memory at once than it would without reuse.
//
// Blocks are placed where they were first written, so reuse is only for runs whose blocks
// all go to one place: one NUMA node, or blocks bound to a node (which is part of the match).

#include "hierarchy/Buffer.h"
#include "platform/SystemFiles.h"

#include <cstddef>
#include <optional>

namespace vemra::hierarchy {

// Blocks below this are mapped afresh every time: writing them is quick.
constexpr size_t ReusedBlockMinBytes = size_t{64} << 20;

class BlockReuse {
public:
    // Active: false leaves everything as without it (a machine of several nodes, say).
    // Nested scopes share the outermost one's kept block.
    explicit BlockReuse(bool Active = true);
    ~BlockReuse();
    BlockReuse(const BlockReuse&) = delete;
    BlockReuse& operator=(const BlockReuse&) = delete;

private:
    bool FActive;
};

// The kept block, when it is Bytes long (whole pages of Mode) and of Mode and Node; none
// otherwise, and then a kept block is let go first when Bytes is large.
std::optional<platform::AnonymousBlock> TakeKeptBlock(size_t Bytes, PageMode Mode, int Node);
// Keeps Block (moved from) when a BlockReuse is active and the block is large; otherwise
// leaves it to be unmapped by its owner.
void KeepBlock(platform::AnonymousBlock& Block, PageMode Mode, int Node);
// Lets the kept block go, before something else large is mapped.
void LetKeptBlockGo();

} // namespace vemra::hierarchy
