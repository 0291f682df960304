/*
 * Runs the window for the cache and memory tests: it turns the shown tab's settings into a job,
 * hands that to the worker, and routes what the worker reports to the tab that owns each test.
 * Results live in FResults, which the tabs reach through FView, so a change there is followed by a
 * redraw, a new header or a new comparison table as needed. A run passes through Start, the report
 * callbacks and OnFinished, which closes the results before the controls are given back. Saving
 * writes one test's result; saved runs read from files are drawn and compared beside it.
 */
#include "app/TfrmHierarchy.h"

#include "app/HierarchyTab.h"
#include "app/TableViews.h"
#include "common/SafeFileWriter.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/ListText.h"
#include "hierarchy/Sizes.h"
#include "model/Tests.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultReader.h"
#include "widgets/FileDialogSetup.h"
#include "widgets/TElidedLabel.h"
#include "widgets/VemraApplication.h"

#include "ui_TfrmHierarchy.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// Fixed decimals without an exponent: 2.9952 with 3 decimals gives "2.995".
std::string Fixed(double Value, int Decimals) {
    return QString::number(Value, 'f', Decimals).toStdString();
}

// "1 point", "3 points".
QString Count(size_t N, const char* One, const char* Many) {
    return QString("%1 %2").arg(N).arg(N == 1 ? One : Many);
}

// Every status line is one or more sentences: "Saved: the latency sweep to x.json."
QString Sentence(QString Text) {
    // An empty text stays empty, and a text that already ends in a full stop gets no second one,
    // so callers may pass "Ready." or "Not saved: disk full" alike.
    Text = Text.trimmed();
    if (!Text.isEmpty() && !Text.endsWith('.') && !Text.endsWith("..."))
        Text += '.';
    return Text;
}

