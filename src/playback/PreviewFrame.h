#pragma once

#include <QWidget>

namespace morvane {

// Paints the preview pane's rounded corners (radius 12) in the window's colour and its one-point
// border in the line colour; takes no input. Shown only outside full screen.
class PreviewFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 12;

    explicit PreviewFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace morvane
