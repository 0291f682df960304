// The four tests of the window, with the stopwatch's intervals scripted where a known time
// matters.

#include "WindowFixture.h"

#include "common/FormatNumber.h"
#include "common/TextConversions.h"
#include "widgets/TChart.h"
#include "widgets/TGauge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string Text(const QLineEdit* Field) {
    return Field->text().toStdString();
}

// Every gauge position, and whether the test buttons were disabled at that moment.
struct TGaugeLog {
    std::vector<int32_t> Positions;
    // Can only go from true to false, so one moment with a button enabled is enough to spoil it.
    // With no position logged it stays true, so it means something only together with Positions.
    bool ButtonsAlwaysDisabled = true;
};
// Replaces whatever OnProgress was set before. Log is held by reference and has to live as long as
// the window may still report progress.
void Watch(TfrmVemra& W, TGaugeLog& Log) {
    W.OnProgress = [&W, &Log](int32_t Progress, int32_t) {
        Log.Positions.push_back(Progress);
        Log.ButtonsAlwaysDisabled &= !W.btnLatency->isEnabled() && !W.btnOverhead->isEnabled();
    };
}
// Both ends are included; From above To gives an empty list.
std::vector<int32_t> Steps(int32_t From, int32_t To) {
    std::vector<int32_t> r;
    for (int32_t i = From; i <= To; ++i)
        r.push_back(i);
    return r;
}
// The fold appends the lists from left to right. Join of {0}, Steps(1, 3) and {3} gives 0, 1, 2,
// 3, 3, the pattern of a gauge that is set once more at the end.
template <typename... T> std::vector<int32_t> Join(const T&... Parts) {
    std::vector<int32_t> r;
    (r.insert(r.end(), Parts.begin(), Parts.end()), ...);
    return r;
}

TEST_F(WindowTest, OverheadMeasurementKeepsItsTimeUnrounded) {
    Window->edStatus->setText("status of the last graph");
    Window->edAvg->setText("avg");
    Window->edMinMax->setText("minmax");
    // An overhead measurement takes one interval, so the first click gets 3.14159 and the second
    // 12345.6789.
    ScriptIntervals({3.14159L, 12345.6789L});
    TGaugeLog log;
    Watch(*Window, log);
    Window->btnOverheadClick();
    EXPECT_EQ(Text(Window->edResult), "Overhead: 3.1416 seconds");
    // The field shows four decimals but the stored time keeps them all. Later latency tests
    // subtract this value, so storing the rounded 3.1416 would shift their result.
    EXPECT_EQ(OverheadTime, 3.14159L);
    // 22 positions: 0 at the start, one for each of the 20 steps, and 20 again at the end.
    EXPECT_EQ(log.Positions, Join(std::vector<int32_t>{0}, Steps(1, 20), std::vector<int32_t>{20}));
    // The other fields keep what they showed.
    EXPECT_EQ(Text(Window->edStatus), "status of the last graph");
    EXPECT_EQ(Text(Window->edAvg), "avg");
    EXPECT_EQ(Text(Window->edMinMax), "minmax");
    Window->btnOverheadClick();
    EXPECT_EQ(Text(Window->edResult), "Overhead: 12,345.6789 seconds");
    EXPECT_EQ(OverheadTime, 12345.6789L);
}

TEST_F(WindowTest, FirstLatencyTestMeasuresTheOverheadInsideItsBusyState) {
    // The overhead takes the first interval and the latency test the second: 8.5 - 3.14159 =
    // 5.35841, shown as 5.3584.
    ScriptIntervals({3.14159L, 8.5L});
    TGaugeLog log;
    Watch(*Window, log);
    Window->btnLatencyClick();
    EXPECT_EQ(Text(Window->edResult), "Overhead: 3.1416 seconds");
    EXPECT_EQ(Text(Window->edStatus), "Finished in 8.5000 seconds");
    EXPECT_EQ(Text(Window->edAvg), "Adjusted time: 5.3584 seconds");
    EXPECT_EQ(Text(Window->edMinMax), "");
    const auto once = Join(std::vector<int32_t>{0}, Steps(1, 20), std::vector<int32_t>{20});
    EXPECT_EQ(log.Positions, Join(once, once)); // the gauge runs twice
    // Covers the moment between the two measurements as well: the end of the inner one must not
    // enable the buttons while the outer test goes on.
    EXPECT_TRUE(log.ButtonsAlwaysDisabled);
    EXPECT_EQ(Window->BusyCount(), 0);
    EXPECT_TRUE(Window->btnLatency->isEnabled());
}