// The save dialog: the filter chosen gives a name without an extension its extension.
QString AskSaveName(QWidget* Parent, const QString& Caption, const QString& Filter) {
    QFileDialog dialog(Parent, Caption, QString(), Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    PrepareFileDialog(dialog);
    const auto suffixOf = [](const QString& NameFilter) {
        // "Result (*.json)" -> "json"
        const qsizetype star = NameFilter.indexOf("*.");
        // "Picture (*.png)" is cut after "*." to "png)" and then at the bracket to "png"; the cut
        // at a space keeps the first pattern of several. A filter without "*.", such as "All files
        // (*)", gives no suffix.
        return star < 0 ? QString()
                        : NameFilter.mid(star + 2).section(')', 0, 0).section(' ', 0, 0);
    };
    // Set once by hand, because filterSelected reports later choices and not the filter the dialog
    // opens with.
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, suffixOf](const QString& F) { dialog.setDefaultSuffix(suffixOf(F)); });
    // A cancelled dialog comes back as an empty name, which SaveClicked takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QStringList AskOpenNames(QWidget* Parent, const QString& Caption, const QString& Filter) {
    QFileDialog dialog(Parent, Caption, QString(), Filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    PrepareFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TfrmHierarchy::TfrmHierarchy(QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TfrmHierarchy>()) {
    ui->setupUi(this);
    FTopology = h::ReadTopology();
    FMachine = rf::MachineJson(FTopology);
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        FMarkers.push_back({cache.Label(), cache.bytes});
    // Built once the topology, machine record and markers are filled in, and before the tabs,
    // which are each made from it.
    FView =
        std::make_unique<THierarchyView>(THierarchyView{FTopology, FMachine, FMarkers, FResults});
    // The tabs in their order; the window opens on the first (the machine in one table). After
    // the tab bar, Tab goes through the page shown before the buttons below it.
    QWidget* previous = ui->tabTests;
    for (const THierarchyTabMaker make : HierarchyTabMakers()) {
        FTabs.push_back(make(*FView));
        QWidget* page = FTabs.back()->Page();
        ui->tabTests->addTab(page, page->windowTitle());
        // The page must already be in the tab widget here: Qt orders two widgets only when they
        // share a window. Each page is chained to the one before it, the first to the tab bar.
        QWidget::setTabOrder(previous, page);
        previous = page;
    }
    ui->tabTests->setCurrentIndex(0);

    ui->btnStop->setEnabled(false);
    // A range of 0 to 1 with value 0 shows an empty bar; a range of 0 to 0 would show the moving
    // busy bar that Start uses.
    ui->pbProgress->setRange(0, 1);
    ui->pbProgress->setValue(0);
    ui->dockCompare->hide();
    FCompare = new TCompareModel;
    // A view does not take ownership of its model, so the table is made the parent and deletes the
    // model with itself.
    FCompare->setParent(ui->tvCompare);
    ui->tvCompare->setModel(FCompare);
    ui->tvCompare->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tvCompare->verticalHeader()->hide();
    ui->tvCompare->horizontalHeader()->setStretchLastSection(true);
    // Unsorted until a heading is clicked: the files and points in their order.
    ui->tvCompare->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    MakeCopyable(*ui->tvCompare);
    ui->layCompare->setContentsMargins(4, 2, 4, 2);
    ui->lblCompareNotes->hide();
    // At least a few rows in view however small the window.
    ui->tvCompare->setMinimumHeight(ui->tvCompare->horizontalHeader()->sizeHint().height() +
                                    2 * ui->tvCompare->verticalHeader()->defaultSectionSize());

    // The dialogs are reached through function members, so SaveClicked and CompareClicked deal in
    // names alone, an empty answer meaning cancelled.
    AskSaveFileName = [this](const QString& Caption, const QString& Filter) {
        return AskSaveName(this, Caption, Filter);
    };
    AskOpenFileNames = [this](const QString& Caption, const QString& Filter) {
        return AskOpenNames(this, Caption, Filter);
    };

    connect(ui->btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(ui->btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs) {
        // The lambda below keeps its own copy of the test's name, so it stays valid after the
        // loop's reference is gone.
        for (const std::string& test : tab->Tests())
            connect(tab->SaveButton(test), &QPushButton::clicked, this,
                    [this, test] { SaveClicked(test); });
        // Before a test has run its chart shows what the settings will measure.
        for (QWidget* control : tab->Controls()) {
            // qobject_cast gives null for another type, so a control that is neither a spin box
            // nor a combo box is left unconnected.
            if (auto* spin = qobject_cast<QSpinBox*>(control))
                connect(spin, &QSpinBox::valueChanged, this, [this] { ControlsChanged(); });
            if (auto* box = qobject_cast<QComboBox*>(control))
                connect(box, &QComboBox::currentTextChanged, this, [this] { ControlsChanged(); });
        }
    }
    // The bar's text names the run's tab when a different one is shown, so it has to be worked out
    // again at each change of tab.
    connect(ui->tabTests, &QTabWidget::currentChanged, this, [this] { UpdateProgressFormat(); });
    // Ctrl+Tab and Ctrl+Shift+Tab move between the tabs wherever the focus is: as shortcuts they
    // come before the controls that take Tab as a key of their own (combo boxes, tables); the
    // tab widget alone would answer them only with the focus inside its tab bar.
    const auto stepper = [this](int Step) {
        return [this, Step] {
            const int count = ui->tabTests->count();
            // Adding count keeps the remainder from going below zero: with 7 tabs, a step of -1
            // from tab 0 gives (0 - 1 + 7) % 7 = 6, the last tab.
            ui->tabTests->setCurrentIndex((ui->tabTests->currentIndex() + Step + count) % count);
        };
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), &QShortcut::activated, this,
            stepper(1));
    // Qt reports Tab with Shift held as Key_Backtab, so the backward shortcut is made of that key.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this),
            &QShortcut::activated, this, stepper(-1));
    connect(ui->btnCompare, &QPushButton::clicked, this, [this] { CompareClicked(); });
    connect(ui->btnClearSaved, &QPushButton::clicked, this, [this] { ClearSavedClicked(); });

    // Also draws the charts for the first time, so it comes after the view and all tabs exist.
    ApplyPalette();
    UpdateHeader();
    UpdateSaveButtons();
    SetStatus(FTopology.HasCaches()
                  ? "Ready."
                  : "Ready: no caches reported by this system, so the charts have no markers.");
}

