#pragma once
// The NUMA matrices of a numa result, for the console, the pictures and the window: rows are
// the nodes the processors ran on, columns the nodes the memory lay on.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

struct NumaMatrix {
    std::string kind; // "latency" or "bandwidth"
    std::string unit; // "ns" or "GB/s"
    std::vector<unsigned> from;
    std::vector<unsigned> to;
    std::vector<double> values;     // row-major, from x to; NaN where not measured
    std::vector<std::string> marks; // per cell: "?" where the figure is doubtful or too few runs

    double At(size_t Row, size_t Column) const { return values[Row * to.size() + Column]; }
    bool HigherIsBetter() const { return kind != "latency"; }
    // How much worse the remote memory of a row is than its local one: the mean remote latency
    // over the local, or the local bandwidth over the mean remote; NaN without both.
    double RemoteFactor(size_t Row) const;
    // "remote/local" or "local/remote": what RemoteFactor divides.
    std::string FactorName() const { return HigherIsBetter() ? "local/remote" : "remote/local"; }
};

// The result's matrices, latency first; the nodes from its settings and its points.
std::vector<NumaMatrix> NumaMatrices(const model::Result& Result);

// "0: processors 0-3, 4G, distances 10 21": a node as a file records it (hierarchy::NodesJson).
std::string NumaNodeText(const nlohmann::json& Node);

// The console table: the nodes, then each matrix with the factor of each row.
// "memory: each column's blocks bound to its node, all 64M there": where the blocks of a run
// on several nodes landed, as the kernel reported their pages; "" where nothing was bound.
std::string NumaPlacementText(const model::Result& R);

void PrintNuma(const RunContext& Context, const model::Result& Result, std::ostream& Out);

} // namespace vemra::resultfile
