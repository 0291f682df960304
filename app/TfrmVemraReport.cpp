// The data report: a description of the machine, the measured clock, the result fields
// and the chart's points, as CR LF text.

#include "app/TfrmVemra.h"

#include "app/SystemDescription.h"
#include "common/FormatNumber.h"
#include "common/SafeFileWriter.h"
#include "common/TextConversions.h"
#include "platform/Clocks.h"
#include "platform/RegionalSettings.h"
#include "widgets/TChart.h"

#include <QLineEdit>

namespace {

// Characters, not bytes: separators may be several bytes long in UTF-8.
size_t DisplayLength(const std::string& Text) {
    size_t n = 0;
    for (unsigned char c : Text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string PadLeft(const std::string& Text, size_t Width) {
    const size_t length = DisplayLength(Text);
    return length >= Width ? Text : std::string(Width - length, ' ') + Text;
}

} // namespace

void TfrmVemra::WriteDataFile(const std::string& Title, const std::string& XHeader,
                              const std::string& YHeader, const std::string& FileName) {
    std::string name = Trim(FileName);
    if (name.empty())
        name = "Dorlin_OUT.txt";
    // The report goes to a temporary file first and replaces the target only when all of
    // it is written, so a failed save never destroys an earlier report. The file is made
    // before anything else, so an impossible name is reported before the machine is read.
    TSafeFileWriter file(name);
    std::string report;
    const auto line = [&report](const std::string& Text) { report += Text + "\r\n"; };

    line(Title);
    const std::string date = FormatShortDate(GetLocalTime());
    const std::string time = FormatLongTime(GetLocalTime());
    line("Date: " + date + ", Time: " + time);
    line("");

    DescribeSystem(line, [this] { return FStopWatch->GetClockSpeed(false); });

    line("");
    line(edAvg->text().toStdString() + ", " + edMinMax->text().toStdString() + ", " +
         edStatus->text().toStdString());
    line(XHeader + "  " + YHeader);
    line("========  ===============");
    const int count = chartBandwidth->Count();
    for (int i = 0; i < count; ++i) {
        const long double x = StrToFloat(chartBandwidth->Label(i));
        const double y = chartBandwidth->YValue(i);
        line(PadLeft(FormatNumber(x, 18, 2), 6) + "\t   " + PadLeft(FormatNumber(y, 18, 2), 11));
    }

    file.Write(report);
    file.Commit();
}

void TfrmVemra::SaveReport(const std::string& FileName) {
    if (FLatencyData)
        WriteDataFile("Memory Latency Output File", "Size(kB)", "Assignments / s", FileName);
    else
        WriteDataFile("Repeatable Memory Bandwidth Output File", "Iteration", "B/s     ", FileName);
}

void TfrmVemra::btnSaveClick() {
    SaveDialog1.DefaultExt = "txt";
    if (SaveDialog1.Execute(this))
        SaveReport(SaveDialog1.FileName);
}
