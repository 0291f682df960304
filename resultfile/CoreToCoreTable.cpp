#include "resultfile/CoreToCoreTable.h"

#include "hierarchy/CoreToCore.h"
#include "resultfile/CoreToCoreAnalysis.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <cmath>

namespace vemra::resultfile {

namespace {

std::string Cell(double Ns) {
    return std::isnan(Ns) ? "-" : Fixed(Ns, 1);
}

void PrintMatrix(const CoreMatrix& M, std::ostream& Out) {
    const size_t n = M.processors.size();
    size_t width = 5;
    for (size_t i = 0; i < n; ++i) {
        width = std::max(width, std::to_string(M.processors[i]).size());
        for (size_t j = 0; j < n; ++j)
            width = std::max(width, Cell(M.At(i, j)).size());
    }
    ++width;
    Out << "\n" << M.kind << ", one-way ns\n" << std::string(width, ' ');
    for (const unsigned id : M.processors)
        Out << Padded(std::to_string(id), width);
    Out << "\n";
    for (size_t i = 0; i < n; ++i) {
        Out << Padded(std::to_string(M.processors[i]), width);
        for (size_t j = 0; j < n; ++j)
            Out << Padded(i == j ? "-" : Cell(M.At(i, j)), width);
        Out << "\n";
    }
}

} // namespace

void PrintCoreToCore(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::vector<CoreMatrix> matrices = CoreMatrices(R);
    const auto repeats = R.settings.find("repeats");
    Out << "processor: " << C.processor
        << "; processors: " << (matrices.empty() ? "" : hierarchy::ProcessorListText([&] {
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
        for (size_t l = matrices.front().level_names.size(); l-- > 0;)
            Out << " " << matrices.front().level_names[l] << (l == 0 ? "" : ",");
        Out << " (hwloc)\n";
    }
    for (const CoreMatrix& m : matrices)
        PrintMatrix(m, Out);
    const std::vector<PairFindings> findings = PairFindingsOf(R);
    if (!findings.empty())
        Out << "\n";
    for (const PairFindings& s : findings)
        Out << PairFindingsText(s) << "\n";
}

} // namespace vemra::resultfile