TfrmHierarchy::~TfrmHierarchy() {
    // The reports given to the worker hold this window's pointer, so the run must be over before
    // any member is destroyed. closeEvent waits as well, but a window deleted without being closed
    // comes only through here.
    FWorker.StopAndWait();
}

// ---------------------------------------------------------------------------------------
// Settings and the run

THierarchyTab& TfrmHierarchy::ShownTab() const {
    // Falls back to the first tab when no page matches the current one, so FTabs must not be
    // empty.
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        if (tab->Page() == ui->tabTests->currentWidget())
            return *tab;
    return *FTabs.front();
}

// Finds the tab that shows a test's results, whichever tab is in view. A test that no tab owns
// throws, which LoadSavedRuns turns into a message for that file.
THierarchyTab& TfrmHierarchy::TabOf(const std::string& Test) const {
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        if (tab->Owns(Test))
            return *tab;
    throw std::invalid_argument("no tab shows \"" + Test + "\"");
}

THierarchyJob TfrmHierarchy::JobFromControls() const {
    // Job may throw SettingError for settings that are refused; Start catches it.
    THierarchyJob job = ShownTab().Job();
    // The clock rate kept from an earlier run goes with the job; while it is not above 0, Start
    // counts the calibration into the estimate and says so.
    job.CalibratedHz = FCalibratedHz;
    return job;
}

