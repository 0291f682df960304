// Chart operations and the data report of the window.

#include "WindowFixture.h"

#include "common/Errors.h"

#include "platform/LiveRegistry.h"
#include "tests/support/FileText.h"
#include "widgets/TChart.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pins down what would otherwise differ between machines: the folder, the date and time, the
// counter's rate and the registry. With these fixed a test can compare a whole report byte by
// byte. A test that needs another machine changes Tree or hands over a new one.
class ReportTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A writable array, because mkdtemp replaces the six X characters in place and returns a
        // pointer to this same buffer. Dir takes a copy, so the path outlives this method.
        char pattern[] = "/tmp/vemra-report-XXXXXX";
        Dir = mkdtemp(pattern);
        // A fixed clock for the date line and a known machine.
        TClockHooks hooks;
        // The fields run year, month, day of the week, day, hour, minute, second, millisecond. So
        // 2 is Tuesday and 15 the day of the month; hour 14 must come out as 02 PM in the default
        // settings.
        hooks.GetLocalTime = [] { return TSystemTime{2026, 12, 2, 15, 14, 5, 9, 0}; };
        SetClockHooks(hooks);
        // The fraction .4 is there to be dropped: the report shows whole hertz, 2,994,000,123.
        Window->StopWatch()->SetCalibrationForTesting(2'994'000'123.4L, 30);
        Tree = std::make_shared<TRegistryTree>();
        // The two leading blanks are deliberate input. The report does not trim the name, so with
        // the blank after the label three blanks stand before "Test" in Header.
        Tree->SetString(ProcessorKeyPath, "ProcessorNameString", "  Test CPU @ 3.00GHz");
        Tree->SetString(ProcessorKeyPath, "VendorIdentifier", "GenuineIntel");
        Tree->SetString(ProcessorKeyPath, "Identifier", "Intel64 Family 6 Model 158 Stepping 10");
        Tree->SetDword(ProcessorKeyPath, "~MHz", 2994);
        Tree->SetString(WindowsVersionKeyPath, "ProductName", "Debian GNU/Linux 12 (bookworm)");
        Tree->SetString(WindowsVersionKeyPath, "CurrentVersion", "12");
        Tree->SetString(WindowsVersionKeyPath, "CurrentBuildNumber", "6.1.0-28-amd64");
        Tree->SetString(WindowsVersionKeyPath, "RegisteredOwner", "Ada Lovelace");
        // The registry shares this tree with the fixture, so a later change through Tree shows up
        // in the next report without another call.
        RegistryUseTree(Tree);
    }
    void TearDown() override {
        // A test may leave a folder without write permission, so chmod gives it back before rm
        // needs it. The status compared with 0 is that of rm, the last command in the line.
        EXPECT_EQ(std::system(("chmod -R u+w '" + Dir + "'; rm -rf '" + Dir + "'").c_str()), 0);
        WindowTest::TearDown();
    }

    // Puts known points into the chart without running a test, so no record, result field or
    // button changes. Labels carry a blank on both sides, as the graphs write them, and the report
    // has to read them back as numbers. Earlier points are cleared first.
    void Chart(std::initializer_list<std::pair<const char*, double>> Points) {
        Window->chartBandwidth->Clear();
        for (const auto& [label, value] : Points)
            Window->chartBandwidth->AddPoint(value, label, QColor(255, 255, 0));
    }

    // The part that reports share under the default settings, from the title to the blank line
    // before the result fields. SetUp stores no RegisteredOrganization, so that label is expected
    // with just its blank after it.
    static std::string Header(const std::string& Title) {
        return Title + "\r\n" +
               "Date: 12/15/2026, Time: 02:05:09 PM\r\n"
               "\r\n"
               "CPU Name:   Test CPU @ 3.00GHz\r\n"
               "Vendor ID: GenuineIntel\r\n"
               "Core ID: Intel64 Family 6 Model 158 Stepping 10\r\n"
               "Windows MHz: 2994\r\n"
               "TARQO CPU Clock speed is 2,994,000,123 Hz\r\n"
               "OS Name: Debian GNU/Linux 12 (bookworm)\r\n"
               "Version: 12\r\n"
               "Build: 6.1.0-28-amd64\r\n"
               "Registered Owner: Ada Lovelace\r\n"
               "Registered Organization: \r\n"
               "\r\n";
    }

    // Has no slash at the end; the tests add "/" and a name.
    std::string Dir;
    // Shared with the registry from SetUp on, until a test calls RegistryUseTree with another
    // tree.
    std::shared_ptr<TRegistryTree> Tree;
};

