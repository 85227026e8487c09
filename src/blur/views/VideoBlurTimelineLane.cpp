/*
 * Keeps the timeline's blur rows in step with the region list. registration hands the panel the
 * intervals, the height and a factory for this view; refresh then does all the drawing, from the
 * current regions, each time it runs. The base class walks the rows and bars, while callbacks
 * passed to it look each region up by id, describe its bar and lay out its key diamonds. Diamonds
 * are pooled buttons shared by all rows, so the keys they stand for are stored on them anew at
 * each refresh. Input goes back to the blur editing object, by id.
 */
#include "blur/views/VideoBlurTimelineLane.h"

#include "blur/editing/VideoBlurEditing.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QGraphicsDropShadowEffect>
#include <QToolButton>

#include <algorithm>

namespace morvane {

namespace {

// What a diamond selects, kept on the button.
constexpr const char* regionProperty = "blurRegion";
constexpr const char* keyProperty = "blurKey";

} // namespace

VideoBlurTimelineLane::VideoBlurTimelineLane(EditorViewModel& editor, VideoBlurEditing& blurs,
                                             QWidget* parent)
    : TimelineBarLaneView(parent), model(editor), blur(blurs) {
    setAccessibleName(QStringLiteral("Дорожки размытия"));
}

VideoBlurTimelineLane::~VideoBlurTimelineLane() = default;

// A name made only of spaces counts as no name. The number is the region's place among all
// regions, not among those of its own sort, so a blurred region followed by an unnamed one with
// the blur off gives "Размытие 1" and then "Коррекция объекта 2".
QString VideoBlurTimelineLane::title(const VideoBlurRegion& region, int number) {
    const QString name = region.name.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (region.blurEnabled)
        return QStringLiteral("Размытие %1").arg(number);
    return (region.inverted ? QStringLiteral("Коррекция фона %1")
                            : QStringLiteral("Коррекция объекта %1"))
        .arg(number);
}

// On a lane 200 wide for 10 seconds, time 5 gives 100, time 0 gives 7 and time 10 gives 193. The
// right limit is itself kept at 7 or more, so a lane narrower than 14 puts each mark at 7 instead
// of crossing the two limits.
double VideoBlurTimelineLane::markX(double time, double width, double duration) {
    return std::min(std::max(width - markInset, markInset),
                    std::max(width * time / std::max(duration, 0.001), markInset));
}

// Two rows need 2 × 28 + 3 = 59 points.
double VideoBlurTimelineLane::laneHeight(std::size_t rows) {
    return rows > 0 ? double(rows) * rowPitch + 3 : 0;
}

TimelineLane VideoBlurTimelineLane::registration(EditorViewModel& model, VideoBlurEditing& blur) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 1; // after the speed lanes, before the auto zooms
    // The callbacks hold the model and the blur object by reference, so both must outlive the
    // registration and the views made from it.
    lane.items = [&blur](const EditorViewModel&) {
        return laneIntervals(blur.selectionBlurRegions());
    };
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoBlurEditing::adjustingGesture;
    // The region list is asked as well as the rows: with no regions the height is 0 even if rows
    // are passed in.
    lane.height = [&blur](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return blur.selectionBlurRegions().empty() ? 0.0 : laneHeight(rows.size());
    };
    lane.makeView = [&model, &blur](QWidget* parent) -> TimelineLaneView* {
        return new VideoBlurTimelineLane(model, blur, parent);
    };
    return lane;
}

std::vector<QToolButton*> VideoBlurTimelineLane::marks() const {
    return {markViews.begin(), markViews.begin() + qsizetype(markCount)};
}

// The callbacks take their own copy of the id, so they stay valid after the caller's reference is
// gone, and they name the region by id rather than by its place in the list, which can change.
TimelineBarLaneView::BarActions VideoBlurTimelineLane::barActions(const QUuid& id) {
    return {.select = [this, id] { blur.selectBlurRegion(id); },
            .setRange = [this, id](double start, double end) { blur.setBlurRange(id, start, end); },
            .adjusting =
                [this](bool started) {
                    if (started)
                        blur.beginBlurAdjustment();
                    else
                        blur.endBlurAdjustment();
                }};
}

