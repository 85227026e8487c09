#pragma once

#include <QString>
#include <QWidget>

namespace morvane {

// The current value of the selected dynamic overlay as the viewer sees it now: one line of
// monospaced digits (22 points, medium) on a dark rounded plate, shrunk down to 0.3 of its size
// when the line is wider than the plate.
class VideoDynamicValueReadout : public QWidget {
    Q_OBJECT
public:
    explicit VideoDynamicValueReadout(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return shown; }
    // The point size the text is drawn at in the current width.
    double drawnSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fontAt(double size) const;

    QString shown;
};

} // namespace morvane
