#include "timeline/views/TimelineSpanTags.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolTip>

#include <algorithm>

namespace morvane {

TimelineSpanTags::TimelineSpanTags(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

namespace {

// Whether two tags show the same wherever they lie.
bool looksAlike(const TimelineSpanTags::Tag& a, const TimelineSpanTags::Tag& b) {
    return a.name == b.name && a.detail == b.detail && a.selected == b.selected;
}

// Draws a wide tag at `rect`.
void drawTag(QPainter& painter, const TimelineSpanTags::Tag& tag, const QRectF& rect) {
    const QFont font = TimelineLabelGeometry::font(9, QFont::DemiBold);
    const QFont digits = TimelineLabelGeometry::font(9, QFont::DemiBold, true);
    const QFontMetricsF metrics(font);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(rect, 4, 4);
    painter.fillPath(rounded, QColor(0, 0, 0, int(0.65 * 255)));
    painter.setClipRect(rect.adjusted(5, 0, -5, 0));
    const QColor text = tag.selected ? EditorTheme::accent() : QColor(Qt::white);
    const double baseline = rect.top() + (rect.height() + metrics.capHeight()) / 2;
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(QPointF(rect.left() + 5, baseline), tag.name);
    if (tag.detail) {
        painter.setFont(digits);
        painter.setPen(EditorTheme::withOpacity(text, 0.8));
        painter.drawText(QPointF(rect.left() + 10 + metrics.horizontalAdvance(tag.name), baseline),
                         *tag.detail);
    }
}

} // namespace

void TimelineSpanTags::setTags(std::vector<Tag> tags) {
    if (tags == shown)
        return;
    drawn.resize(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (i >= shown.size() || !looksAlike(shown[i], tags[i]))
            drawn[i].forget();
    shown = std::move(tags);
    // The pointer goes to the tags only: their rectangles, touching ones merged, in one band.
    std::vector<QRect> band;
    for (const Tag& tag : shown) {
        const QRect rect = tag.rect.toAlignedRect();
        if (!band.empty() && rect.left() <= band.back().right() + 1 &&
            rect.top() == band.back().top() && rect.height() == band.back().height())
            band.back().setRight(std::max(band.back().right(), rect.right()));
        else
            band.push_back(rect);
    }
    // An empty mask would be no mask at all: without tags the widget hides.
    setVisible(!band.empty());
    if (!band.empty()) {
        QRegion region;
        region.setRects(band.data(), int(band.size()));
        setMask(region);
    }
    update();
}

std::optional<std::size_t> TimelineSpanTags::tagAt(QPointF point) const {
    // Tags are in time order and overlap only by their 1-point minimum width: the last tag
    // starting at or before the point, or the one before it, is the topmost under it.
    auto after = std::upper_bound(shown.begin(), shown.end(), point.x(),
                                  [](double x, const Tag& tag) { return x < tag.rect.left(); });
    for (int candidate = 0; candidate < 2 && after != shown.begin(); ++candidate) {
        --after;
        if (after->rect.contains(point))
            return std::size_t(after - shown.begin());
    }
    return std::nullopt;
}

bool TimelineSpanTags::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto index = tagAt(help->pos()))
            QToolTip::showText(help->globalPos(), shown[*index].toolTip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TimelineSpanTags::paintEvent(QPaintEvent* event) {
    const QRectF dirty = event->rect();
    // A repaint between the tags (the cursor's sliver) draws nothing.
    if (std::none_of(shown.begin(), shown.end(),
                     [&dirty](const Tag& tag) { return tag.rect.intersects(dirty); }))
        return;
    QPainter painter(this);
    // A tag too narrow for its name is a sliver whose rounding would not show: those are
    // filled in one batch.
    std::vector<QRectF> slivers;
    for (const Tag& tag : shown)
        if (tag.rect.width() <= 10 && tag.rect.intersects(dirty))
            slivers.push_back(tag.rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
    painter.drawRects(slivers.data(), int(slivers.size()));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Tag& tag = shown[i];
        if (tag.rect.width() <= 10 || !tag.rect.intersects(dirty))
            continue;
        drawn[i].paint(painter, tag.rect, devicePixelRatioF(),
                       [&tag](QPainter& into, const QRectF& rect) { drawTag(into, tag, rect); });
    }
}

void TimelineSpanTags::mousePressEvent(QMouseEvent* event) {
    const auto index = tagAt(event->position());
    if (event->button() == Qt::LeftButton && index && onClick)
        onClick(*index);
}

void TimelineSpanTags::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto index = tagAt(event->position());
    if (event->button() == Qt::LeftButton && index && onDoubleClick)
        onDoubleClick(*index);
}

void TimelineSpanTags::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto index = tagAt(event->pos()); index && onMenu)
        onMenu(*index, event->globalPos());
}

} // namespace morvane
