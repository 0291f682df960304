/*
 * Turns measured results into text cells for two read-only Qt tables and copies selected cells as
 * tab-separated text. Each model's setter rebuilds its stored rows inside a model reset, and the
 * counts, data and headers that a view asks for afterwards are answered from those rows alone. The
 * summary model builds its header along with its rows, since its columns depend on the kernels and
 * threads measured; the comparison model has fixed columns and also gathers notes for each saved
 * run. Copying works through the general model interface, so it serves either table and takes the
 * text as displayed.
 */
#include "app/TableViews.h"

#include "hierarchy/Sizes.h"
#include "resultfile/SummaryTable.h"
#include "widgets/QtText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <map>

namespace rf = vemra::resultfile;

namespace {

// Two decimals below 10, one from there on: 3.14159 gives "3.14" and 87.26 gives "87.3". The
// choice is made before rounding, so 9.996 shows as "10.00".
QString Figure(double Value) {
    return QString::number(Value, 'f', Value < 10 ? 2 : 1);
}

} // namespace

// ---- the summary ----

void TSummaryTableModel::SetResult(const vemra::model::Result& Result) {
    // The reset has to enclose the header as well as the rows, because a new result can change the
    // number of columns. A result without summary rows leaves the table with no rows and no
    // columns.
    beginResetModel();
    FHeader.clear();
    FRows.clear();
    const rf::SummaryTable t = rf::ReadSummaryTable(Result);
    if (!t.rows.empty()) {
        FHeader << "Level"
                << "Block"
                << "Latency ns"
                << "Cycles";
        // With fewer than two threads there is no second group of bandwidth columns; the header
        // loop and the row loop both follow this flag and must agree.
        const bool all = t.threads >= 2;
        // All one-thread columns come first, then all many-thread ones: kernels A and B at 8
        // threads give "A 1t", "B 1t", "A 8t", "B 8t". The cells below are pushed in this same
        // order, since only their position ties them to a heading.
        for (const bool many : {false, true}) {
            if (many && !all)
                break;
            for (const std::string& kernel : t.kernels)
                FHeader << QString("%1 %2 GB/s")
                               .arg(QtText(kernel))
                               .arg(many ? QString("%1t").arg(t.threads) : QString("1t"));
        }
        const auto cell = [&](const rf::SummaryCell& C) {
            TCell out;
            out.Number = true;
            // An absent figure leaves here, before its value and spread are read, so that it shows
            // as a dash and not as a number.
            if (!C.present) {
                out.Text = "-";
                out.Tip = "not measured";
                return out;
            }
            out.Doubtful = C.doubtful;
            out.Text = Figure(C.value) + (C.doubtful ? " ?" : "");
            // The spread is held as a fraction: 0.032 reads "CV 3.2 % of the repeats".
            out.Tip = C.spread_unknown
                          ? QString("too few repeats to tell how much the figure spreads")
                          : QString("CV %1 % of the repeats").arg(C.cv * 100, 0, 'f', 1);
            if (C.doubtful)
                out.Tip += ": the repeats spread more than 5 % or the clock check warned; not "
                           "to be trusted as it stands";
            return out;
        };
        for (const rf::SummaryTableRow& row : t.rows) {
            std::vector<TCell> cells;
            cells.push_back({QtText(row.level), {}, false, false});
            TCell block{QtText(vemra::hierarchy::SizeName(row.bytes)), {}, true, false};
            // The block column names the row's own size; the tip splits the total of the
            // many-thread run into equal shares. A total of 64 MiB over 8 threads is told as 8 MiB
            // x 8.
            if (row.all_bytes != 0)
                block.Tip = QString("all %1 threads: %2 x %3")
                                .arg(t.threads)
                                .arg(QtText(vemra::hierarchy::SizeName(row.all_bytes / t.threads)))
                                .arg(t.threads);
            cells.push_back(block);
            cells.push_back(cell(row.latency));
            TCell cycles{"-", {}, true, false};
            // Cycles exist only where a latency was measured; otherwise the dash stays.
            if (row.latency.present) {
                // A clock that moved puts the cycles in doubt even when the latency itself is
                // sound, so this cell can carry the mark while the latency cell beside it does
                // not.
                cycles.Doubtful = row.latency.doubtful || t.clock_moved;
                cycles.Text =
                    QString::number(row.latency.cycles, 'f', 1) + (cycles.Doubtful ? " ?" : "");
                cycles.Tip = t.clock_moved ? "the core clock moved during the run"
                                           : QString("at %1 GHz").arg(t.ghz, 0, 'f', 2);
            }
            cells.push_back(cycles);
            for (const rf::SummaryCell& c : row.one)
                cells.push_back(cell(c));
            if (all)
                for (const rf::SummaryCell& c : row.all)
                    cells.push_back(cell(c));
            // Makes the row exactly as wide as the header: missing bandwidth cells become dashes
            // and surplus ones are cut.
            cells.resize(static_cast<size_t>(FHeader.size()), TCell{"-", {}, true, false});
            FRows.push_back(std::move(cells));
        }
    }
    endResetModel();
}

