/*
 * Prints a core-to-core result as text: a line on the run, the grouping levels, one matrix per
 * kind and one line of findings per kind. The figures come from the analysis functions, and this
 * code adds only layout and the question marks on doubtful pairs. Those marks are collected from
 * the points in a separate pass, because the matrices carry times alone.
 */
#include "resultfile/CoreToCoreTable.h"

#include "hierarchy/CoreToCore.h"
#include "resultfile/CoreToCoreAnalysis.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace vemra::resultfile {

namespace {

std::string Cell(double Ns) {
    return std::isnan(Ns) ? "-" : Fixed(Ns, 1);
}

// The pairs of each kind whose figure is doubtful, as (lower, higher processor).
using DoubtfulPairs = std::set<std::tuple<std::string, unsigned, unsigned>>;

// Stores the lower processor first, so that a point from 3 to 1 is kept as (1, 3) and is found
// from either half of the matrix.
DoubtfulPairs DoubtfulPairsOf(const model::Result& R) {
    DoubtfulPairs pairs;
    for (const model::Series& s : R.series)
        for (const model::Point& p : s.points)
            if (!p.Doubt().empty() && s.key.from >= 0) {
                const auto a = static_cast<unsigned>(s.key.from);
                const auto b = static_cast<unsigned>(p.x);
                pairs.insert({s.key.variant, std::min(a, b), std::max(a, b)});
            }
    return pairs;
}

void PrintMatrix(const CoreMatrix& M, const DoubtfulPairs& Doubtful, std::ostream& Out) {
    const size_t n = M.processors.size();
    // Used both to measure the column width and to print, so the width already allows for the
    // question mark.
    const auto cell = [&](size_t I, size_t J) {
        if (I == J)
            return std::string("-");
        const unsigned a = M.processors[I], b = M.processors[J];
        return Cell(M.At(I, J)) +
               (Doubtful.count({M.kind, std::min(a, b), std::max(a, b)}) ? "?" : "");
    };
    size_t width = 5;
    for (size_t i = 0; i < n; ++i) {
        width = std::max(width, std::to_string(M.processors[i]).size());
        for (size_t j = 0; j < n; ++j)
            width = std::max(width, cell(i, j).size());
    }
    // One extra column keeps neighbours apart. A widest cell of "1234.5?" has 7 characters and
    // gives a width of 8; without wide cells it is 5 + 1 = 6.
    ++width;
    Out << "\n" << M.kind << ", one-way ns\n" << std::string(width, ' ');
    for (const unsigned id : M.processors)
        Out << Padded(std::to_string(id), width);
    Out << "\n";
    for (size_t i = 0; i < n; ++i) {
        Out << Padded(std::to_string(M.processors[i]), width);
        for (size_t j = 0; j < n; ++j)
            Out << Padded(cell(i, j), width);
        Out << "\n";
    }
}

} // namespace

// Copes with a result that has no series yet: the list of matrices is then empty, and each use of
// its first element is guarded.
void PrintCoreToCore(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::vector<CoreMatrix> matrices = CoreMatrices(R);
    const auto repeats = R.settings.find("repeats");
    Out << "processor: " << C.processor << "; processors: "
        << (matrices.empty() ? std::string("none yet, stopped before the run began")
                             : hierarchy::ProcessorListText([&] {
                                   // Sorts a copy, since the matrix holds the processors in group
                                   // order. Any matrix would do here, as they all share one
                                   // processor list.
                                   std::vector<unsigned> ids = matrices.front().processors;
                                   std::sort(ids.begin(), ids.end());
                                   return ids;
                               }()))
        << "; repeats: "
        << (repeats != R.settings.end() && repeats->is_number() ? repeats->dump() : "?")
        << "; best of the repeats, half a round trip; each unordered pair measured once, shown "
           "in both halves\n";
    if (!matrices.empty() && !matrices.front().level_names.empty()) {
        Out << "rows and columns grouped by";
        // Names are stored innermost first and printed in reverse, matching the sort of the rows;
        // the comma is left off after the last, at index 0.
        for (size_t l = matrices.front().level_names.size(); l-- > 0;)
            Out << " " << matrices.front().level_names[l] << (l == 0 ? "" : ",");
        Out << " (hwloc)\n";
    }
    // Gathered once for all matrices; the kind is part of the key, so a doubt in one kind does not
    // mark the same pair in another.
    const DoubtfulPairs doubtful = DoubtfulPairsOf(R);
    for (const CoreMatrix& m : matrices)
        PrintMatrix(m, doubtful, Out);
    const std::vector<PairFindings> findings = PairFindingsOf(R);
    if (!findings.empty())
        Out << "\n";
    for (const PairFindings& s : findings)
        Out << PairFindingsText(s) << "\n";
}

} // namespace vemra::resultfile
