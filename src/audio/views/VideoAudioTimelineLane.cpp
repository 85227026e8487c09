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

namespace morvane {

namespace {

constexpr double cornerRadius = 5;

std::vector<VideoAudioClip> selectionClips(const EditorViewModel& model) {
    return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
}

QString clipTitle(const VideoAudioClip& clip) {
    const QString trimmed = clip.name.trimmed();
    return trimmed.isEmpty() ? QFileInfo(clip.sourceURL().path()).fileName() : trimmed;
}

// `tint` at `opacity` over the opaque `backdrop`, as one opaque colour.
QColor over(const QColor& backdrop, const QColor& tint, double opacity) {
    const auto mix = [opacity](double under, double above) {
        return under + (above - under) * opacity;
    };
    return QColor::fromRgbF(float(mix(backdrop.redF(), tint.redF())),
                            float(mix(backdrop.greenF(), tint.greenF())),
                            float(mix(backdrop.blueF(), tint.blueF())));
}

// A rounded band of an opaque colour; where the repainted part keeps clear of the rounded ends,
// a plain fill of the same pixels.
void fillRounded(QPainter& painter, const QRect& rect, const QRect& dirty, const QColor& color) {
    const QRect painted = rect & dirty;
    if (painted.isEmpty())
        return;
    const int corner = int(std::ceil(cornerRadius));
    if (painted.left() >= rect.left() + corner && painted.right() <= rect.right() - corner) {
        painter.fillRect(painted, color);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    painter.fillPath(path, color);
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
    if (!(interval.start < selected->end && interval.end > selected->start))
        return std::nullopt;
    return VideoAudioDuckingInterval{std::max(interval.start, selected->start),
                                     std::min(selected->end, interval.end)};
}

double VideoAudioTimelineLane::laneHeight(std::size_t rowCount, bool band) {
    const double count = double(rowCount);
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
    if (found != bars.end())
        return found->second;
    ClipBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.waveform = new VideoAudioWaveformView(audio.clipWaveforms(), made.bar);
    // The lane paints every bar and waveform itself (paintEvent): the widgets keep the input.
    made.bar->setDrawnByOwner(true);
    made.waveform->setDrawnByOwner(true);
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
        if (started)
            VideoAudioInteraction::finishNameEntry(model.transport());
        editing(started);
    };
    return bars.emplace(id, made).first->second;
}

void VideoAudioTimelineLane::editing(bool started) {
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
            bar.minimumDuration = model.frameDuration();
            bar.height = rowHeight;
            bar.labelHeight = rowHeight;
            bar.allowsSelectionDeletion = true;
            made.bar->setParameters(bar);
            made.bar->maskToStrip();
            made.bar->raise();
            if (selected)
                selectedBar = made.bar;

            VideoAudioWaveformView::Parameters wave;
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
        if (selectedBar)
            selectedBar->raise();
    }
    refreshBand(audio.selectedVideoAudioClip());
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
    band.selected = true;
    band.enabled = selected->enabled;
    band.minimumDuration = std::min(model.frameDuration(), selected->duration());
    band.height = bandHeight;
    band.labelHeight = bandHeight;
    band.allowsSelectionDeletion = false;
    sidechain->setParameters(band);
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
    QRegion bare(dirty);
    for (const QWidget* row : rowViews)
        bare -= row->geometry().adjusted(corner, 0, -corner, 0);
    if (!sidechain->isHidden())
        bare -= sidechain->geometry().adjusted(corner, 0, -corner, 0);
    for (const QRect& part : bare)
        painter.fillRect(part, backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor rowColor = over(backdrop, EditorTheme::accent(), 0.04);
    for (const QWidget* row : rowViews)
        fillRounded(painter, row->geometry(), dirty, rowColor);
    if (!sidechain->isHidden())
        fillRounded(painter, sidechain->geometry(), dirty,
                    over(backdrop, EditorTheme::systemPurple(), 0.08));
    // The bars in their rows' stacking order, each with its waveform over it, from the pictures
    // they keep: one painter for the whole lane, whatever the number of clips.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal ratio = devicePixelRatioF();
    struct Shown {
        EffectTimelineInterval* bar;
        QPoint origin;
        QRect strip;
        // What the bar covers, in the lane's points.
        QRect area;
    };
    std::vector<Shown> shown;
    shown.reserve(bars.size());
    for (const QWidget* row : rowViews) {
        if (row->isHidden() || !row->geometry().intersects(dirty))
            continue;
        shown.clear();
        for (QObject* child : row->children()) {
            auto* clipBar = qobject_cast<EffectTimelineInterval*>(child);
            if (!clipBar || clipBar->isHidden())
                continue;
            const QPoint origin = row->pos() + clipBar->pos();
            const QRect strip =
                clipBar->mask().isEmpty() ? clipBar->rect() : clipBar->mask().boundingRect();
            if (!strip.translated(origin).intersects(dirty))
                continue;
            shown.push_back({clipBar, origin, strip, clipBar->drawnArea(ratio).translated(origin)});
        }
        // A bar alone on the row's plain middle is copied opaque; one that meets another bar
        // or the row's rounded ends is blended over them.
        const QRect plain = row->geometry().adjusted(corner, 0, -corner, 0);
        for (const Shown& each : shown) {
            const bool alone = !each.area.isEmpty() && plain.contains(each.area) &&
                               std::none_of(shown.begin(), shown.end(), [&](const Shown& other) {
                                   return other.bar != each.bar && other.area.intersects(each.area);
                               });
            if (each.bar->isDrawnByOwner() &&
                !(alone && each.bar->drawOver(painter, each.origin, ratio, rowColor)))
                each.bar->draw(painter, each.origin, ratio);
            auto* wave =
                each.bar->findChild<VideoAudioWaveformView*>(QString(), Qt::FindDirectChildrenOnly);
            if (wave && !wave->isHidden() && wave->isDrawnByOwner())
                wave->draw(painter, each.origin + wave->pos(), each.strip.translated(-wave->pos()),
                           ratio);
        }
    }
}

void VideoAudioTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoAudioTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    waveformHold = audio.clipWaveforms().showWaveforms();
    refresh();
}

void VideoAudioTimelineLane::hideEvent(QHideEvent* event) {
    TimelineLaneView::hideEvent(event);
    waveformHold.reset();
}

} // namespace morvane
