#pragma once
// A run's figures in the Prometheus text format, for node_exporter's textfile collector: base
// units (seconds, bytes per second), a label per setting that tells a figure apart (test, host,
// block, kernel, threads, pages...), an info metric with the version, the processor and the
// clock, and a metric for every doubt: a doubtful figure, a disturbance, a clock warning, a run
// stopped before its end. The file is replaced whole, so a collector never reads half of it.

#include "model/Result.h"
#include "resultfile/Reporters.h"

#include <string>
#include <utility>
#include <vector>

namespace vemra::resultfile {

struct MetricSample {
    std::vector<std::pair<std::string, std::string>> labels; // in the order written
    double value = 0;
};

struct MetricFamily {
    std::string name; // "vemra_latency_sweep_seconds"
    std::string help;
    std::vector<MetricSample> samples;
};

// Adds Sample to the family Name (made with Help the first time it is named).
void AddMetric(std::vector<MetricFamily>& Families, const std::string& Name,
               const std::string& Help, MetricSample Sample);

// Marks the figure of Labels as not to be trusted as it stands, saying why.
void AddDoubtfulFigure(std::vector<MetricFamily>& Families,
                       std::vector<std::pair<std::string, std::string>> Labels,
                       const std::string& Reason);

// The families of a result: the info metric, the figures (by default each point of each
// series, in the base unit of its test's range; a test may register its own reader), and the
// doubts.
std::vector<MetricFamily> ResultMetrics(const model::Result& Result);

// How a test whose figures are not simply its points gives them ("level" rather than block
// for the summary); registered from the test's own file.
using MetricReader = void (*)(const model::Result& Result, const std::string& Host,
                              std::vector<MetricFamily>& Families);
struct RegisterMetricReader {
    RegisterMetricReader(const char* Test, MetricReader Read);
};

// The text format: a HELP and a TYPE line (gauge) per family, then its samples; label values
// escaped as the format asks (backslash, double quote, line end); figures that are not finite
// left out.
std::string MetricsText(const std::vector<MetricFamily>& Families);

// "latency-sweep" -> "latency_sweep": a name part the format allows.
std::string MetricNamePart(const std::string& Text);
// A figure in its test's unit turned into the base unit: ns to seconds, GB/s to bytes per
// second; Suffix gets "_seconds" or "_bytes_per_second" ("" for a unit without a base).
double InBaseUnit(double Value, const std::string& Unit, std::string& Suffix);

// Writes ResultMetrics as MetricsText to the file, replaced whole.
class OpenMetricsReporter : public Reporter {
public:
    explicit OpenMetricsReporter(std::string FileName) : FFileName(std::move(FileName)) {}
    void End(const model::Result& Result) override;

private:
    std::string FFileName;
};

} // namespace vemra::resultfile
