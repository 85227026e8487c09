#pragma once

#include "audio/VideoAudioClip.h"
#include "controls/EffectTimelineInterval.h"
#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineLaneView.h"

#include <QColor>
#include <QImage>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

class EditorViewModel;
class VideoAudioEditing;
class VideoAudioWaveformView;

// The timeline lane of the added audio clips of the selection: the rows the panel packed (a
// clip bar with its waveform for each clip, the selected bar above the others of its row) and,
// under them, the side-chain band of the selected clip while its ducking is on and its interval
// overlaps it. Bars select, move and trim clips, the waveform's handle slips their sound, the
// band moves and trims the ducking interval; every gesture is one undo step of the audio
// commands. The lane keeps no state of its own and ignores input while the editor is busy.
class VideoAudioTimelineLane : public TimelineLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    static constexpr double rowSpacing = 4;
    static constexpr double bandHeight = 24;
    static inline const QString kind = QStringLiteral("audio");
    static inline const QString gesture = QStringLiteral("isAdjustingVideoAudio");
    // The lanes' packing of clips: a clip may start a microsecond before the row's last clip
    // ends; equal clips keep their order.
    static constexpr TimelineIntervalLayout::Options packing =
        TimelineIntervalLayout::microsecondSlackRows;

    VideoAudioTimelineLane(EditorViewModel& model, VideoAudioEditing& audio,
                           QWidget* parent = nullptr);
    ~VideoAudioTimelineLane() override;

    // The clips packed into rows that never overlap.
    static TimelineLane::Rows rows(const std::vector<VideoAudioClip>& clips);
    // The side-chain band of the selected clip: the part of its ducking interval inside it;
    // none while ducking is off, without an interval or with one outside the clip.
    static std::optional<VideoAudioDuckingInterval>
    sidechainRange(const std::optional<VideoAudioClip>& selected);
    // The points the lane needs for `rows` rows, with the band when it shows.
    static double laneHeight(std::size_t rows, bool band);
    // The lane's registration with the timeline panel: last of the lanes.
    static TimelineLane registration(EditorViewModel& model, VideoAudioEditing& audio);

    void setRows(const TimelineLane::Rows& rows) override;
    void setViewport(const TimelineVisibleRange& viewport) override;

    // The bar and the waveform of a clip on the lane, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;
    VideoAudioWaveformView* waveform(const QUuid& id) const;
    // The side-chain band, null while it is hidden.
    EffectTimelineInterval* band() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct ClipBar {
        EffectTimelineInterval* bar = nullptr;
        VideoAudioWaveformView* waveform = nullptr;
    };
    struct Colors {
        QColor backdrop;
        QColor row;
    };
    // A bar of the row being painted: its waveform when the lane draws it, its top left in the
    // lane, its strip in its own points, what it covers in the lane's, whether it meets no
    // other bar and whether the lane copies it from the picture it keeps of it.
    struct ShownBar {
        EffectTimelineInterval* bar;
        VideoAudioWaveformView* wave;
        QPoint origin;
        QRect strip;
        QRect area;
        bool alone;
        bool kept;
    };
    // What the lane shows over a bar's area, kept while nothing there changes: the backdrop, the
    // row's fill and the bar (`under`), and those with the waveform's columns (`over`, for the
    // columns of `columns`; `seenColumns` the columns last shown). The keys are the bar's look, its
    // area, its row, the colours and the device pixels a point.
    struct KeptBar {
        EffectTimelineInterval::Parameters bar;
        QRect area;
        // The bar's drawnArea() in its own points.
        QRect drawn;
        QRect row;
        Colors colors;
        qreal ratio = 0;
        QImage under;
        QImage over;
        std::optional<quint64> columns;
        std::optional<quint64> seenColumns;
    };

    void refresh();
    ClipBar& barFor(const QUuid& id);
    void refreshBand(const std::optional<VideoAudioClip>& selected);
    void focusTimeline(bool selectionDeletion);
    void editing(bool started);
    double contentWidth() const;
    // The row's fill where the repainted part of it holds no kept bar.
    void fillRow(QPainter& painter, const QRect& rowArea, const QRect& dirty, const QColor& color);
    // Copies a bar, its waveform and what lies under them from the picture kept of them, made
    // again where it no longer holds.
    void drawKept(QPainter& painter, const ShownBar& shown, const QRect& rowArea,
                  const QRect& dirty, const Colors& colors, qreal ratio);

    EditorViewModel& model;
    VideoAudioEditing& audio;
    TimelineLane::Rows shownRows;
    std::optional<TimelineVisibleRange> viewport;
    // One row widget per row (an accessibility container), one bar per clip of the rows.
    std::vector<QWidget*> rowViews;
    std::map<QUuid, ClipBar> bars;
    EffectTimelineInterval* sidechain;
    std::map<const EffectTimelineInterval*, KeptBar> keptBars;
    // Reused by each paint.
    std::vector<ShownBar> shownBars;
    std::vector<std::pair<int, int>> keptSpans;
    // While the lane shows, the clips' waveforms are made.
    std::shared_ptr<void> waveformHold;
};

} // namespace morvane
