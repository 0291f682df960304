#pragma once
// The window's tables as models for QTableView: the summary (a row per level, a column per
// figure) and the comparison of saved runs with the live ones (a row per point). Both can be
// sorted where it means something and copied as tab-separated text.

#include "app/HierarchyResults.h"
#include "model/Result.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class QTableView;

// The summary: level, block, latency and cycles, then a column per kernel with one thread and
// with all. The CV is in each figure's tooltip; a figure not to be trusted as it stands is
// marked "?" and set in italics.
class TSummaryTableModel : public QAbstractTableModel {
public:
    void SetResult(const vemra::model::Result& Result);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    struct TCell {
        QString Text;
        QString Tip;
        bool Number = false;
        bool Doubtful = false;
    };
    QStringList FHeader;
    std::vector<std::vector<TCell>> FRows;
};

// The comparison: a row per point of each saved run beside the live run of its test, or one
// saying why there is none; the notes and the means of each run in Notes().
class TCompareModel : public QAbstractTableModel {
public:
    void SetComparisons(const std::vector<THierarchyResults::TComparison>& Comparisons);
    // A line per saved run: what differs, the means, how the marks were decided.
    QString Notes() const { return FNotes.join("\n"); }
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    void sort(int Column, Qt::SortOrder Order) override;

private:
    struct TRow {
        QString Saved, Point, Verdict;
        double Base = 0, Now = 0, Change = 0, Noise = 0;
        bool HasFigures = false;
    };
    std::vector<TRow> FRows;
    QStringList FNotes;
};

// Ctrl+C (the platform's Copy) in View copies the selected cells as tab-separated lines, with
// the column headings first.
void MakeCopyable(QTableView& View);
// The selected cells of View as that text.
QString SelectedCellsText(const QTableView& View);
