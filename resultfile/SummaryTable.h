#pragma once
// The summary result as a table: a row per cache level and Memory, the latency and bandwidth
// columns with their spread and marks, and the lines about the core clock, the caches found
// from the curve and address translation. The console and the picture print the same text.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

struct SummaryCell {
    bool present = false;
    double value = 0; // ns or GB/s: the best of the repeats
    double cv = 0;
    double cycles = 0;           // latency only
    bool doubtful = false;       // spread too high or unknown, or the clock moved (or warned)
    bool spread_unknown = false; // too few repeats to tell the spread
};

struct SummaryTableRow {
    std::string level;      // "L1d", "Memory"
    uint64_t bytes = 0;     // the latency's and one thread's block
    uint64_t all_bytes = 0; // all threads' blocks together; 0: no all-thread columns
    SummaryCell latency;
    std::vector<SummaryCell> one, all; // per kernel
};

struct SummaryTable {
    unsigned threads = 1;
    std::vector<std::string> kernels;
    std::vector<SummaryTableRow> rows;
    double ghz = 0;
    bool clock_moved = false;
};

// The table of a summary result (from a run or a file; fields it lacks stay empty).
SummaryTable ReadSummaryTable(const model::Result& Result);

// The table's text: the clock and block-size lines, the header and a line per row, the
// caches found beside those reported, address translation, and the key to the marks.
std::vector<std::string> SummaryTableLines(const model::Result& Result);
// The same lines without the table's own: what a window shows beside a table of its own.
std::vector<std::string> SummaryNoteLines(const model::Result& Result);
// The lines of the translation buffers: the page curve's steps beside the TLBs the processor
// reports (the summary's "tlb" setting); none when the run has no such setting.
std::vector<std::string> TlbLines(const nlohmann::json& Tlb);

// The console table: a header line with the processor, the caches and the run's settings,
// then SummaryTableLines.
void PrintSummaryTable(const RunContext& C, const model::Result& R, std::ostream& Out);

// The console table while the run goes on: its head once the first row is measured, each row
// once all its figures are in (cycles at the clock measured before the run), and at the end
// the rows left, the clock before and after, and the lines below the table. With no row
// printed before the end, the end prints PrintSummaryTable.
class SummaryLivePrinter : public LivePrinter {
public:
    void Partial(const RunContext& C, const model::Result& SoFar, std::ostream& Out) override;
    void End(const RunContext& C, const model::Result& Result, std::ostream& Out) override;

private:
    size_t FRows = 0; // rows printed
};

} // namespace vemra::resultfile
