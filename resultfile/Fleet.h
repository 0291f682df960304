#pragma once
// Results of one test from many machines in one table: a row per machine, a column per
// figure, the median of each column and each machine's distance from it, and the machines
// that stand out marked. A machine stands out where a figure is further from the median than
// the fleet's threshold times the column's spread, the spread being the median absolute
// deviation (scaled to a standard deviation) but never below FleetSpreadFloorPercent of the
// median: a few odd machines cannot move the median, and a fleet of nearly equal machines does
// not mark one for a difference no run could repeat. The threshold allows for how many
// figures are tested: with a thousand machines of thirty figures, one chance in a few hundred
// per figure would mark a hundred equal machines.

#include "model/Result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

constexpr double FleetSpreadFloorPercent = 2;
// The least threshold, in spreads, whatever the number of figures.
constexpr double FleetMarkSpreads = 3;
// The chance that noise alone marks any figure of the whole table (Bonferroni: each of the
// figures tested gets its share).
constexpr double FleetMarkChance = 0.05;

// The threshold for Tested figures: where a normal variable's two-sided tail is
// FleetMarkChance / Tested, and never below FleetMarkSpreads.
double FleetMarkSpreadsFor(size_t Tested);
// Below this many machines a median says nothing about which one is odd: none is marked.
constexpr size_t FleetMinimumMachines = 3;

struct FleetFigure {
    std::string name; // "Memory latency", "L2 copy", "handoff fastest pair"
    std::string unit; // "ns", "GB/s"
    bool higher_is_better = false;
    double value = 0;
    // The block the figure was measured at, where the run chose it from what it found (the
    // summary's rows); 0 otherwise. Figures of one name at different blocks are noted.
    uint64_t block = 0;
};

// The figures a fleet compares of one result: those its test's reader finds (the summary's
// rows and columns and its core clock; core-to-core's fastest, slowest and median pair of each
// kind), and for a test without one, each point of each series (only those of Sizes where
// given and the test's points are block sizes).
std::vector<FleetFigure> FleetFiguresOf(const model::Result& Result,
                                        const std::vector<uint64_t>& Sizes = {});

// How a test whose fleet figures are not simply its points finds them; registered from the
// test's own file with one static RegisterFleetFigures.
using FleetFigureReader = void (*)(const model::Result& Result, std::vector<FleetFigure>& Figures);
struct RegisterFleetFigures {
    RegisterFleetFigures(const char* Test, FleetFigureReader Read);
};

// The median of Values; 0 for none.
double MedianOf(std::vector<double> Values);

// The settings that tell runs apart: those the user chose, without what the machine decided
// (its thread count, its block sizes, the caches found).
nlohmann::json ChosenSettings(const model::Result& Result);

// One file given to the fleet.
struct FleetInput {
    std::string path;
    bool readable = false;
    std::string error; // why it could not be read
    model::Result result;
};

struct FleetCell {
    bool present = false;
    double value = 0;
    double off_percent = 0; // (value / median - 1) x 100
    double spreads = 0;     // (value - median) / spread
    std::string mark;       // "slower", "faster" ("worse"/"better" by the figure), or empty
    uint64_t block = 0;     // FleetFigure::block
};

struct FleetMachine {
    std::string label; // the host, or the file's name where it names none; made unique
    std::string host;
    std::string path;
    std::vector<FleetCell> cells; // by column
    bool marked = false;
    double score = 0;               // the largest |spreads| of its marked figures, or of all
    int worst_column = -1;          // the figure of that score
    std::vector<std::string> notes; // clock warnings, disturbances, an incomplete run
};

struct FleetColumn {
    std::string name;
    std::string unit;
    bool higher_is_better = false;
    size_t count = 0;
    double median = 0;
    double spread = 0;         // the spread the marks are measured in, in the figure's unit
    double spread_percent = 0; // of the median
    size_t marked = 0;
    std::vector<uint64_t> blocks =
        {}; // the blocks of its cells, where they carry one, smallest first
    bool BlocksDiffer() const { return blocks.size() > 1; }
};

struct FleetApart {
    std::string path;
    std::string host;
    std::string reason; // "another test: latency-sweep", "other settings: effort quick"
};

struct Fleet {
    std::string test;
    nlohmann::json settings; // the chosen settings of the table's files
    std::vector<FleetColumn> columns;
    std::vector<FleetMachine> machines;     // the marked ones first, worst first; then by label
    std::vector<FleetApart> apart;          // other tests, other settings, unreadable files
    bool too_few = false;                   // fewer than FleetMinimumMachines: nothing marked
    size_t tested = 0;                      // the figures tested for a mark, all machines together
    double mark_spreads = FleetMarkSpreads; // FleetMarkSpreadsFor(tested)
    std::vector<std::string> notes;         // a file given twice, a size only some files hold
    size_t MarkedCount() const;
};

// Throws ResultReadError when no input is readable, or none is of Test (when given).
Fleet BuildFleet(const std::vector<FleetInput>& Inputs, const std::string& Test = "",
                 const std::vector<uint64_t>& Sizes = {});

// Reads the files, several at once; a file that cannot be read is kept with its reason.
std::vector<FleetInput> ReadFleetInputs(const std::vector<std::string>& Paths);
// The files of the arguments: files as given, and the *.json files of each folder, by name.
// Throws ResultReadError for a path that is neither, or a folder with no result file in it.
std::vector<std::string> FleetPaths(const std::vector<std::string>& Arguments);

void PrintFleet(const Fleet& F, std::ostream& Out);
nlohmann::json FleetJson(const Fleet& F);
std::string FleetCsv(const Fleet& F);

} // namespace vemra::resultfile
