#pragma once

#include "audio/views/VideoAudioDragControl.h"

namespace morvane {

// The graph of a ducking response time: the music's gain over the logarithmic time scale of
// the control after a step of the side-chain level, through the envelope's sampled one-pole
// response, with a marker at the current time (the gain reached after one time constant).
// Horizontal drags over it set the time. Object name "videoAudio.responseGraph".
class VideoAudioResponseGraph : public VideoAudioDragControl {
    Q_OBJECT
public:
    static constexpr double height = 76;

    struct Curve {
        // The time scale's range in seconds.
        double lower = 0.001;
        double upper = 5;
        // The time constant, and the gains the music moves from and towards.
        double time = 0.08;
        double from = 1;
        double to = 1;
    };

    explicit VideoAudioResponseGraph(QWidget* parent = nullptr);

    void setCurve(const Curve& curve);
    // The width a horizontal fraction of 1 spans: the graph's width less its insets.
    double trackWidth() const;

    QString accessibleValue() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Curve shown;
};

} // namespace morvane
