#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

class AudioExtractionRangeHandle;

// The range control of the extraction window: 56 points of video thumbnails over the whole
// video (8-point margins left and right), the parts outside the fragment dimmed, the fragment
// outlined, the white playhead and two handles: the accent start and the orange end. A click or
// drag on the thumbnails seeks; a handle drag asks for the value at the drag's start moved by
// the drag, unclamped: the owner's setters keep the fragment valid and the strip shows what
// they keep. It never changes its inputs itself.
class AudioExtractionRangeStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 56;
    static constexpr int margin = 8;
    // The assistive step of a handle, in seconds.
    static constexpr double step = 0.1;

    struct Values {
        double duration = 0;
        double start = 0;
        double end = 0;
        double currentTime = 0;
    };

    // Where the strip's marks lie, in points from the left edge of the drawn area.
    struct Geometry {
        // The drawn width, at least 1, and the seconds it stands for, at least 0.001.
        double width = 1;
        double total = 0.001;
        double start = 0;
        double end = 0;
        double playhead = 0;
        // The outline's width, at least 1.
        double outline = 1;
    };
    static Geometry geometry(double width, const Values& values);

    explicit AudioExtractionRangeStrip(QWidget* parent = nullptr);

    void setValues(const Values& values);
    void setThumbnails(QList<QImage> images);
    const QList<QImage>& thumbnails() const { return pictures; }

    AudioExtractionRangeHandle& startHandle() { return *startGrip; }
    AudioExtractionRangeHandle& endHandle() { return *endGrip; }
    // The drawn area, inside the margins.
    QRect drawnArea() const;

    std::function<void(double)> onStart;
    std::function<void(double)> onEnd;
    std::function<void(double)> onSeek;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void placeHandles();
    void seekAt(double x);
    // The seconds of a handle drag's translation in points.
    double secondsOf(double translation) const;

    Values shown;
    QList<QImage> pictures;
    AudioExtractionRangeHandle* startGrip;
    AudioExtractionRangeHandle* endGrip;
    std::optional<double> draggedStart;
    std::optional<double> draggedEnd;
};

} // namespace morvane
