#pragma once

#include "audio/VideoAudioClip.h"
#include "timeline/TimelineIntervalLayout.h"
#include "timeline/views/TimelineLaneView.h"

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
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

private:
    struct ClipBar {
        EffectTimelineInterval* bar = nullptr;
        VideoAudioWaveformView* waveform = nullptr;
    };

    void refresh();
    ClipBar& barFor(const QUuid& id);
    void refreshBand(const std::optional<VideoAudioClip>& selected);
    void focusTimeline(bool selectionDeletion);
    void editing(bool started);
    double contentWidth() const;

    EditorViewModel& model;
    VideoAudioEditing& audio;
    TimelineLane::Rows shownRows;
    std::optional<TimelineVisibleRange> viewport;
    // One row widget per row (an accessibility container), one bar per clip of the rows.
    std::vector<QWidget*> rowViews;
    std::map<QUuid, ClipBar> bars;
    EffectTimelineInterval* sidechain;
    // While the lane shows, the clips' waveforms are made.
    std::shared_ptr<void> waveformHold;
};

} // namespace morvane
