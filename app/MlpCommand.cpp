// Memory-level parallelism on the command line: k chains followed together by one thread, a
// point per k, and the misses in flight found from the curve; drawn as ns per load over k.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/MissesInFlight.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "resultfile/MlpTable.h"
#include "widgets/IncompleteMark.h"
#include "widgets/MlpChart.h"
#include "widgets/SizePlot.h"
#include "widgets/TChart.h"

#include <CLI/CLI.hpp>
#include <QImage>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Takes size and pages from the result's settings; a missing size is passed to SizeName as 0.
std::string MlpTitle(const vemra::model::Result& Result) {
    return "Memory-level parallelism (" +
           h::SizeName(vemra::model::SettingOr<uint64_t>(Result, "size_bytes", 0)) + " random, " +
           rf::PagesObtained(Result) + " pages)";
}

// Chooses the path by the format of the file name: a PNG is written directly, and other formats
// are drawn through a callback into a chart that SavePrintedChart supplies. Both use the same
// title and curve, so a change to what is shown belongs in MlpTitle or MlpCurveOf.
void SaveMlpPicture(const vemra::model::Result& Result, const rf::RunContext&,
                    const std::string& FileName) {
    const std::string title = MlpTitle(Result) + IncompleteMark(Result);
    if (PictureFormat(FileName) == "png") {
        SaveMlpChartPng(FileName, title, MlpCurveOf(Result));
        return;
    }
    SavePrintedChart([&](TChart& Chart) { ShowMlp(Chart, title, MlpCurveOf(Result), false); },
                     FileName);
}

// The options write into FSettings while the command line is parsed, and Check, Estimate and Run
// work from the result. The object has to stay alive from Add until the run ends.
class TMlpOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::MlpSettings& s = FSettings;
        AddMemoryNodeOption(Verb, s.memory_node);
        AddSizeOption(Verb, "--size", s.size_bytes,
                      "the block the chains share (default: the latency sweep's largest, 4 x the "
                      "largest cache, 256M to 1G: main memory)");
        AddPagesOption(Verb, s.pages, "4k, or 2m for transparent huge pages (default 4k)");
        AddParsedOption(
            Verb, "--max-chains",
            [&s](const std::string& T) {
                // Tested by hand because std::stoul alone would accept "12x" as 12 and wrap "-4"
                // to a huge number. At most nine digits means at most 999999999, which fits a
                // 32-bit unsigned, so neither the conversion nor the cast can overflow. Only the
                // form is judged here: "3" passes and goes on to CheckMlpSettings with the other
                // settings.
                const bool digits = !T.empty() && T.size() <= 9 &&
                                    T.find_first_not_of("0123456789") == std::string::npos;
                if (!digits)
                    throw vemra::model::SettingError(
                        "max_chains", "'" + T +
                                          "' is not a count of chains; allowed: a power "
                                          "of two from 1 to " +
                                          std::to_string(h::MaxChainsLimit));
                s.max_chains = static_cast<unsigned>(std::stoul(T));
            },
            "chains followed together: 1, 2, 4, ... up to N, a power of two up to " +
                std::to_string(h::MaxChainsLimit) + " (default 32)",
            "N");
        AddRepeatsOption(Verb, s.repeats, "timed runs per count of chains (default 5)");
    }
    void Check(const h::Topology& Topo) override { h::CheckMlpSettings(FSettings, Topo); }
    TEstimate Estimate(const h::Topology& Topo) override {
        return {h::EstimatedSeconds(FSettings, Topo), ""};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunMlp(FSettings, Topo, Session.Clock(), Session.Cancel(), Session.reports);
    }

private:
    h::MlpSettings FSettings;
};

// Static construction registers the command with its options factory, table printer and picture
// writer. PrintMlpTable and SaveMlpPicture both receive the finished result, so they depend on
// what RunMlp stores in it and not on the options object.
const RegisterTestCommand mlpCommand{
    {40, "mlp",
     "memory-level parallelism: ns per load of k chains chased together, and the misses in "
     "flight",
     h::MissesInFlightExplanation, [] { return std::make_unique<TMlpOptions>(); },
     rf::PrintMlpTable, SaveMlpPicture}};

} // namespace
