#include "resultfile/Reporters.h"

#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "model/Tests.h"
#include "resultfile/CoreToCoreTable.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"
#include "resultfile/SummaryTable.h"
#include "resultfile/SweepCsv.h"
#include "resultfile/Text.h"

#include <functional>
#include <map>

namespace vemra::resultfile {

namespace {

template <class T> T Setting(const model::Result& R, const char* Name, T Default) {
    return model::SettingOr<T>(R, Name, Default);
}

// What the run did not get that it asked for: the figures stand, but not for what was asked.
void WarnAboutTheRun(const model::Result& R, std::ostream& Err) {
    if (Setting<std::string>(R, "pages", "") == "2m" &&
        Setting<uint64_t>(R, "huge_page_bytes_obtained", 0) == 0)
        Err << "vemra-cli: warning: no huge pages were obtained; the figures are for 4k pages\n";
    if (!Setting<bool>(R, "threads_pinned", true))
        Err << "vemra-cli: warning: pinning was refused; the threads ran unpinned\n";
}

void PrintLatency(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::string pages = PagesObtained(R);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology) << "; pages: " << pages
        << "; pattern: " << Setting<std::string>(R, "pattern", "")
        << "; repeats: " << Setting<int>(R, "repeats", 0) << "\n";
    Out << "    size   ns best  ns median    CV %\n";
    for (const model::Series& series : R.series)
        for (const model::Point& p : series.points)
            Out << Padded(hierarchy::SizeName(p.x), 8) << Padded(Fixed(p.best, 2), 10)
                << Padded(Fixed(p.median, 2), 11) << Padded(Fixed(p.cv * 100, 1), 8) << "\n";
}

void PrintBandwidth(const RunContext& C, const model::Result& R, std::ostream& Out) {
    std::string threads;
    for (const unsigned t : Setting<std::vector<unsigned>>(R, "threads", {}))
        threads += (threads.empty() ? "" : ",") + std::to_string(t);
    const bool pinned = Setting<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; threads: " << threads
        << "; vector width: " << Setting<std::string>(R, "vector_width", "")
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << Setting<int>(R, "repeats", 0) << " (first dropped)\n";
    // A table per kernel, in the order asked for.
    for (const std::string& kernel : Setting<std::vector<std::string>>(R, "kernels", {})) {
        bool header = false;
        for (const model::Series& series : R.series) {
            if (series.key.kernel != kernel)
                continue;
            for (const model::Point& p : series.points) {
                if (!header) {
                    Out << "\n"
                        << kernel << "\n"
                        << "    size  threads  GB/s best  GB/s median    CV %\n";
                    header = true;
                }
                Out << Padded(hierarchy::SizeName(p.x), 8)
                    << Padded(std::to_string(series.key.threads), 9) << Padded(Fixed(p.best, 2), 11)
                    << Padded(Fixed(p.median, 2), 13) << Padded(Fixed(p.cv * 100, 1), 8) << "\n";
            }
        }
    }
}

// The idle point first, then the loaded points in the order of their delays.
void PrintLoaded(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const std::string pages = PagesObtained(R);
    const bool pinned = Setting<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; chase: " << hierarchy::SizeName(Setting<uint64_t>(R, "size_bytes", 0)) << " "
        << Setting<std::string>(R, "pattern", "") << ", pages: " << pages
        << "; load: " << Setting<std::string>(R, "kernel", "") << " on "
        << model::ThreadsText(Setting<unsigned>(R, "threads", 0)) << " ("
        << hierarchy::SizeName(Setting<uint64_t>(R, "load_bytes", 0)) << ")"
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << Setting<int>(R, "repeats", 0) << "\n";
    Out << "   delay      GB/s   ns best  ns median    CV %\n";
    const auto row = [&Out](const std::string& Delay, const std::string& Bandwidth,
                            const model::Point& P) {
        Out << Padded(Delay, 8) << Padded(Bandwidth, 10) << Padded(Fixed(P.best, 2), 10)
            << Padded(Fixed(P.median, 2), 11) << Padded(Fixed(P.cv * 100, 1), 8) << "\n";
    };
    for (const bool idle : {true, false})
        for (const model::Series& series : R.series)
            if ((series.key.threads == 0) == idle)
                for (const model::Point& p : series.points)
                    row(idle ? "idle" : std::to_string(p.x) + " ns",
                        idle ? "-" : Fixed(p.Extra("gb_s"), 2), p);
}

void PrintSummary(const RunContext& C, const model::Result& R, std::ostream& Out) {
    const bool pinned = Setting<bool>(R, "threads_pinned", true);
    Out << "processor: " << C.processor << "; " << CachesText(C.topology)
        << "; pinned: " << (pinned ? "yes" : "no, pinning was refused")
        << "; effort: " << Setting<std::string>(R, "effort", "")
        << "; repeats: " << Setting<int>(R, "repeats", 0) << "\n";
    for (const std::string& line : SummaryTableLines(R))
        Out << line << "\n";
}

using Printer = std::function<void(const RunContext&, const model::Result&, std::ostream&)>;
const std::map<std::string, Printer>& Printers() {
    static const std::map<std::string, Printer> printers = {
        {"latency-sweep", PrintLatency}, {"bandwidth-sweep", PrintBandwidth},
        {"loaded-latency", PrintLoaded}, {"core-to-core", PrintCoreToCore},
        {"summary", PrintSummary},
    };
    return printers;
}

} // namespace

