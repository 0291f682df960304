#include "resultfile/Compare.h"

#include "common/OutputPaths.h"
#include "hierarchy/Sizes.h"
#include "resultfile/RankTest.h"
#include "resultfile/ReaderParts.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

double NoisePercent(const model::Point& Base, const model::Point& New) {
    double noise = CompareFixedNoisePercent;
    if (Base.CvKnown() && New.CvKnown())
        noise = 2 * std::hypot(Base.cv, New.cv) * 100;
    return Finite(std::max(noise, CompareNoiseFloorPercent));
}

namespace {

// A point as compare matches it: the test's key fields and x, or the label's key. Settings a
// run has only one of (the pattern and pages of a latency sweep, the load of a loaded-latency
// run) stay out of it, so that a 4k and a 2m run meet and their settings are noted as
// different.
struct MatchKey {
    std::string fields; // "copy/2/": each key field's value and a slash
    uint64_t x = 0;     // 0 where the point is matched by its group
    std::string label;
    std::string group; // what the point's block stands for, where the run chose it: "L3"
    auto operator<=>(const MatchKey&) const = default;
};

MatchKey KeyOf(const model::TestInfo& Test, const model::Result& R, const model::SeriesKey& Series,
               const model::Point& P) {
    if (Test.shape == model::PointShape::Labelled)
        return {"", 0, LabelKey(P.label), ""};
    // A pair of processors is the same pair either way round: from the lower to the higher.
    model::SeriesKey key = Series;
    uint64_t x = P.x;
    if (Test.x_ends_pair && key.from >= 0 && x < uint64_t(key.from)) {
        x = uint64_t(key.from);
        key.from = static_cast<int>(P.x);
    }
    std::string fields;
    for (const std::string_view field : Test.key_fields)
        fields += KeyFieldText(field, key) + "/";
    const std::string group = Test.x_group ? Test.x_group(R, Series, P.x) : "";
    return {fields, group.empty() ? x : 0, "", group};
}

// "4096", "copy/2/16384", "true/0": the key the comparison's JSON gives each row (the base's
// block where points are matched by their group).
std::string RowKey(const model::TestInfo& Test, const MatchKey& Key, const model::Point& Base) {
    if (Test.shape == model::PointShape::Labelled)
        return Key.label;
    return Key.fields + std::to_string(Key.group.empty() ? Key.x : Base.x);
}

std::string RowLabel(const model::TestInfo& Test, const model::SeriesKey& Series,
                     const model::Point& P) {
    if (Test.shape == model::PointShape::Labelled)
        return P.label;
    const std::string x = PointXText(Test, P.x);
    // The idle point of a loaded run has no delay: its name is all there is to say.
    for (const std::string_view field : Test.key_fields)
        if (field == "idle")
            return KeyFieldJson(field, Series) == true ? "idle" : x;
    return Test.key_fields.empty() ? x : model::SeriesLabel(Series) + " " + x;
}

// Scalar settings as text, for the notes on settings that differ.
std::vector<std::pair<std::string, std::string>> ScalarSettings(const nlohmann::json& Settings) {
    std::vector<std::pair<std::string, std::string>> scalars;
    if (!Settings.is_object())
        return scalars;
    for (const auto& [name, value] : Settings.items()) {
        if (value.is_string())
            scalars.emplace_back(name, value.get<std::string>());
        else if (value.is_boolean())
            scalars.emplace_back(name, value.get<bool>() ? "true" : "false");
        else if (value.is_number_integer())
            scalars.emplace_back(name, value.dump());
    }
    return scalars;
}

// Why two results of one test share no point: another kernel (or kind) altogether, said by
// name, or other sizes, pairs or delays. A key of several parts is named as one tuple.
std::string NothingInCommon(const model::Result& Base, const model::Result& New,
                            const std::string& KeyName) {
    const auto kernels = [](const model::Result& R) {
        std::vector<std::string> names;
        for (const model::Series& series : R.series)
            if (!series.key.variant.empty() &&
                std::find(names.begin(), names.end(), series.key.variant) == names.end())
                names.push_back(series.key.variant);
        return names;
    };
    const std::vector<std::string> base = kernels(Base), now = kernels(New);
    const bool shared = std::any_of(base.begin(), base.end(), [&now](const std::string& K) {
        return std::find(now.begin(), now.end(), K) != now.end();
    });
    const auto list = [](const std::vector<std::string>& Names) {
        std::string text;
        for (const std::string& name : Names)
            text += (text.empty() ? "" : ", ") + Printable(name);
        return text;
    };
    const std::string what = "no point in common: the two " + Printable(Base.test) + " results";
    if (!shared && !base.empty() && !now.empty())
        return what + " measured other things: " + list(base) + " in base, " + list(now) +
               " in new";
    if (KeyName.find(',') != std::string::npos)
        return what + " share no (" + KeyName + ")";
    return what + " measured different " + KeyName + "s";
}

// The test both results are of, once they can be compared at all: the same known test,
// settings that measure the same thing, and a figure above 0 in each.
const model::TestInfo& ComparableTest(const model::Result& Base, const model::Result& New) {
    if (Base.test != New.test)
        throw ResultReadError("different tests: " + Printable(Base.test) + " and " +
                              Printable(New.test) + " cannot be compared");
    const model::TestInfo* test = model::FindTest(Base.test);
    if (!test)
        throw ResultReadError("unknown test " + Printable(Base.test));
    // Settings whose values change what a figure means (another chase pattern) are refused.
    for (const model::SettingRule& rule : test->settings) {
        if (!rule.comparable)
            continue;
        const auto b = Base.settings.find(rule.name), n = New.settings.find(rule.name);
        if (b == Base.settings.end() || n == New.settings.end() || !b->is_string() ||
            !n->is_string())
            continue;
        const std::string base = b->get<std::string>(), now = n->get<std::string>();
        if (!rule.comparable(base, now))
            throw ResultReadError("different " + std::string(rule.name) + "s: " + Printable(base) +
                                  " in base, " + Printable(now) +
                                  " in new measure different things and cannot be compared");
    }
    // A result whose figures were all at or below 0 (an adjusted time can be negative) has
    // nothing a ratio can be taken of.
    for (const auto& [which, data] : {std::pair{"base", &Base}, std::pair{"new", &New}})
        if (data->Empty())
            throw ResultReadError("nothing to compare: the " + std::string(which) + " " +
                                  Printable(Base.test) + " result has no figure above 0");
    return *test;
}

// What the matched points' ratios add up to, for the geometric means and the method.
struct RatioSums {
    double log_sum = 0;
    size_t ranked = 0; // rows the rank test judged
    // Sums of log ratios and counts, for times and for the rest.
    double log_sums[2] = {0, 0};
    size_t counts[2] = {0, 0};
};

// The row of base point B and new point N, its log ratio added to Sums.
CompareRow CompareRowOf(const model::TestInfo& Test, const model::SeriesKey& Series,
                        const MatchKey& Key, const model::Point& B, const model::Point& N,
                        RatioSums& Sums) {
    CompareRow row;
    row.key = RowKey(Test, Key, B);
    row.label = RowLabel(Test, Series, B);
    // "L3 2M -> 2.4M": matched by what the blocks stand for, each run's block said.
    if (!Key.group.empty() && B.x != N.x)
        row.label = model::SeriesLabel(Series) + " " + Key.group + " " + PointXText(Test, B.x) +
                    " -> " + PointXText(Test, N.x);
    row.base = B.best;
    row.now = N.best;
    // In logarithms, so that values at the ends of the range make no infinite ratio.
    const double logRatio = std::log(N.best) - std::log(B.best);
    row.change_percent = Finite(std::expm1(logRatio) * 100);
    row.noise_percent = NoisePercent(B, N);
    bool real = std::abs(row.change_percent) > row.noise_percent;
    const RankTestResult rank = MannWhitneyU(B.samples, N.samples);
    if (rank.judged) {
        row.p_value = rank.p_value;
        // Below the floor a change is not marked, however sure the test is of it: runs
        // differ by that much from one start of the program to the next.
        real =
            rank.p_value < RankTestAlpha && std::abs(row.change_percent) > CompareNoiseFloorPercent;
        ++Sums.ranked;
    }
    if (real)
        row.mark =
            (row.change_percent > 0) == model::HigherIsBetter(Test, Series) ? "better" : "worse";
    Sums.log_sum += logRatio;
    const int kind = model::IsTimeSeries(Test, Series) ? 0 : 1;
    Sums.log_sums[kind] += logRatio;
    ++Sums.counts[kind];
    return row;
}

// Each base point with the new point of the same key, in the base's order; the points of
// either that the other lacks are counted.
void MatchRows(const model::TestInfo& Test, const model::Result& Base, const model::Result& New,
               Comparison& C, RatioSums& Sums) {
    std::map<MatchKey, const model::Point*> byKey;
    size_t newPoints = 0;
    for (const model::Series& series : New.series)
        for (const model::Point& p : series.points) {
            byKey.emplace(KeyOf(Test, New, series.key, p), &p);
            ++newPoints;
        }
    // The groups whose blocks differ, each pair of blocks once: "L3" -> "2M in base, 2.4M in new".
    std::map<std::string, std::vector<std::string>> blocks;
    for (const model::Series& series : Base.series)
        for (const model::Point& b : series.points) {
            const MatchKey key = KeyOf(Test, Base, series.key, b);
            const auto found = byKey.find(key);
            if (found == byKey.end()) {
                ++C.only_in_base;
                continue;
            }
            const model::Point& n = *found->second;
            if (!key.group.empty() && b.x != n.x) {
                const std::string pair =
                    PointXText(Test, b.x) + " in base, " + PointXText(Test, n.x) + " in new";
                std::vector<std::string>& pairs = blocks[key.group];
                if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
                    pairs.push_back(pair);
            }
            C.rows.push_back(CompareRowOf(Test, series.key, key, b, n, Sums));
        }
    C.only_in_new = newPoints - C.rows.size();
    for (const auto& [group, pairs] : blocks) {
        std::string note = "the " + Printable(group) + " row's blocks differ: ";
        for (size_t i = 0; i < pairs.size(); ++i)
            note += (i == 0 ? "" : "; ") + pairs[i];
        C.notes.push_back(note + " (compared as one row all the same)");
    }
}

// The geometric mean of all ratios, and where a test has times and rates, one of each kind.
void AddGeometricMeans(const model::TestInfo& Test, const RatioSums& Sums, Comparison& C) {
    C.geometric_mean_ratio = Finite(std::exp(Sums.log_sum / double(C.rows.size())));
    const bool mixed = Sums.counts[0] > 0 && Sums.counts[1] > 0;
    for (const int kind : {0, 1}) {
        if (Sums.counts[kind] == 0)
            continue;
        GeometricMean mean;
        mean.figures = !mixed ? "all" : kind == 0 ? Test.time_figures : Test.rate_figures;
        mean.higher_is_better = kind == 0 ? false : Test.higher_is_better;
        mean.points = Sums.counts[kind];
        mean.ratio = Finite(std::exp(Sums.log_sums[kind] / double(Sums.counts[kind])));
        C.geometric_means.push_back(mean);
    }
}

// How the changes were judged: by the rank test where Ranked of the Rows allowed it.
std::string MethodText(size_t Ranked, size_t Rows) {
    const std::string spreadRule = "the spread rule (a change beyond twice the combined CV of "
                                   "the repeats, or 3 % without it, and at least 1 %)";
    const std::string rankRule = std::string(RankTestName()) +
                                 " on the samples of each point "
                                 "(a change with p < " +
                                 Fixed(RankTestAlpha, 2) + " and of at least 1 %)";
    return Ranked == Rows ? rankRule
           : Ranked == 0  ? spreadRule
                          : rankRule + " where both files carry enough samples, else " + spreadRule;
}

// Another processor, or another count of them, explains much of a difference: said, not
// refused, since comparing two machines is a use of its own. Empty when they are the same.
std::string MachinesNote(const model::Result& Base, const model::Result& New) {
    std::vector<std::string> machines;
    const auto differs = [&](const char* Field) {
        const auto b = Base.machine.find(Field), n = New.machine.find(Field);
        return b != Base.machine.end() && n != New.machine.end() && *b != *n;
    };
    const auto text = [](const json& V) {
        return V.is_string() ? Printable(V.get<std::string>(), 100) : Printable(V.dump(), 100);
    };
    if (Base.machine.is_object() && New.machine.is_object()) {
        if (differs("processor"))
            machines.push_back("processor \"" + text(Base.machine.at("processor")) +
                               "\" in base, \"" + text(New.machine.at("processor")) + "\" in new");
        if (differs("logical_processors"))
            machines.push_back(text(Base.machine.at("logical_processors")) +
                               " logical processors in base, " +
                               text(New.machine.at("logical_processors")) + " in new");
    }
    if (machines.empty())
        return "";
    std::string note = "the machines differ: " + machines[0];
    for (size_t i = 1; i < machines.size(); ++i)
        note += "; " + machines[i];
    return note;
}

// What the reader should know beside the figures: settings that differ, runs stopped early
// or with a doubtful clock, other machines, and the points left out.
void AddNotes(const model::Result& Base, const model::Result& New, Comparison& C) {
    const auto baseSettings = ScalarSettings(Base.settings);
    const auto newSettings = ScalarSettings(New.settings);
    for (const auto& [name, value] : baseSettings)
        for (const auto& [otherName, otherValue] : newSettings)
            if (name == otherName && value != otherValue)
                C.notes.push_back("settings differ: " + Printable(name) + " " + Printable(value) +
                                  " in base, " + Printable(otherValue) + " in new");
    // A setting only one run has (a node its blocks were bound to) differs as much.
    const auto lacks = [](const auto& Settings, const std::string& Name) {
        return std::none_of(Settings.begin(), Settings.end(),
                            [&Name](const auto& S) { return S.first == Name; });
    };
    for (const auto& [name, value] : baseSettings)
        if (lacks(newSettings, name))
            C.notes.push_back("settings differ: " + Printable(name) + " " + Printable(value) +
                              " in base, none in new");
    for (const auto& [name, value] : newSettings)
        if (lacks(baseSettings, name))
            C.notes.push_back("settings differ: " + Printable(name) + " none in base, " +
                              Printable(value) + " in new");
    for (const auto& [which, data] : {std::pair{"base", &Base}, std::pair{"new", &New}}) {
        if (!data->complete)
            C.notes.push_back(std::string(which) + " run is incomplete: it was stopped early");
        for (const std::string& warning : data->clock_warnings)
            C.notes.push_back(std::string(which) + " run's clock: " + Printable(warning, 300));
    }
    if (const std::string machines = MachinesNote(Base, New); !machines.empty())
        C.notes.push_back(machines);
    if (C.only_in_base || C.only_in_new)
        C.notes.push_back(std::to_string(C.only_in_base) +
                          (C.only_in_base == 1 ? " point" : " points") + " only in base, " +
                          std::to_string(C.only_in_new) + " only in new, not compared");
}

} // namespace

