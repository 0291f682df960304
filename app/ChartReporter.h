#pragma once
// The chart of an engine test as a picture file: the reporter the command line adds for
// --chart. The series are drawn as the hierarchy window draws them.

#include "app/ResultPictures.h"
#include "resultfile/Reporters.h"
#include "widgets/CoreMap.h"
#include "widgets/LoadedChart.h"
#include "widgets/SummaryPicture.h"
#include "widgets/SweepChart.h"

#include <string>
#include <vector>

class TChartReporter : public vemra::resultfile::Reporter {
public:
    explicit TChartReporter(std::string FileName) : FFileName(std::move(FileName)) {}
    void End(const vemra::model::Result& Result) override;

private:
    std::string FFileName;
};

// What a chart of Result is titled and drawn as: "Load-to-use latency (random, 4k pages)".
TSweepKind SweepKindOf(const vemra::model::Result& Result);
std::string SweepTitle(const vemra::model::Result& Result);

// The title of a loaded-latency chart: "Latency under load (chase 1G random, 4k pages)".
std::string LoadedTitle(const vemra::model::Result& Result);
