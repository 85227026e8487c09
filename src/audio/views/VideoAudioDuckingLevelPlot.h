#pragma once

#include "audio/VideoAudioDuckingPlot.h"

#include <QWidget>

namespace morvane {

class VideoAudioThresholdHandle;

// The side-chain level over a clip's range on the ducking card, 58 pixels high, levels from
// 0 dB at the top to −80 dB at the bottom: grid lines at −60, −40 and −20 dB, one bar per
// column that has a level (white below the threshold, accent at or above it), the playhead,
// and the accent threshold line. Its handle is a sibling in the same parent, kept at the
// line's right end over the plot, so that it is not cut off at the plot's edges.
// Object name "videoAudio.levelPlot".
class VideoAudioDuckingLevelPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 58;
    static constexpr double lowestDB = -80;

    explicit VideoAudioDuckingLevelPlot(QWidget* parent);

    // `start` … `end` is the clip's range, for the playhead at `time`.
    void setContent(const VideoAudioDuckingPlot& plot, double thresholdDB, double start, double end,
                    double time);
    VideoAudioThresholdHandle& handle() { return *grip; }

    // The vertical position of a level on the plot.
    static double y(double db);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeHandle();

    VideoAudioDuckingPlot plot;
    double threshold = -35;
    double clipStart = 0;
    double clipEnd = 0;
    double time = 0;
    VideoAudioThresholdHandle* grip;
};

} // namespace morvane