// Returns true once the worker has taken the job; false when a run is already going, the settings
// are refused or the worker does not start. Refused settings are found before tab.Begin, so they
// leave the results shown as they were.
bool TfrmHierarchy::Start() {
    if (Running())
        return false;
    THierarchyJob job;
    try {
        job = JobFromControls();
    } catch (const h::SettingError& e) {
        SetStatus("Not started: " + Q(e.what()), true);
        return false;
    }
    THierarchyTab& tab = ShownTab();
    tab.Begin(job);
    UpdateHeader();

    THierarchyReports reports;
    reports.OnProgress = [this](const h::RunProgress& P) {
        // The tab is looked up by the reported test and not taken from the one that was started,
        // since a job is a list of steps; the bar then carries the name of the tab being measured.
        const THierarchyTab& owner = TabOf(P.test);
        const std::string phase = owner.Phase(P.test);
        ui->pbProgress->setRange(0, static_cast<int>(P.count));
        // The index counts from 0, so the bar shows the points already finished: at index 4 of 30
        // it reads 4/30 while the status says "point 5 of 30".
        ui->pbProgress->setValue(static_cast<int>(P.index));
        FBarTab = &owner;
        SetProgressFormat(Q(phase) + " %v/%m");
        // The caption says it too, for the task bar: what is measured, how much is done.
        const size_t done = FResults.MeasuringPoints();
        // (the tests read this caption: its wording stays as it is)
        setWindowTitle(QString("Memory Hierarchy - measuring %1 %2, %3 points so far")
                           .arg(Q(phase), Q(P.what))
                           .arg(done));
        SetStatus(QString("Measuring: %1 %2, point %3 of %4...")
                      .arg(Q(phase), Q(P.what))
                      .arg(P.index + 1)
                      .arg(P.count));
        UpdateSaveButtons();
    };
    reports.OnBegin = [this](const vemra::model::Result& R) {
        TabOf(R.test).Began(R);
        UpdateSaveButtons();
    };
    reports.OnPoint = [this](const vemra::model::SeriesKey& K, const vemra::model::Point& P) {
        TabOf(K.test).Point(K, P);
        UpdateSaveButtons();
    };
    reports.OnDone = [this](const vemra::model::Result& R) {
        // Every test has reported its begin before its end (RunGrid does so first).
        TabOf(R.test).Done(R);
        UpdateHeader();
    };
    // The captured pointer is to the tab object held by FTabs, not to a local of Start, so it
    // still holds when the run ends long after Start has returned.
    reports.OnFinished = [this, owner = &tab](const rf::ClockRecord& Clock, double CalibratedHz,
                                              bool Stopped, const std::string& Error) {
        FResults.SetClock(Clock);
        FCalibratedHz = CalibratedHz;
        // The run is closed before SetRunning(false), because that refreshes the save buttons, and
        // a test still counted as being measured would keep its button disabled.
        const THierarchyResults::TRunEnd end = FResults.EndRun();
        owner->Ended(end);
        const size_t points = end.Points;
        SetRunning(false);
        setWindowTitle("Memory Hierarchy");
        SetProgressFormat("%p%");
        // The order of the cases matters: an error outranks a stop, and a stop without points has
        // its own words. A stop that left nothing incomplete falls through to the last case and is
        // reported as done.
        if (!Error.empty()) {
            SetStatus(QString("Error: %1. Kept: %2 measured before it.")
                          .arg(Q(Error), Count(points, "point", "points")),
                      true);
        } else if (Stopped && points == 0) {
            SetStatus(end.LastRunBack ? QString("Stopped: no point was measured; the last run "
                                                "is shown as it was.")
                                      : QString("Stopped: no point was measured."));
        } else if (Stopped && end.Incomplete) {
            SetStatus(QString("Stopped: %1 measured, kept and marked incomplete.")
                          .arg(Count(points, "point", "points")));
        } else {
            // The last progress report left the bar at the index of the last point, for example 29
            // of 30, so it is filled here.
            ui->pbProgress->setValue(ui->pbProgress->maximum());
            // Beside the estimate it started with, what the run really took.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - FRunStarted)
                    .count();
            // Short runs keep one decimal: 7.26 becomes "7.3 s", while 42.6 becomes "43 s".
            SetStatus(QString("Done: %1 measured in %2 s.")
                          .arg(Count(points, "point", "points"))
                          .arg(seconds, 0, 'f', seconds < 10 ? 1 : 0));
        }
        // Appended to the label directly and not through SetStatus, which would reset the bold
        // emphasis of an error.
        if (points > 0)
            ui->lblStatus->SetFullText(ui->lblStatus->FullText() + Q(owner->DoubtsText()));
        RebuildCharts();
        UpdateHeader();
        UpdateCompareTable();
    };
    FRunStarted = std::chrono::steady_clock::now();
    if (!FWorker.Start(job, std::move(reports))) {
        // A run is otherwise closed in OnFinished; here the worker took no job, so it is closed at
        // once. SetRunning(true) has not been called yet, so the controls need no undoing.
        FResults.EndRun();
        return false;
    }
    SetRunning(true);
    FBarTab = &tab;
    SetProgressFormat("%p%");
    ui->pbProgress->setRange(0, 0); // busy until the first point starts (calibration)
    // The estimate is the run's; a first run calibrates the clock first.
    double seconds = job.CalibratedHz > 0 ? 0 : h::RunStartSeconds;
    for (const THierarchyStep& step : job.Steps)
        seconds += step.Seconds;
    SetStatus("Starting: " + Q(h::AboutSeconds(seconds)) +
              (job.CalibratedHz > 0 ? " in all..." : " in all; calibrating the clock first..."));
    return true;
}

void TfrmHierarchy::SetProgressFormat(const QString& Format) {
    // The format is kept without the tab's name, so that the name can be put on and taken off as
    // the user changes tabs.
    FBarFormat = Format;
    UpdateProgressFormat();
}

void TfrmHierarchy::UpdateProgressFormat() {
    QString format = FBarFormat;
    // FBarTab is null until the first run starts, and it stays set after a run ends, so the prefix
    // remains on the other tabs.
    if (FBarTab && FBarTab != &ShownTab()) {
        const int index = ui->tabTests->indexOf(FBarTab->Page());
        // The '&' in a tab's text marks its shortcut letter and is dropped: "&Sweep" with "%p%"
        // gives "Sweep: %p%".
        format = ui->tabTests->tabText(index).remove('&') + ": " + format;
    }
    ui->pbProgress->setFormat(format);
}

