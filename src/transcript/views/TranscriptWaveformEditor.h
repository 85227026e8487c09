#pragma once

#include "timeline/BaseTimelineRange.h"
#include "transcript/TranscriptWaveformFocus.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace morvane {

class TranscriptWaveformInputView;
class TranscriptWaveformModel;

// The hand-marking strip of the transcript window: a header with the legend, the marked range
// and three zoom buttons, the waveform strip with the model's loading or error line over it, and
// a footer with the mouse and key hints. The visible part of the focus window (the viewport) is
// the strip's own: the zoom buttons change it, around the marked range and within the window,
// and a new focus shows the whole window again. The range and the playhead are the caller's:
// every drag or key sends the new range to onChange, every click on the wave a time to onSeek.
// GUI thread only.
class TranscriptWaveformEditor : public QWidget {
    Q_OBJECT
public:
    TranscriptWaveformEditor(TranscriptWaveformModel& model, QWidget* parent = nullptr);

    std::function<void(const BaseTimelineRange&)> onChange;
    std::function<void(double)> onSeek;

    void setValues(const TranscriptWaveformFocus& focus, const BaseTimelineRange& range,
                   double currentTime);

    // The visible part of the focus window; none shows all of it.
    const std::optional<BaseTimelineRange>& viewport() const { return shown; }
    TranscriptWaveformInputView& input() const { return *strip; }

private:
    void zoom(double factor);
    void refresh();
    BaseTimelineRange visible() const;

    TranscriptWaveformModel& model;
    std::optional<TranscriptWaveformFocus> focus;
    BaseTimelineRange range{0, 1};
    double currentTime = 0;
    std::optional<BaseTimelineRange> shown;

    QLabel* overlappingLegend;
    QLabel* rangeText;
    QToolButton* zoomOut;
    QToolButton* wholeWindow;
    QToolButton* zoomIn;
    TranscriptWaveformInputView* strip;
};

} // namespace morvane
