#pragma once

#include "audio/views/VideoAudioDuckingSurface.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;

namespace morvane {

class VideoAudioDuckingNumber;
class VideoAudioResponseGraph;

// One response time of side-chain ducking on the ducking card: the attack ("Срабатывание",
// 0.001…5 s, how fast the music is lowered) or the release ("Возврат", 0.01…10 s, how fast it
// comes back). Its graph shows the music's response on a logarithmic time scale; a sideways
// drag over it moves the time along that scale from where the drag began, and each assistive
// step moves it by 1/40 of the scale. The number below takes the time in milliseconds. Every
// new time goes to `onChange`; drags and steps are bracketed through `onEditingChanged`,
// typing through `onNumberEditingChanged`. The owner decides whether a time is applied.
// Object names "videoAudio.attack" and "videoAudio.release".
class VideoAudioResponseControl : public VideoAudioDuckingSurface {
    Q_OBJECT
public:
    VideoAudioResponseControl(bool attack, QWidget* parent = nullptr);

    // The time shown and the ducking's attenuation, which sets the curve's depth.
    void setValues(double time, double attenuationDB);
    // The time scale: 0.001…5 s for the attack, 0.01…10 s for the release.
    double lower() const;
    double upper() const;

    // At least as wide as the title needs at its smaller size.
    QSize minimumSizeHint() const override;

    VideoAudioResponseGraph& graph() { return *canvas; }
    VideoAudioDuckingNumber& number() { return *milliseconds; }

    std::function<void(double seconds)> onChange;
    std::function<void(bool)> onEditingChanged;
    std::function<void(bool)> onNumberEditingChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void dragged(double translation);
    void dragEnded();
    void stepped(int direction);
    void change(double seconds);
    void editing(bool began);

    bool attack;
    // "Срабатывание" or "Возврат".
    QString name;
    double time = 0.08;
    double attenuation = -12;
    // The scale fraction at the start of the running drag.
    std::optional<double> initialFraction;
    QLabel* title;
    VideoAudioResponseGraph* canvas;
    VideoAudioDuckingNumber* milliseconds;
};

} // namespace morvane
