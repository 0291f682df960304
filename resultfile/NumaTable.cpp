/*
 * Turns a NUMA result into console text, with one matrix per kind of measurement whose rows are
 * processor nodes and whose columns are memory nodes. NumaMatrices collects the nodes from the
 * settings and the series, then files each point into its cell; a pair without a point stays NaN,
 * which the cell text and the remote factor both check for. PrintNuma writes the header, the nodes
 * and the placement of the memory before those matrices. Settings come from a file, so their types
 * are tested or a default is used.
 */
#include "resultfile/NumaTable.h"

#include "hierarchy/Sizes.h"
#include "model/Tests.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vemra::resultfile {

namespace {

// Adds a node once. Numbers from 65536 up are dropped before the narrowing cast, which could
// otherwise turn a large 64-bit value into the number of a real node.
void AddNode(std::vector<unsigned>& Nodes, uint64_t Node) {
    if (Node < (1u << 16) &&
        std::find(Nodes.begin(), Nodes.end(), static_cast<unsigned>(Node)) == Nodes.end())
        Nodes.push_back(static_cast<unsigned>(Node));
}

// A cell's figure ("-" where none) and its mark ("?" or "") apart, so that a mark stands in a
// column of its own and the figures stay aligned.
std::string NumaCell(const NumaMatrix& M, size_t Row, size_t Column) {
    const double v = M.At(Row, Column);
    return std::isnan(v) ? "-" : Fixed(v, M.HigherIsBetter() ? 2 : 1);
}
std::string NumaMark(const NumaMatrix& M, size_t Row, size_t Column) {
    // Marks lie row by row, as NumaMatrices fills them: with 2 columns, row 1, column 0 is index
    // 2. An empty mark becomes a space to hold its one-character column.
    const std::string& mark = M.marks[Row * M.to.size() + Column];
    return mark.empty() ? " " : mark;
}

// Declared ahead because NumaNodeText, outside the unnamed namespace, calls it before its
// definition.
std::string NumaNodeTextOf(const nlohmann::json& Node);

// The kinds the run asked for; a file without them says by its series.
bool MeasuresBandwidth(const model::Result& R) {
    // The setting decides where it is an array, so a run that asked for bandwidth but holds no
    // such series still counts.
    const auto kinds = R.settings.find("kinds");
    if (kinds != R.settings.end() && kinds->is_array())
        return std::find(kinds->begin(), kinds->end(), "bandwidth") != kinds->end();
    return std::any_of(R.series.begin(), R.series.end(),
                       [](const model::Series& S) { return S.key.variant == "bandwidth"; });
}

} // namespace

std::string NumaNodeText(const nlohmann::json& Node) {
    // A file's node may hold anything: what does not fit is shown as unknown.
    if (!Node.is_object())
        return "?";
    // A missing key yields its default, but a key holding the wrong type throws; catching it here
    // costs that node's text and not the whole table.
    try {
        return NumaNodeTextOf(Node);
    } catch (const nlohmann::json::exception&) {
        return "?";
    }
}

namespace {

std::string NumaNodeTextOf(const nlohmann::json& Node) {
    std::string text = std::to_string(Node.value("node", 0u)) + ": ";
    const std::vector<unsigned> processors = Node.value("processors", std::vector<unsigned>{});
    if (processors.empty()) {
        text += "no processors";
    } else {
        // The runs are found by comparing neighbours, so the numbers must be ascending, whatever
        // order the file has.
        std::vector<unsigned> sorted = processors;
        std::sort(sorted.begin(), sorted.end());
        text += "processor";
        text += sorted.size() == 1 ? " " : "s ";
        // Runs of numbers as "0-3".
        for (size_t i = 0; i < sorted.size();) {
            // j moves to the end of the run that starts at i. For 0,1,2,3,8 the first pass stops
            // at index 3 and writes "0-3", the second writes ",8".
            size_t j = i;
            while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
                ++j;
            text += (i == 0 ? "" : ",") + std::to_string(sorted[i]) +
                    (j > i ? "-" + std::to_string(sorted[j]) : "");
            i = j + 1;
        }
    }
    const uint64_t memory = Node.value("memory_bytes", uint64_t{0});
    text += memory ? ", " + hierarchy::SizeName(memory) : ", memory unknown";
    const std::vector<unsigned> distances = Node.value("distances", std::vector<unsigned>{});
    if (!distances.empty()) {
        text += ", distances";
        for (const unsigned d : distances)
            text += " " + std::to_string(d);
    }
    return text;
}

} // namespace