Comparison Compare(const model::Result& Base, const model::Result& New) {
    const model::TestInfo& test = ComparableTest(Base, New);
    Comparison c;
    c.test = Base.test;
    c.unit = test.unit;
    c.key_name = test.key_name;
    c.higher_is_better = test.higher_is_better;
    if (!test.time_kernels.empty())
        c.mixed_direction = "lower is better for times, higher for rates";
    RatioSums sums;
    MatchRows(test, Base, New, c, sums);
    if (c.rows.empty())
        throw ResultReadError(NothingInCommon(Base, New, c.key_name));
    AddGeometricMeans(test, sums, c);
    c.method = MethodText(sums.ranked, c.rows.size());
    AddNotes(Base, New, c);
    return c;
}

void PrintComparison(const Comparison& C, const std::string& BaseName, const std::string& NewName,
                     std::ostream& Out) {
    Out << C.test << ": " << Printable(BaseName, 200) << " -> " << Printable(NewName, 200) << " ("
        << (!C.mixed_direction.empty() ? C.mixed_direction
            : C.higher_is_better       ? "higher is better"
                                       : "lower is better")
        << ")\n";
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
    Out << "marked by " << C.method << "\n";
    const auto ratio = [](double Ratio) {
        return Ratio >= 1e6 || (Ratio > 0 && Ratio < 1e-4) ? Scientific(Ratio) : Fixed(Ratio, 4);
    };
    const auto points = [](size_t N) {
        return std::to_string(N) + (N == 1 ? " point: " : " points: ");
    };
    // A test of times and rates gets a line for each, saying which way is better.
    if (C.geometric_means.size() > 1) {
        for (const GeometricMean& m : C.geometric_means)
            Out << "geometric mean of new / base for " << m.figures << " ("
                << (m.higher_is_better ? "higher" : "lower") << " is better) over "
                << points(m.points) << ratio(m.ratio) << " ("
                << Percent(Finite((m.ratio - 1) * 100)) << ")\n";
        return;
    }
    Out << "geometric mean of new / base over " << points(C.rows.size())
        << ratio(C.geometric_mean_ratio) << " ("
        << Percent(Finite((C.geometric_mean_ratio - 1) * 100)) << ")\n";
}