// Asks for the stop and returns without waiting. The Start button stays disabled until OnFinished
// arrives, and the Stop button is disabled now so that the request is made once.
void TfrmHierarchy::Stop() {
    if (!Running())
        return;
    FWorker.Stop();
    ui->btnStop->setEnabled(false);
    SetStatus("Stopping: the run ends after the point being measured...");
}

void TfrmHierarchy::SetRunning(bool Value) {
    // Start and Stop are opposites here, and the settings of all tabs are locked, not just those
    // of the tab being run.
    ui->btnStart->setEnabled(!Value);
    ui->btnStop->setEnabled(Value);
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        tab->Settings()->setEnabled(!Value);
    UpdateSaveButtons();
}

void TfrmHierarchy::UpdateSaveButtons() {
    // Only a result with a point can be written so that it reads back; the one being
    // measured is saved once its run has ended.
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        for (const std::string& test : tab->Tests())
            tab->SaveButton(test)->setEnabled(FResults.CanSave(test) && !FResults.Measuring(test));
}

void TfrmHierarchy::ControlsChanged() {
    // During a run the charts are fed by the reports; OnFinished rebuilds them all at its end.
    if (!Running())
        RebuildCharts();
}

void TfrmHierarchy::keyPressEvent(QKeyEvent* Event) {
    // A key comes to the window when the focused control has not used it. Return inside a tab's
    // settings then acts as the Start button; anything else goes to the base class.
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    const auto inSettings = [this] {
        for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
            if (tab->Settings()->isAncestorOf(focusWidget()))
                return true;
        return false;
    };
    if (enter && Event->modifiers() == Qt::NoModifier && !Running() && inSettings()) {
        Start();
        return;
    }
    QMainWindow::keyPressEvent(Event);
}

void TfrmHierarchy::SetStatus(const QString& Text, bool Problem) {
    ui->lblStatus->SetFullText(Sentence(Text));
    // A refusal or an error stands out in the palette's own emphasis.
    ui->lblStatus->setForegroundRole(Problem ? QPalette::Link : QPalette::WindowText);
    QFont font = ui->lblStatus->font();
    font.setBold(Problem);
    ui->lblStatus->setFont(font);
}

QString TfrmHierarchy::StatusText() const {
    return ui->lblStatus->FullText();
}

void TfrmHierarchy::closeEvent(QCloseEvent* Event) {
    // The run ends after its current point; the window waits for it before going.
    FWorker.StopAndWait();
    Event->accept();
}

// ---------------------------------------------------------------------------------------
// Charts, header and comparison

void TfrmHierarchy::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
        ApplyPalette();
}

void TfrmHierarchy::ApplyPalette() {
    // Dark is set before the styles are applied and the charts rebuilt, so the tabs draw with the
    // new value.
    FView->Dark = IsDarkPalette(palette());
    const TChartStyle style = TChartStyle::FromPalette(palette());
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        tab->ApplyStyle(style);
    RebuildCharts();
}

void TfrmHierarchy::RebuildCharts() {
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        tab->Rebuild();
}

void TfrmHierarchy::UpdateHeader() {
    std::string caches;
    for (const h::CacheInfo& cache : FTopology.DataCaches())
        caches += (caches.empty() ? "" : ", ") + cache.Label();
    if (caches.empty())
        caches = "none reported (no markers)";

    std::string clock = "not checked yet";
    // No record yet leaves "not checked yet"; a record whose run_hz is not above 0 means the
    // closing check was not reached. Any warnings replace the figures and are joined by "; ".
    if (const auto& record = FResults.Clock()) {
        if (record->run_hz <= 0)
            clock = "not checked (the run ended early)";
        else if (record->warnings.empty())
            clock = "steady (" + Fixed(record->calibrated_hz / 1e9, 3) + " GHz counter, " +
                    Fixed(std::fabs(record->difference_ppm), 0) + " ppm from the calibration)";
        else {
            clock = "WARNING: ";
            for (size_t i = 0; i < record->warnings.size(); ++i)
                clock += (i ? "; " : "") + record->warnings[i];
        }
    }
    const std::string processor = FMachine.value("processor", std::string("unknown processor"));
    std::string header = "Processor: " + processor + "   Caches: " + caches;
    for (const std::unique_ptr<THierarchyTab>& tab : FTabs)
        for (const std::string& fact : tab->HeaderFacts())
            header += "   " + fact;
    ui->lblHeader->setText(Q(header + "   Clock: " + clock));
}

