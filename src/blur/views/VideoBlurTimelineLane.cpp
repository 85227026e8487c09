#include "blur/views/VideoBlurTimelineLane.h"

#include "blur/editing/VideoBlurEditing.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLaneBars.h"

#include <QGraphicsDropShadowEffect>
#include <QResizeEvent>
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
    : TimelineLaneView(parent), model(editor), blur(blurs) {
    setAccessibleName(QStringLiteral("Дорожки размытия"));
}

VideoBlurTimelineLane::~VideoBlurTimelineLane() = default;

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

double VideoBlurTimelineLane::markX(double time, double width, double duration) {
    return std::min(std::max(width - markInset, markInset),
                    std::max(width * time / std::max(duration, 0.001), markInset));
}

double VideoBlurTimelineLane::laneHeight(std::size_t rows) {
    return rows > 0 ? double(rows) * rowPitch + 3 : 0;
}

TimelineLane VideoBlurTimelineLane::registration(EditorViewModel& model, VideoBlurEditing& blur) {
    TimelineLane lane;
    lane.kind = kind;
    lane.order = 1; // after the speed lanes, before the auto zooms
    lane.items = [&blur](const EditorViewModel&) {
        return laneIntervals(blur.selectionBlurRegions());
    };
    lane.packing = TimelineIntervalLayout::exactRows;
    lane.gesture = VideoBlurEditing::adjustingGesture;
    lane.height = [&blur](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return blur.selectionBlurRegions().empty() ? 0.0 : laneHeight(rows.size());
    };
    lane.makeView = [&model, &blur](QWidget* parent) -> TimelineLaneView* {
        return new VideoBlurTimelineLane(model, blur, parent);
    };
    return lane;
}

void VideoBlurTimelineLane::setRows(const TimelineLane::Rows& rows) {
    shownRows = rows;
    refresh();
}

EffectTimelineInterval* VideoBlurTimelineLane::bar(const QUuid& id) const {
    return shownLaneBar(bars, id);
}

std::vector<QToolButton*> VideoBlurTimelineLane::marks() const {
    return {markViews.begin(), markViews.begin() + qsizetype(markCount)};
}

VideoBlurTimelineLane::RegionBar& VideoBlurTimelineLane::barFor(const QUuid& id) {
    auto found = bars.find(id);
    if (found != bars.end())
        return found->second;
    RegionBar made;
    made.bar = new EffectTimelineInterval({}, this);
    made.bar->onSelect = [this, id] { blur.selectBlurRegion(id); };
    made.bar->onChange = [this, id](double start, double end) {
        blur.setBlurRange(id, start, end);
    };
    made.bar->onEditingChanged = [this](bool started) {
        if (started)
            blur.beginBlurAdjustment();
        else
            blur.endBlurAdjustment();
    };
    made.bar->focusTimeline = [this](bool deletion) {
        TimelineInputView::returnFocus(window(), deletion);
    };
    return bars.emplace(id, made).first->second;
}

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
        connect(made, &QToolButton::pressed, this, [this, made] {
            blur.selectBlurManualKey(made->property(regionProperty).toUuid(),
                                     made->property(keyProperty).toUuid());
        });
        markViews.push_back(made);
    }
    QToolButton* button = markViews[index];
    if (button->parentWidget() != row)
        button->setParent(row);
    return button;
}

void VideoBlurTimelineLane::refresh() {
    setEnabled(!model.isBusy());
    const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
    const std::optional<QUuid> selectedID = blur.selectedBlurRegionID();
    const double w = width();
    const double duration = model.duration();
    const auto placeOf = [&](const QUuid& id) -> int {
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const VideoBlurRegion& r) { return r.id == id; });
        return found == regions.end() ? 0 : int(found - regions.begin()) + 1;
    };

    // The diamonds of rows that go are kept for the rows that stay.
    for (QToolButton* button : markViews) {
        const auto row = std::find(rowViews.begin(), rowViews.end(), button->parentWidget());
        if (row != rowViews.end() && std::size_t(row - rowViews.begin()) >= shownRows.size())
            button->setParent(this);
    }
    fitLaneBars(
        *this, shownRows, [&](const QUuid& id) { return placeOf(id) > 0; },
        [](qint64 n) { return QStringLiteral("Дорожка размытия %1").arg(n); }, bars, rowViews);

    std::size_t marksShown = 0;
    for (std::size_t k = 0; k < shownRows.size(); ++k) {
        QWidget* row = rowViews[k];
        row->setGeometry(QRectF(0, double(k) * rowPitch, w, rowHeight).toRect());
        EffectTimelineInterval* selectedBar = nullptr;
        std::vector<QToolButton*> rowMarks;
        for (const QUuid& id : shownRows[k]) {
            // An id without a region leaves its place empty.
            const int number = placeOf(id);
            if (number == 0)
                continue;
            const VideoBlurRegion& region = regions[std::size_t(number - 1)];
            RegionBar& made = barFor(id);
            const bool selected = selectedID == id;
            showLaneBar(*made.bar, *row,
                        {.title = title(region, number),
                         .icon = QStringLiteral("drop.halffull"),
                         .start = region.start,
                         .end = region.end,
                         .duration = duration,
                         .width = w,
                         .selected = selected,
                         .enabled = region.enabled,
                         .minimumDuration = model.frameDuration(),
                         .height = rowHeight,
                         .labelHeight = rowHeight,
                         .allowsSelectionDeletion = true});
            if (selected)
                selectedBar = made.bar;

            for (const BlurManualKey& key : region.manualKeys) {
                if (key.time < region.start || key.time >= region.end)
                    continue;
                QToolButton* button = mark(marksShown++, row);
                const double x = markX(key.time, w, duration);
                button->setGeometry(
                    QRectF(x - markWidth / 2, 0, markWidth, rowHeight).toAlignedRect());
                button->setAccessibleName(QStringLiteral("Ручной ключ: ") +
                                          TimecodeFormatter::string(key.time, true));
                button->setProperty(regionProperty, id);
                button->setProperty(keyProperty, key.id);
                button->show();
                rowMarks.push_back(button);
            }
        }
        if (selectedBar)
            selectedBar->raise();
        // The diamonds over every bar.
        for (QToolButton* button : rowMarks)
            button->raise();
    }
    for (std::size_t i = marksShown; i < markViews.size(); ++i)
        markViews[i]->hide();
    markCount = marksShown;
    update();
}

void VideoBlurTimelineLane::paintEvent(QPaintEvent*) {
    paintLaneRows(*this, rowViews, EditorTheme::withOpacity(EditorTheme::accent(), 0.04));
}

void VideoBlurTimelineLane::resizeEvent(QResizeEvent* event) {
    TimelineLaneView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        refresh();
}

void VideoBlurTimelineLane::showEvent(QShowEvent* event) {
    TimelineLaneView::showEvent(event);
    refresh();
}

} // namespace morvane
