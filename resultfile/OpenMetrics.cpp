/*
 * Turns a measured result into Prometheus text in two steps: ResultMetrics gathers families of
 * samples, then MetricsText prints them. The metrics of the run as a whole come first; the figures
 * follow, from the reader registered for the test or, without one, from PointMetrics. Samples
 * added here go through AddMetric, which groups them by family name, so a family prints as one
 * block under its HELP and TYPE lines. Label names are cleaned and label values escaped at
 * printing, so the families hold the raw texts.
 */
#include "resultfile/OpenMetrics.h"

#include "common/SafeFileWriter.h"
#include "model/Tests.h"
#include "resultfile/PlainNumber.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"

#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vemra::resultfile {

namespace {

// The map is a local static, built at the first call, so a RegisterMetricReader object in another
// file can register during static initialization, whatever order the files are initialized in.
std::map<std::string, MetricReader>& MetricReaders() {
    static std::map<std::string, MetricReader> readers;
    return readers;
}

using Labels = std::vector<std::pair<std::string, std::string>>;

std::string Escaped(const std::string& Value) {
    std::string out;
    for (const char c : Value) {
        if (c == '\\' || c == '"')
            out += '\\';
        // A raw line end would cut the sample line in two, so it becomes a backslash and an n, and
        // the character itself is skipped.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// The is_object check comes first because value() throws on JSON that is no object; a machine
// without a host gives an empty text.
std::string HostOf(const model::Result& R) {
    return R.machine.is_object() ? R.machine.value("host", std::string()) : std::string();
}

// The labels of a series: its key fields as the files name them, then its pattern and pages.
Labels SeriesLabels(const model::TestInfo& Test, const model::SeriesKey& Key) {
    Labels labels;
    for (const char* field : Test.key_fields)
        labels.emplace_back(field, KeyFieldText(field, Key));
    // An empty pattern or pages adds no label; to Prometheus an empty label and a missing one are
    // the same.
    if (!Key.pattern.empty())
        labels.emplace_back("pattern", Key.pattern);
    if (!Key.pages.empty())
        labels.emplace_back("pages", Key.pages);
    return labels;
}

// Each point of each series, best and median, in its test's base unit; x as a label named for
// the field the files give it ("block_bytes" where it is a block).
void PointMetrics(const model::Result& R, const model::TestInfo& Test, const Labels& Common,
                  std::vector<MetricFamily>& Families) {
    const std::string test = MetricNamePart(R.test);
    for (const model::Series& series : R.series) {
        const model::FigureRange range = model::RangeOf(Test, series.key);
        // The unit of the series' own range wins over the test's, so series of one test may end in
        // families with different suffixes.
        const std::string unit = *range.unit ? range.unit : Test.unit;
        std::string suffix;
        // Converting 1 gives the factor for the whole series, 1e9 for GB/s, which works because
        // each conversion is a plain multiplication.
        const double scale = InBaseUnit(1, unit, suffix);
        const std::string name = "vemra_" + test + suffix;
        Labels labels = Common;
        for (auto& label : SeriesLabels(Test, series.key))
            labels.push_back(std::move(label));
        for (const model::Point& p : series.points) {
            Labels at = labels;
            if (Test.shape == model::PointShape::Labelled)
                at.emplace_back("figure", p.label);
            else
                at.emplace_back(model::XIsSize(Test) ? "block_bytes" : Test.x_field,
                                std::to_string(p.x));
            AddMetric(Families, name,
                      std::string("The best of the repeats of ") + Test.called + " (" + unit +
                          " in the base unit)",
                      {at, p.best * scale});
            // An empty median_field means the test has no median to give, so no _median family is
            // made.
            if (Test.median_field[0] != '\0')
                AddMetric(Families, name + "_median",
                          std::string("The median of the repeats of ") + Test.called,
                          {at, p.median * scale});
            if (p.InDoubt()) {
                Labels doubt = at;
                // The doubtful figures of all tests share one family whose name doesn't tell the
                // test, so the test becomes a label, placed right after the common ones: host,
                // test, then the labels of the series and the point.
                doubt.insert(doubt.begin() + static_cast<ptrdiff_t>(Common.size()),
                             {"test", R.test});
                AddDoubtfulFigure(Families, std::move(doubt),
                                  p.SpreadUnknown() ? "too few runs" : p.Doubt());
            }
        }
    }
}

// The run as a whole: what measured it, and everything that may have spoilt it.
void RunMetrics(const model::Result& R, const std::string& Host,
                std::vector<MetricFamily>& Families) {
    const Labels host{{"host", Host}, {"test", R.test}};
    Labels info = host;
    // A result that carries no version of its own gets that of the running program.
    info.emplace_back("version", R.vemra_version.empty() ? VemraVersion() : R.vemra_version);
    info.emplace_back("processor",
                      R.machine.is_object() ? R.machine.value("processor", std::string()) : "");
    AddMetric(Families, "vemra_info", "The program and the machine of the run", {info, 1});
    // Without a numeric rate the family is left out rather than written as 0.
    if (R.clock.is_object() && R.clock.contains("calibrated_hz") &&
        R.clock["calibrated_hz"].is_number())
        AddMetric(Families, "vemra_clock_hertz",
                  "The time-stamp counter's rate, calibrated at the start of the run",
                  {host, R.clock["calibrated_hz"].get<double>()});
    // Written as 0 too, so a stopped run shows up, while the warnings and disturbances below have
    // a sample only where there is something to tell.
    AddMetric(Families, "vemra_run_complete", "1 when the run measured all it set out to",
              {host, R.complete ? 1.0 : 0.0});
    for (const std::string& warning : R.clock_warnings) {
        Labels labels = host;
        labels.emplace_back("warning", warning);
        AddMetric(Families, "vemra_clock_warning",
                  "A warning of the clock check: the counter's rate may have moved", {labels, 1});
    }
    for (const std::string& note : R.disturbances) {
        Labels labels = host;
        labels.emplace_back("note", note);
        AddMetric(Families, "vemra_disturbance",
                  "Something the run saw that may have spoilt it (other busy processes, other "
                  "ranks on the host)",
                  {labels, 1});
    }
}

} // namespace

// Families keep the order in which they were first named, and the Help of later calls is ignored.
void AddMetric(std::vector<MetricFamily>& Families, const std::string& Name,
               const std::string& Help, MetricSample Sample) {
    for (MetricFamily& family : Families)
        if (family.name == Name) {
            family.samples.push_back(std::move(Sample));
            return;
        }
    Families.push_back({Name, Help, {std::move(Sample)}});
}

void AddDoubtfulFigure(std::vector<MetricFamily>& Families,
                       std::vector<std::pair<std::string, std::string>> Labels,
                       const std::string& Reason) {
    Labels.emplace_back("reason", Reason);
    AddMetric(Families, "vemra_doubtful_figure",
              "A figure not to be trusted as it stands: its runs spread or split, or were too "
              "few to tell",
              {std::move(Labels), 1});
}

// A second registration for the same test replaces the first.
RegisterMetricReader::RegisterMetricReader(const char* Test, MetricReader Read) {
    MetricReaders()[Test] = Read;
}

std::vector<MetricFamily> ResultMetrics(const model::Result& Result) {
    std::vector<MetricFamily> families;
    const std::string host = HostOf(Result);
    RunMetrics(Result, host, families);
    const model::TestInfo* test = model::FindTest(Result.test);
    // A test missing from the table still gives the metrics of the run, but no figures.
    if (!test)
        return families;
    const auto reader = MetricReaders().find(Result.test);
    // A registered reader takes the place of PointMetrics entirely, so it must add its doubtful
    // figures itself.
    if (reader != MetricReaders().end())
        reader->second(Result, host, families);
    else
        PointMetrics(Result, *test, {{"host", host}}, families);
    return families;
}

std::string MetricsText(const std::vector<MetricFamily>& Families) {
    std::string text;
    for (const MetricFamily& family : Families) {
        std::string help = family.help;
        // A HELP text ends with its line, so line ends inside it become blanks.
        for (char& c : help)
            if (c == '\n')
                c = ' ';
        text += "# HELP " + family.name + " " + help + "\n";
        text += "# TYPE " + family.name + " gauge\n";
        for (const MetricSample& sample : family.samples) {
            // The HELP and TYPE lines are already out by now, so a family without a finite sample
            // still shows those two.
            if (!std::isfinite(sample.value))
                continue;
            text += family.name;
            if (!sample.labels.empty()) {
                text += "{";
                for (size_t i = 0; i < sample.labels.size(); ++i)
                    text += (i ? "," : "") + MetricNamePart(sample.labels[i].first) + "=\"" +
                            Escaped(sample.labels[i].second) + "\"";
                text += "}";
            }
            text += " " + PlainNumber(sample.value) + "\n";
        }
    }
    return text;
}

// "GB/s" gives "GB_s", "4k" gives "_4k" since a name can't start with a digit, and an empty text
// gives "_". The casts matter because isalnum and isdigit are undefined for negative char values.
std::string MetricNamePart(const std::string& Text) {
    std::string part;
    for (const char c : Text)
        part += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (part.empty() || std::isdigit(static_cast<unsigned char>(part.front())))
        part.insert(part.begin(), '_');
    return part;
}

double InBaseUnit(double Value, const std::string& Unit, std::string& Suffix) {
    if (Unit == "ns") {
        Suffix = "_seconds";
        return Value * 1e-9;
    }
    if (Unit == "s") {
        Suffix = "_seconds";
        return Value;
    }
    if (Unit == "GB/s") {
        Suffix = "_bytes_per_second";
        return Value * 1e9;
    }
    if (Unit == "B/s") {
        Suffix = "_bytes_per_second";
        return Value;
    }
    if (Unit == "GHz") {
        Suffix = "_hertz";
        return Value * 1e9;
    }
    // An unknown unit leaves the value unscaled and names itself in the suffix: "MB/s" gives
    // "_MB_s".
    Suffix = Unit.empty() ? "" : "_" + MetricNamePart(Unit);
    return Value;
}

// The whole text is built before the writer is called, so an exception while gathering the metrics
// leaves the earlier file untouched.
void OpenMetricsReporter::End(const model::Result& Result) {
    // The safe writer replaces the file whole: its temporary (".vemra-...") is no *.prom that
    // a collector would read half-written.
    WriteWholeFile(FFileName, MetricsText(ResultMetrics(Result)));
}

} // namespace vemra::resultfile