TEST_F(ReportTest, LatencyReportByteForByte) {
    // The values try the column widths. A size takes at least 6 places, so 8 gives "  8.00", while
    // 2048 gives "2,048.00" and pushes its row to the right. After the tab come three blanks and a
    // value at least 11 wide: 4,096.50 has 8 characters and gets 3 more blanks, 40,000,000.04 has
    // 13 and gets none.
    Chart({{" 8 ", 4096.5}, {" 16 ", 40000000.04}, {" 2048 ", 1.5}});
    Window->edAvg->setText("Avg = 1.0");
    // An empty field still keeps its place between the separators, hence "Avg = 1.0, , Finished"
    // in the expected line.
    Window->edMinMax->setText("");
    Window->edStatus->setText("Finished in 0.0150 seconds");
    const std::string path = Dir + "/latency.txt";
    Window->WriteDataFile("Memory Latency Output File", "Size(kB)", "Assignments / s", path);
    EXPECT_EQ(ReadFileText(path), Header("Memory Latency Output File") +
                                      "Avg = 1.0, , Finished in 0.0150 seconds\r\n"
                                      "Size(kB)  Assignments / s\r\n"
                                      "========  ===============\r\n"
                                      "  8.00\t      4,096.50\r\n"
                                      " 16.00\t   40,000,000.04\r\n"
                                      "2,048.00\t          1.50\r\n");
}

TEST_F(ReportTest, BandwidthReportInAnotherLocaleAndAnEmptyChart) {
    // The decimal sign comes first, the thousands separator second, then the date and time
    // patterns. Swapping the two signs shows that the clock line and both columns follow the
    // settings.
    SetRegionalSettingsOverride(TRegionalSettings{",", ".", "%d.%m.%Y", "%H:%M:%S"});
    Chart({{" 1 ", 3.2e9}, {" 2 ", 12.0}});
    const std::string path = Dir + "/bandwidth.txt";
    Window->WriteDataFile("Repeatable Memory Bandwidth Output File", "Iteration", "B/s     ", path);
    const std::string text = ReadFileText(path);
    EXPECT_NE(text.find("Date: 15.12.2026, Time: 14:05:09\r\n"), std::string::npos);
    EXPECT_NE(text.find("TARQO CPU Clock speed is 2.994.000.123 Hz\r\n"), std::string::npos);
    // No test has run, so the three result fields are empty and their line shrinks to the two
    // separators. The comparison from the end of the text also proves that nothing follows the
    // last row.
    const std::string tail = "\r\n, , \r\n"
                             "Iteration  B/s     \r\n"
                             "========  ===============\r\n"
                             "  1,00\t   3.200.000.000,00\r\n"
                             "  2,00\t         12,00\r\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    Window->chartBandwidth->Clear();
    // Writes to the same path again. The file must now end with the rule, so the longer first
    // report has been replaced as a whole, with no old rows left behind.
    Window->WriteDataFile("T", "X", "Y", path);
    const std::string empty = ReadFileText(path);
    // The rule of equals signs has a fixed length and does not follow the headings, here one
    // letter each.
    const std::string end = "\r\nX  Y\r\n========  ===============\r\n";
    EXPECT_EQ(empty.substr(empty.size() - end.size()), end);
}

