#pragma once

#include <QMainWindow>

namespace morvane {

// The editor window (id "editor").
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace morvane
