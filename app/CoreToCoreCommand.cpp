// Core-to-core latency on the command line: cache lines passed between each pair of
// processors, drawn as a heat map per kind.

#include "app/CoreToCorePicture.h"
#include "app/TestCommand.h"
#include "hierarchy/CoreToCore.h"
#include "resultfile/CoreToCoreTable.h"
#include "widgets/CoreMap.h"
#include "widgets/IncompleteMark.h"

#include <CLI/CLI.hpp>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// A .png name goes to SaveCoreMapPng, as with the window's save button; any other format is
// rendered to a picture first and handed to SavePicture with its name. The run context plays no
// part in the picture.
void SaveCoreMapPicture(const vemra::model::Result& Result, const rf::RunContext&,
                        const std::string& FileName) {
    if (PictureFormat(FileName) == "png")
        SaveCoreMapPng(FileName, MarkedMaps(CoreMapsOf(Result), Result));
    else
        SavePicture(RenderCoreMaps(MarkedMaps(CoreMapsOf(Result), Result)), FileName);
}

// The callbacks set up in Add fill FSettings while the command line is parsed; Check, Estimate and
// Run then work from those same settings, so they belong after parsing.
class TCoreToCoreOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        // The callbacks keep a reference into this object, so it has to stay alive and in place
        // until parsing is over. An option that is not given leaves its field at the default.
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
        AddRepeatsOption(Verb, s.repeats, "timed runs of at least 2 ms per pair (default 5)");
    }
    void Check(const h::Topology& Topo) override {
        h::CheckCoreToCoreSettings(FSettings, Topo);
        // Unpinned, the two threads may share a processor or wander: the figures would mean
        // nothing, so the test does not run at all.
        h::CheckPinning(h::ChosenProcessors(FSettings, Topo));
    }
    TEstimate Estimate(const h::Topology& Topo) override {
        // Pairs are unordered, so n processors make n(n-1)/2 of them: 0-3,6 names five processors
        // and gives 10, and with two kinds the text reads "10 pairs x 2 kinds".
        const size_t pairs = h::ProcessorPairs(h::ChosenProcessors(FSettings, Topo)).size();
        const size_t kinds = FSettings.kinds.size();
        return {h::EstimatedSeconds(FSettings, pairs),
                std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs") + " x " +
                    std::to_string(kinds) + (kinds == 1 ? " kind" : " kinds")};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunCoreToCore(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                Session.reports);
    }

private:
    h::CoreToCoreSettings FSettings;
};

// Constructing this object at program start is what adds the command. The lambda builds a new
// options object on each call, so settings do not carry over from one object to the next.
const RegisterTestCommand coreToCoreCommand{
    {50, "core-to-core",
     "core-to-core latency: ns for a cache line between each pair of processors, measured once",
     h::CoreToCoreExplanation, [] { return std::make_unique<TCoreToCoreOptions>(); },
     rf::PrintCoreToCore, SaveCoreMapPicture}};

} // namespace
