#pragma once
// Every row of the kernel table, for tests that go through all kernels.

#include "hierarchy/KernelTable.h"

#include <vector>

namespace vemra::hierarchy {

inline std::vector<const KernelRow*> AllKernelRows() {
    std::vector<const KernelRow*> rows;
    for (const KernelRow& row : KernelTable())
        rows.push_back(&row);
    return rows;
}

} // namespace vemra::hierarchy
