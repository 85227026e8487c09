#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioSlip.h"
#include "audio/VideoAudioWaveform.h"
#include "audio/editing/VideoAudioClipWaveforms.h"
#include "timeline/TimelineVisibleRange.h"
#include "waveform/views/TimelineWaveformDrawing.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

class VideoAudioSlipHandle;

// The waveform of one added clip over its bar, `width` × 24 points like the lane. It draws only
// the part of the clip inside the visible window, one column per device pixel (at most 4,096),
// from the clip's zoomed detail while one fits the part and from the overview otherwise. It asks
// the clip waveforms for the detail of that part whenever the part's query changes; the last
// detail stays on screen while the next window loads at an equal or coarser resolution, goes at
// once on zooming in finer and when the part leaves the screen. The selected clip, when its bar
// is at least 32 points wide, gets the slip handle in the middle of the whole clip. Mouse input
// other than the handle's passes to the bar under it. It never changes the clip: the handle's
// offsets go to `onSourceOffsetChange`, each drag or assistive step bracketed by
// `onEditingChanged`; a drag ends exactly once (release, deselection, the view disabled or
// hidden).
class VideoAudioWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 24;
    static constexpr double minimumHandleWidth = 32;

    struct Parameters {
        std::shared_ptr<const VideoAudioWaveform> waveform;
        std::optional<VideoAudioPCMSource> source;
        VideoAudioClip clip;
        double timelineDuration = 0;
        double width = 0;
        std::optional<TimelineVisibleRange> viewport;
        bool selected = false;
        QColor color;
    };

    // The part of the clip on screen: points x0…x1 of the lane, its columns, the seconds
    // t0…t1 of the clip's file it shows and the detail to ask for (none when the overview does).
    struct VisiblePart {
        double x0 = 0;
        double x1 = 0;
        int columns = 1;
        double t0 = 0;
        double t1 = 0;
        std::optional<VideoAudioClipWaveforms::DetailQuery> query;
    };
    // A detail as it was loaded for its query.
    struct LoadedDetail {
        VideoAudioClipWaveforms::DetailQuery query;
        std::shared_ptr<const TimelineWaveformDetail> detail;
    };

    VideoAudioWaveformView(VideoAudioClipWaveforms& waveforms, QWidget* parent = nullptr);

    void setParameters(Parameters parameters);
    // A scroll: only the visible window changes.
    void setViewport(std::optional<TimelineVisibleRange> viewport);
    const Parameters& parameters() const { return current; }

    // None when nothing of the clip is on screen (or the lane has no width).
    static std::optional<VisiblePart> visiblePart(const Parameters& parameters, double scale);
    // The points x0…x1 of the lane where the clip is on screen; none when it is not.
    static std::optional<std::pair<double, double>> visibleSpan(const Parameters& parameters);
    // The stored detail if it may be drawn for `query`: same file and retained frames, and the
    // query's resolution not finer than the stored one.
    static std::shared_ptr<const TimelineWaveformDetail>
    usableDetail(const std::optional<VideoAudioClipWaveforms::DetailQuery>& query,
                 const std::optional<LoadedDetail>& stored);
    // The middle of the handle in lane points; none without a handle.
    static std::optional<QPointF> handleCentre(const Parameters& parameters);

    const TimelineWaveformDrawing& drawing() const { return shown; }
    const std::optional<LoadedDetail>& storedDetail() const { return detail; }
    // The handle, null while none is shown.
    VideoAudioSlipHandle* slipHandle() const;

    // Leaves the drawing of the columns and the handle to the owner, which draws them with draw()
    // while it paints itself; the view and its handle keep their input.
    void setDrawnByOwner(bool drawnByOwner);
    bool isDrawnByOwner() const { return ownerDraws; }
    // Draws the columns (and, drawn by the owner, the handle) as the paint events would, with the
    // view's top left at `origin` of the painter and cut to `clip` (in the view's points), for
    // `ratio` device pixels a point.
    void draw(QPainter& painter, QPoint origin, const QRect& clip, qreal ratio);
    // The kept columns for `ratio` device pixels a point, drawn again when missing or moved, for
    // an owner that lays them into pictures of its own: the image (transparent past the
    // columns), where its top left lies and where the columns show now, both in the view's
    // points, and a serial that changes whenever the image is drawn again. None while nothing
    // of the clip is on screen.
    struct KeptColumns {
        const QImage& image;
        QRect imageArea;
        QRect shownArea;
        quint64 serial;
    };
    std::optional<KeptColumns> keptColumns(qreal ratio);
    // Draws the slip handle, when it shows, with the view's top left at `origin` of the painter:
    // what draw() adds over the columns for an owner that draws the handle.
    void drawHandle(QPainter& painter, QPoint origin);

    std::function<void(double offset)> onSourceOffsetChange;
    std::function<void(bool editing)> onEditingChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // Asks for the detail of the part's query when it changed.
    void requestDetail(const std::optional<VisiblePart>& part);
    void slipBy(double translation);
    void endSlip();
    void adjustSlip(bool increment);
    // The kept picture of the visible part's columns, made when missing or moved; false when
    // nothing of the clip is on screen. `area` is where it goes, in the view's points, and
    // `source` the image pixel its top left comes from.
    bool keepPicture(QRect& area, QPoint& source, qreal ratio);
    // The picture's columns are the part's own, or hold them on the same grid of columns.
    bool pictureHolds(qreal ratio) const;
    bool picturedGridHolds() const;
    // Draws the picture: the part widened on each side along its grid of columns, or the part
    // alone where it has no such grid.
    void paintPicture(qreal ratio);

    VideoAudioClipWaveforms& waveforms;
    Parameters current;
    std::optional<VisiblePart> part;
    TimelineWaveformDrawing shown;
    // The columns as last painted, kept while the drawing stays: repainting the lane only copies
    // them. They may reach past the part on each side (`pictured`, its points x0…x1 and the
    // columns' times), so that a scroll that keeps the part inside them on the same grid of
    // device pixels copies another stretch of them instead of drawing the columns again. The
    // image may be wider than the columns; they start at its left.
    QImage picture;
    std::optional<TimelineWaveformDrawing> pictured;
    double picturedX0 = 0;
    double picturedX1 = 0;
    // Counts the drawings of `picture`; the device pixels its last columns took across.
    quint64 pictureSerial = 0;
    int pictureWidth = 0;
    bool ownerDraws = false;
    std::optional<LoadedDetail> detail;
    // The query last asked for (an absent one included); none until the part is on screen.
    std::optional<std::optional<VideoAudioClipWaveforms::DetailQuery>> asked;
    std::optional<VideoAudioSlip> slip;
    VideoAudioSlipHandle* handle;
};

} // namespace morvane
