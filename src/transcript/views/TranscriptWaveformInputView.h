#pragma once

#include "audio/VideoAudioWaveform.h"
#include "timeline/BaseTimelineRange.h"
#include "transcript/TranscriptWaveformFocus.h"
#include "transcript/TranscriptWaveformGeometry.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The waveform strip of hand-marking: the sound of the focus window's visible part, markers of
// the selected words (accent) and of the unselected words overlapping them (orange), the shaded
// manual range with its two draggable boundaries, the playhead and five time labels. A click
// away from the boundaries, or a drag that starts there, moves the playhead; ←/→ move the
// focused boundary by 1 ms, 10 ms with Shift; Tab goes from the start boundary to the end one,
// then on to the next control. While disabled it ends any drag and ignores mouse and keys.
//
// It never waits: it draws what present() stored last. The columns are resampled only when
// their count (the plot's width in device pixels, at most 4,096) or the data change, so
// playhead moves and drags repaint from the stored columns. The range is the caller's: the
// strip reports each new range through `change` and shows it until the next present().
// GUI thread only.
class TranscriptWaveformInputView : public QWidget {
    Q_OBJECT
public:
    using Handle = TranscriptWaveformGeometry::Handle;

    // Points around a boundary that grab it, sideways and above the plot.
    static constexpr double grabDistance = 12;
    static constexpr int maximumColumns = 4096;
    // The level the bars are drawn against when the sound is quieter, so near-silence stays flat.
    static constexpr float levelFloor = 0.02f;

    explicit TranscriptWaveformInputView(QWidget* parent = nullptr);

    std::function<void(const BaseTimelineRange&)> change;
    std::function<void(double)> seek;

    // Stores the values to draw (the waveform's time 0 is the focus window's start) and repaints.
    void present(std::optional<VideoAudioWaveform> waveform,
                 std::optional<TranscriptWaveformFocus> focus, const BaseTimelineRange& range,
                 const BaseTimelineRange& viewport, double currentTime);
    // A line shown over the wave: the loading text (with a busy mark) or an error.
    void setOverlay(std::optional<QString> text, bool loading);

    // The drawing and hit-testing frame: 16 points in from the sides, 24 from the top (word
    // markers and grips), 22 from the bottom (time labels); at least 1 point each way.
    QRectF plotRect() const;
    const BaseTimelineRange& range() const { return current; }
    Handle focusedHandle() const { return focused; }
    std::optional<Handle> dragHandle() const { return dragged; }
    // The number of columns drawn at the last paint.
    int sampledColumns() const { return int(sampled.size()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    double x(double time) const;
    double time(QPointF point) const;
    void startDragging(QPointF point);
    void continueDragging(QPointF point);
    void resample(int columns);
    void paintBars(QPainter& painter, const QRectF& plot) const;
    void paintLabels(QPainter& painter) const;
    void paintHandle(QPainter& painter, Handle handle, double at) const;
    void paintOverlay(QPainter& painter) const;
    void describe();

    std::optional<TranscriptWaveformFocus> focusValue;
    BaseTimelineRange current{0, 1};
    BaseTimelineRange viewport{0, 1};
    std::optional<VideoAudioWaveform> waveform;
    double currentTime = 0;
    std::vector<VideoAudioWaveform::Bin> sampled;
    // The column count `sampled` was made for; 0 forces a new sampling.
    int sampleWidth = 0;
    Handle focused = Handle::start;
    std::optional<Handle> dragged;
    std::optional<QString> overlay;
    bool overlayLoading = false;
};

} // namespace morvane
