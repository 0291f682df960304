#pragma once
// What every file dialog of the program's is set up with.

class QFileDialog;

// Qt's own dialog, whose icons and file types come from the names alone. Told a file's type
// from its contents, the dialog would read every file it lists, and one that blocks
// (/proc/kmsg, for root) would hang the window for good.
void PrepareFileDialog(QFileDialog& Dialog);
