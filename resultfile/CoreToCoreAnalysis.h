#pragma once
// What a core-to-core result shows: the matrix of each kind, with the processors ordered so
// that each group's members stand together, and the fastest, slowest and typical pair of each
// class of pairs. Reads live results and files alike.

#include "hierarchy/CoreToCore.h"
#include "model/Result.h"

#include <string>
#include <vector>

namespace vemra::resultfile {

using hierarchy::ProcessorPair;

// The matrix of one kind: processors in the order that keeps each group's members together,
// the best one-way ns of each pair (both halves; NaN where not measured), and for each
// position after the first the outermost level whose instance changes there (1 the
// innermost, 0 none).
struct CoreMatrix {
    std::string kind;
    std::vector<unsigned> processors;
    std::vector<double> ns; // row-major, processors.size() squared
    std::vector<int> boundary;
    std::vector<std::string> level_names; // innermost first
    double At(size_t Row, size_t Column) const { return ns[Row * processors.size() + Column]; }
};

// The matrix of each kind of a core-to-core result, from its settings ("processors",
// "groups") and points; a file's result as well as a live one.
std::vector<CoreMatrix> CoreMatrices(const model::Result& Result);

struct PairFigure {
    ProcessorPair pair;
    double ns = 0;
};
struct ClassMedian {
    std::string name; // PairClassName
    size_t pairs = 0;
    double median_ns = 0;
};
struct PairFindings {
    std::string kind;
    PairFigure fastest, slowest;
    std::vector<ClassMedian> classes; // innermost first, "across" last
};

// Per kind: the fastest and slowest pair by best ns, and the median of the best ns of the
// pairs of each class.
std::vector<PairFindings> PairFindingsOf(const model::Result& Result);
// "handoff: fastest 0-1 21.3 ns, slowest 0-3 80.2 ns; median within a core 21.3 ns (2 pairs),
// across cores 78.0 ns (4 pairs)"
std::string PairFindingsText(const PairFindings& Summary);

} // namespace vemra::resultfile
