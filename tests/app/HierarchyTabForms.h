#pragma once
// The hierarchy window's tabs as the tests reach them: each tab's form by a test it shows, and
// its page brought forward.

#include "app/HierarchyTab.h"
#include "app/TfrmHierarchy.h"
#include "ui_CoreToCoreTab.h"
#include "ui_LoadedTab.h"
#include "ui_MlpTab.h"
#include "ui_NumaTab.h"
#include "ui_SummaryTab.h"
#include "ui_SweepsTab.h"
#include "ui_TfrmHierarchy.h"

#include <QTabWidget>

#include <string>

// The controls of the tab that shows Test.
template <class Form> Form& FormOf(const TfrmHierarchy& Window, const std::string& Test) {
    return dynamic_cast<THierarchyFormTab<Form>&>(Window.TabOf(Test)).ui;
}

// Brings the tab that shows Test forward.
inline void ShowTabOf(TfrmHierarchy& Window, const std::string& Test) {
    Window.ui->tabTests->setCurrentWidget(Window.TabOf(Test).Page());
}

inline Ui::TSummaryTabForm& SummaryForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TSummaryTabForm>(W, "summary");
}
inline Ui::TSweepsTabForm& SweepsForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TSweepsTabForm>(W, "latency-sweep");
}
inline Ui::TLoadedTabForm& LoadedForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TLoadedTabForm>(W, "loaded-latency");
}
inline Ui::TMlpTabForm& MlpForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TMlpTabForm>(W, "mlp");
}
inline Ui::TCoreToCoreTabForm& CoreToCoreForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TCoreToCoreTabForm>(W, "core-to-core");
}
inline Ui::TNumaTabForm& NumaForm(const TfrmHierarchy& W) {
    return FormOf<Ui::TNumaTabForm>(W, "numa");
}
