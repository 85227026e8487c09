#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace morvane {

class EditorViewModel;

// The banner after an export: how many files were saved and the last one's name, with a way to
// show them and to close the banner.
class ExportSuccessBanner : public QWidget {
    Q_OBJECT
public:
    ExportSuccessBanner(EditorViewModel& model, QWidget* parent = nullptr);
    void refresh();
    // "Сохранено: " + count + " · " + the last file's name.
    static QString text(const EditorViewModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorViewModel& model;
    QLabel* label;
};

} // namespace morvane
