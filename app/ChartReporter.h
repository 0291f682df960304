#pragma once
// The chart of an engine test as a picture file: the reporter the command line adds for
// --chart, drawing with the test's own picture function.

#include "resultfile/Reporters.h"

#include <string>

class TChartReporter : public vemra::resultfile::Reporter {
public:
    using TSavePicture = void (*)(const vemra::model::Result& Result,
                                  const vemra::resultfile::RunContext& Context,
                                  const std::string& FileName);
    TChartReporter(std::string FileName, TSavePicture Save)
        : FFileName(std::move(FileName)), FSave(Save) {}
    void End(const vemra::model::Result& Result) override { FSave(Result, FContext, FFileName); }

private:
    std::string FFileName;
    TSavePicture FSave;
};