// How many times worse remote memory is than local, above 1 meaning worse for either kind. Latency
// of 80 ns local and 120 and 160 ns remote gives 140 / 80 = 1.75; bandwidth of 40 local and 20
// remote gives 2.
double NumaMatrix::RemoteFactor(size_t Row) const {
    double local = std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    size_t remote = 0;
    for (size_t j = 0; j < to.size(); ++j) {
        const double v = At(Row, j);
        if (std::isnan(v))
            continue;
        if (to[j] == from[Row]) {
            local = v;
        } else {
            sum += v;
            ++remote;
        }
    }
    // Without a local figure or a remote one there is no ratio; the tests for zero also keep both
    // divisions sound.
    if (std::isnan(local) || remote == 0 || !(local > 0) || !(sum > 0))
        return std::numeric_limits<double>::quiet_NaN();
    const double mean = sum / static_cast<double>(remote);
    return HigherIsBetter() ? local / mean : mean / local;
}

std::vector<NumaMatrix> NumaMatrices(const model::Result& R) {
    // Starting from the settings keeps a row or column for a node that was planned but has no
    // point; its cells show "-".
    std::vector<unsigned> from = model::SettingOr<std::vector<unsigned>>(R, "from_nodes", {});
    std::vector<unsigned> to = model::SettingOr<std::vector<unsigned>>(R, "to_nodes", {});
    std::vector<std::string> kinds;
    for (const model::Series& s : R.series) {
        if (std::find(kinds.begin(), kinds.end(), s.key.variant) == kinds.end())
            kinds.push_back(s.key.variant);
        AddNode(from, static_cast<uint64_t>(std::max(s.key.from, 0)));
        for (const model::Point& p : s.points)
            AddNode(to, p.x);
    }
    // Cell positions follow from these orders, so both lists must be complete and sorted before a
    // matrix is sized or filled.
    std::sort(from.begin(), from.end());
    std::sort(to.begin(), to.end());
    // Latency first, whatever order the file has.
    std::stable_sort(kinds.begin(), kinds.end(), [](const std::string& A, const std::string& B) {
        // Being stable, the sort leaves the kinds other than latency in the order they first
        // appeared.
        return (A == "latency") > (B == "latency");
    });
    std::vector<NumaMatrix> matrices;
    for (const std::string& kind : kinds) {
        NumaMatrix m;
        m.kind = kind;
        m.unit = kind == "latency" ? "ns" : "GB/s";
        m.from = from;
        m.to = to;
        // NaN and not 0, so that an unmeasured pair cannot be taken for a figure or enter a mean.
        m.values.assign(from.size() * to.size(), std::numeric_limits<double>::quiet_NaN());
        m.marks.assign(m.values.size(), "");
        for (const model::Series& s : R.series) {
            if (s.key.variant != kind)
                continue;
            const auto row = std::find(from.begin(), from.end(), s.key.from);
            for (const model::Point& p : s.points) {
                const auto column = std::find(to.begin(), to.end(), p.x);
                // A point whose node AddNode turned away has no column and is skipped here.
                if (row == from.end() || column == to.end())
                    continue;
                const size_t at = static_cast<size_t>(row - from.begin()) * to.size() +
                                  static_cast<size_t>(column - to.begin());
                // Should two points name the same pair, the later one replaces both figure and
                // mark.
                m.values[at] = p.best;
                m.marks[at] = p.InDoubt() ? "?" : "";
            }
        }
        matrices.push_back(std::move(m));
    }
    return matrices;
}

