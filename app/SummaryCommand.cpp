// The machine in one table on the command line, drawn as the table beside its latency curve
// and bandwidth columns.

#include "app/SummaryResultPicture.h"
#include "app/TestCommand.h"
#include "hierarchy/Summary.h"
#include "resultfile/SummaryTable.h"
#include "widgets/IncompleteMark.h"
#include "widgets/SummaryPicture.h"

#include <CLI/CLI.hpp>
#include <QImage>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Needs the run context as well as the result, because the title names the processor and the
// caches. The incomplete mark is appended here, since SummaryPictureOf does not add it and a
// stopped run would otherwise look like a whole one.
void SaveSummaryPicture(const vemra::model::Result& Result, const rf::RunContext& Context,
                        const std::string& FileName) {
    TSummaryPicture picture = SummaryPictureOf(Result, Context);
    picture.Title += IncompleteMark(Result);
    SavePicture(RenderSummary(picture, {1600, 720}, 1), FileName);
}

// The options write into FSettings, which Check, Estimate and Run then share, so the time
// announced is for the same settings that are measured.
class TSummaryOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        // The flag callbacks keep a reference to FSettings and fire during parsing, after Add has
        // returned. With neither --quick nor --thorough given, effort keeps the default of
        // SummarySettings.
        h::SummarySettings& s = FSettings;
        AddMemoryNodeOption(Verb, s.memory_node);
        CLI::Option* quick = Verb.add_flag_callback(
                                     "--quick", [&s] { s.effort = h::SummaryEffort::Quick; },
                                     "shorter runs, fewer repeats, a coarser curve, wider spread: "
                                     "about 9 s where the memory block is 1G (a 2-core virtual "
                                     "machine), a fifth of it writing the blocks' pages")
                                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        CLI::Option* thorough = Verb.add_flag_callback(
            "--thorough", [&s] { s.effort = h::SummaryEffort::Thorough; },
            "longer runs, more repeats, a finer curve: about 60 s there, narrower spread");
        // Both flags write the same field, so if both were accepted one would silently overrule
        // the other. CLI11 refuses the pair instead, whichever comes first.
        quick->excludes(thorough);
        AddSizeOption(Verb, "--size", s.memory_bytes,
                      "the Memory row's block (default: 4 x the largest cache, 256M to 1G)");
        // 0 would mean the effort's choice to the engine; here it is refused like any count.
        AddRepeatsOption(Verb, s.repeats,
                         "timed runs per figure (default 5; quick 3, thorough 10)");
    }
    void Check(const h::Topology& Topo) override { h::CheckSummarySettings(FSettings, Topo); }
    // Gives the seconds only; the descriptive text stays empty, unlike the numa command's, which
    // tells nodes and cells.
    TEstimate Estimate(const h::Topology& Topo) override {
        return {h::EstimatedSeconds(FSettings, Topo), ""};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunSummary(FSettings, Topo, Session.Clock(), Session.Cancel(), Session.reports);
    }

private:
    h::SummarySettings FSettings;
};

// The last entry makes a live printer, which the numa command does not supply. Like the options,
// it is made afresh at each call.
const RegisterTestCommand summaryCommand{
    {70, "summary",
     "the machine in one table: latency and bandwidth per cache level and memory, the core "
     "clock, the caches found, the cost of address translation",
     h::SummaryExplanation, [] { return std::make_unique<TSummaryOptions>(); },
     rf::PrintSummaryTable, SaveSummaryPicture,
     []() -> std::unique_ptr<rf::LivePrinter> {
         return std::make_unique<rf::SummaryLivePrinter>();
     }}};

} // namespace
