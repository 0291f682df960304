// The window's chart operations: titles, the standard scaling, the Scale toggle and
// Save Graph.

#include "app/TfrmVemra.h"

#include "widgets/TChart.h"

void TfrmVemra::SetupChart(const std::string& Title, const std::string& LeftTitle,
                           const std::string& BottomTitle) {
    chartBandwidth->SetTitle(Title);
    chartBandwidth->LeftAxis().SetTitle(LeftTitle);
    chartBandwidth->BottomAxis().SetTitle(BottomTitle);
    chartBandwidth->Clear();
}

void TfrmVemra::ResetChartScale() {
    TChartAxis& left = chartBandwidth->LeftAxis();
    left.SetAutomatic(false);
    left.SetMinimum(0);
    const double largest = chartBandwidth->MaxYValue();
    if (largest > 0)
        left.SetMaximum(largest * 1.01);
    chartBandwidth->BottomAxis().SetAutomatic(true);
}

void TfrmVemra::btnScaleClick() {
    TChartAxis& left = chartBandwidth->LeftAxis();
    if (left.Automatic()) {
        // The maximum stays where the last automatic range put it.
        left.SetAutomatic(false);
        left.SetMinimum(0);
    } else {
        left.SetAutomatic(true);
    }
}

void TfrmVemra::btnSaveGraphClick() {
    SaveDialog1.DefaultExt = "bmp";
    if (SaveDialog1.Execute(this))
        chartBandwidth->SaveToBitmapFile(SaveDialog1.FileName);
}
