/*
 * Turns a summary result into a table of levels and into the text around it. ReadSummaryTable
 * joins two sources: the settings JSON names the rows, kernels and blocks, and the result's series
 * hold the figures, looked up by kernel, thread count and block size. The line builders then make
 * the head, the table and the tail from that, and the public functions put these parts together
 * for a report, for notes or for the console. SummaryLivePrinter uses the same builders during a
 * run: Partial prints rows as they are completed, and End prints what is left. Settings that are
 * missing or of the wrong type fall back to defaults, so a result of a run that is under way or
 * was stopped can be shown too.
 */
#include "resultfile/SummaryTable.h"

#include "hierarchy/Sizes.h"
#include "resultfile/Compare.h"
#include "resultfile/MlpTable.h"
#include "resultfile/Reporters.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vemra::resultfile {

using nlohmann::json;

namespace {

// A field of an object from a file, or Default where it is missing or of another type.
template <class T> T Field(const json& Object, const char* Name, T Default) {
    // Looking up a name in JSON that is no object would not give a usable answer, so the callers
    // may pass whatever Member returned, null included.
    if (!Object.is_object())
        return Default;
    const auto found = Object.find(Name);
    if (found == Object.end())
        return Default;
    // The JSON library throws when the value is of another kind. A list is taken whole or not at
    // all: kernels with one number among its strings gives the default, an empty list. Numbers
    // convert among themselves without an exception, so 2.7 read as unsigned is 2.
    try {
        return found->get<T>();
    } catch (const json::exception&) {
        return Default;
    }
}

// Gives a member without copying it, or one shared null value when there is none, so lookups can
// be chained: Member(Member(s, "tlb"), "steps") is null when either is missing. The reference
// points into Object, which must outlive it; do not pass a temporary.
const json& Member(const json& Object, const char* Name) {
    static const json none;
    if (!Object.is_object())
        return none;
    const auto found = Object.find(Name);
    return found == Object.end() ? none : *found;
}

// The point of Series at X (within a page: a kernel's arrays are whole lines), if any.
SummaryCell CellAt(const model::Result& R, const std::string& Kernel, unsigned Threads, uint64_t X,
                   bool Warned) {
    SummaryCell cell;
    // The key must match the one the points were stored under in full, the two empty fields
    // included. A block of 0 stands for "no such block" and gives an absent cell.
    const model::Series* series = R.FindSeries({"summary", Kernel, Threads, "", ""});
    if (!series || X == 0)
        return cell;
    // Accepts a point less than 4096 bytes away on either side: for X = 32768 that is 28673 to
    // 36863. Both comparisons add instead of subtracting, since a difference of unsigned sizes
    // would wrap around when the point is the smaller one. If several points lie that close, the
    // last one in the series fills the cell.
    for (const model::Point& p : series->points)
        if (p.x + 4096 > X && p.x < X + 4096) {
            cell.present = true;
            cell.value = p.best;
            cell.cv = p.cv;
            cell.cycles = p.Extra("cycles");
            cell.spread_unknown = p.SpreadUnknown();
            // A run under way has no marks yet: its spread and split speak for it.
            cell.doubtful =
                p.Extra("doubtful") != 0 || !p.Doubt().empty() || Warned || cell.spread_unknown;
        }
    return cell;
}

// Pads on the right and never cuts: a name longer than Width stays whole and pushes the rest of
// its line to the right.
std::string Left(const std::string& Text, size_t Width) {
    return Text.size() >= Width ? Text : Text + std::string(Width - Text.size(), ' ');
}

// "12.34 0.5% " and "12.34 0.5%?": the figure, its spread, its mark.
std::string CellText(const SummaryCell& C, int Decimals) {
    if (!C.present)
        return "-";
    // The spread is kept as a fraction and shown in percent, with one decimal below 10: 0.005
    // gives "0.5%", 0.123 gives "12%". The last character is a "?" or a space, so marked and
    // unmarked figures keep their digits in line when they are padded on the left. An unknown
    // spread shows as "?%".
    const double cv = C.cv * 100;
    return Fixed(C.value, Decimals) + " " + (C.spread_unknown ? "?" : Fixed(cv, cv < 10 ? 1 : 0)) +
           "%" + (C.doubtful ? "?" : " ");
}

// Keeps the figures about equally wide: 12.34 but 140.2.
int DecimalsOf(double Value) {
    return Value >= 100 ? 1 : 2;
}

// Whether a point's spread leaves a step beside it in doubt: more than a figure may spread, or
// not known (too few runs to tell).
bool NoisyAt(bool CvKnown, double Cv) {
    // A spread exactly at the limit still counts as quiet.
    return !CvKnown || Cv > model::Point::DoubtfulCv;
}

// " ?" where a point on either side of a step is noisy (NoisyAt): the step may be the noise's.
std::string NoisyStepMark(const std::map<uint64_t, bool>& NoisyAtX, uint64_t Below,
                          uint64_t Above) {
    // The sizes are looked up exactly as the curve's points carry them. A size that has no point
    // in the map adds no mark.
    for (const uint64_t x : {Below, Above})
        if (const auto found = NoisyAtX.find(x); found != NoisyAtX.end() && found->second)
            return " ?";
    return "";
}

} // namespace

