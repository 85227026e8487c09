#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingPlot.h"
#include "audio/VideoAudioDuckingReading.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace morvane {

class VideoAudioAttenuationSlider;
class VideoAudioDuckingGainPlot;
class VideoAudioDuckingLevelPlot;
class VideoAudioDuckingNumber;
class VideoAudioResponseControl;
class VideoAudioThresholdHandle;

// The ducking card of the audio inspector: over one clip's range (an added clip or the primary
// soundtrack) the side-chain level with a draggable threshold line, the gain ducking applies to
// the music, the attenuation slider, the attack and release controls, and a typed number for
// each of the four values. The card changes nothing itself: every edit is a complete new
// ducking value, passed to `onChange` only when it is valid and the card is enabled (an invalid
// one is dropped and the stored value stays on screen). Each drag, assistive step or stretch of
// typing is one adjustment, announced through `onEditingChanged(true)` before its first change
// and `onEditingChanged(false)` after its last. At most one adjustment is open: opening another
// control's adjustment first closes the current one, a late close of a replaced one is ignored,
// and a drag first takes the keyboard focus from the window (a number being typed ends). The
// open adjustment closes when the card is disabled or hidden and when it is given another
// clip, which it then shows with fresh state. GUI thread only.
//
// Object names: "videoAudio.cardSource", "videoAudio.cardLevel", "videoAudio.cardPlaceholder",
// "videoAudio.cardUpdating", "videoAudio.cardGain", "videoAudio.cardStart", "videoAudio.cardEnd"
// (texts), "videoAudio.levelPlot", "videoAudio.thresholdHandle", "videoAudio.gainPlot",
// "videoAudio.attenuationSlider", "videoAudio.attack", "videoAudio.release".
class VideoAudioDuckingView : public QWidget {
    Q_OBJECT
public:
    // What the host shows: the clip, its plot and its reading at the playhead when there are
    // any, the playhead, and whether the clip's side chain can be used.
    struct Inputs {
        VideoAudioClip clip;
        std::optional<VideoAudioDuckingPlot> plot;
        std::optional<VideoAudioDuckingReading> reading;
        double time = 0;
        bool hasReference = false;
    };

    VideoAudioDuckingView(std::function<void(const VideoAudioDucking&)> onChange,
                          std::function<void(bool)> onEditingChanged, QWidget* parent = nullptr);
    ~VideoAudioDuckingView() override;

    void setInputs(const Inputs& inputs);

    // "Порог основного звука" for ducking by the clip's own main sound (no source), else
    // "Порог источника сайдчейна".
    static QString thresholdLabel(const VideoAudioDucking& ducking);
    // The control whose adjustment is open.
    const std::optional<QString>& editingControl() const { return editingId; }

    VideoAudioDuckingLevelPlot& levelPlot() { return *levels; }
    VideoAudioThresholdHandle& thresholdHandle();
    VideoAudioDuckingGainPlot& gainPlot() { return *gains; }
    VideoAudioAttenuationSlider& attenuationSlider() { return *slider; }
    VideoAudioDuckingNumber& thresholdNumber() { return *threshold; }
    VideoAudioDuckingNumber& attenuationNumber() { return *attenuation; }
    VideoAudioResponseControl& attackControl() { return *attack; }
    VideoAudioResponseControl& releaseControl() { return *release; }

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    // Opens (true) or closes (false) the adjustment of control `id`.
    void editing(bool open, const QString& id);
    void finishEditing();
    // Ends every gesture and entry of the controls and the open adjustment.
    void startAfresh();
    // Passes the shown ducking with one field set to `value`, when the card is enabled and the
    // result is valid.
    void apply(double VideoAudioDucking::*field, double value);
    // One assistive step of a level: a complete adjustment of its own.
    void stepLevel(const QString& id, double VideoAudioDucking::*field, int direction,
                   double lower);
    void connectControls();

    std::function<void(const VideoAudioDucking&)> onChange;
    std::function<void(bool)> onEditingChanged;
    Inputs shown;
    std::optional<QString> editingId;
    // The threshold when the running threshold drag began.
    std::optional<double> thresholdStart;

    QLabel* sourceTitle;
    QLabel* levelText;
    VideoAudioDuckingLevelPlot* levels;
    QWidget* placeholder;
    QLabel* placeholderText;
    VideoAudioDuckingNumber* threshold;
    QLabel* updating;
    QLabel* gainText;
    VideoAudioDuckingGainPlot* gains;
    QLabel* startText;
    QLabel* endText;
    VideoAudioAttenuationSlider* slider;
    VideoAudioDuckingNumber* attenuation;
    VideoAudioResponseControl* attack;
    VideoAudioResponseControl* release;
};

} // namespace morvane
