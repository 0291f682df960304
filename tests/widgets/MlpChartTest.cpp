// The misses-in-flight chart's fit line: its legend gives the figure as the table does, a lower
// bound as "at least" and a figure standing on doubtful points marked "?", as is the curve.

#include "widgets/MlpChart.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace model = vemra::model;

// An mlp result of five chain counts with the fit as the files hold it.
model::Result MlpRun(bool Found, std::vector<double> FirstSamples) {
    model::Result r;
    r.test = "mlp";
    r.complete = true;
    const double ns[] = {100, 50, 25, 12.5, 12.5};
    for (size_t i = 0; i < 5; ++i) {
        model::Point p;
        p.x = uint64_t{1} << i;
        p.best = p.median = ns[i];
        p.cv = 0.001;
        p.samples = i == 0 ? FirstSamples : std::vector<double>{ns[i], ns[i], ns[i]};
        r.SeriesOf({"mlp", "", 0, "random", "4k"}).points.push_back(p);
    }
    r.settings["misses_in_flight"] = {{"measured", true},
                                      {"found", Found},
                                      {"chains", 8.0},
                                      {"slope", -1.0},
                                      {"plateau_ns", 12.5}};
    return r;
}

TEST(MlpChart, TheFitsLegendKeepsTheBoundAndTheDoubt) {
    struct Case {
        const char* what;
        bool found;
        std::vector<double> first_samples;
        const char* legend;
        const char* curve;
    };
    const Case cases[] = {
        {"found, steady",
         true,
         {100, 100, 100},
         "fit: misses in flight 8",
         "random chase, 4k pages"},
        {"a lower bound",
         false,
         {100, 100, 100},
         "fit: misses in flight at least 8",
         "random chase, 4k pages"},
        {"one run at k = 1",
         true,
         {100},
         "fit: misses in flight 8?",
         "random chase, 4k pages (? some points in doubt)"},
        {"a lower bound on one run",
         false,
         {100},
         "fit: misses in flight at least 8?",
         "random chase, 4k pages (? some points in doubt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TChart chart;
        chart.SetAnimated(false);
        ShowMlp(chart, "mlp", MlpCurveOf(MlpRun(c.found, c.first_samples)), false);
        ASSERT_EQ(chart.Model().SeriesCount(), 2);
        EXPECT_EQ(chart.Model().Series(1).Name(), c.legend);
        EXPECT_EQ(chart.Model().Series(0).Name(), c.curve);
    }
}

} // namespace
