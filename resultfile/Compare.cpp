#include "resultfile/Compare.h"

#include "resultfile/ResultFile.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace vemra::resultfile {

using nlohmann::json;

namespace {

// V with four significant digits and an exponent: "1.234e+300".
std::string Scientific(double V) {
    char buffer[40];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, V, std::chars_format::scientific, 3);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Enough digits to see a change of a tenth of a per cent, not more; values far from the
// usual range (a valid file may hold 1e300) keep a column of readable width.
std::string Value(double V) {
    const double a = std::abs(V);
    if (a != 0 && (a < 1e-3 || a >= 1e12))
        return Scientific(V);
    return Fixed(V, a < 10 ? 3 : a < 1000 ? 2 : a < 1e6 ? 1 : 0);
}

std::string Percent(double P) {
    return (P >= 0 ? "+" : "") + (std::abs(P) >= 1e6 ? Scientific(P) : Fixed(P, 2)) + " %";
}

// A ratio or change past the largest double is still "more than can be written"; the file's
// JSON has no infinity, and a table cell "+inf %" says nothing.
double Finite(double V) {
    return std::clamp(V, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

std::string Noise(double P) {
    return (P >= 1e6 ? Scientific(P) : Fixed(P, 1)) + " %";
}

std::string Pad(const std::string& Text, size_t Width, bool Left) {
    if (Text.size() >= Width)
        return Text;
    const std::string fill(Width - Text.size(), ' ');
    return Left ? Text + fill : fill + Text;
}

} // namespace

double NoisePercent(const ResultPoint& Base, const ResultPoint& New) {
    double noise = CompareFixedNoisePercent;
    if (Base.cv && New.cv)
        noise = 2 * std::hypot(*Base.cv, *New.cv) * 100;
    return Finite(std::max(noise, CompareNoiseFloorPercent));
}

Comparison Compare(const ResultData& Base, const ResultData& New) {
    if (Base.test != New.test)
        throw ResultReadError("different tests: " + Printable(Base.test) + " and " +
                              Printable(New.test) + " cannot be compared");
    // A result whose figures were all at or below 0 (an adjusted time can be negative) has
    // nothing a ratio can be taken of.
    for (const auto& [which, data] : {std::pair{"base", &Base}, std::pair{"new", &New}})
        if (data->points.empty())
            throw ResultReadError("nothing to compare: the " + std::string(which) + " " +
                                  Printable(Base.test) + " result has no figure above 0");
    Comparison c;
    c.test = Base.test;
    c.unit = Base.unit;
    c.key_name = Base.key_name;
    c.higher_is_better = Base.higher_is_better;

    std::unordered_map<std::string, const ResultPoint*> byKey;
    for (const ResultPoint& p : New.points)
        byKey.emplace(p.key, &p);
    double logSum = 0;
    for (const ResultPoint& b : Base.points) {
        const auto found = byKey.find(b.key);
        if (found == byKey.end()) {
            ++c.only_in_base;
            continue;
        }
        const ResultPoint& n = *found->second;
        CompareRow row;
        row.key = b.key;
        row.label = b.label;
        row.base = b.value;
        row.now = n.value;
        // In logarithms, so that values at the ends of the range make no infinite ratio.
        const double logRatio = std::log(n.value) - std::log(b.value);
        row.change_percent = Finite(std::expm1(logRatio) * 100);
        row.noise_percent = NoisePercent(b, n);
        if (std::abs(row.change_percent) > row.noise_percent)
            row.mark = (row.change_percent > 0) == c.higher_is_better ? "better" : "worse";
        logSum += logRatio;
        c.rows.push_back(std::move(row));
    }
    c.only_in_new = New.points.size() - c.rows.size();
    if (c.rows.empty())
        throw ResultReadError("no point in common: the two " + Printable(c.test) +
                              " results measured different " + c.key_name + "s");
    c.geometric_mean_ratio = Finite(std::exp(logSum / double(c.rows.size())));

    for (const auto& [name, value] : Base.settings)
        for (const auto& [otherName, otherValue] : New.settings)
            if (name == otherName && value != otherValue)
                c.notes.push_back("settings differ: " + Printable(name) + " " + Printable(value) +
                                  " in base, " + Printable(otherValue) + " in new");
    for (const auto& [which, data] : {std::pair{"base", &Base}, std::pair{"new", &New}}) {
        if (!data->complete)
            c.notes.push_back(std::string(which) + " run is incomplete: it was stopped early");
        for (const std::string& warning : data->clock_warnings)
            c.notes.push_back(std::string(which) + " run's clock: " + Printable(warning, 300));
    }
    if (c.only_in_base || c.only_in_new)
        c.notes.push_back(std::to_string(c.only_in_base) +
                          (c.only_in_base == 1 ? " point" : " points") + " only in base, " +
                          std::to_string(c.only_in_new) + " only in new, not compared");
    return c;
}

void PrintComparison(const Comparison& C, const std::string& BaseName, const std::string& NewName,
                     std::ostream& Out) {
    Out << C.test << ": " << Printable(BaseName, 200) << " -> " << Printable(NewName, 200) << " ("
        << (C.higher_is_better ? "higher" : "lower") << " is better)\n";
    const std::string unit = C.unit.empty() ? "" : " " + C.unit;
    const std::string heads[] = {C.key_name, "base" + unit, "new" + unit, "change", "noise"};
    size_t widths[] = {heads[0].size(), heads[1].size(), heads[2].size(), 9, 7};
    for (const CompareRow& r : C.rows) {
        widths[0] = std::max(widths[0], Printable(r.label, 60).size());
        widths[1] = std::max(widths[1], Value(r.base).size());
        widths[2] = std::max(widths[2], Value(r.now).size());
        widths[3] = std::max(widths[3], Percent(r.change_percent).size());
        widths[4] = std::max(widths[4], Noise(r.noise_percent).size());
    }
    Out << Pad(heads[0], widths[0], true);
    for (int i = 1; i < 5; ++i)
        Out << "  " << Pad(heads[i], widths[i], false);
    Out << "\n";
    for (const CompareRow& r : C.rows) {
        Out << Pad(Printable(r.label, 60), widths[0], true) << "  "
            << Pad(Value(r.base), widths[1], false) << "  " << Pad(Value(r.now), widths[2], false)
            << "  " << Pad(Percent(r.change_percent), widths[3], false) << "  "
            << Pad(Noise(r.noise_percent), widths[4], false);
        if (!r.mark.empty())
            Out << "  " << r.mark;
        Out << "\n";
    }
    for (const std::string& note : C.notes)
        Out << "note: " << note << "\n";
    const double change = (C.geometric_mean_ratio - 1) * 100;
    Out << "geometric mean of new / base over " << C.rows.size()
        << (C.rows.size() == 1 ? " point: " : " points: ")
        << (C.geometric_mean_ratio >= 1e6 ||
                    (C.geometric_mean_ratio > 0 && C.geometric_mean_ratio < 1e-4)
                ? Scientific(C.geometric_mean_ratio)
                : Fixed(C.geometric_mean_ratio, 4))
        << " (" << Percent(change) << ")\n";
}

json ComparisonJson(const Comparison& C, const std::string& BaseName, const ResultData& Base,
                    const std::string& NewName, const ResultData& New) {
    const auto run = [](const std::string& Name, const ResultData& Data) {
        return json{{"file", Name},
                    {"kind", Data.kind},
                    {"created", Data.created},
                    {"vemra_version", Data.vemra_version},
                    {"complete", Data.complete}};
    };
    json rows = json::array();
    for (const CompareRow& r : C.rows)
        rows.push_back({{"key", r.key},
                        {"label", r.label},
                        {"base", r.base},
                        {"new", r.now},
                        {"change_percent", r.change_percent},
                        {"noise_percent", r.noise_percent},
                        {"mark", r.mark}});
    return {
        {"format", "vemra-comparison"},
        {"format_version", 1},
        {"vemra_version", VemraVersion()},
        {"created", Iso8601(std::time(nullptr))},
        {"test", C.test},
        {"unit", C.unit},
        {"higher_is_better", C.higher_is_better},
        {"base", run(BaseName, Base)},
        {"new", run(NewName, New)},
        {"rows", rows},
        {"only_in_base", C.only_in_base},
        {"only_in_new", C.only_in_new},
        {"geometric_mean_ratio", C.geometric_mean_ratio},
        {"notes", C.notes},
    };
}

int RunCompare(const std::string& Base, const std::string& New, const std::string& JsonOut,
               std::ostream& Out, std::ostream& Err) {
    ResultData base, now;
    Comparison comparison;
    try {
        base = ReadResultFile(Base);
        now = ReadResultFile(New);
        comparison = Compare(base, now);
    } catch (const ResultReadError& e) {
        Err << "vemra-cli: " << e.what() << "\n";
        return 1;
    }
    try {
        if (JsonOut == "-") {
            // A failed write to stdout is reported by the caller, once, when the command ends.
            Out << ComparisonJson(comparison, Base, base, New, now)
                       .dump(2, ' ', false, json::error_handler_t::replace)
                << "\n";
            return 0;
        }
        PrintComparison(comparison, Base, New, Out);
        if (!JsonOut.empty())
            WriteResultJson(ComparisonJson(comparison, Base, base, New, now), JsonOut);
    } catch (const std::exception& e) {
        Err << "vemra-cli: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace vemra::resultfile
