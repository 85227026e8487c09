#include "text/views/VideoTextTimelineLane.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInteraction.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace morvane {

namespace {

// The text's place in the list from 1; 0 when it is not there.
int placeOf(const CowVector<VideoTextOverlay>& list, const QUuid& id) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoTextOverlay& text) { return text.id == id; });
    return found == list.end() ? 0 : int(found - list.begin()) + 1;
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() >= 0)
        ++taken;
    return taken < count || finder.position() < 0 ? text : text.left(finder.position());
}

} // namespace

VideoTextTimelineLane::VideoTextTimelineLane(EditorViewModel& editor, VideoTextEditing& component,
                                             QWidget* parent)
    : TimelineLaneView(parent), model(editor), texts(component) {
    setObjectName(QStringLiteral("videoTextTimelineLane"));
    setAccessibleName(QStringLiteral("Дорожки текста"));
}

VideoTextTimelineLane::~VideoTextTimelineLane() = default;

QString VideoTextTimelineLane::title(const VideoTextOverlay& text, int number) {
    QString line = text.text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line = line.trimmed();
    if (line.isEmpty())
        return QStringLiteral("Текст %1").arg(number);
    return firstCharacters(line, titleLength);
}

double VideoTextTimelineLane::laneHeight(std::size_t rows) {
    return rows > 0 ? double(rows) * rowHeight + double(rows - 1) * spacing : 0;
}

TimelineLane VideoTextTimelineLane::registration(EditorViewModel& model, VideoTextEditing& texts) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 3; // after the auto zooms, before the media
    lane.items = [&texts](const EditorViewModel&) {
        return laneIntervals(texts.selectionVideoTexts());
    };
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoTextEditing::adjustingGesture;
    lane.height = [](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return laneHeight(rows.size());
    };
    lane.makeView = [&model, &texts](QWidget* parent) -> TimelineLaneView* {
        return new VideoTextTimelineLane(model, texts, parent);
    };
    return lane;
}

void VideoTextTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoTextTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

VideoTextTimelineLane::TextBar& VideoTextTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    TextBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.bar->onSelect = [this, id] {
        VideoTextInteraction::finishTextEntry(model.transport());
        texts.selectVideoText(id);
    };
    made.bar->onChange = [this, id](double start, double end) {
        texts.setVideoTextRange(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) {
        if (started)
            texts.beginVideoTextAdjustment();
        else
            texts.endVideoTextAdjustment();
    };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

void VideoTextTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    const std::optional<QUuid> selectedID = texts.selectedVideoTextID();
    const double w = width();

    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return placeOf(list, id) > 0; },
        [](qint64 n) { return QStringLiteral("Дорожка текста %1").arg(n); }, bars, rowViews);

    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        row->setGeometry(QRectF(0, double(k) * (rowHeight + spacing), w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        for (const QUuid& id : shownRows[k]) {
            // An id without a text leaves its place empty.
            const int number = placeOf(list, id);
            if (number == 0)
                continue;
            const VideoTextOverlay& text = list[std::size_t(number - 1)];
            TextBar& made = barFor(id);
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = title(text, number),
                         .icon = QStringLiteral("textformat"),
                         .start = text.start,
                         .end = text.end,
                         .duration = model.duration(),
                         .width = w,
                         .selected = selected,
                         .enabled = text.enabled,
                         .minimumDuration = model.frameDuration(),
                         .height = rowHeight,
                         .labelHeight = rowHeight,
                         .allowsSelectionDeletion = true});
            if (selected)
                selectedBar = made.bar;
        }
        if (selectedBar)
            selectedBar->raise();
    }
    update();
}

void VideoTextTimelineLane::paintEvent(QPaintEvent*) {
    paintLaneRows(*this, rowViews, EditorTheme::withOpacity(EditorTheme::accent(), 0.04));
}

void VideoTextTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoTextTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
