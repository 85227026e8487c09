#pragma once

#include "speed/VideoSpeedEffect.h"
#include "speed/VideoSpeedEnvelopePresentation.h"

#include <QWidget>

class QPainter;

namespace morvane {

// The rate curve of one speed effect laid over the bottom of its bar: the shading of the entry
// and exit ramps, the dashed normal-speed line, the dashed ramp bounds and the sampled rate
// (faster is higher), orange while the effect is enabled and grey otherwise. Nothing is drawn
// on a bar of 12 points or less. The band takes no presses and keeps no state but the drawing
// it was last given: the sampled curve is made again only when the effect changes.
class VideoSpeedEnvelopeBand : public QWidget {
    Q_OBJECT

public:
    static constexpr double bandHeight = 18;

    explicit VideoSpeedEnvelopeBand(QWidget* parent = nullptr);

    // The effect, the timeline's length and the lane's width; the band places itself over the
    // effect's span of the lane, `top` points down its parent.
    void setEffect(const VideoSpeedEffect& effect, double duration, double laneWidth, double top);
    const VideoSpeedEnvelopePresentation& envelope() const { return presentation; }

    // The drawing on a canvas as wide as the lane: x = width × t / max(duration, 0.001).
    static void draw(QPainter& painter, QSizeF canvas, const VideoSpeedEffect& effect,
                     const VideoSpeedEnvelopePresentation& envelope, double duration);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoSpeedEffect shownEffect;
    VideoSpeedEnvelopePresentation presentation;
    double shownDuration = 0;
    double shownWidth = 0;
};

} // namespace morvane