json ComparisonJson(const Comparison& C, const std::string& BaseName, const model::Result& Base,
                    const std::string& NewName, const model::Result& New) {
    const auto run = [](const std::string& Name, const model::Result& Data) {
        return json{{"file", Name},
                    {"kind", Data.source},
                    {"created", Data.created},
                    {"vemra_version", Data.vemra_version},
                    {"complete", Data.complete}};
    };
    json rows = json::array();
    for (const CompareRow& r : C.rows) {
        rows.push_back({{"key", r.key},
                        {"label", r.label},
                        {"base", r.base},
                        {"new", r.now},
                        {"change_percent", r.change_percent},
                        {"noise_percent", r.noise_percent},
                        {"mark", r.mark}});
        // Only where the rank test judged the point: the file holds no null.
        if (r.p_value >= 0)
            rows.back()["p_value"] = r.p_value;
    }
    json means = json::array();
    for (const GeometricMean& m : C.geometric_means)
        means.push_back({{"figures", m.figures},
                         {"higher_is_better", m.higher_is_better},
                         {"points", m.points},
                         {"ratio", m.ratio},
                         {"change_percent", Finite((m.ratio - 1) * 100)}});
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
        {"geometric_means", means},
        {"notes", C.notes},
        {"method", C.method},
    };
}

} // namespace vemra::resultfile
