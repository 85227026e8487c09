#pragma once

#include "timeline/views/PlacedPicture.h"
#include "timeline/views/TimelineGeometry.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The bottom 20 points of the main strip: the source's keyframes as yellow diamonds with their
// timecodes where they fit. A click moves the cursor to the keyframe within 12 points of it,
// else to the clicked time. The marks and their labels are laid out once per set of keyframes and
// width, and each is kept as a picture; a repaint copies only the marks it meets.
class KeyframeLane : public QWidget {
    Q_OBJECT
public:
    explicit KeyframeLane(QWidget* parent = nullptr);

    void setKeyframes(std::vector<double> times, double duration);
    // Called with the time a click chose.
    std::function<void(double time)> onSeek;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Mark {
        TimelineGeometry::KeyframeMark at;
        QString label;
        PlacedPicture drawn;
    };

    std::vector<double> keyframes;
    double duration = 0;
    // Laid out at the first paint after a change.
    std::optional<std::vector<Mark>> marks;
    double labelMiddle = 0;
};

} // namespace morvane