// Builds the table anew from the result at each call, so it can be read at any moment of a run.
// Each row gets one cell per kernel in both of its lists, absent ones included: index k in one and
// all belongs to kernels[k], which the header and the other readers of the table count on.
SummaryTable ReadSummaryTable(const model::Result& R) {
    SummaryTable table;
    const json& s = R.settings;
    table.threads = Field<unsigned>(s, "threads", 1);
    table.kernels = Field<std::vector<std::string>>(s, "kernels", {});
    const json& clock = Member(s, "core_clock");
    // A ghz of 0 stands for a clock that is not known; HeadLines tests for it.
    table.ghz = Field<double>(clock, "ghz", 0);
    table.clock_moved = Field<bool>(clock, "moved", false);
    // A warning of the clock check concerns the whole run, so it makes every cell that is present
    // doubtful, not just some.
    const bool warned = !R.clock_warnings.empty();
    const json& rows = Member(s, "rows");
    // Without rows the table still carries the threads, kernels and clock read so far, enough for
    // the head lines and the header.
    if (!rows.is_array())
        return table;
    for (const json& r : rows) {
        SummaryTableRow row;
        row.level = Field<std::string>(r, "level", "?");
        row.bytes = Field<uint64_t>(r, "bytes", 0);
        // On one thread the all-threads block is forced to 0, whatever the settings say. CellAt
        // then returns absent cells for it, and code that divides by the thread count or prints
        // these columns can go by this 0.
        row.all_bytes = table.threads > 1 ? Field<uint64_t>(r, "all_threads_bytes", 0) : 0;
        row.latency = CellAt(R, "latency", 1, row.bytes, warned);
        for (const std::string& kernel : table.kernels) {
            row.one.push_back(CellAt(R, kernel, 1, row.bytes, warned));
            row.all.push_back(CellAt(R, kernel, table.threads, row.all_bytes, warned));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

namespace {

// The lines above the table: the core clock and the blocks of the rows.
std::vector<std::string> HeadLines(const model::Result& R, const SummaryTable& t) {
    // The clock line comes first and the blocks line last. SummaryLivePrinter takes them with
    // front() and back(), so a line added here must go between the two.
    std::vector<std::string> lines;
    const json& s = R.settings;
    const json& clock = Member(s, "core_clock");
    // The clock is measured before and after the run: a run under way or stopped has none.
    if (!(t.ghz > 0))
        lines.push_back("core clock: not measured yet");
    else
        lines.push_back(
            "core clock: " + Fixed(t.ghz, 2) + " GHz (before " +
            Fixed(Field<double>(clock, "ghz_before", 0), 2) + ", after " +
            Fixed(Field<double>(clock, "ghz_after", 0), 2) + ")" +
            (t.clock_moved ? "; the clock moved during the run: cycles are marked ?" : ""));
    std::string blocks = "blocks:";
    for (const SummaryTableRow& row : t.rows) {
        blocks += " " + row.level + " " + hierarchy::SizeName(row.bytes);
        // all_bytes covers all threads together and is shown as each thread's share: 131072 bytes
        // on 4 threads is 4 times 32768. It is nonzero only with more than one thread, so the
        // division cannot be by 0.
        if (row.all_bytes != 0)
            blocks += " (" + std::to_string(t.threads) + " x " +
                      hierarchy::SizeName(row.all_bytes / t.threads) + ")";
        blocks += ",";
    }
    // Drops the comma after the last row. With no rows the text ends in a colon and is left alone.
    if (blocks.back() == ',')
        blocks.pop_back();
    lines.push_back(blocks);
    return lines;
}

// The table's header: the columns' names and units.
std::vector<std::string> TableHeader(const SummaryTable& t) {
    const std::string allText = std::to_string(t.threads) + "t";
    // The widths 7, 13, 8 and 14 are repeated in RowLine; a change in one place must be made in
    // the other, or the figures no longer stand under their names.
    std::string head = Left("level", 7) + Padded("latency ns", 13) + Padded("cycles", 8);
    std::string unit = Left("", 7) + Padded("CV", 13) + Padded("", 8);
    // First every kernel on one thread, then every kernel on all threads, the order in which
    // RowLine appends its cells. With fewer than two threads the second group would have no
    // figures and is left out.
    for (const bool all : {false, true}) {
        if (all && t.threads < 2)
            break;
        for (const std::string& k : t.kernels) {
            head += Padded(k + " " + (all ? allText : "1t"), 14);
            unit += Padded("GB/s  CV", 14);
        }
    }
    return {head, unit};
}

// The line of a row of the table.
std::string RowLine(const SummaryTable& t, const SummaryTableRow& row) {
    // The cycles are derived from the latency and the clock, so they are marked when either is in
    // doubt; the latency itself is not marked merely because the clock moved.
    std::string line =
        Left(row.level, 7) + Padded(CellText(row.latency, DecimalsOf(row.latency.value)), 13) +
        Padded(row.latency.present ? Fixed(row.latency.cycles, 1) +
                                         (row.latency.doubtful || t.clock_moved ? "?" : " ")
                                   : "-",
               8);
    for (const bool all : {false, true}) {
        if (all && t.threads < 2)
            break;
        const std::vector<SummaryCell>& cells = all ? row.all : row.one;
        for (const SummaryCell& cell : cells)
            line += Padded(CellText(cell, DecimalsOf(cell.value)), 14);
    }
    return line;
}

// The table's header and a line per row.
std::vector<std::string> TableLines(const SummaryTable& t) {
    std::vector<std::string> lines = TableHeader(t);
    for (const SummaryTableRow& row : t.rows)
        lines.push_back(RowLine(t, row));
    return lines;
}

// Every figure of the row is in.
bool RowMeasured(const SummaryTable& t, const SummaryTableRow& row) {
    // An empty list counts as complete, so a run without kernels waits for its latencies only.
    const auto in = [](const std::vector<SummaryCell>& Cells) {
        return std::all_of(Cells.begin(), Cells.end(),
                           [](const SummaryCell& C) { return C.present; });
    };
    // A row without an all-threads block never gets those cells. Asking for them would keep the
    // live printer waiting at that row until the end of the run.
    return row.latency.present && in(row.one) &&
           (t.threads < 2 || row.all_bytes == 0 || in(row.all));
}

// The console table's first line: the processor, its caches and the run's settings.
std::string ConsoleHeadLine(const RunContext& C, const model::Result& R) {
    const bool pinned = model::SettingOr<bool>(R, "threads_pinned", true);
    return "processor: " + C.processor + "; " + CachesText(C.topology) +
           "; pinned: " + (pinned ? "yes" : "no, pinning was refused") +
           "; effort: " + model::SettingOr<std::string>(R, "effort", "") +
           "; repeats: " + std::to_string(model::SettingOr<int>(R, "repeats", 0));
}

// The last point of the summary's series of Kernel; null when it has none.
const model::Point* LastPoint(const model::Result& R, const char* Kernel) {
    // The pointer leads into R's own points: it is valid only as long as R lives and the series is
    // not changed.
    const model::Series* series = R.FindSeries({"summary", Kernel, 1, "", ""});
    return series && !series->points.empty() ? &series->points.back() : nullptr;
}

// What address translation costs: the difference between the Memory row's chase with 4k and
// with 2m pages, where it stands out of the two figures' noise (twice their combined spread,
// at least 1 %; where a spread is not known, the fixed noise compare takes without one); a
// difference within it, or the wrong way, is no measured cost.
// Whether the table marks the Memory row's figure of Kernel "?"; false where it has none.
bool MarkedFigure(const model::Result& R, const char* Kernel) {
    // These are the conditions CellAt marks a cell by. They have to stay the same, or the text
    // below the table would mark a figure differently from the table itself.
    const model::Point* p = LastPoint(R, Kernel);
    return p && (p->Extra("doubtful") != 0 || !p->Doubt().empty() || p->SpreadUnknown() ||
                 !R.clock_warnings.empty());
}

std::string TranslationCostLine(const model::Result& R, double Ns4k, double Ns2m) {
    double known2 = 0; // the sum of the squares of the spreads that are known
    bool known = true;
    std::vector<std::string> marked; // the figures it is taken from that are marked "?"
    for (const auto& [kernel, name] : {std::pair{"latency", "4k"}, {"latency-2m", "2m"}}) {
        const model::Point* p = LastPoint(R, kernel);
        // A kernel without any point is treated like one whose spread is not known.
        if (p && p->CvKnown())
            known2 += p->cv * p->cv;
        else
            known = false;
        if (MarkedFigure(R, kernel))
            marked.push_back(name);
    }
    // Two figures whose repeats happened to agree exactly would otherwise give a noise of 0, and
    // the smallest difference would pass as a cost.
    double spread = std::max(0.01, 2 * std::sqrt(known2));
    // The fixed noise is a lower bound here: a known spread of the other figure that is already
    // larger still counts.
    if (!known)
        spread = std::max(spread, CompareFixedNoisePercent / 100);
    const double noise = spread * std::max(Ns4k, Ns2m);
    const double difference = Ns4k - Ns2m;
    const std::string fixed = Fixed(CompareFixedNoisePercent, 0) + " %";
    const std::string basis = known ? "" : ", " + fixed + " as their spread is not known";
    // Written as a negated comparison so that a negative difference, with the 2m pages slower,
    // ends here as well, and so does one that is not a number.
    if (!(difference > noise))
        return "  no difference was measurable: " + Fixed(difference, 1) +
               " ns per load is within the noise of the two figures (" + Fixed(noise, 1) + " ns" +
               basis + ")";
    // A cost taken from a doubtful figure is as doubtful, and marked as the figure is.
    std::string doubt;
    // There are one or two names in the list, 4k before 2m, and the sentence is built for either
    // number.
    if (!marked.empty())
        doubt = "; ? as the " + marked[0] + (marked.size() > 1 ? " and " + marked[1] : "") +
                (marked.size() > 1 ? " figures are" : " figure is") + " marked ?";
    return "  the difference, " + Fixed(difference, 1) + (marked.empty() ? "" : "?") +
           " ns per load, is what the TLB misses and page walks cost" +
           (known ? "" : " (beyond " + fixed + " of the figures; their spread is not known)") +
           doubt;
}

// "nearest remote memory: node 1 (distance 21 from node 0), Memory 1G: latency 140.2 ns, 1.55 x
// local; read 1t 10.20 GB/s, 0.45 x local".
std::string RemoteMemoryLine(const model::Result& R, const json& Row) {
    // Where the row does not say which node it is, the default "remote" gives "remote memory" and
    // the word is not repeated; "nearest" gives "nearest remote memory".
    const std::string which = Printable(Field<std::string>(Row, "which", "remote"));
    const uint64_t bytes = Field<uint64_t>(Row, "bytes", 0);
    std::string line = which + (which == "remote" ? "" : " remote") + " memory: node " +
                       std::to_string(Field<unsigned>(Row, "node", 0)) + " (distance " +
                       std::to_string(Field<unsigned>(Row, "distance", 0)) + " from node " +
                       std::to_string(Field<unsigned>(Row, "from_node", 0)) + ")";
    const std::string skipped = Field<std::string>(Row, "skipped", "");
    // A node that was not measured has a reason instead of figures, and the line ends with it.
    if (!skipped.empty())
        return line + ", not measured: " + Printable(skipped, 120);
    line += ", Memory " + hierarchy::SizeName(bytes) + ":";
    const bool warned = !R.clock_warnings.empty();
    const auto part = [&](const char* Name, const std::string& Label, const std::string& Unit,
                          const SummaryCell& Local) {
        // Tells a figure that is missing from one that is 0, which Field with its default could
        // not do.
        if (!Row.contains(Name))
            return Label + " not measured";
        const double value = Field<double>(Row, Name, 0);
        // The mark has its own key beside the figure's, such as "gb_s_doubtful" for "gb_s".
        const bool doubtful =
            Field<bool>(Row, (std::string(Name) + "_doubtful").c_str(), false) || warned;
        std::string text =
            Label + " " + Fixed(value, DecimalsOf(value)) + (doubtful ? "?" : "") + " " + Unit;
        // The ratio is remote over local: 140.2 ns against 90.4 ns gives "1.55 x local". A slower
        // remote node thus shows above 1 for latency but below 1 for bandwidth. Without a local
        // figure at the same block, or with one of 0, the ratio is left out.
        if (Local.present && Local.value > 0)
            text += ", " + Fixed(value / Local.value, 2) + " x local";
        return text;
    };
    // The kernel's name serves twice, as the label and as the key of the local series the remote
    // bandwidth is compared with.
    const std::string kernel = Field<std::string>(Row, "kernel", "read");
    return line + " " +
           part("latency_ns", "latency", "ns", CellAt(R, "latency", 1, bytes, warned)) + "; " +
           part("gb_s", Printable(kernel) + " 1t", "GB/s", CellAt(R, kernel, 1, bytes, warned));
}

} // namespace

// What the page curve shows of the translation buffers beside what the processor reports: a
// reported level matches a step whose middle lies between half and four times its entries.
std::vector<std::string> TlbLines(const json& Tlb) {
    std::vector<std::string> lines;
    if (!Tlb.is_object())
        return lines;
    const json& steps = Member(Tlb, "steps");
    const json& reported = Member(Tlb, "reported");
    const json& curve = Member(Tlb, "curve");
    const size_t stepCount = steps.is_array() ? steps.size() : 0;
    // The last point of the curve tells how far it reached; 0 where there is no curve.
    const uint64_t lastPages =
        curve.is_array() && !curve.empty() ? Field<uint64_t>(curve.back(), "pages", 0) : 0;
    lines.push_back("translation buffers from a page curve (one load per 4K page, each on its own "
                    "line, up to " +
                    std::to_string(lastPages) +
                    " pages; steps where a data cache fills left out):");
    // Keyed by page count, for the marks at the steps. A cv that is null or missing means that the
    // spread is not known, and such a point counts as noisy.
    std::map<uint64_t, bool> pageNoisy;
    if (curve.is_array())
        for (const json& p : curve)
            pageNoisy[Field<uint64_t>(p, "pages", 0)] =
                NoisyAt(!Member(p, "cv").is_null(), Field<double>(p, "cv", 0));
    // A step belongs to one reported level at most. The steps still unclaimed after the loop over
    // the levels are listed on their own below.
    std::vector<bool> matched(stepCount, false);
    const auto middle = [&](size_t I) {
        // The middle is the geometric mean, halfway in ratio rather than in pages: a step between
        // 64 and 256 pages has its middle at 128, not at 160.
        return std::sqrt(Field<double>(steps[I], "pages_below", 0) *
                         Field<double>(steps[I], "pages_above", 0));
    };
    if (reported.is_array())
        for (const json& level : reported) {
            const double entries = Field<double>(level, "entries", 0);
            std::string text = "  L" + std::to_string(Field<int>(level, "level", 0)) + " " +
                               Printable(Field<std::string>(level, "kind", "?")) + " TLB " +
                               std::to_string(Field<uint64_t>(level, "entries", 0)) +
                               " entries, reported; ";
            bool found = false;
            // Takes the first unclaimed step in range, in the order of the curve. A level of 64
            // entries accepts middles from 32 to 256, so a step from 64 to 96 pages, with its
            // middle near 78, is its match. The order of the reported levels matters where their
            // ranges overlap.
            for (size_t i = 0; i < stepCount && !found; ++i)
                if (!matched[i] && middle(i) >= entries / 2 && middle(i) <= entries * 4) {
                    matched[i] = found = true;
                    text += "the curve steps between " +
                            std::to_string(Field<uint64_t>(steps[i], "pages_below", 0)) + " and " +
                            std::to_string(Field<uint64_t>(steps[i], "pages_above", 0)) +
                            " pages (" + Fixed(Field<double>(steps[i], "ns_below", 0), 1) + " -> " +
                            Fixed(Field<double>(steps[i], "ns_above", 0), 1) + " ns)" +
                            NoisyStepMark(pageNoisy, Field<uint64_t>(steps[i], "pages_below", 0),
                                          Field<uint64_t>(steps[i], "pages_above", 0));
                }
            // The level is listed even without a step, so that what the processor reports and what
            // was measured can be told apart.
            if (!found)
                text += "MISMATCH: the curve shows no step near it";
            lines.push_back(text);
        }
    if (!reported.is_array() || reported.empty())
        lines.push_back("  the processor reports no TLB sizes to a program here");
    // A leftover step is called a mismatch only where the processor reports levels at all;
    // otherwise there is nothing it could contradict.
    for (size_t i = 0; i < stepCount; ++i)
        if (!matched[i])
            lines.push_back("  (none)       the curve steps between " +
                            std::to_string(Field<uint64_t>(steps[i], "pages_below", 0)) + " and " +
                            std::to_string(Field<uint64_t>(steps[i], "pages_above", 0)) +
                            " pages (" + Fixed(Field<double>(steps[i], "ns_below", 0), 1) + " -> " +
                            Fixed(Field<double>(steps[i], "ns_above", 0), 1) + " ns)" +
                            (reported.is_array() && !reported.empty()
                                 ? "; MISMATCH: no reported TLB there"
                                 : ""));
    if (stepCount == 0)
        lines.push_back("  no step beyond the data caches' up to " + std::to_string(lastPages) +
                        " pages: no TLB reach measurable there");
    else {
        // A rise at a step beside a noisy point is as doubtful as the step.
        const json& last = steps[stepCount - 1];
        const bool noisy = !NoisyStepMark(pageNoisy, Field<uint64_t>(last, "pages_below", 0),
                                          Field<uint64_t>(last, "pages_above", 0))
                                .empty();
        // Only the last step is used: 9.5 ns below it and 31.0 ns above it give a walk of 21.5 ns.
        lines.push_back(
            "  a walk costs about " +
            Fixed(Field<double>(last, "ns_above", 0) - Field<double>(last, "ns_below", 0), 1) +
            (noisy ? "?" : "") +
            " ns per load: the rise at the last step, where the last TLB level runs "
            "out (a walk that itself misses in the caches costs more)" +
            (noisy ? "; ? as a point beside the step is marked" : ""));
    }
    return lines;
}

namespace {

// The lines below the table: the caches found beside those reported, address translation,
// and the key to the marks.
std::vector<std::string> TailLines(const model::Result& R) {
    std::vector<std::string> lines;
    const json& s = R.settings;
    // The caches the curve shows beside those the system reports.
    const json& found = Member(s, "caches_found");
    const json& reported = Member(s, "caches_reported");
    // One flag per step found on the curve, set when a reported cache refers to that step. It is
    // empty when the settings hold no list of steps.
    std::vector<bool> explained(found.is_array() ? found.size() : 0, false);
    // A run stopped before its curve was measured has found nothing, and says nothing of the
    // caches reported.
    const model::Series* curve = R.FindSeries({"summary", "curve", 1, "", ""});
    // A step needs a point on either side, so a curve with fewer than two points cannot show one.
    const bool swept = curve != nullptr && curve->points.size() >= 2;
    std::map<uint64_t, bool> curveNoisy;
    if (curve)
        for (const model::Point& p : curve->points)
            curveNoisy[p.x] = NoisyAt(p.CvKnown(), p.cv);
    lines.push_back(swept ? "caches from the latency curve (steps of a piecewise-constant fit of "
                            "log latency over log size):"
                          : "caches from the latency curve: none, the curve was not measured");
    if (swept && reported.is_array())
        for (const json& c : reported) {
            const std::string name = Field<std::string>(c, "level", "?") + " " +
                                     hierarchy::SizeName(Field<uint64_t>(c, "bytes", 0));
            // The match between caches and steps was already made and is stored as an index into
            // caches_found; here it is only looked up. A missing index reads as -1 and means no
            // match. The check against the size matters because the index can come from a file and
            // is used on the list directly.
            const int step = Field<int>(c, "step", -1);
            if (step >= 0 && static_cast<size_t>(step) < explained.size()) {
                explained[static_cast<size_t>(step)] = true;
                const json& f = found[static_cast<size_t>(step)];
                lines.push_back("  " + Left(name, 12) + " reported; the curve steps between " +
                                hierarchy::SizeName(Field<uint64_t>(f, "below_bytes", 0)) +
                                " and " +
                                hierarchy::SizeName(Field<uint64_t>(f, "above_bytes", 0)) + " (" +
                                Fixed(Field<double>(f, "ns_below", 0), 1) + " -> " +
                                Fixed(Field<double>(f, "ns_above", 0), 1) + " ns)" +
                                NoisyStepMark(curveNoisy, Field<uint64_t>(f, "below_bytes", 0),
                                              Field<uint64_t>(f, "above_bytes", 0)));
            } else {
                lines.push_back("  " + Left(name, 12) +
                                " reported; MISMATCH: the curve shows no step near it");
            }
        }
    // The steps no reported cache refers to.
    for (size_t i = 0; i < explained.size(); ++i)
        if (!explained[i]) {
            const json& f = found[i];
            lines.push_back("  " + Left("(none)", 12) + " the curve steps between " +
                            hierarchy::SizeName(Field<uint64_t>(f, "below_bytes", 0)) + " and " +
                            hierarchy::SizeName(Field<uint64_t>(f, "above_bytes", 0)) + " (" +
                            Fixed(Field<double>(f, "ns_below", 0), 1) + " -> " +
                            Fixed(Field<double>(f, "ns_above", 0), 1) + " ns)" +
                            NoisyStepMark(curveNoisy, Field<uint64_t>(f, "below_bytes", 0),
                                          Field<uint64_t>(f, "above_bytes", 0)) +
                            "; MISMATCH: no reported cache there");
        }
    const json& followed = Member(s, "rows_from_curve");
    if (followed.is_array())
        for (const json& f : followed)
            lines.push_back("  the " + Printable(Field<std::string>(f, "level", "?")) +
                            " row follows the curve: its block is planned for a cache of " +
                            hierarchy::SizeName(Field<uint64_t>(f, "curve_bytes", 0)) +
                            ", where the curve steps, not for the reported " +
                            hierarchy::SizeName(Field<uint64_t>(f, "reported_bytes", 0)));

    const json& tr = Member(s, "translation");
    if (tr.is_object()) {
        const uint64_t huge = Field<uint64_t>(tr, "huge_page_bytes_obtained", 0);
        const uint64_t bytes = Field<uint64_t>(tr, "bytes", 0);
        // Puts the same "?" behind the figures here as the table shows, although the values come
        // from the settings and not from the series.
        const auto mark = [&R](const char* Kernel) {
            return MarkedFigure(R, Kernel) ? std::string("?") : std::string();
        };
        std::string text = "address translation, Memory " + hierarchy::SizeName(bytes) +
                           ": 4k pages " + Fixed(Field<double>(tr, "ns_4k", 0), 1) +
                           mark("latency") + " ns, 2m pages " +
                           Fixed(Field<double>(tr, "ns_2m", 0), 1) + mark("latency-2m") + " ns (" +
                           (huge == 0 ? std::string("no huge pages obtained")
                                      : hierarchy::SizeName(huge) + " of huge pages obtained") +
                           ")";
        lines.push_back(text);
        // Without huge pages the two chases do not compare page sizes, and their difference would
        // say nothing about translation.
        if (huge != 0)
            lines.push_back(TranslationCostLine(R, Field<double>(tr, "ns_4k", 0),
                                                Field<double>(tr, "ns_2m", 0)));
    }
    // Adds nothing when the settings hold no "tlb" object, as TlbLines then returns no lines.
    for (std::string& line : TlbLines(Member(s, "tlb")))
        lines.push_back(std::move(line));
    // Two figures of translation, which differ by far: said once what each one measures.
    if (tr.is_object() && Field<uint64_t>(tr, "huge_page_bytes_obtained", 0) != 0 &&
        Member(Member(s, "tlb"), "steps").is_array() && !Member(Member(s, "tlb"), "steps").empty())
        lines.push_back("  the two translation figures measure different things: the 4k-2m "
                        "difference is what every random load over the whole Memory block pays, "
                        "its TLB miss and a walk whose page tables miss in the caches too; the "
                        "walk's rise is one load per 4K page, its page tables still in the caches");
    const json& mlp = Member(s, "misses_in_flight");
    if (mlp.is_object())
        lines.push_back("one core, Memory " +
                        hierarchy::SizeName(Field<uint64_t>(mlp, "bytes", 0)) + ", " +
                        MissesInFlightText(mlp, Field<bool>(mlp, "doubtful", false) ||
                                                    !R.clock_warnings.empty()));
    const json& remote = Member(s, "remote_memory");
    if (remote.is_array())
        for (const json& r : remote)
            lines.push_back(RemoteMemoryLine(R, r));
    // The limits in this text are written out by hand, while NoisyAt tests against
    // model::Point::DoubtfulCv; change them together.
    lines.push_back("? marks a figure whose repeats spread more than 5 % (CV), fell into groups "
                    "(the best more than 25 % from the median) or were too few to tell (CV ?%), "
                    "cycles while the clock moved, a run the clock check warned of, or a step "
                    "beside a point that spread more than 5 %");
    return lines;
}

} // namespace

// Head, table and tail with an empty line between them, the full text without the console's line
// on the processor.
std::vector<std::string> SummaryTableLines(const model::Result& R) {
    const SummaryTable t = ReadSummaryTable(R);
    std::vector<std::string> lines = HeadLines(R, t);
    lines.push_back("");
    for (std::string& line : TableLines(t))
        lines.push_back(std::move(line));
    lines.push_back("");
    for (std::string& line : TailLines(R))
        lines.push_back(std::move(line));
    return lines;
}

// The same text without the table itself, for a place that shows the figures in another way.
std::vector<std::string> SummaryNoteLines(const model::Result& R) {
    std::vector<std::string> lines = HeadLines(R, ReadSummaryTable(R));
    lines.push_back("");
    for (std::string& line : TailLines(R))
        lines.push_back(std::move(line));
    return lines;
}

void PrintSummaryTable(const RunContext& C, const model::Result& R, std::ostream& Out) {
    Out << ConsoleHeadLine(C, R) << "\n";
    for (const std::string& line : SummaryTableLines(R))
        Out << line << "\n";
}

// Can be called again and again with the result so far: FRows counts the rows already printed, and
// each call adds only those completed since.
void SummaryLivePrinter::Partial(const RunContext& C, const model::Result& SoFar,
                                 std::ostream& Out) {
    SummaryTable t = ReadSummaryTable(SoFar);
    // Until the clock is measured again at the end, cycles are counted at its first figure.
    const double before = Field<double>(Member(SoFar.settings, "core_clock"), "ghz_before", 0);
    // The head waits for the first complete row, so a run stopped before that has printed nothing
    // and End can print the whole table at once.
    if (FRows == 0) {
        if (t.rows.empty() || !RowMeasured(t, t.rows.front()))
            return;
        Out << ConsoleHeadLine(C, SoFar) << "\n";
        Out << "core clock before the run: " << Fixed(before, 2)
            << " GHz, the cycles of the rows below (measured again after the run)\n";
        // Only the blocks line is taken from the head; its clock line would say that the clock is
        // not measured yet.
        Out << HeadLines(SoFar, t).back() << "\n\n";
        for (const std::string& line : TableHeader(t))
            Out << line << "\n";
    }
    // Stops at the first row that is not complete, even if a later one is, so the rows appear in
    // the table's order and none is passed over.
    for (; FRows < t.rows.size() && RowMeasured(t, t.rows[FRows]); ++FRows) {
        SummaryTableRow& row = t.rows[FRows];
        // Nanoseconds times GHz are cycles: 1.25 ns at 4 GHz are 5. Only this call's own table is
        // changed, not the result.
        row.latency.cycles = row.latency.value * before;
        Out << RowLine(t, row) << "\n";
    }
    // Pushes the rows out at once, as the next ones may take a while.
    Out << std::flush;
}

// Finishes what Partial began, with the rows, the clock and the notes of the final result. Neither
// method sets FRows back to 0.
void SummaryLivePrinter::End(const RunContext& C, const model::Result& Result, std::ostream& Out) {
    if (FRows == 0) {
        PrintSummaryTable(C, Result, Out);
        return;
    }
    const SummaryTable t = ReadSummaryTable(Result);
    // The header is already out, so only the missing rows follow. They are printed whether
    // complete or not: in a stopped run, figures that were never measured show as "-".
    for (size_t i = FRows; i < t.rows.size(); ++i)
        Out << RowLine(t, t.rows[i]) << "\n";
    Out << "\n";
    std::vector<std::string> head = HeadLines(Result, t);
    // Rows already on the console took their cycles from the clock before the run and can no
    // longer be given a mark, so the clock line has to say it for them.
    if (t.clock_moved)
        head.front() += ", and the rows printed before the end are not to be taken as they stand";
    Out << head.front() << "\n\n";
    for (const std::string& line : TailLines(Result))
        Out << line << "\n";
}

} // namespace vemra::resultfile