int TSummaryTableModel::rowCount(const QModelIndex& Parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSummaryTableModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FHeader.size());
}

QVariant TSummaryTableModel::data(const QModelIndex& Index, int Role) const {
    // Validity is tested first, because an invalid index has row -1, which the cast would turn
    // into a huge number.
    if (!Index.isValid() || static_cast<size_t>(Index.row()) >= FRows.size())
        return {};
    const std::vector<TCell>& row = FRows[static_cast<size_t>(Index.row())];
    if (static_cast<size_t>(Index.column()) >= row.size())
        return {};
    const TCell& c = row[static_cast<size_t>(Index.column())];
    switch (Role) {
    case Qt::DisplayRole:
        return c.Text;
    case Qt::ToolTipRole:
        return c.Tip.isEmpty() ? QVariant() : QVariant(c.Tip);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.Number ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                            : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        // The italics repeat the question mark already in the text; copied text keeps only the
        // question mark.
        if (c.Doubtful) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant TSummaryTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < FHeader.size())
        return FHeader[Section];
    // The row headings come from the base class, which numbers them from 1.
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

// ---- the comparison ----

namespace {

// The order is relied on elsewhere: the heading names are listed in it, and the columns from
// BaseColumn to NoiseColumn are treated as one run of numbers. CompareColumns stays last, as it is
// the count.
enum TCompareColumn {
    SavedColumn,
    PointColumn,
    BaseColumn,
    NowColumn,
    ChangeColumn,
    NoiseColumn,
    VerdictColumn,
    CompareColumns
};

} // namespace

void TCompareModel::SetComparisons(const std::vector<THierarchyResults::TComparison>& Comparisons) {
    beginResetModel();
    FRows.clear();
    FNotes.clear();
    for (const THierarchyResults::TComparison& comparison : Comparisons) {
        const QString saved = QtText(comparison.SavedName);
        // A comparison that failed still gets a row, with the problem as its verdict. The false at
        // the end marks its zeros as placeholders, so the number columns stay blank, and it adds
        // no note.
        if (!comparison.Result) {
            FRows.push_back({saved, "", QtText(comparison.Problem), 0, 0, 0, 0, false});
            continue;
        }
        const rf::Comparison& c = *comparison.Result;
        for (const rf::CompareRow& row : c.rows)
            FRows.push_back({saved, QtText(row.label),
                             row.mark.empty() ? QString("within the noise") : QtText(row.mark),
                             row.base, row.now, row.change_percent, row.noise_percent, true});
        QStringList notes;
        // Settings that differ explain the rows: they come first.
        for (const std::string& note : c.notes)
            notes << QtText("Note: " + note);
        // A test of times and rates gets a mean for each, so that they do not cancel out.
        if (c.geometric_means.size() > 1)
            for (const rf::GeometricMean& m : c.geometric_means)
                notes << QString("Geometric mean of now / saved for %1: %2 (%3)")
                             .arg(QtText(m.figures))
                             .arg(m.ratio, 0, 'f', 3)
                             .arg(m.higher_is_better ? "higher is better" : "lower is better");
        else
            notes << QString("Geometric mean of now / saved: %1 (%2, %3)")
                         .arg(c.geometric_mean_ratio, 0, 'f', 3)
                         .arg(QtText(c.unit),
                              c.higher_is_better ? "higher is better" : "lower is better");
        notes << QtText("Marked by " + c.method);
        // One line per compared run, its parts joined by semicolons after the saved name.
        FNotes << saved + ": " + notes.join("; ");
    }
    endResetModel();
}

int TCompareModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TCompareModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : CompareColumns;
}

