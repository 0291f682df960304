/*
 * Keeps at most one freed large block in a mutex-guarded store shared by the whole process.
 * KeepBlock fills it only while an active BlockReuse lives, TakeKeptBlock moves the block out on
 * an exact match, and the last active scope to end empties it.
 */
#include "hierarchy/BlockReuse.h"

#include <mutex>
#include <utility>

namespace vemra::hierarchy {

namespace {

struct KeptBlock {
    platform::AnonymousBlock block;
    PageMode mode = PageMode::Small;
    int node = -1;
};

// Blocks are freed on whichever thread ran the stage (a pinned worker, say): one store for
// the process.
struct ReuseStore {
    std::mutex mutex;
    int scopes = 0;
    std::optional<KeptBlock> kept;
};

ReuseStore& Store() {
    static ReuseStore store;
    return store;
}

} // namespace

BlockReuse::BlockReuse(bool Active) : FActive(Active) {
    if (!FActive)
        return;
    ReuseStore& store = Store();
    const std::lock_guard lock(store.mutex);
    ++store.scopes;
}

BlockReuse::~BlockReuse() {
    if (!FActive)
        return;
    std::optional<KeptBlock> last;
    {
        ReuseStore& store = Store();
        const std::lock_guard lock(store.mutex);
        // Nested scopes only lower the count: with two alive, the inner one's end leaves 1 and the
        // block stays.
        if (--store.scopes == 0)
            last = std::exchange(store.kept, std::nullopt);
    }
    // Unmapped outside the lock: a gigabyte takes a while.
}

std::optional<platform::AnonymousBlock> TakeKeptBlock(size_t Bytes, PageMode Mode, int Node) {
    // Declared before the lock, so destroyed after it: the unmapping holds up no other thread, yet
    // is done before the caller maps its new block.
    std::optional<KeptBlock> other;
    ReuseStore& store = Store();
    const std::lock_guard lock(store.mutex);
    if (!store.kept)
        return std::nullopt;
    if (store.kept->block.Size() == Bytes && store.kept->mode == Mode && store.kept->node == Node) {
        platform::AnonymousBlock block = std::move(store.kept->block);
        store.kept.reset();
        return block;
    }
    // With 1 GiB kept, a request for 4 KiB leaves it in place; one for 512 MiB evicts it.
    if (Bytes >= ReusedBlockMinBytes)
        other = std::exchange(store.kept, std::nullopt);
    return std::nullopt;
}

void KeepBlock(platform::AnonymousBlock& Block, PageMode Mode, int Node) {
    if (Block.Data() == nullptr || Block.Size() < ReusedBlockMinBytes)
        return;
    std::optional<KeptBlock> previous;
    ReuseStore& store = Store();
    const std::lock_guard lock(store.mutex);
    // Block has not been moved from yet, so its owner still unmaps it.
    if (store.scopes == 0)
        return;
    previous = std::exchange(store.kept, KeptBlock{std::move(Block), Mode, Node});
}

void LetKeptBlockGo() {
    std::optional<KeptBlock> kept;
    ReuseStore& store = Store();
    const std::lock_guard lock(store.mutex);
    kept = std::exchange(store.kept, std::nullopt);
}

} // namespace vemra::hierarchy
