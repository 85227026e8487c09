#pragma once

#include "audio/views/VideoAudioDragControl.h"

namespace morvane {

// The grip of the threshold line on the ducking card's level plot: an accent box with the
// symbol "line.3.horizontal.decrease" inside a 34 × 28 hit area. Its drags report the travel
// in window coordinates, since the handle moves with the line. Accessibility: the threshold
// in whole dBFS. Object name "videoAudio.thresholdHandle".
class VideoAudioThresholdHandle : public VideoAudioDragControl {
    Q_OBJECT
public:
    static constexpr QSize hitArea{34, 28};

    explicit VideoAudioThresholdHandle(QWidget* parent = nullptr);

    void setThreshold(double db);
    QString accessibleValue() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double threshold = 0;
};

} // namespace morvane
