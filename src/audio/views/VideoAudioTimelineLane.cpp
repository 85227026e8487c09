/*
 * Shows audio clips as packed rows of draggable bars with waveforms, plus a band below them for
 * the selected clip's ducking range. `registration` hands the timeline the functions that measure
 * and create the lane. `refresh` brings the widgets in line with the model, and edits made on them
 * go back through `audio`. Clip bars keep taking input but are drawn by `paintEvent`, largely from
 * cached pictures. These live in `keptBars` under the bar's pointer, so `refresh` drops those of
 * vanished bars, and a font, palette or style change clears them.
 */
#include "audio/views/VideoAudioTimelineLane.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioInteraction.h"
#include "audio/views/VideoAudioWaveformView.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvane {

namespace {

constexpr double cornerRadius = 5;

std::vector<VideoAudioClip> selectionClips(const EditorViewModel& model) {
    return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
}

QString clipTitle(const VideoAudioClip& clip) {
    // A name of nothing but spaces counts as empty and falls back to the file name.
    const QString trimmed = clip.name.trimmed();
    return trimmed.isEmpty() ? QFileInfo(clip.sourceURL().path()).fileName() : trimmed;
}

// `tint` at `opacity` over the opaque `backdrop`, as one opaque colour.
QColor over(const QColor& backdrop, const QColor& tint, double opacity) {
    // Linear mix per channel: 0.1 under 0.6 at opacity 0.04 gives 0.12.
    const auto mix = [opacity](double under, double above) {
        return under + (above - under) * opacity;
    };
    return QColor::fromRgbF(float(mix(backdrop.redF(), tint.redF())),
                            float(mix(backdrop.greenF(), tint.greenF())),
                            float(mix(backdrop.blueF(), tint.blueF())));
}

// A rounded band of an opaque colour, antialiased, cut to `dirty`; where the repainted part
// keeps clear of the rounded ends, a plain fill of the same pixels.
void fillRounded(QPainter& painter, const QRect& rect, const QRect& dirty, const QColor& color) {
    const QRect painted = rect & dirty;
    if (painted.isEmpty())
        return;
    const int corner = int(std::ceil(cornerRadius));
    // right() is the last column inside the rectangle. For a band over columns 0 to 199, a part
    // within 5 to 194 touches no rounded corner.
    if (painted.left() >= rect.left() + corner && painted.right() <= rect.right() - corner) {
        painter.fillRect(painted, color);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps a clip the painter already has instead of replacing it.
    painter.setClipRect(painted, Qt::IntersectClip);
    painter.fillPath(path, color);
    painter.restore();
}

} // namespace

VideoAudioTimelineLane::VideoAudioTimelineLane(EditorViewModel& editor,
                                               VideoAudioEditing& audioEditing, QWidget* parent)
    : TimelineLaneView(parent), model(editor), audio(audioEditing),
      sidechain(new EffectTimelineInterval({}, this)) {
    setAccessibleName(QStringLiteral("Добавленные аудиодорожки"));
    // Every paint covers the whole repainted area: nothing under the lane is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    sidechain->setObjectName(QStringLiteral("videoAudio.duckingInterval"));
    sidechain->hide();
    // One band serves whichever clip is selected, so its handlers look up the selection when they
    // run instead of capturing an id. Without a selection they do nothing.
    sidechain->onSelect = [this] {
        if (const auto selected = audio.selectedVideoAudioClip()) {
            VideoAudioInteraction::finishNameEntry(model.transport());
            audio.selectVideoAudio(selected->id);
        }
    };
    sidechain->onChange = [this](double start, double end) {
        if (const auto selected = audio.selectedVideoAudioClip())
            audio.setVideoAudioDuckingRange(selected->id, start, end);
    };
    sidechain->onEditingChanged = [this](bool started) { editing(started); };
    sidechain->focusTimeline = [this](bool deletion) { focusTimeline(deletion); };
}

VideoAudioTimelineLane::~VideoAudioTimelineLane() = default;

TimelineLane::Rows VideoAudioTimelineLane::rows(const std::vector<VideoAudioClip>& clips) {
    return TimelineIntervalLayout::rows(
        clips, [](const VideoAudioClip& clip) { return clip.start; },
        [](const VideoAudioClip& clip) { return clip.end; }, packing);
}

std::optional<VideoAudioDuckingInterval>
VideoAudioTimelineLane::sidechainRange(const std::optional<VideoAudioClip>& selected) {
    if (!selected || !selected->ducking.enabled || !selected->ducking.interval)
        return std::nullopt;
    const VideoAudioDuckingInterval& interval = *selected->ducking.interval;
    // The comparison is strict: a range that merely touches the clip's edge gives no band. For a
    // clip from 10 to 20, a range of 15 to 25 is cut to 15 to 20, while 20 to 25 yields nothing.
    if (!(interval.start < selected->end && interval.end > selected->start))
        return std::nullopt;
    return VideoAudioDuckingInterval{std::max(interval.start, selected->start),
                                     std::min(selected->end, interval.end)};
}

double VideoAudioTimelineLane::laneHeight(std::size_t rowCount, bool band) {
    const double count = double(rowCount);
    // Gaps lie between rows, so three rows have two. The guard keeps zero rows from producing a
    // negative gap; the band brings its own gap with it.
    const double rowsHeight = count > 0 ? count * rowHeight + (count - 1) * rowSpacing : 0;
    return rowsHeight + (band ? rowSpacing + bandHeight : 0);
}

TimelineLane VideoAudioTimelineLane::registration(EditorViewModel& model,
                                                  VideoAudioEditing& audio) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 6; // the last lane
    lane.items = [](const EditorViewModel& editor) {
        return laneIntervals(selectionClips(editor));
    };
    lane.packing = packing;
    lane.gesture = gesture;
    // The functions stored in the lane hold `model` and `audio` by reference, so both must outlive
    // the registration and the views made from it. Asking for the band here, with the same rule as
    // `refreshBand`, keeps the reserved height and the shown band in agreement.
    lane.height = [&audio](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return laneHeight(rows.size(), sidechainRange(audio.selectedVideoAudioClip()).has_value());
    };
    lane.makeView = [&model, &audio](QWidget* parent) -> TimelineLaneView* {
        return new VideoAudioTimelineLane(model, audio, parent);
    };
    return lane;
}

void VideoAudioTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

void VideoAudioTimelineLane::setViewport(const TimelineVisibleRange& range) {
    // Bars created later get the stored range from `refresh`, so a change here need not rebuild
    // anything.
    if (viewport == range)
        return;
    viewport = range;
    // A scroll moves only the waveforms' visible parts.
    for (const auto& [id, made] : bars)
        made.waveform->setViewport(viewport);
}

EffectTimelineInterval* VideoAudioTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

VideoAudioWaveformView* VideoAudioTimelineLane::waveform(const QUuid& id) const {
    const auto found = bars.find(id);
    // A bar that exists but is hidden is reported as absent, as in `band`.
    return found == bars.end() || found->second.bar->isHidden() ? nullptr : found->second.waveform;
}

EffectTimelineInterval* VideoAudioTimelineLane::band() const {
    return sidechain->isHidden() ? nullptr : sidechain;
}

double VideoAudioTimelineLane::contentWidth() const {
    return width();
}

VideoAudioTimelineLane::ClipBar& VideoAudioTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    // Bars are made once per clip and reused, which keeps a running drag on the same widget while
    // `refresh` updates its parameters.
    if (found != bars.end())
        return found->second;
    ClipBar made;
    made.bar = new EffectTimelineInterval({}, this);
    // The waveform is a child of the bar, so it follows the bar when `refresh` moves it to another
    // row.
    made.waveform = new VideoAudioWaveformView(audio.clipWaveforms(), made.bar);
    // The lane paints every bar and waveform itself (paintEvent): the widgets keep the input.
    made.bar->setDrawnByOwner(true);
    made.waveform->setDrawnByOwner(true);
    // The handlers capture the id, not the clip, since the clip's values change while the bar
    // lives on.
    made.bar->onSelect = [this, id] {
        VideoAudioInteraction::finishNameEntry(model.transport());
        audio.selectVideoAudio(id);
    };
    made.bar->onChange = [this, id](double start, double end) {
        audio.setVideoAudioRange(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) { editing(started); };
    made.bar->focusTimeline = [this](bool deletion) { focusTimeline(deletion); };
    made.waveform->onSourceOffsetChange = [this, id](double offset) {
        audio.setVideoAudioSourceOffset(id, offset);
    };
    made.waveform->onEditingChanged = [this](bool started) {
        // Pressing on the waveform does not pass through the bar's `onSelect` here, so a running
        // name entry is ended before the adjustment begins.
        if (started)
            VideoAudioInteraction::finishNameEntry(model.transport());
        editing(started);
    };
    return bars.emplace(id, made).first->second;
}

