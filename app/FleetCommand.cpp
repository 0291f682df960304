/*
 * Gathers result files into one rf::Fleet, prints it as a table and writes the same fleet in each
 * form asked for. RunFleetVerb first settles the sizes, the input paths and the output paths, and
 * reads the results only after that, so a mistake on the command line ends the verb early. Refused
 * sizes and unreadable results leave as TUsageError, whereas a failed write is reported through
 * the exit code. The chart takes its strips from FleetStrips, which turns the table round: a strip
 * per column, with the machines as dots.
 */
#include "app/FleetCommand.h"

#include "common/OutputPaths.h"
#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "resultfile/Fleet.h"
#include "resultfile/FleetMetrics.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"
#include "widgets/FleetPicture.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>

namespace rf = vemra::resultfile;

namespace {

// "32K,1M,256M" into bytes; a size the engine would refuse is a usage error.
std::vector<uint64_t> ParseFleetSizes(const std::string& Text) {
    std::vector<uint64_t> sizes;
    std::istringstream list(Text);
    std::string item;
    while (std::getline(list, item, ','))
        try {
            // A trailing comma adds no item, so "32K," is one size, but the gap in "32K,,1M"
            // reaches ParseSize as an empty item.
            sizes.push_back(vemra::hierarchy::ParseSize(item));
        } catch (const std::exception& e) {
            // Names the item as well as the reason, since the list may hold many sizes and only
            // one was refused.
            throw TUsageError("--sizes '" + item + "': " + e.what());
        }
    if (sizes.empty())
        throw TUsageError("--sizes: no size given");
    return sizes;
}

// A machine's cells run parallel to F.columns, so each machine needs a cell for every column, even
// one without a figure. Such a cell is not present and gives no dot, which is why strips may
// differ in their number of dots.
std::vector<TFleetStrip> FleetStrips(const rf::Fleet& F) {
    std::vector<TFleetStrip> strips;
    for (size_t c = 0; c < F.columns.size(); ++c) {
        const rf::FleetColumn& column = F.columns[c];
        TFleetStrip strip;
        strip.Figure = column.name;
        // Large medians get fewer decimals: 250 is written with one and 12.5 with two. The
        // magnitude decides, so -250 is treated like 250.
        strip.Median =
            rf::Fixed(column.median, std::fabs(column.median) >= 100 ? 1 : 2) + " " + column.unit;
        for (const rf::FleetMachine& m : F.machines)
            if (m.cells[c].present)
                strip.Dots.push_back(
                    {m.cells[c].off_percent, !m.cells[c].mark.empty(), rf::Printable(m.label, 40)});
        strips.push_back(std::move(strip));
    }
    return strips;
}

} // namespace

void AddFleetOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_option("FILES", Options.Files, "result files of many machines, or folders of them")
        ->required()
        ->type_name("PATH");
    Verb.add_option("--test", Options.FleetTest,
                    "the test of the table (default: the one most files hold)")
        ->type_name("TEST");
    Verb.add_option("--sizes", Options.FleetSizes,
                    "a sweep's block sizes to set side by side, as 32K,1M,256M (default: all)")
        ->type_name("LIST");
    AddFileOption(Verb, "--json", Options.Json, "save the table as JSON (- for stdout)",
                  PathKind::FileOrStdout);
    AddFileOption(Verb, "--csv", Options.Csv, "save the table as CSV (- for stdout)",
                  PathKind::FileOrStdout);
    AddFileOption(Verb, "--chart", Options.Chart,
                  "save a strip per figure, a dot per machine, as .png, .bmp, .jpg or .ppm");
    AddFileOption(Verb, "--openmetrics", Options.OpenMetrics,
                  "save every machine's figures, the medians and the marks for Prometheus");
}

int RunFleetVerb(const TCliOptions& Options, TCliContext& Context) {
    // An empty list means no choice of sizes was made, and the table then takes them all.
    const std::vector<uint64_t> sizes =
        Options.FleetSizes.empty() ? std::vector<uint64_t>{} : ParseFleetSizes(Options.FleetSizes);
    std::vector<std::string> paths;
    try {
        paths = rf::FleetPaths(Options.Files);
    } catch (const rf::ResultReadError& e) {
        throw TUsageError(e.what());
    }
    // The table must never be saved over a file it is made from.
    std::vector<vemra::InputFile> inputs;
    for (const std::string& path : paths)
        inputs.push_back({"FILE", path});
    vemra::CheckOutputPaths(OutputRequests(Options), inputs);
    // The format returned is dropped: the call stands here so that a file name it refuses ends the
    // verb before any result is read.
    if (Options.Chart)
        PictureFormat(*Options.Chart);

    rf::Fleet fleet;
    try {
        fleet = rf::BuildFleet(rf::ReadFleetInputs(paths), Options.FleetTest, sizes);
    } catch (const rf::ResultReadError& e) {
        throw TUsageError(e.what());
    }
    // Printed ahead of the writes, so the table has been given out even when saving a file fails.
    PrintFleet(fleet, Context.Text(Options));

    std::vector<vemra::OutputWrite> writes;
    // Each lambda is only stored here and runs inside WriteOutputs below. It may refer to fleet
    // and Context, which live until this function returns, but needs its own copy of path, which
    // ends with each turn of the loop.
    for (const vemra::OutputRequest& request : OutputRequests(Options)) {
        const std::string path = request.path;
        std::function<void()> write;
        // The last branch takes whatever is not named before it as the chart, so a further output
        // option needs a branch of its own ahead of it.
        if (request.option == "--json")
            write = [&, path] {
                // With the replace handler, bytes that are not valid UTF-8, perhaps in a machine's
                // label, become replacement characters; the default handler would throw.
                if (path == "-")
                    Context.Out << rf::FleetJson(fleet).dump(
                                       2, ' ', false, nlohmann::json::error_handler_t::replace)
                                << "\n";
                else
                    rf::WriteResultJson(rf::FleetJson(fleet), path);
            };
        else if (request.option == "--csv")
            write = [&, path] { WriteTextOutput(rf::FleetCsv(fleet), path, Context.Out); };
        else if (request.option == "--openmetrics")
            write = [&, path] { WriteWholeFile(path, rf::MetricsText(rf::FleetMetrics(fleet))); };
        else
            write = [&, path] {
                const std::string title = "Fleet: " + std::to_string(fleet.machines.size()) +
                                          " machines of " + fleet.test + ", " +
                                          std::to_string(fleet.MarkedCount()) +
                                          " marked (per cent from each figure's median)";
                SavePicture(RenderFleetStrips(title, FleetStrips(fleet), 1200, 1), path);
            };
        writes.push_back({request, write});
    }
    return vemra::WriteOutputs(writes, Context.Err) ? 0 : 1;
}
