// The reference for perf_startup.sh: the least a Qt program does to show a window of the
// main window's size with a few controls and their text, on the same platform plugin and
// fonts. What the program takes beyond this is its own.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare reference window");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Memory Latency and Bandwidth Tests"));
    layout->addWidget(new QPushButton("Graph Memory Latency"));
    layout->addWidget(new QPushButton("Graph Reproducible Bandwidth"));
    window.setFixedSize(635, 454);
    window.show();
    return application.exec();
}
