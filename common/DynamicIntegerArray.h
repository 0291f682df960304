#pragma once
// A growable, zero-based array of signed 32-bit integers in one contiguous block.
// Arrays share blocks by reference; a block is released when its last holder lets go.

#include <cstdint>

class TDynamicIntegerArray {
public:
    TDynamicIntegerArray() = default;
    TDynamicIntegerArray(const TDynamicIntegerArray& Other);
    TDynamicIntegerArray(TDynamicIntegerArray&& Other) noexcept;
    // The old block is released only after the new one is held.
    TDynamicIntegerArray& operator=(const TDynamicIntegerArray& Other);
    TDynamicIntegerArray& operator=(TDynamicIntegerArray&& Other) noexcept;
    ~TDynamicIntegerArray();

    // Gives the array N elements: existing ones keep their values, new ones are 0.
    void SetLength(int32_t N);
    int32_t Length() const;
    int32_t High() const { return Length() - 1; }

    // Plain loads and stores, no bounds check: the timed loops rely on it.
    int32_t& operator[](int32_t Index) { return FData[Index]; }
    const int32_t& operator[](int32_t Index) const { return FData[Index]; }
    int32_t* Data() { return FData; }
    const int32_t* Data() const { return FData; }

    // Drops this holder's reference to the block.
    void Release();

private:
    friend TDynamicIntegerArray Copy(const TDynamicIntegerArray& Source, int32_t Count);
    struct THeader {
        int64_t RefCount;
        int64_t Length;
    };
    static int32_t* Allocate(int32_t N);
    THeader* Header() const;

    int32_t* FData = nullptr;
};

// A new array holding the first Count elements of Source, in a freshly allocated block
// filled with one block move.
TDynamicIntegerArray Copy(const TDynamicIntegerArray& Source, int32_t Count);
