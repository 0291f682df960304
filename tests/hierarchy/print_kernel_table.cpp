// Prints the kernel table as the machine-code check reads it: "name symbol check" per row.

#include "hierarchy/KernelTable.h"

#include <cstdio>

int main() {
    for (const vemra::hierarchy::KernelRow& row : vemra::hierarchy::KernelTable())
        std::printf("%s %s %s\n", row.name, row.symbol, row.check);
    return 0;
}
