#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

namespace morvane {

class EditorViewModel;

// The orange banner over the work area while ffmpeg or ffprobe is missing.
class MissingToolsBanner : public QWidget {
    Q_OBJECT
public:
    MissingToolsBanner(EditorViewModel& model, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorViewModel& model;
    QPushButton* install;
};

} // namespace morvane
