#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace morvane {

class PrimaryWaveformEditing;

class EditorViewModel;
class FilledValueControl;

// The bar under the preview: the transport buttons (IN, −5 s, previous frame, reverse, play,
// next frame, +5 s, OUT, loop, pictures or waveform in the main strip), the IN and OUT marks, and
// the preview tools (save frame, full screen, preview rate, mute, volume). It holds no state: it
// shows the model on every change and calls only the model's commands. Below 760 points of width it
// is compact (short marks, tighter spacing).
class TransportControlsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactWidth = 760;

    TransportControlsView(EditorViewModel& model, PrimaryWaveformEditing& waveform,
                          QWidget* parent = nullptr);

    bool isCompact() const { return compact; }
    QToolButton* playButton() const { return play; }
    QToolButton* reverseButton() const { return reverse; }
    QToolButton* loopButton() const { return loop; }
    // Pictures or the waveform in the main strip.
    QToolButton* waveformButton() const { return waveformToggle; }
    QToolButton* saveFrameButton() const { return saveFrame; }
    QToolButton* fullScreenButton() const { return fullScreen; }
    QToolButton* rateMenuButton() const { return rateMenu; }
    QToolButton* muteButton() const { return mute; }
    QPushButton* inButton() const { return markIn; }
    QPushButton* outButton() const { return markOut; }
    // The buttons in bar order, for the keyboard-less tests and the window's shortcuts.
    QToolButton* button(const QString& symbol) const;

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* transportButton(const QString& symbol, const QString& label,
                                 std::function<void()> action);
    void applyCompactness();

    // What the bar shows of the model, to redraw it only when that changes.
    struct Shown {
        bool enabled = false;
        bool backward = false;
        bool running = false;
        bool loops = false;
        bool showsWaveform = false;
        bool savesFrame = false;
        bool presentsFullScreen = false;
        double rate = 1;
        bool sounds = false;
        bool operator==(const Shown&) const = default;
    };

    EditorViewModel& model;
    PrimaryWaveformEditing& waveform;
    std::optional<Shown> shown;
    bool compact = false;
    QHBoxLayout* bar;
    QHBoxLayout* playback;
    QHBoxLayout* marks;
    QHBoxLayout* tools;
    QWidget* playbackGroup;
    QWidget* marksGroup;
    QToolButton* reverse;
    QToolButton* play;
    QToolButton* loop;
    QToolButton* waveformToggle;
    QPushButton* markIn;
    QPushButton* markOut;
    QToolButton* saveFrame;
    QToolButton* fullScreen;
    QToolButton* rateMenu;
    QToolButton* mute;
    FilledValueControl* volumeControl;
};

} // namespace morvane