void VideoAudioTimelineLane::editing(bool started) {
    // Brackets a run of changes, so each started call needs its matching end call.
    if (started)
        audio.beginVideoAudioAdjustment();
    else
        audio.endVideoAudioAdjustment();
}

void VideoAudioTimelineLane::focusTimeline(bool selectionDeletion) {
    TimelineInputView::returnFocus(window(), selectionDeletion);
}

void VideoAudioTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const std::vector<VideoAudioClip> clips = selectionClips(model);
    const std::optional<QUuid> selectedID = audio.selectedVideoAudioID();
    const double w = contentWidth();
    const double duration = model.duration();

    // This comes before the loop, which indexes `rowViews` by row number and therefore relies on a
    // widget for each shown row.
    fitLaneBars(
        *this, shownRows,
        [&](const QUuid& id) {
            return std::any_of(clips.begin(), clips.end(),
                               [&](const VideoAudioClip& clip) { return clip.id == id; });
        },
        [](qint64 n) { return QStringLiteral("Добавленное аудио %1").arg(n); }, bars, rowViews);

    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        row->setGeometry(QRectF(0, double(k) * (rowHeight + rowSpacing), w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            const auto clip =
                std::find_if(clips.begin(), clips.end(),
                             [&](const VideoAudioClip& each) { return each.id == id; });
            // A stale id draws nothing.
            if (clip == clips.end())
                continue;
            ClipBar& made = barFor(id);
            const bool selected = selectedID == id;
            // Reparenting hides a widget in Qt, so it is done only when the row really changed,
            // and the show() further down makes the bar visible again.
            if (made.bar->parentWidget() != row) {
                made.bar->setParent(row);
                made.bar->move(0, 0);
            }
            EffectTimelineInterval::Parameters bar;
            bar.title = clipTitle(*clip);
            bar.icon = QStringLiteral("waveform");
            bar.start = clip->start;
            bar.end = clip->end;
            bar.duration = duration;
            bar.width = w;
            bar.selected = selected;
            bar.enabled = clip->enabled;
            // A drag cannot be asked to leave less than one frame of the clip.
            bar.minimumDuration = model.frameDuration();
            bar.height = rowHeight;
            bar.labelHeight = rowHeight;
            bar.allowsSelectionDeletion = true;
            made.bar->setParameters(bar);
            made.bar->maskToStrip();
            // Raising the bars one after another makes their stacking follow the row's order.
            // `paintEvent` walks the row's children in that order, so this also decides which bar
            // is painted over another.
            made.bar->raise();
            if (selected)
                selectedBar = made.bar;

            VideoAudioWaveformView::Parameters wave;
            // Without a waveform yet the pointer stays empty; the source, clip and geometry are
            // still passed on.
            if (auto overview = audio.videoAudioWaveform(*clip))
                wave.waveform = std::make_shared<const VideoAudioWaveform>(std::move(*overview));
            wave.source = audio.videoAudioWaveformSource(*clip);
            wave.clip = *clip;
            wave.timelineDuration = duration;
            wave.width = w;
            wave.viewport = viewport;
            wave.selected = selected;
            wave.color = EditorTheme::accent();
            made.waveform->setGeometry(0, 0, int(std::round(w)), int(rowHeight));
            made.waveform->setParameters(std::move(wave));
            made.bar->show();
        }
        // Done after the loop, because each later bar would otherwise be raised above the selected
        // one.
        if (selectedBar)
            selectedBar->raise();
    }
    refreshBand(audio.selectedVideoAudioClip());
    // The keys are widget pointers. An entry left behind by a deleted bar could be found again by
    // a new bar at the same address, so entries without a living bar go. erase returns the next
    // position, which keeps the iteration valid.
    for (auto each = keptBars.begin(); each != keptBars.end();)
        each = std::any_of(bars.begin(), bars.end(),
                           [&](const auto& made) { return made.second.bar == each->first; })
                   ? std::next(each)
                   : keptBars.erase(each);
    update();
}

