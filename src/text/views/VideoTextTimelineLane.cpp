/*
 * Draws the selection's texts as bars in the timeline and sends clicks and drags on them to the
 * text commands. registration() gives the panel the functions that list the intervals, measure the
 * lane and create the view. The view's refresh() then fits the packed rows and looks each bar's
 * text up by id, while barActions() supplies what a bar does when it is used. Heights in
 * laneHeight() and in refresh() come from the same two constants.
 */
#include "text/views/VideoTextTimelineLane.h"

#include "controls/EffectTimelineInterval.h"
#include "editor/EditorViewModel.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInteraction.h"
#include "timeline/views/TimelineLaneBars.h"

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
    // Each step moves to the next grapheme boundary, so a surrogate pair or a letter with
    // combining marks is not split. With a count of 2, "abc" stops at position 2 and gives "ab";
    // "a" runs out after one step and is returned whole.
    while (taken < count && finder.toNextBoundary() >= 0)
        ++taken;
    return taken < count || finder.position() < 0 ? text : text.left(finder.position());
}

} // namespace

VideoTextTimelineLane::VideoTextTimelineLane(EditorViewModel& editor, VideoTextEditing& component,
                                             QWidget* parent)
    : TimelineBarLaneView(parent), model(editor), texts(component) {
    setObjectName(QStringLiteral("videoTextTimelineLane"));
    setAccessibleName(QStringLiteral("Дорожки текста"));
}

VideoTextTimelineLane::~VideoTextTimelineLane() = default;

QString VideoTextTimelineLane::title(const VideoTextOverlay& text, int number) {
    QString line = text.text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line = line.trimmed();
    // The number takes part only here, so a text with visible characters keeps its title when its
    // place in the list changes.
    if (line.isEmpty())
        return QStringLiteral("Текст %1").arg(number);
    return firstCharacters(line, titleLength);
}

// Gaps lie between rows, not after the last: three rows take 3 * 24 + 2 * 4 = 80 points. The test
// for zero also keeps the unsigned `rows - 1` from wrapping round.
double VideoTextTimelineLane::laneHeight(std::size_t rows) {
    return rows > 0 ? double(rows) * rowHeight + double(rows - 1) * spacing : 0;
}

// The functions stored in the lane hold references to the model and the text commands, so both
// must outlive the registration.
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

TimelineBarLaneView::BarActions VideoTextTimelineLane::barActions(const QUuid& id) {
    // The actions run long after this call returns, so they hold the id by value. Text entry is
    // ended before the selection changes, while the text being typed is still the selected one.
    return {.select =
                [this, id] {
                    VideoTextInteraction::finishTextEntry(model.transport());
                    texts.selectVideoText(id);
                },
            .setRange = [this, id](double start,
                                   double end) { texts.setVideoTextRange(id, start, end); },
            .adjusting =
                [this](bool started) {
                    if (started)
                        texts.beginVideoTextAdjustment();
                    else
                        texts.endVideoTextAdjustment();
                }};
}

void VideoTextTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    fitRows([&](const QUuid& id) { return placeOf(list, id) > 0; },
            [](qint64 n) { return QStringLiteral("Дорожка текста %1").arg(n); });
    // The pitch of 28 points is a row plus its gap, the same sum laneHeight() makes; changing one
    // without the other would leave the rows and the lane's height at odds. One frame is the
    // shortest length passed for a bar.
    placeRows({.pitch = rowHeight + spacing,
               .height = rowHeight,
               .duration = model.duration(),
               .minimumDuration = model.frameDuration(),
               .selected = texts.selectedVideoTextID()},
              [&](const QUuid& id, QWidget&) -> std::optional<EffectTimelineInterval::Parameters> {
                  // The place is looked up again for the bar, since it serves both as the index,
                  // less one, and as the number in a fallback title.
                  const int number = placeOf(list, id);
                  if (number == 0)
                      return std::nullopt;
                  const VideoTextOverlay& text = list[std::size_t(number - 1)];
                  return EffectTimelineInterval::Parameters{.title = title(text, number),
                                                            .icon = QStringLiteral("textformat"),
                                                            .start = text.start,
                                                            .end = text.end,
                                                            .enabled = text.enabled};
              });
    update();
}

} // namespace morvane
