#include "app/MainWindow.h"

namespace morvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QStringLiteral("Тромбалка"));
    resize(1280, 850);
}

} // namespace morvane