TEST_F(WindowTest, LaterLatencyTestsReuseTheStoredOverhead) {
    // One interval for the overhead and one for each of the two latency tests. If a latency test
    // measured the overhead again, it would use up an interval and the times below would be wrong.
    ScriptIntervals({3.14159L, 8.5L, 2.0L});
    Window->btnOverheadClick();
    Window->edResult->setText("kept as it is");
    TGaugeLog log;
    Watch(*Window, log);
    Window->btnLatencyClick();
    EXPECT_EQ(Text(Window->edResult), "kept as it is");
    EXPECT_EQ(Text(Window->edAvg), "Adjusted time: 5.3584 seconds");
    EXPECT_EQ(log.Positions.size(), 22u); // one run of the gauge
    // A stored overhead larger than the new total gives a negative adjusted time.
    Window->btnLatencyClick();
    EXPECT_EQ(Text(Window->edStatus), "Finished in 2.0000 seconds");
    // 2.0 - 3.14159 = -1.14159. The difference is shown as it is, not cut off at 0.
    EXPECT_EQ(Text(Window->edAvg), "Adjusted time: -1.1416 seconds");
    EXPECT_EQ(OverheadTime, 3.14159L);
}

TEST_F(WindowTest, LatencyGraphPlotsFiveHundredTwelveSteps) {
    Window->edResult->setText("old overhead");
    ScriptIntervals({0.005L});
    // A pass makes 8 assignments, so a step makes 200,000; in 0.005 s that is 40,000,000 a second.
    // Three steps take 0.0150 s.
    Window->Sizes.GraphPasses = 25'000; // 200,000 assignments a step, as in the window
    Window->Sizes.GraphSteps = 3;
    Window->btnGraphLatencyClick();
    EXPECT_EQ(Text(Window->edMinMax), "Max = 40,000,000.0, Min = 40,000,000.0");
    EXPECT_EQ(Text(Window->edAvg), "Avg = 40,000,000.0");
    EXPECT_EQ(Text(Window->edStatus), "Finished in 0.0150 seconds");
    // The old overhead text is gone: unlike the single tests, a graph clears the result field.
    EXPECT_EQ(Text(Window->edResult), "");

    // One pass keeps each of the 512 steps short. The block sizes run from 8 to 4096 kB in steps
    // of 8, which the labels have to show.
    Window->Sizes.GraphPasses = 1;
    Window->Sizes.GraphSteps = 512;
    Window->btnGraphLatencyClick();
    TChart& chart = *Window->chartBandwidth;
    ASSERT_EQ(chart.Count(), 512);
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(chart.Label(i), " " + std::to_string(8 * (i + 1)) + " ");
        EXPECT_EQ(chart.Series().Points()[i].Colour, QColor(255, 255, 0));
    }
    EXPECT_EQ(chart.Title(), "Memory Latency");
    EXPECT_EQ(chart.LeftAxis().Title(), "assignments per second");
    EXPECT_EQ(chart.BottomAxis().Title(), "memory block size (kB)");
    EXPECT_FALSE(chart.LeftAxis().Automatic());
    EXPECT_EQ(chart.LeftAxis().Minimum(), 0);
    // Written as the same product the axis is expected to hold, so that the two doubles can be
    // compared exactly.
    EXPECT_EQ(chart.LeftAxis().Maximum(), 1.01 * chart.MaxYValue());
    EXPECT_TRUE(Window->HaveData());
    EXPECT_TRUE(Window->LatencyData());
    EXPECT_TRUE(Window->btnSave->isEnabled());
    EXPECT_EQ(Window->GaugeProgress->Progress(), 512);
}

TEST_F(WindowTest, LatencyGraphPumpsOnlyWhileTheBoxIsTicked) {
    for (bool ticked : {false, true}) {
        Window->cboxGraphRealTime->setChecked(ticked);
        int pumps = 0;
        // The counter belongs to this turn of the loop, so the hook is set anew each time to refer
        // to the current one.
        Window->OnProcessMessages = [&] { ++pumps; };
        Window->btnGraphLatencyClick();
        EXPECT_EQ(pumps, ticked ? 511 : 0);
    }
    // Unticking during the run takes effect from the next step.
    Window->cboxGraphRealTime->setChecked(true);
    int pumps = 0;
    // The box is unticked from inside the tenth pump. An eleventh would mean that the run reads
    // the box once at its start and not at every step.
    Window->OnProcessMessages = [&] {
        if (++pumps == 10)
            Window->cboxGraphRealTime->setChecked(false);
    };
    Window->btnGraphLatencyClick();
    EXPECT_EQ(pumps, 10);
}