TEST_F(ReportTest, TheMachineDescriptionFailsGracefully) {
    Chart({{" 8 ", 1.0}});
    const std::string path = Dir + "/r.txt";

    // A broken operating-system record leaves out its lines and nothing else.
    Tree->SetDword(WindowsVersionKeyPath, "ProductName", 7);
    // ProductName now holds a number where text is expected. That drops the whole operating-system
    // block, so the owner is missing too although its own value is still good.
    Window->WriteDataFile("T", "X", "Y", path);
    std::string text = ReadFileText(path);
    EXPECT_NE(text.find("TARQO CPU Clock speed is"), std::string::npos);
    EXPECT_EQ(text.find("OS Name:"), std::string::npos);
    EXPECT_EQ(text.find("Registered Owner:"), std::string::npos);
    // The blank line that ends the header now comes straight after the clock line, and the rest of
    // the report follows as usual.
    EXPECT_NE(text.find("Hz\r\n\r\n, , \r\nX  Y\r\n"), std::string::npos);

    // A missing operating-system key gives the labels with nothing after them.
    auto withoutOs = std::make_shared<TRegistryTree>();
    // The clock number is the one processor value given, and the report is still written; the
    // processor's texts may be absent. SetUp spells the name ~MHz and the reader asks for ~Mhz, so
    // names are matched without regard to case.
    withoutOs->SetDword(ProcessorKeyPath, "~Mhz", 1000);
    RegistryUseTree(withoutOs);
    Window->WriteDataFile("T", "X", "Y", path);
    text = ReadFileText(path);
    EXPECT_NE(text.find("OS Name: \r\nVersion: \r\nBuild: \r\nRegistered Owner: \r\n"
                        "Registered Organization: \r\n"),
              std::string::npos);

    // A processor record that fails writes nothing: the earlier report stays.
    RegistryUseTree(std::make_shared<TRegistryTree>());
    Errors.clear();
    // The hook answers in place of the file dialog: it is given the proposed name and returns the
    // chosen one.
    Window->SaveDialog1.SetHook([&](const std::string&) { return path; });
    // No graph has been drawn, so the button is still disabled, and click() on a disabled button
    // does nothing.
    Window->btnSave->setEnabled(true);
    Window->btnSave->click();
    // The box adds no full stop here, because the message ends in an apostrophe, which sorts
    // before the stop. See the cases for ErrorBoxText in the window state tests.
    EXPECT_EQ(Errors, std::vector<std::string>{"Failed to get data for '~Mhz'"});
    EXPECT_EQ(ReadFileText(path), text);
}

TEST_F(ReportTest, ALabelThatIsNoNumberEndsTheSaveAndKeepsTheEarlierFile) {
    const std::string path = Dir + "/r.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the report goes to the same path.
    std::ofstream(path) << "earlier report";
    // The first row is good and the second fails. An earlier file that survives this shows that
    // rows do not go straight into the target as they are formatted.
    Chart({{" 8 ", 1.0}, {"", 2.0}});
    try {
        Window->WriteDataFile("T", "X", "Y", path);
        // Reached only if nothing was thrown. FAIL returns from the test, it does not throw, so
        // the handler below cannot catch it.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'' is not a valid floating point value");
    }
    EXPECT_EQ(ReadFileText(path), "earlier report");
}