QVariant TCompareModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || static_cast<size_t>(Index.row()) >= FRows.size())
        return {};
    const TRow& row = FRows[static_cast<size_t>(Index.row())];
    const int column = Index.column();
    const bool number = column >= BaseColumn && column <= NoiseColumn;
    // Answered before the check for figures, so blank number cells are aligned like filled ones.
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(number ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                                          : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (Role != Qt::DisplayRole)
        return {};
    if (number && !row.HasFigures)
        return {};
    switch (column) {
    case SavedColumn:
        return row.Saved;
    case PointColumn:
        return row.Point;
    case BaseColumn:
        // Four significant digits, whatever the size: 12.3456 shows as "12.35" and 123456 as
        // "1.235e+05".
        return QString::number(row.Base, 'g', 4);
    case NowColumn:
        return QString::number(row.Now, 'g', 4);
    case ChangeColumn:
        return QString::number(row.Change, 'f', 1);
    case NoiseColumn:
        return QString::number(row.Noise, 'f', 1);
    case VerdictColumn:
        return row.Verdict;
    default:
        return {};
    }
}

QVariant TCompareModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    static const char* const names[] = {"Saved run", "Point",   "Saved",  "Now",
                                        "Change %",  "Noise %", "Verdict"};
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < CompareColumns)
        return QString(names[Section]);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

// Reorders the stored rows themselves, so the next SetComparisons brings back the order it is
// given until a sort is asked for again.
void TCompareModel::sort(int Column, Qt::SortOrder Order) {
    // Only one half of the pair differs between rows: numbers compare as numbers, so 9.5 comes
    // before 10.2, and text columns compare as text with the number fixed at 0.
    const auto key = [Column](const TRow& R) -> std::pair<double, QString> {
        switch (Column) {
        case BaseColumn:
            return {R.Base, {}};
        case NowColumn:
            return {R.Now, {}};
        case ChangeColumn:
            return {R.Change, {}};
        case NoiseColumn:
            return {R.Noise, {}};
        case PointColumn:
            return {0, R.Point};
        case VerdictColumn:
            return {0, R.Verdict};
        default:
            return {0, R.Saved};
        }
    };
    beginResetModel();
    // Stable, so that rows that tie keep the order of their files and points.
    std::stable_sort(FRows.begin(), FRows.end(), [&](const TRow& A, const TRow& B) {
        // Descending order swaps the operands instead of negating the result; negation would call
        // equal rows smaller than each other, which the sort does not allow.
        return Order == Qt::AscendingOrder ? key(A) < key(B) : key(B) < key(A);
    });
    endResetModel();
}

// ---- copying ----

QString SelectedCellsText(const QTableView& View) {
    const QAbstractItemModel* model = View.model();
    if (!model || !View.selectionModel())
        return {};
    QModelIndexList cells = View.selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return {};
    std::sort(cells.begin(), cells.end());
    // The first cell only seeds the range. With row 0 column 3 and row 1 column 1 selected, it
    // starts at 3 and the loop widens it to 1 to 3.
    int first = cells.front().column(), last = first;
    for (const QModelIndex& i : cells) {
        first = std::min(first, i.column());
        last = std::max(last, i.column());
    }
    QStringList lines, heading;
    for (int c = first; c <= last; ++c)
        heading << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << heading.join('\t');
    // Ordered maps give rows from top to bottom. Rows without a selected cell are left out, while
    // a gap within a row becomes an empty field, so that every line has as many fields as the
    // heading.
    std::map<int, std::map<int, QString>> rows;
    for (const QModelIndex& i : cells)
        rows[i.row()][i.column()] = i.data(Qt::DisplayRole).toString();
    for (const auto& [row, columns] : rows) {
        QStringList line;
        for (int c = first; c <= last; ++c) {
            const auto found = columns.find(c);
            line << (found == columns.end() ? QString() : found->second);
        }
        lines << line.join('\t');
    }
    return lines.join('\n') + '\n';
}

void MakeCopyable(QTableView& View) {
    View.setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction("Copy", &View);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut answers only while this table has the focus, so several copyable tables in one
    // window do not compete for the same keys.
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, &View,
                     [&View] { QApplication::clipboard()->setText(SelectedCellsText(View)); });
    // Adding the action to the view serves both ways of copying: it makes the shortcut work and,
    // with the policy below, puts Copy in the context menu.
    View.addAction(copy);
    View.setContextMenuPolicy(Qt::ActionsContextMenu);
}