TEST_F(WindowTest, BandwidthGraphInRealTime) {
    ScriptIntervals({0.02L});
    // An element counts for 32 bytes here. 64,000,000 bytes in 0.02 s give 3.2e9 bytes a second
    // for each point.
    Window->Sizes.BandwidthElements = 2'000'000; // 64,000,000 bytes an iteration
    TGaugeLog log;
    Watch(*Window, log);
    int pumps = 0;
    std::vector<int> pointsAtPump;
    Window->OnProcessMessages = [&] {
        ++pumps;
        pointsAtPump.push_back(Window->chartBandwidth->Count());
    };
    // The iterations box still holds its initial 20, which sets the number of points, pumps and
    // gauge steps below.
    Window->btnBandwidthClick();
    TChart& chart = *Window->chartBandwidth;
    ASSERT_EQ(chart.Count(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(chart.Label(i), " " + std::to_string(i + 1) + " ");
        EXPECT_EQ(chart.YValue(i), 3.2e9);
        EXPECT_EQ(chart.Series().Points()[i].Colour, QColor(255, 0, 0));
    }
    // 20 * 0.02 s = 0.4 s. The average counts a megabyte as 1,000,000 bytes, so 3.2e9 becomes
    // 3,200.
    EXPECT_EQ(Text(Window->edStatus), "Copy time 0.400000 s");
    EXPECT_EQ(Text(Window->edAvg), "Avg bw: 3,200.000 MB/s");
    EXPECT_EQ(Text(Window->edMinMax), "Max = 3,200,000,000.0, Min = 3,200,000,000.0");
    EXPECT_EQ(pumps, 20); // once before the loop, then after iterations 2 to 20
    EXPECT_EQ(pointsAtPump.front(), 0);
    // The first iteration adds its point without a pump, so the count seen goes from 0 straight to
    // 2.
    EXPECT_EQ(pointsAtPump[1], 2);
    EXPECT_EQ(log.Positions, Join(std::vector<int32_t>{0}, Steps(1, 20), std::vector<int32_t>{20}));
    EXPECT_EQ(chart.Title(), "Dynamic Memory Bandwidth");
    EXPECT_EQ(chart.LeftAxis().Title(), "Bandwidth (B /s)");
    EXPECT_EQ(chart.BottomAxis().Title(), "Iteration");
    EXPECT_EQ(chart.LeftAxis().Maximum(), 1.01 * 3.2e9);
    EXPECT_TRUE(Window->HaveData());
    // HaveData says that there is something to save, LatencyData which title and headings Save
    // Data uses.
    EXPECT_FALSE(Window->LatencyData());
}

TEST_F(WindowTest, BandwidthGraphDeferredToTheEnd) {
    Window->cboxGraphRealTime->setChecked(false);
    // The blanks around the number are accepted, as the seven points show.
    Window->cboIterations->setCurrentText(" 7 ");
    TGaugeLog log;
    Watch(*Window, log);
    std::vector<int> pointsAtPump;
    Window->OnProcessMessages = [&] { pointsAtPump.push_back(Window->chartBandwidth->Count()); };
    Window->btnBandwidthClick();
    EXPECT_EQ(Window->chartBandwidth->Count(), 7);
    EXPECT_EQ(Window->chartBandwidth->Label(6), " 7 ");
    // The box does not stop the pumping here, as it does for the latency graph. The 7 pumps still
    // come, once before the loop and after iterations 2 to 7, but the chart stays empty until the
    // end.
    EXPECT_EQ(pointsAtPump, std::vector<int>(7, 0)); // no points until the end
    // The gauge moves just twice as well, to 0 at the start and to 7 at the end.
    EXPECT_EQ(log.Positions, (std::vector<int32_t>{0, 7}));
    EXPECT_EQ(Window->GaugeProgress->Progress(), 7);
    EXPECT_EQ(Text(Window->edMinMax).rfind("Max = ", 0), 0u);

    // One iteration pumps once, before it.
    Window->cboIterations->setCurrentText("1");
    pointsAtPump.clear();
    Window->btnBandwidthClick();
    EXPECT_EQ(pointsAtPump.size(), 1u);

    // The largest count the deferred store holds.
    Window->cboIterations->setCurrentText("501");
    Window->btnBandwidthClick();
    EXPECT_EQ(Window->chartBandwidth->Count(), 501);
}

// What a refused run must leave alone: the graph, the result fields, the gauge, the record
// and the flags that Save Data reads.
std::vector<std::string> Shown(const TfrmVemra& W) {
    const TChart& chart = *W.chartBandwidth;
    std::vector<std::string> shown = {
        "status " + Text(W.edStatus),
        "avg " + Text(W.edAvg),
        "minmax " + Text(W.edMinMax),
        "result " + Text(W.edResult),
        "title " + chart.Title() + " / " + chart.LeftAxis().Title() + " / " +
            chart.BottomAxis().Title(),
        "left axis to " + std::to_string(chart.LeftAxis().Maximum()),
        "gauge " + std::to_string(W.GaugeProgress->Progress()) + " of " +
            std::to_string(W.GaugeProgress->MaxValue()),
        "record " + W.LastRecord().Test + (W.LastRecord().Complete ? " complete" : " incomplete") +
            ", " + std::to_string(W.LastRecord().Summary.size()) + " figures",
        std::string("data ") + (W.HaveData() ? "yes" : "no") +
            (W.LatencyData() ? ", latency" : ", bandwidth"),
        "busy " + std::to_string(W.BusyCount())};
    for (int i = 0; i < chart.Count(); ++i)
        shown.push_back("point" + chart.Label(i) + "= " + std::to_string(chart.YValue(i)));
    // The recorded points are listed beside the chart's own, since a refused run could spoil one
    // and leave the other.
    for (const auto& [label, value] : W.LastRecord().Points)
        shown.push_back("recorded " + label + " = " + std::to_string(value));
    return shown;
}

// A count the test cannot run is refused before anything changes: the graph of the previous
// run stays on view with its result fields, and Save Data still writes it.
TEST_F(WindowTest, BandwidthGraphRefusesCountsItCannotRun) {
    Window->Sizes.GraphSteps = 4;
    // Two different intervals, so that the four points are not all equal: the first step gets 0.01
    // s and the others 0.02 s.
    ScriptIntervals({0.01L, 0.02L});
    Window->btnGraphLatency->click();
    ASSERT_TRUE(Errors.empty());
    // Taken after a complete latency graph. A refused run that cleared a field, started a new
    // record or switched the data flags to bandwidth would differ from it.
    const std::vector<std::string> before = Shown(*Window);
    ASSERT_EQ(Window->chartBandwidth->Count(), 4);
    const struct {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"abc", "'abc' is not a valid integer value."},
        {"", "'' is not a valid integer value."},
        {" 1x ", "'1x' is not a valid integer value."},
        {"0", "The number of iterations must be between 1 and 501, not 0."},
        {"-5", "The number of iterations must be between 1 and 501, not -5."},
        {"502", "The number of iterations must be between 1 and 501, not 502."},
    };
    // The cases run one after the other on the same window, so a change made by one would also
    // show in those after it. Text that is no number is quoted without its outer blanks, so " 1x "
    // is named as '1x'; 0 and 502 lie just outside the range.
    for (const auto& c : cases) {
        Errors.clear();
        Window->cboIterations->setCurrentText(c.Text);
        Window->btnBandwidth->click();
        ASSERT_EQ(Errors, std::vector<std::string>{c.Error}) << c.Text;
        EXPECT_EQ(Shown(*Window), before) << c.Text;
        for (const QPushButton* b : {Window->btnBandwidth, Window->btnSave, Window->btnSaveGraph})
            EXPECT_TRUE(b->isEnabled()) << c.Text;
    }

    // Save Data writes the latency graph, its result fields and its points.
    char pattern[] = "/tmp/vemra-refused-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    Window->SaveDialog1.SetHook([&](const std::string&) { return dir + "/r.txt"; });
    Window->btnSave->click();
    std::ifstream in(dir + "/r.txt", std::ios::binary);
    const std::string report((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // The text is already in memory, so the folder can go before the checks and a failure leaves
    // nothing behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(report.rfind("Memory Latency Output File\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("\r\n" + Text(Window->edAvg) + ", " + Text(Window->edMinMax) + ", " +
                          Text(Window->edStatus) + "\r\nSize(kB)  Assignments / s\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(Text(Window->edStatus).rfind("Finished in ", 0), 0u) << Text(Window->edStatus);
    // A row of data has one tab, between its two columns, and no other line has one. Four tabs
    // therefore mean the four points of the graph.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\t'), 4) << report;
}

// The record of a test holds the figures its result fields show, as numbers.
using TFigures = std::vector<std::pair<std::string, double>>;

// Keeps the order, so the tests fix not only which figures a record holds but also their sequence.
std::vector<std::string> Names(const TFigures& Figures) {
    std::vector<std::string> r;
    for (const auto& f : Figures)
        r.push_back(f.first);
    return r;
}

// An unknown name is noted as a failure and gives 0. A fatal check is not possible here, since
// those can stand only in functions that return nothing.
double Figure(const TTestRecord& Record, const std::string& Name) {
    for (const auto& f : Record.Summary)
        if (f.first == Name)
            return f.second;
    ADD_FAILURE() << "no figure " << Name;
    return 0;
}

// The chart's points as the record should hold them: bare labels, the same values.
TFigures ChartPoints(const TChart& Chart) {
    TFigures r;
    for (int i = 0; i < Chart.Count(); ++i)
        r.emplace_back(Trim(Chart.Label(i)), Chart.YValue(i));
    return r;
}

TEST_F(WindowTest, EachTestRecordsTheFiguresItsFieldsShow) {
    // The latency test uses the first two intervals. The next call of ScriptIntervals drops the
    // rest: the overhead below takes 12.5 and not 0.005.
    ScriptIntervals({3.14159L, 8.5L, 0.005L, 0.004L, 0.02L, 0.025L});
    TfrmVemra& w = *Window;
    EXPECT_EQ(w.LastRecord().Test, "");
    EXPECT_FALSE(w.LastRecord().Complete);

    // The first latency test measures the overhead inside it; the record is the latency test's.
    w.btnLatencyClick();
    // A reference, not a copy. The window reuses the same record for every run, so the checks
    // below see each new test through r.
    const TTestRecord& r = w.LastRecord();
    EXPECT_EQ(r.Test, "latency");
    EXPECT_TRUE(r.Complete);
    EXPECT_TRUE(r.Points.empty());
    EXPECT_EQ(Names(r.Summary),
              (std::vector<std::string>{"seconds", "adjusted_seconds", "overhead_seconds"}));
    EXPECT_EQ(Figure(r, "seconds"), 8.5);
    // Subtracted as long double and converted afterwards, to match the record exactly; converting
    // both times first could differ in the last bit.
    EXPECT_EQ(Figure(r, "adjusted_seconds"), static_cast<double>(8.5L - 3.14159L));
    EXPECT_EQ(Figure(r, "overhead_seconds"), static_cast<double>(3.14159L));
    EXPECT_EQ(Text(w.edStatus),
              "Finished in " + FormatNumber(Figure(r, "seconds"), 10, 4) + " seconds");
    EXPECT_EQ(Text(w.edAvg),
              "Adjusted time: " + FormatNumber(Figure(r, "adjusted_seconds"), 10, 4) + " seconds");
    EXPECT_EQ(Text(w.edResult),
              "Overhead: " + FormatNumber(Figure(r, "overhead_seconds"), 10, 4) + " seconds");

    ScriptIntervals({12.5L});
    w.btnOverheadClick();
    EXPECT_EQ(r.Test, "overhead");
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Summary, (TFigures{{"seconds", 12.5}}));
    EXPECT_EQ(Text(w.edResult), "Overhead: 12.5000 seconds");

    // Steps of 5 and 4 ms alternate: 40,000,000 and 50,000,000 assignments a second.
    ScriptIntervals({0.005L, 0.004L, 0.005L});
    w.Sizes.GraphPasses = 25'000;
    w.Sizes.GraphSteps = 3;
    w.btnGraphLatencyClick();
    EXPECT_EQ(r.Test, "latency-graph");
    EXPECT_TRUE(r.Complete);
    EXPECT_EQ(r.Points, ChartPoints(*w.chartBandwidth));
    // 200,000 assignments in 0.005 s give 4e7 and in 0.004 s 5e7. The labels are bare, without the
    // blanks the chart puts around them.
    EXPECT_EQ(r.Points, (TFigures{{"8", 4e7}, {"16", 5e7}, {"24", 4e7}}));
    EXPECT_EQ(Names(r.Summary),
              (std::vector<std::string>{"seconds", "average", "maximum", "minimum"}));
    EXPECT_EQ(Figure(r, "seconds"), static_cast<double>(0.005L + 0.004L + 0.005L));
    // The mean of the three points, about 43,333,333. All assignments over the whole time, 600,000
    // in 0.014 s, would give about 42,857,143.
    EXPECT_EQ(Figure(r, "average"), (4e7 + 5e7 + 4e7) / 3);
    EXPECT_EQ(Text(w.edStatus),
              "Finished in " + FormatNumber(Figure(r, "seconds"), 10, 4) + " seconds");
    EXPECT_EQ(Text(w.edAvg), "Avg = " + FormatNumber(Figure(r, "average"), 10, 1));
    EXPECT_EQ(Text(w.edMinMax), "Max = " + FormatNumber(Figure(r, "maximum"), 10, 1) +
                                    ", Min = " + FormatNumber(Figure(r, "minimum"), 10, 1));
    EXPECT_EQ(Text(w.edMinMax), "Max = 50,000,000.0, Min = 40,000,000.0");

    // Both ways of drawing the bandwidth graph record the same.
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "real time" : "deferred");
        // Set again for each way of drawing, so that both get 0.02 s first and then 0.025 s for
        // the other three iterations.
        ScriptIntervals({0.02L, 0.025L});
        w.Sizes.BandwidthElements = 2'000'000; // 64,000,000 bytes an iteration
        w.cboxGraphRealTime->setChecked(realTime);
        w.cboIterations->setCurrentText("4");
        w.btnBandwidthClick();
        EXPECT_EQ(r.Test, "bandwidth");
        EXPECT_TRUE(r.Complete);
        EXPECT_EQ(r.Points, ChartPoints(*w.chartBandwidth));
        // 64,000,000 bytes in 0.02 s are 3.2e9 a second, in 0.025 s 2.56e9.
        EXPECT_EQ(r.Points, (TFigures{{"1", 3.2e9}, {"2", 2.56e9}, {"3", 2.56e9}, {"4", 2.56e9}}));
        EXPECT_EQ(Names(r.Summary), (std::vector<std::string>{"seconds", "average_mb_per_second",
                                                              "maximum", "minimum"}));
        EXPECT_EQ(Text(w.edStatus), "Copy time " + FormatNumber(Figure(r, "seconds"), 6, 6) + " s");
        // 0.02 + 3 * 0.025 = 0.095 s.
        EXPECT_EQ(Text(w.edStatus), "Copy time 0.095000 s");
        EXPECT_EQ(Text(w.edAvg),
                  "Avg bw: " + FormatNumber(Figure(r, "average_mb_per_second"), 10, 3) + " MB/s");
        // Here the average is all bytes over the whole time: 256 MB in 0.095 s, about 2,694.7. The
        // mean of the four points would be 2,720, so this is not computed like the average of the
        // latency graph.
        EXPECT_NEAR(Figure(r, "average_mb_per_second"), 4 * 64.0 / 0.095, 1e-9);
        EXPECT_EQ(Text(w.edMinMax), "Max = " + FormatNumber(Figure(r, "maximum"), 10, 1) +
                                        ", Min = " + FormatNumber(Figure(r, "minimum"), 10, 1));
        EXPECT_EQ(Figure(r, "maximum"), 3.2e9);
        EXPECT_EQ(Figure(r, "minimum"), 2.56e9);
    }
}

TEST_F(WindowTest, ATestEndedByAnErrorLeavesAnIncompleteRecord) {
    // A complete run comes first, so that the record has points and figures which the failed run
    // must not leave standing.
    Window->cboIterations->setCurrentText("2");
    Window->btnBandwidth->click();
    ASSERT_TRUE(Window->LastRecord().Complete);
    // An iteration that takes no time has no bandwidth: the test ends in its first iteration.
    ScriptIntervals({0.0L});
    Window->btnBandwidth->click();
    ASSERT_EQ(Errors, std::vector<std::string>{"Floating point division by zero."});
    const TTestRecord& r = Window->LastRecord();
    EXPECT_EQ(r.Test, "bandwidth");
    // The record already carries the name of the new test but is not complete, and the points of
    // the earlier run are gone. A reader has to look at Complete before using it.
    EXPECT_FALSE(r.Complete);
    EXPECT_TRUE(r.Points.empty());
    EXPECT_TRUE(r.Summary.empty());
}

} // namespace
