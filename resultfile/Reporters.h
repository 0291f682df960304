#pragma once
// Reporters: sinks that every test's run feeds the same way, from the command line and the
// window. Each takes the run's context, its points as they come, and the end; what a reporter
// writes follows from the test table, not from the test's own code.

#include "hierarchy/Topology.h"
#include "model/Result.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

// What a reporter knows of the run before its first point.
struct RunContext {
    std::string test;
    hierarchy::Topology topology;
    std::string processor;       // the machine's processor name; "unknown" when none
    std::string incomplete_note; // what a stopped run says of itself
};

// A test's readable table of a result.
using Printer = std::function<void(const RunContext&, const model::Result&, std::ostream&)>;

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void Begin(const RunContext& Context) { FContext = Context; }
    virtual void Point(const model::SeriesKey&, const model::Point&) {}
    // The run has ended, complete or stopped: the whole result with its clock record.
    // Throws when what it writes cannot be written.
    virtual void End(const model::Result& Result) = 0;

protected:
    RunContext FContext;
};

// The readable table: a header line (processor, caches, the settings that matter), then the
// figures of each series. Warnings about the run (no huge pages, threads unpinned) go to Err.
class ConsoleReporter : public Reporter {
public:
    ConsoleReporter(std::ostream& Out, std::ostream& Err, Printer Print)
        : FOut(Out), FErr(Err), FPrint(std::move(Print)) {}
    void End(const model::Result& Result) override;

private:
    std::ostream& FOut;
    std::ostream& FErr;
    Printer FPrint;
};

// The points as CSV rows, columns from the test table; a stopped run ends with "# " and its
// note. "-" writes them to Stdout.
class CsvReporter : public Reporter {
public:
    CsvReporter(std::string FileName, std::ostream& Stdout)
        : FFileName(std::move(FileName)), FStdout(Stdout) {}
    void End(const model::Result& Result) override;

private:
    std::string FFileName;
    std::ostream& FStdout;
};

// The result document; "-" writes it to Stdout.
class JsonReporter : public Reporter {
public:
    JsonReporter(std::string FileName, std::ostream& Stdout)
        : FFileName(std::move(FileName)), FStdout(Stdout) {}
    void End(const model::Result& Result) override;

private:
    std::string FFileName;
    std::ostream& FStdout;
};

// The CSV text of a result (what CsvReporter writes).
std::string ResultCsv(const model::Result& Result, std::string_view IncompleteNote);

// "caches: L1d 48K L2 1.3M/2 ..." of the header lines.
std::string CachesText(const hierarchy::Topology& Topo);

// The page mode a latency result really had: a huge-page request that got none is said,
// never shown as 2m. Empty for results without pages.
std::string PagesObtained(const model::Result& Result);

// Where a block bound to a NUMA node lies, as the kernel has it: "node 1 (all 1G there)",
// "node 1 asked, obtained 768M on node 1 and 256M on node 0". Empty for a result that asked
// for no node.
std::string PlacementObtained(const model::Result& Result);

} // namespace vemra::resultfile
