#pragma once

#include "audio/views/VideoAudioDragControl.h"

namespace morvane {

// The vertical slider of the music's level while ducking acts, 0 dB (no ducking) at the top
// and −60 dB at the bottom of a track 12 pixels shorter than the slider: a capsule track, a
// tick per 10 dB and the accent knob. The whole slider takes the pointer; db() gives the
// level under it. Accessibility: the level in whole dB. Object name
// "videoAudio.attenuationSlider".
class VideoAudioAttenuationSlider : public VideoAudioDragControl {
    Q_OBJECT
public:
    static constexpr double height = 76;
    static constexpr double lowestDB = -60;

    explicit VideoAudioAttenuationSlider(QWidget* parent = nullptr);

    void setAttenuation(double db);
    // The level at a vertical position of the slider.
    static double db(double y);

    QString accessibleValue() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double attenuation = -12;
};

} // namespace morvane