void TfrmHierarchy::UpdateCompareTable() {
    // The model is filled first, since its notes are read right after.
    FCompare->SetComparisons(FResults.Comparisons());
    ui->lblCompareNotes->setText(FCompare->Notes());
    ui->lblCompareNotes->setVisible(!FCompare->Notes().isEmpty());
    // Decided by the number of saved runs and not by the rows, so the dock also opens for a saved
    // run that has nothing to be compared with yet.
    const bool show = FResults.SavedRunCount() > 0;
    if (show && ui->dockCompare->isHidden()) {
        // The comparison takes its room from the charts and gives it back when cleared: the
        // window keeps the size the user gave it.
        FSizeBeforeCompare = size();
        ui->dockCompare->show();
    } else if (!show && !ui->dockCompare->isHidden()) {
        ui->dockCompare->hide();
        // The stored size is valid once the dock has been opened here; a maximized or full-screen
        // window is left alone, as a resize would work against that state.
        if (FSizeBeforeCompare.isValid() && !isMaximized() && !isFullScreen())
            resize(FSizeBeforeCompare);
        return;
    }
    if (!show)
        return;
    // Its rows and notes, up to about half the window; the divider above it gives more.
    const int wanted = CompareHeightWanted();
    // The dock is made taller when needed but not shorter: wanting 500 in a window 800 high it
    // gets 400, and a dock already tall enough keeps its height.
    if (ui->dockCompare->height() < wanted)
        resizeDocks({ui->dockCompare}, {std::min(wanted, height() / 2)}, Qt::Vertical);
}

int TfrmHierarchy::CompareHeightWanted() const {
    const QTableView& table = *ui->tvCompare;
    // An empty table still gets room for one row. With a header of 25, three rows of 30 and a
    // frame of 1 the table wants 25 + 90 + 2 = 117.
    const int rows = std::max(1, FCompare->rowCount());
    const int tableHeight = table.horizontalHeader()->sizeHint().height() +
                            rows * table.verticalHeader()->defaultSectionSize() +
                            2 * table.frameWidth();
    const QWidget& contents = *ui->dockCompareContents;
    // The notes' height depends on the width they wrap in, so the result holds for the present
    // width of the dock.
    const int notes = ui->lblCompareNotes->text().isEmpty()
                          ? 0
                          : ui->lblCompareNotes->heightForWidth(contents.width() - 24);
    // The dock's title bar and the spacing of its layout.
    const int chrome = ui->dockCompare->height() - contents.height() +
                       2 * ui->layCompare->spacing() + contents.contentsMargins().top() +
                       contents.contentsMargins().bottom() + 12;
    return tableHeight + notes + chrome;
}

// ---------------------------------------------------------------------------------------
// Files

namespace {

// How the status line and the save dialog name a test's result: "the latency sweep".
QString ResultName(const std::string& Test) {
    const vemra::model::TestInfo* test = vemra::model::FindTest(Test);
    // A test that the model does not know is called by its plain name.
    return Q(test ? test->called : Test);
}

} // namespace

void TfrmHierarchy::SaveClicked(const std::string& Test) {
    const QString name = AskSaveFileName("Save " + ResultName(Test),
                                         "Result (*.json);;Table (*.csv);;Picture (*.png)");
    if (!name.isEmpty())
        SaveResult(Test, name.toStdString());
}

