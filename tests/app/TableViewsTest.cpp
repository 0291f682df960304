// The window's tables as models: the summary's columns and marks, the comparison's rows,
// notes and sorting, and copying the chosen cells.

#include "app/TableViews.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QItemSelectionModel>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace model = vemra::model;
namespace rf = vemra::resultfile;
using ::testing::HasSubstr;

namespace {

// Best also serves as the median. The cycles follow from the fixture's 3.0 GHz clock, ns times
// GHz: 1.25 ns gives 3.75 and 95.5 ns gives 286.5. A change to the clock in SummaryFixture needs
// the factor 3 here changed with it. Cv is a fraction, so 0.01 is read back as "CV 1.0 %".
model::Point SummaryFigure(uint64_t X, double Best, double Cv, bool Doubtful = false) {
    model::Point p;
    p.x = X;
    p.best = p.median = Best;
    p.cv = Cv;
    p.extra = {{"cycles", Best * 3}, {"doubtful", Doubtful ? 1.0 : 0.0}};
    return p;
}

// Two levels, read and copy with one thread and two; copy with two threads not measured at
// L1d, and the Memory row's latency doubtful.
model::Result SummaryFixture() {
    model::Result r;
    r.test = "summary";
    // The points below carry these block sizes as their x: bytes for the one-thread series,
    // all_threads_bytes for the two-thread ones. For L1d that is 16384 against 32768, so a size
    // changed here has to change there too.
    r.settings = {{"threads", 2},
                  {"kernels", {"read", "copy"}},
                  {"core_clock", {{"ghz", 3.0}, {"moved", false}}},
                  {"rows",
                   {{{"level", "L1d"}, {"bytes", 16384}, {"all_threads_bytes", 32768}},
                    {{"level", "Memory"}, {"bytes", 1 << 28}, {"all_threads_bytes", 1 << 28}}}}};
    r.SeriesOf({"summary", "latency", 1, "", ""}).points = {
        SummaryFigure(16384, 1.25, 0.01), SummaryFigure(1 << 28, 95.5, 0.12, true)};
    r.SeriesOf({"summary", "read", 1, "", ""}).points = {SummaryFigure(16384, 150, 0.02),
                                                         SummaryFigure(1 << 28, 20.5, 0.03)};
    r.SeriesOf({"summary", "copy", 1, "", ""}).points = {SummaryFigure(16384, 120, 0.02),
                                                         SummaryFigure(1 << 28, 18, 0.03)};
    r.SeriesOf({"summary", "read", 2, "", ""}).points = {SummaryFigure(32768, 290, 0.02),
                                                         SummaryFigure(1 << 28, 30, 0.03)};
    // The missing 32768 point is deliberate: it is what makes the L1d cell of "copy 2t" read "-"
    // with "not measured" in its tooltip.
    r.SeriesOf({"summary", "copy", 2, "", ""}).points = {SummaryFigure(1 << 28, 25, 0.03)};
    return r;
}

// A role the model has no data for comes back as an invalid QVariant, whose toString() is empty,
// so callers can compare the text without checking first.
QString ModelCell(const QAbstractItemModel& M, int Row, int Column, int Role = Qt::DisplayRole) {
    return M.data(M.index(Row, Column), Role).toString();
}

TEST(SummaryTableModel, AColumnPerFigureTheSpreadInTheTooltipAndDoubtfulFiguresMarked) {
    TSummaryTableModel m;
    EXPECT_EQ(m.rowCount(), 0) << "no table before a run";
    m.SetResult(SummaryFixture());
    ASSERT_EQ(m.rowCount(), 2);
    // Level, Block, Latency and Cycles, then one column per kernel and thread count: 4 + 2 kernels
    // x 2 counts = 8.
    ASSERT_EQ(m.columnCount(), 8);
    QStringList header;
    for (int c = 0; c < m.columnCount(); ++c)
        header << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(header, QStringList({"Level", "Block", "Latency ns", "Cycles", "read 1t GB/s",
                                   "copy 1t GB/s", "read 2t GB/s", "copy 2t GB/s"}));
    struct Case {
        int row, column;
        const char* text;
        const char* tip; // a part of the tooltip; empty: none
        bool italic;
    };
    // Figures are rounded for show: 3.75 cycles reads "3.8". The doubtful flag of the Memory
    // latency marks both cells made from that point, 95.5 and its 286.5 cycles, and leaves the
    // bandwidths of the same row plain.
    const Case cases[] = {
        {0, 0, "L1d", "", false},           {0, 1, "16K", "all 2 threads", false},
        {0, 2, "1.25", "CV 1.0 %", false},  {0, 3, "3.8", "3.00 GHz", false},
        {0, 4, "150.0", "CV 2.0 %", false}, {0, 6, "290.0", "", false},
        {0, 7, "-", "not measured", false}, {1, 2, "95.5 ?", "not to be trusted", true},
        {1, 3, "286.5 ?", "", true},        {1, 5, "18.0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(ModelCell(m, c.row, c.column).toStdString(), c.text);
        EXPECT_THAT(ModelCell(m, c.row, c.column, Qt::ToolTipRole).toStdString(), HasSubstr(c.tip));
        // Where the model gives no font, value<QFont>() yields a default one, which is not italic.
        EXPECT_EQ(m.data(m.index(c.row, c.column), Qt::FontRole).value<QFont>().italic(), c.italic);
    }
    // A summary of one thread has no all-thread columns.
    model::Result one = SummaryFixture();
    // Only the setting changes; the two-thread series are still in the result. The columns
    // therefore follow settings["threads"]: 4 + 2 kernels x 1 = 6.
    one.settings["threads"] = 1;
    m.SetResult(one);
    EXPECT_EQ(m.columnCount(), 6);
}

// The mean ratio is a set value, not worked out from Rows, so the notes read 1.100 whatever rows
// are passed. The last member, empty here, is where a run without a comparison gives its reason.
THierarchyResults::TComparison ComparedRun(const char* Name, std::vector<rf::CompareRow> Rows) {
    rf::Comparison c;
    c.test = "latency-sweep";
    c.unit = "ns";
    c.higher_is_better = false;
    c.rows = std::move(Rows);
    c.geometric_mean_ratio = 1.1;
    c.notes = {"pages: 4k in the saved run, 2m now"};
    c.method = "the spread rule";
    return {Name, c, ""};
}

TEST(CompareModel, ARowPerPointSortableWithEachRunsNotes) {
    TCompareModel m;
    m.SetComparisons(
        {ComparedRun("mon.json", {{"4096", "4K", 1.0, 1.2, 20, 3, -1, "worse"},
                                  {"8192", "8K", 2.0, 1.9, -5, 3, -1, "better"},
                                  {"16384", "16K", 3.0, 3.0, 0, 3, -1, ""}}),
         {"tue.json", std::nullopt, "no bandwidth sweep measured yet to compare with"}});
    // Three points of the first run, and one row for the second, which has no comparison but still
    // shows its name and the reason.
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(ModelCell(m, 0, 0), "mon.json");
    EXPECT_EQ(ModelCell(m, 0, 1), "4K");
    EXPECT_EQ(ModelCell(m, 0, 4), "20.0");
    // An empty verdict in the row is spelled out for the reader.
    EXPECT_EQ(ModelCell(m, 2, 6), "within the noise");
    EXPECT_EQ(ModelCell(m, 3, 0), "tue.json");
    EXPECT_EQ(ModelCell(m, 3, 2), "") << "no figures where there is no comparison";
    EXPECT_THAT(ModelCell(m, 3, 6).toStdString(), HasSubstr("no bandwidth sweep measured yet"));
    EXPECT_THAT(m.Notes().toStdString(), HasSubstr("mon.json: Note: pages: 4k"));
    EXPECT_THAT(m.Notes().toStdString(), HasSubstr("1.100 (ns, lower is better)"));

    // The changes are 20, 0 and -5. The row without figures comes neither first nor second here,
    // and not first in ascending order either.
    m.sort(4, Qt::DescendingOrder); // Change %, the largest first
    EXPECT_EQ(ModelCell(m, 0, 1), "4K");
    EXPECT_EQ(ModelCell(m, 1, 1), "16K");
    m.sort(4, Qt::AscendingOrder);
    EXPECT_EQ(ModelCell(m, 0, 1), "8K");
}

TEST(TableCopy, TheChosenCellsAsTabSeparatedLinesUnderTheirHeadings) {
    TSummaryTableModel m;
    m.SetResult(SummaryFixture());
    QTableView view;
    view.setModel(&m);
    EXPECT_EQ(SelectedCellsText(view), "");
    // Two rows by three columns, corner to corner. The text is what the cells display, so the "?"
    // of a doubtful figure is copied too, and 1 << 28 bytes reads 256M.
    const QItemSelection block(m.index(0, 0), m.index(1, 2));
    view.selectionModel()->select(block, QItemSelectionModel::Select);
    EXPECT_EQ(SelectedCellsText(view).toStdString(),
              "Level\tBlock\tLatency ns\nL1d\t16K\t1.25\nMemory\t256M\t95.5 ?\n");
}

// Qt's own checks of a model (indexes, parents, row counts, the signals around a reset or a
// sort) hold for both tables through every change the window makes to them.
QStringList* ModelProblems = nullptr;
// Qt takes a plain function here, which cannot carry a capture, so the list is reached through the
// global pointer. Warnings and worse are kept, from any Qt code that runs meanwhile; debug and
// info messages are dropped.
void KeepModelProblem(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type != QtDebugMsg && Type != QtInfoMsg && ModelProblems)
        *ModelProblems << Message;
}

TEST(TableModels, PassQtsOwnChecksThroughEveryChange) {
    QStringList problems;
    ModelProblems = &problems;
    // The pointer is set before the handler goes in, so no early message is lost.
    const QtMessageHandler before = qInstallMessageHandler(KeepModelProblem);
    {
        TSummaryTableModel summary;
        // In Warning mode a failed check is a qWarning rather than an abort, which is how it
        // reaches the handler. The tester listens to the model's signals, so it has to exist
        // before the first change; declared after the model, it is also destroyed before it.
        QAbstractItemModelTester tester(&summary,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        // From empty to 8 columns, down to 6, back to empty and up again, so that columns and rows
        // both grow and shrink under the tester.
        summary.SetResult(SummaryFixture());
        model::Result one = SummaryFixture();
        one.settings["threads"] = 1;
        summary.SetResult(one);
        summary.SetResult(model::Result{});
        summary.SetResult(SummaryFixture());
    }
    {
        TCompareModel compare;
        QAbstractItemModelTester tester(&compare,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        compare.SetComparisons(
            {ComparedRun("mon.json", {{"4096", "4K", 1.0, 1.2, 20, 3, -1, "worse"},
                                      {"8192", "8K", 2.0, 1.9, -5, 3, -1, "better"}}),
             {"tue.json", std::nullopt, "no run measured yet to compare with"}});
        compare.sort(4, Qt::DescendingOrder);
        compare.sort(0, Qt::AscendingOrder);
        // Emptying the table after two sorts also checks the reset of rows that are no longer in
        // their first order.
        compare.SetComparisons({});
    }
    // Both models and testers are gone by now, so their last messages were caught. The old handler
    // returns before the pointer is cleared and before the expectation, since problems is a local
    // that the handler must not outlive.
    qInstallMessageHandler(before);
    ModelProblems = nullptr;
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

} // namespace
