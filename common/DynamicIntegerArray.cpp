/*
 * Keeps integer arrays that share heap blocks by reference count. FData points at the first
 * element, and the count and length are reached by stepping back one header. Copying raises the
 * count without touching the elements, and Release lowers it and frees the block at zero. A write
 * through one holder shows in the others until SetLength moves that holder to a block of its own.
 */
#include "common/DynamicIntegerArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// The header sits right before the elements, so the elements and their count share one
// allocation and one release.
int32_t* TDynamicIntegerArray::Allocate(int32_t N) {
    void* block = std::malloc(sizeof(THeader) + static_cast<size_t>(N) * sizeof(int32_t));
    if (!block)
        throw std::bad_alloc();
    auto* header = static_cast<THeader*>(block);
    header->RefCount = 1;
    header->Length = N;
    return reinterpret_cast<int32_t*>(header + 1);
}

TDynamicIntegerArray::THeader* TDynamicIntegerArray::Header() const {
    return reinterpret_cast<THeader*>(FData) - 1;
}

TDynamicIntegerArray::TDynamicIntegerArray(const TDynamicIntegerArray& Other) : FData(Other.FData) {
    if (FData)
        ++Header()->RefCount;
}

TDynamicIntegerArray::TDynamicIntegerArray(TDynamicIntegerArray&& Other) noexcept
    : FData(Other.FData) {
    // The reference moves along with the pointer, so the count stays as it is and the emptied
    // source has nothing to release.
    Other.FData = nullptr;
}

TDynamicIntegerArray& TDynamicIntegerArray::operator=(const TDynamicIntegerArray& Other) {
    if (Other.FData)
        ++Other.Header()->RefCount;
    Release();
    FData = Other.FData;
    return *this;
}

TDynamicIntegerArray& TDynamicIntegerArray::operator=(TDynamicIntegerArray&& Other) noexcept {
    if (this != &Other) {
        int32_t* incoming = Other.FData;
        Other.FData = nullptr;
        Release();
        FData = incoming;
    }
    return *this;
}

TDynamicIntegerArray::~TDynamicIntegerArray() {
    Release();
}

void TDynamicIntegerArray::Release() {
    if (FData && --Header()->RefCount == 0)
        std::free(Header());
    FData = nullptr;
}

int32_t TDynamicIntegerArray::Length() const {
    return FData ? static_cast<int32_t>(Header()->Length) : 0;
}

void TDynamicIntegerArray::SetLength(int32_t N) {
    // An empty array has no block at all, so Header() may be used only while FData is set.
    if (N <= 0) {
        Release();
        return;
    }
    const int32_t old = Length();
    // N is positive here, so an equal length means a block exists. A shared block goes on to be
    // copied even at the same length, which leaves this holder as the only one.
    if (N == old && Header()->RefCount == 1)
        return;
    int32_t* block = Allocate(N);
    const int32_t kept = std::min(old, N);
    if (kept > 0)
        std::memcpy(block, FData, static_cast<size_t>(kept) * sizeof(int32_t));
    // Growing from 3 to 5 copies 3 elements and clears 2; shrinking from 5 to 3 copies 3 and
    // clears none.
    std::memset(block + kept, 0, static_cast<size_t>(N - kept) * sizeof(int32_t));
    // The old block goes only after its elements are copied. If Allocate throws, the array is
    // still unchanged.
    Release();
    FData = block;
}

TDynamicIntegerArray Copy(const TDynamicIntegerArray& Source, int32_t Count) {
    TDynamicIntegerArray result;
    if (Count <= 0)
        return result;
    result.FData = TDynamicIntegerArray::Allocate(Count);
    // Count must not exceed Source.Length(), since that many elements are read from the source.
    std::memcpy(result.FData, Source.FData, static_cast<size_t>(Count) * sizeof(int32_t));
    return result;
}
