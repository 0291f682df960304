// The NUMA matrices on the command line: latency and bandwidth from each node's processors
// to each node's memory, drawn as heat maps.

#include "app/NumaPicture.h"
#include "app/TestCommand.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "resultfile/NumaTable.h"
#include "widgets/CoreMap.h"
#include "widgets/IncompleteMark.h"

#include <CLI/CLI.hpp>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Both branches draw the same maps with the same incomplete marks; only the writer differs. A png
// goes straight through SaveCoreMapPng, while any other format is rendered by RenderCoreMaps and
// then written by SavePicture. The run context is not used, as the maps take their titles, units
// and nodes from the result alone.
void SaveNumaPicture(const vemra::model::Result& Result, const rf::RunContext&,
                     const std::string& FileName) {
    if (PictureFormat(FileName) == "png")
        SaveCoreMapPng(FileName, MarkedMaps(NumaMapsOf(Result), Result));
    else
        SavePicture(RenderCoreMaps(MarkedMaps(NumaMapsOf(Result), Result)), FileName);
}

// FSettings links the methods: Add ties the options to it, and Check, Estimate and Run read what
// parsing left there, so those three reflect the user's choice only once the command line has been
// parsed.
class TNumaOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        // The parsers given below run after Add has returned. They refer to FSettings itself, not
        // to this local name, so the object must stay alive until parsing is over.
        h::NumaSettings& s = FSettings;
        AddParsedOption(
            Verb, "--kind", [&s](const std::string& T) { s.kinds = h::ParseNumaKinds(T); },
            "latency, bandwidth or both (default both)", "L");
        AddSizeOption(Verb, "--size", s.size_bytes,
                      "each cell's block (default: the latency sweep's largest, 4 x the largest "
                      "cache, 256M to 1G, at most half the free memory of any node)");
        AddOneKernelOption(Verb, s.kernel,
                           "the bandwidth's kernel: one of " + h::KernelNames() +
                               " (default read)");
        AddParsedOption(
            Verb, "--from", [&s](const std::string& T) { s.from = h::ParseNodeList(T, "from"); },
            "the rows: nodes whose processors run, e.g. 0,2-3 (default every node with "
            "processors)",
            "L");
        AddParsedOption(
            Verb, "--to", [&s](const std::string& T) { s.to = h::ParseNodeList(T, "to"); },
            "the columns: nodes whose memory is measured (default every node with memory)", "L");
        AddRepeatsOption(Verb, s.repeats, "timed runs per cell (default 5)");
    }
    void Check(const h::Topology& Topo) override { h::CheckNumaSettings(FSettings, Topo); }
    // Plans with the same settings and topology that Run hands to the engine. With two nodes, one
    // entry in plan.from and four cells the text reads "2 nodes (1 with processors), 4 cells of"
    // and the block's size; a count of one takes the singular.
    TEstimate Estimate(const h::Topology& Topo) override {
        const h::NumaPlan plan = h::PlanNuma(FSettings, Topo);
        const size_t nodes = h::NodesOrOne(Topo).size();
        const size_t cells = plan.Cells(FSettings.kinds.size());
        return {h::EstimatedNumaSeconds(FSettings, plan, Topo),
                std::to_string(nodes) + (nodes == 1 ? " node" : " nodes") + " (" +
                    std::to_string(plan.from.size()) + " with processors), " +
                    std::to_string(cells) + (cells == 1 ? " cell" : " cells") + " of " +
                    h::SizeName(plan.size_bytes)};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunNuma(FSettings, Topo, Session.Clock(), Session.Cancel(), Session.reports);
    }

private:
    h::NumaSettings FSettings;
};

// The factory makes a new TNumaOptions at each call, so no settings carry over from an earlier
// one.
const RegisterTestCommand numaCommand{
    {60, "numa",
     "NUMA matrices: latency and bandwidth from each node's processors to each node's memory",
     h::NumaExplanation, [] { return std::make_unique<TNumaOptions>(); }, rf::PrintNuma,
     SaveNumaPicture}};

} // namespace