// Sums where the pages were found, against where each column wanted them; empty when the result
// has no such record.
std::string NumaPlacementText(const model::Result& R) {
    const auto found = R.settings.find("node_bytes_obtained");
    if (found == R.settings.end() || !found->is_object() || found->empty())
        return "";
    uint64_t total = 0, there = 0;
    std::string astray;
    // The outer key is the column's node, the inner key the node that held the bytes. Both are
    // JSON keys, so they are compared as text.
    for (const auto& [to, shares] : found->items()) {
        if (!shares.is_object())
            continue;
        for (const auto& [node, bytes] : shares.items()) {
            if (!bytes.is_number_unsigned())
                continue;
            total += bytes.get<uint64_t>();
            if (node == to)
                there += bytes.get<uint64_t>();
            else
                astray += "; node " + to + "'s column had " +
                          hierarchy::SizeName(bytes.get<uint64_t>()) + " on node " + node;
        }
    }
    // Must come before the next test: with nothing counted, 0 equals 0 and the text would claim
    // that all memory is in place.
    if (total == 0)
        return "memory: each column's blocks bound to its node; the kernel did not say where the "
               "pages are";
    if (there == total)
        return "memory: each column's blocks bound to its node, all " + hierarchy::SizeName(total) +
               " there";
    return "memory: each column's blocks bound to its node, " + hierarchy::SizeName(there) +
           " of " + hierarchy::SizeName(total) + " there" + astray;
}

void PrintNuma(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const auto nodes = R.settings.find("nodes");
    // A count of 0 covers a missing setting, one that is no array and an empty one; the loop over
    // the nodes relies on it before using the iterator.
    const size_t count = nodes != R.settings.end() && nodes->is_array() ? nodes->size() : 0;
    Out << "processor: " << C.processor
        << "; block: " << hierarchy::SizeName(model::SettingOr<uint64_t>(R, "size_bytes", 0));
    // A run of latency alone ran no kernel: naming one would say it did.
    if (MeasuresBandwidth(R))
        Out << "; bandwidth kernel: " << Printable(model::SettingOr<std::string>(R, "kernel", "?"))
            << " on every processor of the row's node";
    Out << "; repeats: " << model::SettingOr<int>(R, "repeats", 0) << "\n";
    if (count == 1)
        Out << "one NUMA node: all memory is local, there is no remote memory to compare\n";
    else if (count > 1)
        Out << count
            << " NUMA nodes; rows: the node of the processors, columns: the node of "
               "the memory\n";
    if (count != 0)
        for (const nlohmann::json& node : *nodes)
            if (node.is_object())
                Out << "  node " << NumaNodeText(node) << "\n";
    if (const std::string placement = NumaPlacementText(R); !placement.empty())
        Out << placement << "\n";
    for (const NumaMatrix& m : NumaMatrices(R)) {
        // One width serves all columns of a matrix: the longest cell plus 2, at least 8, so a long
        // figure cannot push its row out of line.
        size_t width = 8;
        for (size_t i = 0; i < m.from.size(); ++i)
            for (size_t j = 0; j < m.to.size(); ++j)
                width = std::max(width, NumaCell(m, i, j).size() + 2);
        Out << "\n" << m.kind << ", " << m.unit << "\n" << std::string(8, ' ');
        // The space after each heading stands over the mark that follows each cell.
        for (const unsigned to : m.to)
            Out << Padded("node " + std::to_string(to), width) << " ";
        Out << Padded(m.FactorName(), 13) << "\n";
        for (size_t i = 0; i < m.from.size(); ++i) {
            Out << Padded("node " + std::to_string(m.from[i]), 8);
            for (size_t j = 0; j < m.to.size(); ++j)
                Out << Padded(NumaCell(m, i, j), width) << NumaMark(m, i, j);
            // A row without a factor, as on a machine of one node, shows "-".
            const double factor = m.RemoteFactor(i);
            Out << Padded(std::isnan(factor) ? "-" : Fixed(factor, 2), 13) << "\n";
        }
    }
}

} // namespace vemra::resultfile
