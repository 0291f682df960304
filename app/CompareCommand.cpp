/*
 * Compares two saved results and gives the outcome as a table, as JSON, or as a table with a JSON
 * file beside it. The verb checks its outputs and hands plain strings to RunCompare, which checks,
 * reads, compares and writes in that order. Failures it catches become one line on Err and an exit
 * code.
 */
#include "app/CompareCommand.h"

#include "common/OutputPaths.h"
#include "resultfile/Compare.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"

#include <CLI/CLI.hpp>

using namespace vemra;
using namespace vemra::resultfile;
using nlohmann::json;

void AddCompareOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_option("BASE", Options.Base, "the earlier result")->required()->type_name("FILE");
    Verb.add_option("NEW", Options.New, "the result to set beside it")
        ->required()
        ->type_name("FILE");
    AddFileOption(Verb, "--json", Options.Json, "save the comparison as JSON (- for stdout)",
                  PathKind::FileOrStdout);
}

int RunCompareVerb(const TCliOptions& Options, TCliContext& Context) {
    CheckOutputs(Options);
    // An absent --json becomes an empty string, which RunCompare takes as no JSON output.
    return RunCompare(Options.Base, Options.New, Options.Json.value_or(""), Context.Out,
                      Context.Err);
}

int RunCompare(const std::string& Base, const std::string& New, const std::string& JsonOut,
               std::ostream& Out, std::ostream& Err) {
    // The comparison must never be saved over a file it is made from.
    try {
        // CheckOutputs has already looked at this for the verb; repeating it here covers callers
        // that use RunCompare directly.
        CheckOutputIsNoInput({"--json", JsonOut}, {{"BASE", Base}, {"NEW", New}});
    } catch (const OutputPathError& e) {
        Err << "vemra-cli: " << e.what() << "\n";
        return 2;
    }
    model::Result base, now;
    Comparison comparison;
    try {
        // BASE is read first, so when neither file can be read the message is about BASE.
        base = ReadResultFile(Base);
        now = ReadResultFile(New);
        comparison = Compare(base, now);
    } catch (const ResultReadError& e) {
        Err << "vemra-cli: " << e.what() << "\n";
        return 1;
    }
    try {
        if (JsonOut == "-") {
            // The replace handler puts a substitute character where a string is not valid UTF-8;
            // the default handler would throw instead.
            Out << ComparisonJson(comparison, Base, base, New, now)
                       .dump(2, ' ', false, json::error_handler_t::replace)
                << "\n";
            return 0;
        }
        // The table is printed before the file is written, so it has already gone to Out if saving
        // the JSON then fails with 1.
        PrintComparison(comparison, Base, New, Out);
        if (!JsonOut.empty())
            WriteResultJson(ComparisonJson(comparison, Base, base, New, now), JsonOut);
    } catch (const std::exception& e) {
        Err << "vemra-cli: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