void VideoAudioTimelineLane::refreshBand(const std::optional<VideoAudioClip>& selected) {
    const auto range = sidechainRange(selected);
    if (!range) {
        sidechain->hide();
        return;
    }
    EffectTimelineInterval::Parameters band;
    band.title = QStringLiteral("Сайдчейн · ") + selected->name;
    band.icon = QStringLiteral("speaker.wave.1");
    band.start = range->start;
    band.end = range->end;
    band.duration = model.duration();
    band.width = contentWidth();
    // The band exists for the selected clip alone, so it is drawn as selected throughout.
    band.selected = true;
    band.enabled = selected->enabled;
    // A clip shorter than a frame lowers the limit to its own length: with a 0.04 s frame and a
    // 0.02 s clip the minimum is 0.02, which the clip can still hold.
    band.minimumDuration = std::min(model.frameDuration(), selected->duration());
    band.height = bandHeight;
    band.labelHeight = bandHeight;
    band.allowsSelectionDeletion = false;
    sidechain->setParameters(band);
    // One row pitch per row, which matches the place `laneHeight` reserves: after three rows the
    // band starts below the third gap.
    sidechain->move(0, int(std::round(double(shownRows.size()) * (rowHeight + rowSpacing))));
    sidechain->show();
}

void VideoAudioTimelineLane::paintEvent(QPaintEvent* event) {
    const QRect dirty = event->rect();
    QPainter painter(this);
    // The lane is opaque on the timeline's colour (the panel lays it under its content): the
    // rows' tints are mixed with it once, so that their fills copy pixels instead of blending.
    const QColor& backdrop = EditorTheme::surface();
    // The backdrop goes only where no row or band covers it in full: the gaps and the rounded
    // ends.
    const int corner = int(std::ceil(cornerRadius));
    // Starts from the whole repainted area and takes away what will be filled opaquely. The corner
    // columns stay in, because their antialiased edges blend with the backdrop.
    QRegion bare(dirty);
    for (const QWidget* row : rowViews)
        bare -= row->geometry().adjusted(corner, 0, -corner, 0);
    if (!sidechain->isHidden())
        bare -= sidechain->geometry().adjusted(corner, 0, -corner, 0);
    for (const QRect& part : bare)
        painter.fillRect(part, backdrop);
    const Colors colors{backdrop, over(backdrop, EditorTheme::accent(), 0.04)};
    if (!sidechain->isHidden())
        fillRounded(painter, sidechain->geometry(), dirty,
                    over(backdrop, EditorTheme::systemPurple(), 0.08));
    // The bars in their rows' stacking order, each with its waveform over it, from the pictures
    // they keep: one painter for the whole lane, whatever the number of clips.
    const qreal ratio = devicePixelRatioF();
    for (const QWidget* row : rowViews) {
        const QRect rowArea = row->geometry();
        if (!rowArea.intersects(dirty))
            continue;
        shownBars.clear();
        if (!row->isHidden())
            for (QObject* child : row->children()) {
                auto* clipBar = qobject_cast<EffectTimelineInterval*>(child);
                if (!clipBar || clipBar->isHidden())
                    continue;
                // Bars sit in row widgets, so both positions are added to get lane coordinates, in
                // which everything below is drawn.
                const QPoint origin = row->pos() + clipBar->pos();
                // An empty mask means the bar is not cut to a strip, so its whole rectangle
                // counts.
                const QRect strip =
                    clipBar->mask().isEmpty() ? clipBar->rect() : clipBar->mask().boundingRect();
                if (!strip.translated(origin).intersects(dirty))
                    continue;
                auto* wave = clipBar->findChild<VideoAudioWaveformView*>(
                    QString(), Qt::FindDirectChildrenOnly);
                // A waveform that is hidden or paints itself is left out, so it is not drawn
                // twice.
                if (wave && (wave->isHidden() || !wave->isDrawnByOwner()))
                    wave = nullptr;
                // A kept bar's area is known while its look stays: the bar is not asked for
                // its picture.
                const auto known = keptBars.find(clipBar);
                const QRect drawn = known != keptBars.end() && !known->second.under.isNull() &&
                                            known->second.ratio == ratio &&
                                            known->second.bar == clipBar->parameters()
                                        ? known->second.drawn
                                        : clipBar->drawnArea(ratio);
                // The last two fields, `alone` and `kept`, start false because they depend on the
                // other bars and are settled once the list is complete.
                shownBars.push_back(
                    {clipBar, wave, origin, strip, drawn.translated(origin), false, false});
            }
        // A bar that meets no other bar and takes the row's whole height is copied, waveform and
        // row included, from the picture the lane keeps of it; the others are drawn over the
        // row's fill.
        for (ShownBar& each : shownBars) {
            each.alone =
                !each.area.isEmpty() &&
                std::none_of(shownBars.begin(), shownBars.end(), [&](const ShownBar& other) {
                    return other.bar != each.bar && other.area.intersects(each.area);
                });
            // The full height matters because `fillRow` leaves out the columns of kept bars: a
            // lower picture would leave a strip of the row unpainted.
            each.kept = each.alone && each.bar->isDrawnByOwner() &&
                        each.area.top() == rowArea.top() && each.area.bottom() == rowArea.bottom();
        }
        // Needs the `kept` flags set just above, and comes before the bars so that they lie over
        // the fill.
        fillRow(painter, rowArea, dirty, colors.row);
        const QRect plain = rowArea.adjusted(corner, 0, -corner, 0);
        for (const ShownBar& each : shownBars) {
            if (each.kept) {
                drawKept(painter, each, rowArea, dirty, colors, ratio);
                continue;
            }
            // drawOver is tried only for a bar that meets no other and keeps clear of the row's
            // rounded ends, where the colour beneath it is the plain row colour. If it declines,
            // the bar is drawn the general way.
            if (each.bar->isDrawnByOwner() &&
                !(each.alone && plain.contains(each.area) &&
                  each.bar->drawOver(painter, each.origin, ratio, colors.row)))
                each.bar->draw(painter, each.origin, ratio);
            if (each.wave)
                each.wave->draw(painter, each.origin + each.wave->pos(),
                                each.strip.translated(-each.wave->pos()), ratio);
        }
    }
}

