#pragma once

#include "speed/VideoSpeedCurve.h"

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace morvane {

// One tile of the ramp curve choice: the curve's glyph (rising or falling with the ramp) above
// its title, filled orange when selected. The owner decides which tile is selected; a press
// only calls `action`. Its help is the curve's description; assistive tools read the title and
// the description, and "Выбрано" or "Не выбрано".
class VideoSpeedCurveChoice : public QAbstractButton {
    Q_OBJECT

public:
    VideoSpeedCurveChoice(VideoSpeedCurve curve, bool descending, bool selected,
                          std::function<void()> action, QWidget* parent = nullptr);

    static QString title(VideoSpeedCurve curve);
    static QString description(VideoSpeedCurve curve);

    void setState(bool descending, bool selected);
    VideoSpeedCurve curve() const { return shownCurve; }
    bool isDescending() const { return descendingState; }
    bool isSelected() const { return selectedState; }
    // The glyph's rectangle inside the tile.
    QRectF glyphRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void()> action;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    VideoSpeedCurve shownCurve;
    bool descendingState = false;
    bool selectedState = false;
};

} // namespace morvane