TEST_F(ReportTest, SavesThatCannotBeDoneSayWhyAndLoseNothing) {
    Chart({{" 8 ", 1.0}});
    const std::string kept = Dir + "/kept.txt";
    std::ofstream(kept) << "earlier report";
    const struct {
        std::string Path;
        std::string Error;
    } cases[] = {
        {Dir + "/missing/r.txt",
         "Cannot create file \"" + Dir + "/missing/r.txt\". No such file or directory"},
        {"/dev/full", "Cannot create file \"/dev/full\". It is not a regular file"},
        {Dir, "Cannot create file \"" + Dir + "\". Is a directory"},
    };
    // The device /dev/full can be opened but refuses data with "no space". The expected text shows
    // that it is turned down for its kind, before a write could fail.
    for (const auto& c : cases) {
        try {
            Window->WriteDataFile("T", "X", "Y", c.Path);
            // Records the failure and goes on, so the other paths are still tried.
            ADD_FAILURE() << c.Path;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
    // Through the button the user sees the same reason.
    Window->SaveDialog1.SetHook([&](const std::string&) { return cases[0].Path; });
    Window->btnSave->setEnabled(true);
    Window->btnSave->click();
    // The exception's own text ends in "directory"; the error box adds the stop.
    EXPECT_EQ(Errors, std::vector<std::string>{cases[0].Error + "."});
    // A read-only folder (root may write there anyway, so only as another user).
    if (geteuid() != 0) {
        const std::string locked = Dir + "/locked";
        // Mode 0500 lets the owner list and enter the folder but not create files in it. TearDown
        // gives the permission back.
        mkdir(locked.c_str(), 0500);
        Errors.clear();
        Window->SaveDialog1.SetHook([&](const std::string&) { return locked + "/r.txt"; });
        // The button is still enabled after the failed save above, so the user can try again at
        // once.
        Window->btnSave->click();
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_NE(Errors[0].find("Permission denied"), std::string::npos);
    }
    EXPECT_EQ(ReadFileText(kept), "earlier report");
}

TEST_F(ReportTest, OneDialogServesBothSavesAndRemembersTheName) {
    // One interval is enough for the whole run, since the last scripted one repeats. The finished
    // graph enables both save buttons.
    ScriptIntervals({0.01L});
    Window->btnBandwidthClick();
    std::vector<std::string> proposed;
    std::string typed = Dir + "/report";
    // Captures typed by reference, so each assignment below changes what the next dialog returns.
    // An empty string stands for Cancel.
    Window->SaveDialog1.SetHook([&](const std::string& Proposed) -> std::optional<std::string> {
        proposed.push_back(Proposed);
        if (typed.empty())
            return std::nullopt;
        return typed;
    });
    Window->btnSave->click();
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means "begins
    // with". The typed name had no extension and got .txt.
    EXPECT_EQ(
        ReadFileText(Dir + "/report.txt").rfind("Repeatable Memory Bandwidth Output File\r\n", 0),
        0u);
    typed = ""; // cancel
    Window->btnSaveGraph->click();
    // The graph's dialog proposes the name the report was saved under, extension included, because
    // both buttons use one SaveDialog1 and its FileName.
    EXPECT_EQ(proposed.back(), Dir + "/report.txt");
    typed = Dir + "/graph";
    Window->btnSaveGraph->click();
    // An image that cannot be loaded has size 0 by 0, so the next check covers both the format and
    // the dimensions.
    QImage picture(QString::fromStdString(Dir + "/graph.bmp"), "BMP");
    EXPECT_EQ(picture.size(), QSize(633, 265));
    // Accepting the proposed name writes the report under it, extension and all, once the
    // user agreed to replace the picture.
    EXPECT_TRUE(ReplaceQuestions.empty());
    typed = Dir + "/graph.bmp";
    Window->btnSave->click();
    EXPECT_EQ(ReplaceQuestions, std::vector<std::string>{Dir + "/graph.bmp"});
    EXPECT_EQ(ReadFileText(Dir + "/graph.bmp").rfind("Repeatable Memory Bandwidth", 0), 0u);
    // An empty name goes to the current folder.
    char cwd[4096];
    // The current folder belongs to the whole process. It is noted here and restored below, before
    // TearDown deletes Dir and other tests run.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    // A name of nothing but blanks and tabs counts as empty.
    Window->WriteDataFile("T", "X", "Y", " \t ");
    EXPECT_EQ(ReadFileText(Dir + "/Dorlin_OUT.txt").rfind("T\r\n", 0), 0u);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(Errors.empty());
}

// Both saves ask before they replace a file, about the name with its extension added. A No
// brings the dialog back with that name; nothing is written until the user says Yes or picks
// another name.
TEST_F(ReportTest, BothSavesAskBeforeReplacingAFile) {
    ScriptIntervals({0.01L});
    Window->cboIterations->setCurrentText("2");
    Window->btnBandwidthClick();
    const std::string report = Dir + "/report.txt", graph = Dir + "/graph.bmp";
    const std::string enter = "(Enter)"; // the proposed name taken as it is
    const struct {
        const char* Name;
        bool Graph;                     // Save Graph, else Save Data
        std::vector<std::string> Typed; // "" cancels
        std::deque<bool> Answers;
        std::vector<std::string> Questions;
        // One entry for each time the dialog appears, so a No adds one. In the third case the user
        // types graph, is asked about graph.bmp, says No, sees graph.bmp proposed and types
        // graph2: proposals report.txt and graph.bmp, one question, and graph2.bmp written.
        std::vector<std::string> Proposed;
        std::string Written; // the file that changed, "" for none
    } cases[] = {
        {"Save Graph after Save Data, Enter, No, cancel",
         true,
         {enter, ""},
         {false},
         {report},
         {report, report},
         ""},
        {"Save Graph after Save Data, Enter, Yes",
         true,
         {enter},
         {true},
         {report},
         {report},
         report},
        {"Save Graph over a picture, No, another name",
         true,
         {Dir + "/graph", Dir + "/graph2"},
         {false},
         {graph},
         {report, graph},
         Dir + "/graph2.bmp"},
        {"Save Graph over a picture, Yes", true, {graph}, {true}, {graph}, {report}, graph},
        {"Save Data over the report, No, cancel",
         false,
         {Dir + "/report", ""},
         {false},
         {report},
         {report, report},
         ""},
        {"Save Data over the report, Yes", false, {enter}, {true}, {report}, {report}, report},
        {"Save Data under a new name", false, {Dir + "/new"}, {}, {}, {report}, Dir + "/new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts from the same folder, whatever the one before wrote. Removing a file
        // that does not exist is no error.
        std::filesystem::remove(Dir + "/graph2.bmp");
        std::filesystem::remove(Dir + "/new.txt");
        std::ofstream(report, std::ios::binary) << "text report";
        std::ofstream(graph, std::ios::binary) << "old picture";
        Window->SaveDialog1.FileName = report; // as a Save Data leaves it
        std::vector<std::string> proposed;
        size_t next = 0;
        Window->SaveDialog1.SetHook([&](const std::string& Proposed) -> std::optional<std::string> {
            proposed.push_back(Proposed);
            // Once the script is used up the hook cancels. A dialog that comes back too often
            // therefore ends, and shows as an extra entry in proposed, instead of looping.
            const std::string typed = next < c.Typed.size() ? c.Typed[next++] : "";
            if (typed.empty())
                return std::nullopt;
            return typed == enter ? Proposed : typed;
        });
        ReplaceQuestions.clear();
        ReplaceAnswers = c.Answers;
        (c.Graph ? Window->btnSaveGraph : Window->btnSave)->click();
        EXPECT_EQ(ReplaceQuestions, c.Questions);
        EXPECT_EQ(proposed, c.Proposed);
        // Compares two truth values: the file still holds its old text exactly when it is not the
        // one this case should write.
        EXPECT_EQ(ReadFileText(report) == "text report", c.Written != report);
        EXPECT_EQ(ReadFileText(graph) == "old picture", c.Written != graph);
        // The first two bytes tell the kind of file whatever its extension: BM opens a bitmap, Re
        // the title "Repeatable Memory Bandwidth Output File". Taking the proposed name in Save
        // Graph puts a bitmap into report.txt.
        if (!c.Written.empty())
            EXPECT_EQ(ReadFileText(c.Written).substr(0, 2),
                      c.Graph ? std::string("BM") : std::string("Re"));
        else
            EXPECT_EQ(Window->SaveDialog1.FileName, report);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(Errors.empty()) << Errors.front();
    }
}

// Without a test's answer the question is the toolkit's own box, about the file's name; No
// keeps the file, Yes takes the name.
TEST_F(ReportTest, TheQuestionIsAMessageBoxWithYesAndNo) {
    const std::string existing = Dir + "/r.txt";
    std::ofstream(existing) << "kept";
    for (const bool yes : {false, true}) {
        // A dialog of its own with just the name hook set, so the question about replacing comes
        // up as a real box.
        TSaveDialog dialog;
        dialog.DefaultExt = "txt";
        int shown = 0;
        dialog.SetHook([&](const std::string&) -> std::optional<std::string> {
            if (shown++ > 0)
                return std::nullopt; // the dialog again after a No: cancelled
            return Dir + "/r";
        });
        std::string asked;
        // Must be set before Execute, which does not return while the box is open. The timer fires
        // inside the box's own event loop and presses the button from there.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->text().toStdString();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(dialog.Execute(Window.get()), yes);
        EXPECT_EQ(asked, "r.txt already exists.\nDo you want to replace it?");
        EXPECT_EQ(shown, yes ? 1 : 2);
        // After No and then Cancel the name stays empty, as it was in the new dialog; the refused
        // name is not kept.
        EXPECT_EQ(dialog.FileName, yes ? existing : std::string());
    }
    // Yes accepts the name and no more. Execute itself does not touch the file.
    EXPECT_EQ(ReadFileText(existing), "kept");
}

TEST_F(ReportTest, ChartScaleOperations) {
    TChart& chart = *Window->chartBandwidth;
    TChartAxis& left = chart.LeftAxis();
    // An empty series: the minimum goes to 0, the maximum stays.
    left.SetAutomatic(false);
    // A minimum other than 0 and a maximum no data would give, so the checks show which of the two
    // Reset changed.
    left.SetMinMax(5, 77);
    chart.BottomAxis().SetAutomatic(false);
    Window->btnResetClick();
    EXPECT_FALSE(left.Automatic());
    EXPECT_EQ(left.Minimum(), 0);
    EXPECT_EQ(left.Maximum(), 77);
    EXPECT_TRUE(chart.BottomAxis().Automatic());

    Chart({{" 1 ", 50}, {" 2 ", 200}, {" 3 ", 120}});
    Window->btnResetClick();
    EXPECT_EQ(left.Minimum(), 0);
    // The top is 1.01 times the highest value: 1.01 * 200 = 202.
    EXPECT_EQ(left.Maximum(), 202);

    // Scale: fixed to automatic, then back to fixed from 0 to the last automatic top.
    chart.BottomAxis().SetAutomatic(false);
    Window->btnScaleClick();
    EXPECT_TRUE(left.Automatic());
    chart.RenderToImage(); // a redraw finds the automatic range
    // Kept so that the second click can be compared with the range the redraw found, not with the
    // 202 from Reset.
    const double top = left.Maximum();
    Window->btnScaleClick();
    EXPECT_FALSE(left.Automatic());
    EXPECT_EQ(left.Minimum(), 0);
    EXPECT_EQ(left.Maximum(), top);
    EXPECT_FALSE(chart.BottomAxis().Automatic()); // never touched by Scale

    // Reset after a zoom gives the standard view again.
    chart.SetAnimated(false);
    chart.ZoomToRect(QRectF(100, 60, 200, 100));
    Window->btnResetClick();
    EXPECT_EQ(left.Minimum(), 0);
    EXPECT_EQ(left.Maximum(), 202);
    // The axis was fixed by hand before the Scale clicks, which leave it alone; Reset makes it
    // automatic again.
    EXPECT_TRUE(chart.BottomAxis().Automatic());
}

TEST_F(ReportTest, SaveGraphErrorsReachTheUser) {
    Window->SaveDialog1.SetHook([&](const std::string&) { return Dir + "/no/graph.bmp"; });
    // Enabled by hand, as no graph has been drawn in this test.
    Window->btnSaveGraph->setEnabled(true);
    Window->btnSaveGraph->click();
    EXPECT_EQ(Errors, std::vector<std::string>{"Cannot create file \"" + Dir +
                                               "/no/graph.bmp\". No such file or directory."});
}

} // namespace