void VideoAudioTimelineLane::fillRow(QPainter& painter, const QRect& rowArea, const QRect& dirty,
                                     const QColor& color) {
    // Only the stretches of the repainted part that no kept bar covers (each spans the row's
    // height).
    keptSpans.clear();
    // Spans are half open, hence the + 1: a bar over columns 20 to 39 becomes 20 to 40.
    for (const ShownBar& each : shownBars)
        if (each.kept)
            keptSpans.emplace_back(each.area.left(), each.area.right() + 1);
    std::sort(keptSpans.begin(), keptSpans.end());
    const QRect painted = rowArea & dirty;
    int x = painted.left();
    const auto fill = [&](int to) {
        if (to > x)
            fillRounded(painter, rowArea, QRect(x, painted.top(), to - x, painted.height()), color);
    };
    // Walks the sorted spans and fills the gaps between them. With columns 0 to 99 to paint and a
    // span of 20 to 40, it fills 0 to 19, then 40 to 99.
    for (const auto& [from, to] : keptSpans) {
        fill(std::min(from, painted.right() + 1));
        // The maximum keeps x from moving back to a span that ended before the painted part.
        x = std::max(x, to);
    }
    fill(painted.right() + 1);
}

void VideoAudioTimelineLane::drawKept(QPainter& painter, const ShownBar& shown,
                                      const QRect& rowArea, const QRect& dirty,
                                      const Colors& colors, qreal ratio) {
    // A bar seen for the first time gets an empty entry, whose null image forces the picture to be
    // built below.
    KeptBar& kept = keptBars[shown.bar];
    const QRect& area = shown.area;
    if (kept.under.isNull() || kept.ratio != ratio || kept.area != area || kept.row != rowArea ||
        kept.colors.backdrop != colors.backdrop || kept.colors.row != colors.row ||
        !(kept.bar == shown.bar->parameters())) {
        // The backdrop and the row's fill as the lane lays them, the bar over them.
        kept.bar = shown.bar->parameters();
        kept.area = area;
        kept.drawn = area.translated(-shown.origin);
        kept.row = rowArea;
        kept.colors = colors;
        kept.ratio = ratio;
        // Sized in device pixels: an area of 100 by 30 at ratio 2 becomes 200 by 60. The format
        // has no alpha, which suits the opaque fill laid first.
        kept.under = QImage(area.size() * ratio, QImage::Format_RGB32);
        kept.under.setDevicePixelRatio(ratio);
        QPainter onPicture(&kept.under);
        // Shifts the painter so that the calls below can go on using lane coordinates.
        onPicture.translate(-area.topLeft());
        onPicture.fillRect(area, colors.backdrop);
        fillRounded(onPicture, rowArea, area, colors.row);
        shown.bar->draw(onPicture, shown.origin, ratio);
        // The picture with columns contains the old bar, so it must be composed again.
        kept.columns.reset();
    }
    // The waveform's columns laid over that once they show a second time unchanged: columns
    // drawn anew at every scroll (a clip at the window's edge) are blended over the copied bar
    // instead.
    QRect columnsArea;
    const auto columns = shown.wave ? shown.wave->keptColumns(ratio) : std::nullopt;
    QRect imageArea;
    bool blended = false;
    if (columns) {
        const QPoint origin = shown.origin + shown.wave->pos();
        columnsArea = columns->shownArea.translated(origin) & area;
        imageArea = columns->imageArea.translated(origin);
        // For a new serial, say 7, the first paint records it and blends the columns, the second
        // composes them into `over`, and later ones copy `over` until the serial or the bar
        // changes.
        if (kept.columns != columns->serial && kept.seenColumns != columns->serial) {
            kept.seenColumns = columns->serial;
            blended = true;
        } else if (kept.columns != columns->serial) {
            if (kept.over.size() != kept.under.size() || kept.over.devicePixelRatio() != ratio) {
                kept.over = QImage(kept.under.size(), QImage::Format_RGB32);
                kept.over.setDevicePixelRatio(ratio);
            }
            // A plain byte copy works because both images have the same size and format and hence
            // the same line length.
            std::memcpy(kept.over.bits(), kept.under.constBits(),
                        std::size_t(kept.under.sizeInBytes()));
            const QRect laid = imageArea & area;
            if (!laid.isEmpty()) {
                QPainter onPicture(&kept.over);
                // The columns' image may reach beyond the bar, so only the shared part is drawn.
                // Its source rectangle is in image pixels, hence the factor of the ratio.
                onPicture.translate(-area.topLeft());
                onPicture.drawImage(QPointF(laid.topLeft()), columns->image,
                                    QRectF(QPointF(laid.topLeft() - imageArea.topLeft()) * ratio,
                                           QSizeF(laid.size()) * ratio));
            }
            kept.columns = columns->serial;
        }
    }
    // Copied opaque: the columns where they show, the bar alone beside them.
    const QRect exposed = area & dirty;
    // `part` is the target in the lane and `from` the lane area the image stands for; their offset
    // selects the source pixels. Empty parts are skipped, so callers need not check.
    const auto copy = [&](const QImage& image, const QRect& part, const QRect& from) {
        if (!part.isEmpty())
            painter.drawImage(QPointF(part.topLeft()), image,
                              QRectF(QPointF(part.topLeft() - from.topLeft()) * ratio,
                                     QSizeF(part.size()) * ratio));
    };
    const QRect withColumns = exposed & columnsArea;
    if (withColumns.isEmpty() || blended) {
        // The bar goes down over the whole exposed part first, since blended columns need it
        // beneath them.
        copy(kept.under, exposed, area);
        if (blended)
            copy(columns->image, withColumns, imageArea);
    } else {
        // Splits the exposed part at the columns so that no pixel is copied twice: with 0 to 99
        // exposed and columns at 30 to 59, the bar alone fills 0 to 29 and 60 to 99.
        copy(kept.over, withColumns, area);
        copy(kept.under,
             QRect(QPoint(exposed.left(), exposed.top()),
                   QPoint(withColumns.left() - 1, exposed.bottom())),
             area);
        copy(kept.under,
             QRect(QPoint(withColumns.right() + 1, exposed.top()), exposed.bottomRight()), area);
    }
    // The handle is in neither picture, so it is drawn last at each paint and a change of its look
    // leaves the cache valid.
    if (shown.wave)
        shown.wave->drawHandle(painter, shown.origin + shown.wave->pos());
}

void VideoAudioTimelineLane::changeEvent(QEvent* event) {
    TimelineLaneView::changeEvent(event);
    // The bars draw themselves anew in another font, palette or style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        keptBars.clear();
}

void VideoAudioTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    // Bars are laid out by width; a change of height alone leaves their geometry as it is.
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoAudioTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    // Taken before the refresh, so the hold is in place when the refresh asks for waveforms.
    // `hideEvent` gives it up again, so it lasts only while the lane is shown.
    waveformHold = audio.clipWaveforms().showWaveforms();
    refresh();
}

void VideoAudioTimelineLane::hideEvent(QHideEvent* event) {
    TimelineLaneView::hideEvent(event);
    waveformHold.reset();
}

} // namespace morvane