std::string CachesText(const hierarchy::Topology& Topo) {
    if (!Topo.HasCaches())
        return "caches: none reported (no markers)";
    std::string text = "caches:";
    for (const hierarchy::CacheInfo& cache : Topo.DataCaches())
        text += " " + cache.Label() +
                (cache.shared_by > 1 ? "/" + std::to_string(cache.shared_by) : "");
    return text;
}

std::string PagesObtained(const model::Result& Result) {
    const std::string pages = Setting<std::string>(Result, "pages", "");
    if (pages != "2m")
        return pages;
    const uint64_t huge = Setting<uint64_t>(Result, "huge_page_bytes_obtained", 0);
    if (huge == 0)
        return pages + " asked for, none obtained: the figures are for 4k pages";
    return pages + " (" + hierarchy::SizeName(huge) + " of " +
           hierarchy::SizeName(Setting<uint64_t>(Result, "block_bytes", 0)) + " obtained)";
}

void ConsoleReporter::End(const model::Result& Result) {
    const auto printer = Printers().find(Result.test);
    WarnAboutTheRun(Result, FErr);
    if (printer != Printers().end())
        printer->second(FContext, Result, FOut);
    if (!Result.complete)
        FOut << FContext.incomplete_note << "\n";
    FOut.flush();
}

std::string ResultCsv(const model::Result& Result, std::string_view IncompleteNote) {
    const model::TestInfo* test = model::FindTest(Result.test);
    if (!test)
        return {};
    std::string csv;
    const auto column = [&csv](std::string_view Name) {
        (csv += csv.empty() || csv.back() == '\n' ? "" : ",") += Name;
    };
    for (const char* field : test->key_fields)
        column(field);
    column(test->x_field);
    column(test->value_field);
    column(test->median_field);
    column("cv");
    for (const char* extra : test->extra_fields)
        column(extra);
    csv += "\n";
    for (const model::Series& series : Result.series)
        for (const model::Point& p : series.points) {
            std::string row;
            const auto cell = [&row](const std::string& Text) {
                (row += row.empty() ? "" : ",") += Text;
            };
            for (const std::string_view field : test->key_fields)
                cell(KeyFieldText(field, series.key));
            cell(std::to_string(p.x));
            cell(PlainNumber(p.best));
            cell(PlainNumber(p.median));
            cell(PlainNumber(p.cv));
            for (const char* extra : test->extra_fields)
                cell(PlainNumber(p.Extra(extra)));
            csv += row + "\n";
        }
    if (!Result.complete)
        (csv += "# ").append(IncompleteNote) += "\n";
    return csv;
}

namespace {

// A failed write to standard output is an error like any other.
void WriteToStdout(std::ostream& Stdout, const std::string& Text) {
    Stdout << Text;
    Stdout.flush();
    if (!Stdout)
        throw std::runtime_error("Cannot write to standard output.");
}

} // namespace

void CsvReporter::End(const model::Result& Result) {
    const std::string csv = ResultCsv(Result, FContext.incomplete_note);
    if (FFileName == "-")
        WriteToStdout(FStdout, csv);
    else
        WriteWholeFile(FFileName, csv);
}

void JsonReporter::End(const model::Result& Result) {
    if (FFileName != "-") {
        WriteResultJson(ResultJson(Result), FFileName);
        return;
    }
    WriteToStdout(FStdout, ResultJson(Result).dump(
                               2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                               "\n");
}

} // namespace vemra::resultfile
