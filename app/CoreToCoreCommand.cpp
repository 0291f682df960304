// Core-to-core latency on the command line: cache lines passed between each pair of
// processors, drawn as a heat map per kind.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/Estimates.h"
#include "resultfile/CoreToCoreTable.h"
#include "widgets/CoreMap.h"

#include <CLI/CLI.hpp>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Takes the run context only to fit the signature that the command table expects; the maps are
// drawn from the result alone. PictureFormat throws for an unknown extension before anything is
// drawn.
void SaveCoreMapPicture(const vemra::model::Result& Result, const rf::RunContext&,
                        const std::string& FileName) {
    if (PictureFormat(FileName) == "png")
        SaveCoreMapPng(FileName, CoreMapsOf(Result));
    else
        SavePicture(RenderCoreMaps(CoreMapsOf(Result)), FileName);
}

// Carries one set of settings from the command line to the measurement: parsing fills them, and
// Check, Estimate and Run read the same object.
class TCoreToCoreOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        // The callbacks capture the settings by reference and run after Add has returned, so this
        // object must stay alive and in place until parsing is over. The parser owns it through a
        // unique_ptr for that long.
        h::CoreToCoreSettings& s = FSettings;
        AddParsedOption(
            Verb, "--kind", [&s](const std::string& T) { s.kinds = h::ParseHandoffKinds(T); },
            "list of pingpong, handoff, cas (default pingpong): two lines each written by one "
            "side, one line both store into, or compare-and-swap both ways (see below)",
            "L");
        AddParsedOption(
            Verb, "--cpus", [&s](const std::string& T) { s.cpus = h::ParseProcessorList(T); },
            "the processors to pair, e.g. 0-3,6 (default every allowed one); each unordered "
            "pair is measured once",
            "L");
        Verb.add_option("--repeats", s.repeats, "timed runs of at least 2 ms per pair (default 5)")
            ->type_name("N");
    }
    void Check(const h::Topology& Topo) override {
        // The settings are checked before the processors are chosen from them, and pinning is then
        // checked for just those processors.
        h::CheckCoreToCoreSettings(FSettings, Topo);
        // Unpinned, the two threads may share a processor or wander: the figures would mean
        // nothing, so the test does not run at all.
        h::CheckPinning(h::ChosenProcessors(FSettings, Topo));
    }
    void Estimate(const h::Topology& Topo, std::ostream& Err) override {
        // Pairs are unordered, so 4 processors give 4 * 3 / 2 = 6 pairs; with two kinds the line
        // starts "core-to-core: 6 pairs x 2 kinds".
        const size_t pairs = h::ProcessorPairs(h::ChosenProcessors(FSettings, Topo)).size();
        const double seconds = h::EstimatedSeconds(FSettings, pairs);
        Err << "core-to-core: " << pairs << (pairs == 1 ? " pair" : " pairs") << " x "
            << FSettings.kinds.size() << (FSettings.kinds.size() == 1 ? " kind" : " kinds") << ", "
            << h::AboutSeconds(h::RunStartSeconds + seconds) << "\n";
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        // The session supplies the clock, the cancel token and the reports, so this class keeps no
        // state of the run itself.
        return h::RunCoreToCore(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                Session.reports);
    }

private:
    h::CoreToCoreSettings FSettings;
};

} // namespace

const TTestCommand& CoreToCoreCommand() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The options are made anew by each call of the lambda, so two parsers never
    // share settings.
    static const TTestCommand command{
        "core-to-core",
        "core-to-core latency: ns for a cache line between each pair of processors, measured once",
        h::CoreToCoreExplanation,
        [] { return std::make_unique<TCoreToCoreOptions>(); },
        rf::PrintCoreToCore,
        SaveCoreMapPicture};
    return command;
}
