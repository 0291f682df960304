// Reading the window's data report: a title, the date, the machine's description, the
// result fields, two heading lines, then one row per chart point:
//
//     "  8.00\t      4,096.50"
//
// Numbers carry the separators of the locale the report was written in, which may be any
// text (several bytes in UTF-8), so they are learnt from the rows: every number has exactly
// two decimals, whatever precedes those is the decimal separator, and what stands between
// the groups of three digits is the thousands separator.

#include "resultfile/ReaderParts.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vemra::resultfile {

namespace {

constexpr std::string_view Ruler = "========  ===============";
constexpr size_t LatencyRows = 512;
constexpr int LatencyStepKb = 8;
constexpr size_t MaxBandwidthRows = 501;
// Bytes one bandwidth iteration moves, in MB: four copies of 8,000,000 bytes, read and written.
constexpr double BandwidthIterationMb = 64;

struct ReportKind {
    std::string_view title;
    std::string_view heading; // XHeader, two blanks, YHeader
    const char* test;         // its unit and its points' names are the test table's
};
constexpr ReportKind Kinds[] = {
    {"Memory Latency Output File", "Size(kB)  Assignments / s", "latency-graph"},
    {"Repeatable Memory Bandwidth Output File", "Iteration  B/s     ", "bandwidth"},
};

constexpr size_t MaxNumberLength = 96;

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// The separators of the report, learnt from its first row.
struct Separators {
    std::optional<std::string> decimal;
    std::optional<std::string> thousands; // known once a number with a group mark was read
    bool ungrouped = false;               // a number of four digits or more had no mark
};

// A number as FormatNumber writes it with Decimals decimals: [-]d{1,3}(T ddd)* D d{Decimals},
// or plain digits before D. Returns nullopt for anything else; a minus sign gives a
// negative value for the caller to refuse.
std::optional<double> ReadNumber(std::string_view Text, int Decimals, Separators& Seps) {
    bool negative = false;
    if (!Text.empty() && Text.front() == '-') {
        negative = true;
        Text.remove_prefix(1);
    }
    // 18 significant digits with their separators fit easily; anything longer is no number
    // of a report, and refusing it early keeps the work per row small.
    if (Text.size() < size_t(Decimals) + 2 || Text.size() > MaxNumberLength)
        return std::nullopt;
    const std::string_view fraction = Text.substr(Text.size() - Decimals);
    for (char c : fraction)
        if (!IsDigit(c))
            return std::nullopt;
    std::string_view rest = Text.substr(0, Text.size() - Decimals);
    size_t sepStart = rest.size();
    while (sepStart > 0 && !IsDigit(rest[sepStart - 1]))
        --sepStart;
    const std::string_view decimal = rest.substr(sepStart);
    std::string_view whole = rest.substr(0, sepStart);
    if (decimal.empty() || whole.empty() || decimal.find('-') != std::string_view::npos)
        return std::nullopt;

    std::string digits;
    std::optional<std::string_view> thousands;
    size_t groups = 0;
    while (!whole.empty()) {
        size_t start = whole.size();
        while (start > 0 && IsDigit(whole[start - 1]))
            --start;
        const std::string_view group = whole.substr(start);
        whole = whole.substr(0, start);
        if (group.empty())
            return std::nullopt;
        digits.insert(0, group);
        ++groups;
        if (whole.empty()) {
            // The leading group: 1 to 3 digits when there are group marks.
            if (groups > 1 && group.size() > 3)
                return std::nullopt;
            break;
        }
        if (group.size() != 3)
            return std::nullopt;
        size_t markStart = whole.size();
        while (markStart > 0 && !IsDigit(whole[markStart - 1]))
            --markStart;
        const std::string_view mark = whole.substr(markStart);
        if (markStart == 0 || (thousands && mark != *thousands))
            return std::nullopt;
        thousands = mark;
        whole = whole.substr(0, markStart);
    }
    // One report, one locale: the separators agree with those of the numbers before.
    if (thousands && *thousands == decimal)
        return std::nullopt;
    if (Seps.decimal && *Seps.decimal != decimal)
        return std::nullopt;
    if (thousands && (Seps.ungrouped || (Seps.thousands && *Seps.thousands != *thousands)))
        return std::nullopt;
    const bool ungrouped = !thousands && digits.size() > 3;
    if (ungrouped && Seps.thousands)
        return std::nullopt;
    Seps.decimal = std::string(decimal);
    if (thousands)
        Seps.thousands = std::string(*thousands);
    Seps.ungrouped |= ungrouped;

    const std::string plain = digits + "." + std::string(fraction);
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string_view TrimLeftBlanks(std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ')
        Text.remove_prefix(1);
    return Text;
}

// The lines of the text one by one, ended by LF (CR LF as written; LF alone accepted). The
// text must end with a line end, or its last line was cut off.
class LineCursor {
public:
    explicit LineCursor(std::string_view Text) : FText(Text) {}
    bool AtEnd() const { return FText.empty(); }
    size_t Number() const { return FNumber; } // of the line last read, from 1
    std::string_view Next() {
        const size_t end = FText.find('\n');
        ++FNumber;
        if (end == std::string_view::npos)
            RefuseRead("truncated: line " + std::to_string(FNumber) + " has no line end");
        std::string_view line = FText.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        FText.remove_prefix(end + 1);
        return line;
    }

private:
    std::string_view FText;
    size_t FNumber = 0;
};

// "Avg bw: 3,200.000 MB/s, Max = ..., Min = ..., Copy time 0.412346 s": the iterations that
// the average and the copy time imply, when line 15 holds the bandwidth graph's own texts.
std::optional<double> ImpliedIterations(std::string_view Line, Separators Seps) {
    constexpr std::string_view avg = "Avg bw: ", mbs = " MB/s, ", copy = ", Copy time ";
    if (Line.substr(0, avg.size()) != avg || Line.size() < 2 ||
        Line.substr(Line.size() - 2) != " s")
        return std::nullopt;
    const size_t mbsAt = Line.find(mbs);
    const size_t copyAt = Line.rfind(copy);
    if (mbsAt == std::string_view::npos || copyAt == std::string_view::npos || copyAt < mbsAt)
        return std::nullopt;
    const auto average = ReadNumber(Line.substr(avg.size(), mbsAt - avg.size()), 3, Seps);
    const size_t timeAt = copyAt + copy.size();
    const auto seconds = ReadNumber(Line.substr(timeAt, Line.size() - 2 - timeAt), 6, Seps);
    if (!average || !seconds || *average <= 0 || *seconds <= 0)
        return std::nullopt;
    return *average * *seconds / BandwidthIterationMb;
}

} // namespace

model::Result ParseReport(std::string_view Text) {
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    const ReportKind* kind = nullptr;
    for (const ReportKind& k : Kinds)
        if (Text.substr(0, k.title.size()) == k.title)
            kind = &k;
    if (!kind)
        RefuseRead("not a data report of the window: the first line is no report title");
    LineCursor cursor(Text);
    std::vector<std::string_view> head; // the lines up to the ruler
    const auto next = [&cursor](const char* Missing) {
        if (cursor.AtEnd())
            RefuseRead(std::string("truncated: ") + Missing);
        return cursor.Next();
    };
    head.push_back(next("no title"));
    if (head[0] != kind->title)
        RefuseRead("not a data report of the window: the first line is no report title");
    head.push_back(next("no date"));
    if (head[1].substr(0, 6) != "Date: ")
        RefuseRead("not a data report of the window: line 2 is not the date");
    head.push_back(next("no line 3"));
    if (!head[2].empty())
        RefuseRead("not a data report of the window: line 3 is not empty");

    // The machine's lines may be fewer when its description failed; the ruler comes at most
    // 17 lines in.
    while (head.size() < 17 && (head.size() < 4 || head.back() != Ruler))
        head.push_back(next("no heading of the rows"));
    const size_t ruler = head.size() - 1;
    if (head.back() != Ruler || ruler < 6)
        RefuseRead("not a data report of the window: no heading of the rows");
    if (head[ruler - 1] != kind->heading)
        RefuseRead("line " + std::to_string(ruler) + " is not the heading of a " +
                   (kind->test == std::string_view("bandwidth") ? "bandwidth" : "latency") +
                   " report");
    if (!head[ruler - 3].empty())
        RefuseRead("line " + std::to_string(ruler - 2) + " should be empty");

    model::Result data;
    data.source = "report";
    data.complete = true;
    data.test = kind->test;
    model::Series& series = data.SeriesOf({data.test, "", 0, "", ""});
    data.created = std::string(head[1].substr(6));

    const bool latency = data.test == "latency-graph";
    const size_t maxRows = latency ? LatencyRows : MaxBandwidthRows;
    Separators seps;
    for (size_t row = 1; !cursor.AtEnd(); ++row) {
        if (row > maxRows)
            RefuseRead("row count does not match: more than " + std::to_string(maxRows) + " rows");
        const std::string_view line = cursor.Next();
        const std::string where =
            "row " + std::to_string(row) + " (line " + std::to_string(cursor.Number()) + ")";
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || line.substr(tab + 1, 3) != "   ")
            RefuseRead(where + " is broken: no tab and three blanks between its columns");
        const std::string_view labelText = TrimLeftBlanks(line.substr(0, tab));
        const std::string_view valueText = TrimLeftBlanks(line.substr(tab + 4));
        const auto label = ReadNumber(labelText, 2, seps);
        const auto value = ReadNumber(valueText, 2, seps);
        if (!label)
            RefuseRead(where + " is broken: " + Printable(labelText) + " is not a number");
        if (!value)
            RefuseRead(where + " is broken: " + Printable(valueText) + " is not a number");
        if (*value < 0)
            RefuseRead(where + ": the value is negative");
        if (*value == 0)
            RefuseRead(where + ": the value is 0");
        const double expected = latency ? double(LatencyStepKb) * double(row) : double(row);
        if (*label != expected)
            RefuseRead(where + ": " + Printable(labelText) + " where " + Fixed(expected, 0) +
                       " belongs; a row is missing or out of place");
        model::Point point;
        point.label = Fixed(*label, 0);
        point.best = point.median = *value;
        point.has_cv = false;
        series.points.push_back(std::move(point));
    }

    const size_t rows = series.points.size();
    if (latency && rows != LatencyRows)
        RefuseRead("row count does not match: the latency graph has " +
                   std::to_string(LatencyRows) + " rows, this report " + std::to_string(rows));
    if (!latency && rows == 0)
        RefuseRead("row count does not match: a bandwidth report has at least one row");
    if (!latency) {
        const auto implied = ImpliedIterations(head[ruler - 2], seps);
        if (implied && std::abs(*implied - double(rows)) > 0.5)
            RefuseRead("row count does not match: the average and the copy time give " +
                       Fixed(*implied, 0) + " iterations, this report has " + std::to_string(rows) +
                       " rows");
    }
    return data;
}

} // namespace vemra::resultfile
