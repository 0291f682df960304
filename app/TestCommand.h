#pragma once
// One engine test on the command line, said once: its verb and help, its options (bound to
// the test's own settings), how it is checked and run, its console table and its picture.
// The verbs, the parser, the chart reporter and the run loop read these records; each test's
// file registers its own (RegisterTestCommand), so that no list names the tests.

#include "app/CommandSupport.h"
#include "hierarchy/Buffer.h"
#include "hierarchy/Topology.h"
#include "model/Result.h"
#include "resultfile/Reporters.h"
#include "resultfile/RunSession.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

// A verb's own settings, bound to its options; one is made for every parse.
class TTestOptions {
public:
    virtual ~TTestOptions() = default;
    // Adds the test's options (its files are added by the caller).
    virtual void Add(CLI::App& Verb) = 0;
    // Refuses settings the machine cannot run (vemra::hierarchy::SettingError), before any
    // output is tried.
    virtual void Check(const vemra::hierarchy::Topology& Topo) = 0;
    // How long the run will take, said on standard error before it starts.
    struct TEstimate {
        double Seconds = -1; // without the start (the clock's calibration); below 0: none
        std::string What;    // what the run covers, said before the time: "3 pairs x 2 kinds"
    };
    virtual TEstimate Estimate(const vemra::hierarchy::Topology&) { return {}; }
    // Measures.
    virtual vemra::model::Result Run(vemra::resultfile::RunSession& Session,
                                     const vemra::hierarchy::Topology& Topo) = 0;
};

struct TTestCommand {
    int Place;               // where the verb stands in the list of verbs: the lowest first
    const char* Name;        // the verb, and the test of its results: "latency-sweep"
    const char* Description; // its line in the list of verbs
    const char* Footer;      // what its --help explains below the options; nullptr for none
    std::function<std::unique_ptr<TTestOptions>()> MakeOptions;
    vemra::resultfile::Printer Print; // the console table
    // Draws Result into FileName, in the format its name asks for.
    void (*SavePicture)(const vemra::model::Result& Result,
                        const vemra::resultfile::RunContext& Context, const std::string& FileName);
    // A test measured in stages prints its table as it goes; nullptr: Print at the end.
    std::unique_ptr<vemra::resultfile::LivePrinter> (*MakeLive)() = nullptr;
};

// Every engine test, in the order the verbs list them.
const std::vector<TTestCommand>& TestCommands();
// Adds a test's verb, from the test's own file: one static object there.
struct RegisterTestCommand {
    explicit RegisterTestCommand(TTestCommand Command);
};

// Runs a test from the command line: the settings are checked and the outputs refused before
// anything is measured; the run is a session with Ctrl-C and a progress bar; the reporters
// (table, CSV, JSON, chart) each get the result, and one that cannot write costs none of the
// others. Returns the exit code.
int RunTestCommand(const TTestCommand& Command, TTestOptions& Settings, const TCliOptions& Options,
                   TCliContext& Context);

// ---- what the tests' options share ----

// The flag of a setting the engine refused ("max_size" -> "--max-size").
std::string FlagOf(const std::string& Field);
// An option whose text the engine parses; what it refuses is a usage error naming the flag.
CLI::Option* AddParsedOption(CLI::App& Verb, const char* Flag,
                             std::function<void(const std::string&)> Parse, const std::string& Help,
                             const char* TypeName);
// A block size ("64K", "1G") into Bytes.
CLI::Option* AddSizeOption(CLI::App& Verb, const char* Flag, uint64_t& Bytes,
                           const std::string& Help);
// Says on Err how long the run will take: "summary: about 15 s", "numa: 2 nodes, 4 cells of
// 1G, about 6 s", the start (the clock's calibration) added to the test's own estimate.
void PrintEstimate(std::ostream& Err, const char* Verb, const TTestOptions::TEstimate& Estimate);
// "--repeats N": timed runs, a whole number from 1 to hierarchy::MaxRepeats, refused in the
// flag's words otherwise ("--repeats: 'many' is not allowed; allowed: 1 to 1000").
void AddRepeatsOption(CLI::App& Verb, int& Repeats, const std::string& Help);
// "4k" or "2m" into Pages.
void AddPagesOption(CLI::App& Verb, vemra::hierarchy::PageMode& Pages, const std::string& Help);
// --memory-node N into Node: the NUMA node a test's blocks are bound to.
void AddMemoryNodeOption(CLI::App& Verb, int& Node);
// "--kernel K": one kernel of the table, not a list.
void AddOneKernelOption(CLI::App& Verb, std::string& Kernel, const std::string& Help);