// Indexes must come in order from 0 within a refresh: one equal to the pool's size adds a button,
// and a larger one would read past the end.
QToolButton* VideoBlurTimelineLane::mark(std::size_t index, QWidget* row) {
    if (index == markViews.size()) {
        auto* made = new QToolButton(row);
        made->setFocusPolicy(Qt::NoFocus);
        made->setAutoRaise(true);
        made->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; }"));
        made->setIcon(SymbolIcons::pixmap(QStringLiteral("diamond.fill"), QSizeF(8, 8),
                                          EditorTheme::manualAccent(), devicePixelRatioF()));
        made->setIconSize(QSize(8, 8));
        auto* shadow = new QGraphicsDropShadowEffect(made);
        shadow->setBlurRadius(1);
        shadow->setOffset(0, 0);
        shadow->setColor(Qt::black);
        made->setGraphicsEffect(shadow);
        // The ids are read from the button at the moment of the press, not captured here, because
        // a later refresh may give the same button to another key.
        connect(made, &QToolButton::pressed, this, [this, made] {
            blur.selectBlurManualKey(made->property(regionProperty).toUuid(),
                                     made->property(keyProperty).toUuid());
        });
        markViews.push_back(made);
    }
    QToolButton* button = markViews[index];
    // Qt hides a widget when its parent is set, so the caller has to place and show the button
    // afterwards.
    if (button->parentWidget() != row)
        button->setParent(row);
    return button;
}

void VideoBlurTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
    const double w = width();
    const double duration = model.duration();
    // Gives the region's place counted from 1, leaving 0 to mean that no region has this id. The
    // same number goes into the bar's title.
    const auto placeOf = [&](const QUuid& id) -> int {
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const VideoBlurRegion& r) { return r.id == id; });
        return found == regions.end() ? 0 : int(found - regions.begin()) + 1;
    };

    // The diamonds of rows that go are kept for the rows that stay.
    for (QToolButton* button : markViews) {
        // Must run before fitRows. Qt deletes child widgets with their parent, so a diamond still
        // inside a deleted row would leave a dangling pointer in markViews. Rows from
        // shownRows.size() on are the surplus ones, and their diamonds move to the lane itself.
        const auto row = std::find(laneRows.begin(), laneRows.end(), button->parentWidget());
        if (row != laneRows.end() && std::size_t(row - laneRows.begin()) >= shownRows.size())
            button->setParent(this);
    }
    fitRows([&](const QUuid& id) { return placeOf(id) > 0; },
            [](qint64 n) { return QStringLiteral("Дорожка размытия %1").arg(n); });

    // marksShown runs on across all rows as the index into the pool, while rowMarks holds just the
    // diamonds of the row being placed.
    std::size_t marksShown = 0;
    std::vector<QToolButton*> rowMarks;
    placeRows(
        {.pitch = rowPitch,
         .height = rowHeight,
         .duration = duration,
         .minimumDuration = model.frameDuration(),
         .selected = blur.selectedBlurRegionID()},
        [&](const QUuid& id, QWidget& row) -> std::optional<EffectTimelineInterval::Parameters> {
            const int number = placeOf(id);
            if (number == 0)
                return std::nullopt;
            const VideoBlurRegion& region = regions[std::size_t(number - 1)];
            for (const BlurManualKey& key : region.manualKeys) {
                // The end is exclusive: for a region from 2 to 5, a key at 2 gets a diamond and a
                // key at 5 does not. A skipped key takes no button, so the shown ones stay at the
                // front of the pool.
                if (key.time < region.start || key.time >= region.end)
                    continue;
                QToolButton* button = mark(marksShown++, &row);
                const double x = markX(key.time, w, duration);
                // Rounding goes outwards to whole pixels: a centre at 100.5 spans 93.5 to 107.5
                // and becomes 93 to 108.
                button->setGeometry(
                    QRectF(x - markWidth / 2, 0, markWidth, rowHeight).toAlignedRect());
                button->setAccessibleName(QStringLiteral("Ручной ключ: ") +
                                          TimecodeFormatter::string(key.time, true));
                button->setProperty(regionProperty, id);
                button->setProperty(keyProperty, key.id);
                button->show();
                rowMarks.push_back(button);
            }
            return EffectTimelineInterval::Parameters{.title = title(region, number),
                                                      .icon = QStringLiteral("drop.halffull"),
                                                      .start = region.start,
                                                      .end = region.end,
                                                      .enabled = region.enabled};
        },
        [&](QWidget&) {
            // The diamonds over every bar.
            for (QToolButton* button : rowMarks)
                button->raise();
            // Emptied so that the next row raises its own diamonds and no others.
            rowMarks.clear();
        });
    // Buttons left over from a fuller refresh are hidden, not deleted, and serve again when more
    // keys appear.
    for (std::size_t i = marksShown; i < markViews.size(); ++i)
        markViews[i]->hide();
    markCount = marksShown;
    update();
}

} // namespace morvane