void TfrmHierarchy::SaveResult(const std::string& Test, const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const auto slash = FileName.rfind('/');
    // A dot counts when it comes after the last slash: in "/runs.v2/sweep" the dot belongs to the
    // folder, so the name has no extension and is refused below.
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string extension = hasDot ? vemra::hierarchy::Lowered(FileName.substr(dot + 1)) : "";
    const QString what = ResultName(Test);
    // Checked before any writer is called, so a test without points leaves no file behind.
    if (!FResults.CanSave(Test)) {
        SetStatus(QString("Not saved: %1 has no point measured yet.").arg(what), true);
        return;
    }
    try {
        if (extension == "json") {
            rf::WriteResultJson(FResults.DocumentOf(Test, FMachine), FileName);
        } else if (extension == "csv") {
            WriteWholeFile(FileName, FResults.CsvOf(Test));
        } else if (extension == "png") {
            TabOf(Test).SavePng(Test, FileName);
        } else {
            SetStatus("Not saved: choose a name ending in .json, .csv or .png.", true);
            return;
        }
    } catch (const std::exception& e) {
        SetStatus("Not saved: " + Q(e.what()), true);
        ShowException(e.what());
        return;
    }
    SetStatus(QString("Saved: %1 to %2.").arg(what, Q(FileName)));
}

void TfrmHierarchy::CompareClicked() {
    const QStringList names =
        AskOpenFileNames("Compare with saved runs", "Vemra results (*.json);;All files (*)");
    if (!names.isEmpty())
        LoadSavedRuns(names);
}

void TfrmHierarchy::LoadSavedRuns(const QStringList& FileNames) {
    QStringList problems;
    int loaded = 0;
    std::vector<QWidget*> tabs; // the tab of each saved run loaded
    std::vector<std::string> tests;
    for (const QString& file : FileNames) {
        // Each file has its own try, so one that cannot be read adds a message and the others
        // still load.
        try {
            const vemra::model::Result data = rf::ReadResultFile(file.toStdString());
            // The run is labelled with the bare file name, without its folder; the name of the
            // test it belongs to comes back.
            const std::string test =
                FResults.AddSavedRun(QFileInfo(file).fileName().toStdString(), data);
            tabs.push_back(TabOf(test).Page());
            tests.push_back(test);
            ++loaded;
        } catch (const std::exception& e) {
            problems << Q(e.what());
        }
    }
    RebuildCharts();
    UpdateCompareTable();
    // Saved runs of one tab only: that tab shows them.
    if (!tabs.empty() && std::all_of(tabs.begin(), tabs.end(),
                                     [&tabs](const QWidget* T) { return T == tabs.front(); }))
        ui->tabTests->setCurrentWidget(tabs.front());
    if (!problems.isEmpty()) {
        // Two files read out of three give "Loaded 2 of 3 saved runs: ...". The last two texts go
        // into one arg call, so a "%1" inside an error message is not taken for a placeholder.
        SetStatus(QString("Loaded %1 of %2: %3")
                      .arg(loaded)
                      .arg(Count(static_cast<size_t>(FileNames.size()), "saved run", "saved runs"),
                           problems.join(" ")),
                  true);
        ShowException(problems.join("\n").toStdString());
    } else {
        SetStatus(QString("Loaded: %1; %2")
                      .arg(Count(static_cast<size_t>(loaded), "saved run", "saved runs"),
                           SavedRunsShown(tests)));
    }
}

QString TfrmHierarchy::SavedRunsShown(std::vector<std::string> Tests) const {
    // What each tab does with a saved run of its test, once per test: a tab that does not
    // draw them says so rather than claiming a drawing.
    std::sort(Tests.begin(), Tests.end());
    Tests.erase(std::unique(Tests.begin(), Tests.end()), Tests.end());
    QStringList clauses;
    for (const std::string& test : Tests) {
        const std::string shown = TabOf(test).SavedRunShown();
        QString clause =
            ResultName(test) + ": " +
            (shown.empty() ? QString("not drawn, only compared in the table") : Q(shown));
        // Without a point measured here there is nothing to set the saved run against, and the
        // clause says so.
        if (!FResults.CanSave(test))
            clause += ", compared once the test has run here";
        clauses << clause;
    }
    return clauses.join("; ");
}

void TfrmHierarchy::ClearSavedClicked() {
    FResults.ClearSavedRuns();
    RebuildCharts();
    // With no saved runs left, this hides the dock and gives the window back its earlier size.
    UpdateCompareTable();
    SetStatus("Cleared: the saved runs are no longer drawn or compared.");
}
