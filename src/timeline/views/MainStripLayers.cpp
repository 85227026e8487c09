#include "timeline/views/MainStripLayers.h"

#include "controls/EditorTheme.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double cornerRadius = 8;

// The outline `painter.drawRect` strokes around `outline` with a pen of `lineWidth` in `colour`
// (the painter's brush is none).
// A repaint that lies between its upright sides (the cursor's sliver) takes only pieces of its
// top and bottom sides: they are filled there, the same pixels, without stroking the whole
// outline to clip it.
void drawOutline(QPainter& painter, const QRectF& outline, double lineWidth, const QColor& colour,
                 const QRectF& dirty) {
    if (dirty.left() > outline.left() + lineWidth + 1 &&
        dirty.right() < outline.right() - lineWidth - 1) {
        const double half = lineWidth / 2;
        painter.fillRect(QRectF(dirty.left(), outline.top() - half, dirty.width(), lineWidth),
                         colour);
        painter.fillRect(QRectF(dirty.left(), outline.bottom() - half, dirty.width(), lineWidth),
                         colour);
        return;
    }
    painter.setPen(QPen(colour, lineWidth));
    painter.drawRect(outline);
}

} // namespace

MainStripLayers::MainStripLayers(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MainStripLayers::setState(State state) {
    if (state == shown)
        return;
    shown = std::move(state);
    update();
}

const QPixmap& MainStripLayers::pixmap(const TimelineThumbnail& thumbnail, QSize cell) {
    if (cell != pixmapCell) {
        pixmaps.clear();
        pixmapCell = cell;
    }
    auto found = pixmaps.find(thumbnail.id);
    if (found != pixmaps.end())
        return found->second;
    // Filled to the cell with the aspect kept, the overflow cut evenly on both sides.
    const QImage scaled =
        thumbnail.image->scaled(cell, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((scaled.width() - cell.width()) / 2, (scaled.height() - cell.height()) / 2,
                     cell.width(), cell.height());
    return pixmaps.emplace(thumbnail.id, QPixmap::fromImage(scaled.copy(crop))).first->second;
}

void MainStripLayers::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double w = width();
    const double h = height();
    // Only what meets the dirty rectangle is drawn: a cursor step repaints a sliver.
    const QRectF dirty = event->rect();
    // The rounded clip matters only at the ends; a repaint between them (the cursor's sliver)
    // is clipped by its rectangle alone, which costs far less than a path, and makes none.
    const bool nearEnds = dirty.left() < cornerRadius + 1 || dirty.right() > w - cornerRadius - 1;
    QPainterPath rounded;
    if (nearEnds)
        rounded.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    const auto clipRounded = [&] {
        if (nearEnds)
            painter.setClipPath(rounded);
        else
            painter.setClipRect(rect());
    };
    clipRounded();

    if (shown.thumbnails) {
        const auto& list = *shown.thumbnails;
        if (list.empty()) {
            painter.fillRect(rect(), EditorTheme::raised());
        } else {
            const double cell = TimelineGeometry::thumbnailCellWidth(w, int(list.size()));
            const QSize size(std::max(int(std::round(cell)), 1), std::max(int(h), 1));
            for (std::size_t i = 0; i < list.size(); ++i) {
                const double x = i * (cell + 1);
                if (x >= w)
                    break;
                const QRectF target(x, 0, cell, h);
                if (!target.intersects(dirty))
                    continue;
                if (list[i].image && !list[i].image->isNull())
                    painter.drawPixmap(target, pixmap(list[i], size), QRectF(QPointF(), size));
                else
                    painter.fillRect(target, EditorTheme::raised());
            }
        }
    }

    if (!shown.sceneBoundaries.empty()) {
        QPen dashed(EditorTheme::accent(), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        dashed.setDashPattern({4 / 1.5, 3 / 1.5});
        painter.setPen(dashed);
        for (const double x : shown.sceneBoundaries)
            if (x >= dirty.left() - 1 && x <= dirty.right() + 1)
                painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }

    const QColor shade(0, 0, 0, int(0.65 * 255));
    painter.fillRect(QRectF(0, 0, shown.inX, h), shade);
    painter.fillRect(QRectF(shown.outX, 0, std::max(w - shown.outX, 0.0), h), shade);
    const QRectF band(shown.inX, 0, std::max(shown.outX - shown.inX, 1.0), h);
    painter.fillRect(band, EditorTheme::withOpacity(EditorTheme::accent(), 0.08));
    painter.setBrush(Qt::NoBrush);
    drawOutline(painter, band.adjusted(1, 1, -1, -1), 2,
                EditorTheme::withOpacity(EditorTheme::accent(), 0.7), dirty);

    if (shown.losslessStartX) {
        const double start = *shown.losslessStartX;
        const QRectF zone(start, 0, std::max(shown.inX - start, 1.0), h);
        painter.fillRect(zone, QColor(255, 255, 0, int(0.18 * 255)));
        QPen dashed(QColor(255, 255, 0, int(0.65 * 255)), 1);
        dashed.setDashPattern({4, 3});
        painter.setPen(dashed);
        painter.drawRect(zone.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillRect(QRectF(start, 0, 2, h), Qt::yellow);
        const QFont font = TimelineLabelGeometry::font(8, QFont::Bold);
        const QString text = QStringLiteral("СТАРТ");
        const double tagWidth = QFontMetricsF(font).horizontalAdvance(text) + 12;
        const QRectF tag(std::max(std::min(start, w - 50), 0.0), h - 18, tagWidth, 17);
        QPainterPath tagPath;
        tagPath.addRoundedRect(tag, 3, 3);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(tagPath, Qt::yellow);
        painter.setFont(font);
        painter.setPen(EditorTheme::background());
        painter.drawText(tag, Qt::AlignCenter, text);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // Outlines come in time order: skip to the first that reaches the dirty rectangle.
    auto first = std::lower_bound(
        shown.outlines.begin(), shown.outlines.end(), dirty.left() - 2,
        [](const State::Outline& outline, double left) { return outline.x1 < left; });
    // Drawn in batches, plain outlines first and the selected one over them. Between the rounded
    // corners the rounded clip lets every row through, so the outlines there are drawn under the
    // strip's plain rectangle, which the raster engine clips far faster than a path: the same
    // pixels, blended as often, at a third of the cost with thousands of parts.
    const double clear = cornerRadius + 2;
    std::vector<QRectF> plainMiddle;
    std::vector<QRectF> plainEnds;
    std::vector<QRectF> selected;
    for (auto it = first; it != shown.outlines.end() && it->x0 <= dirty.right() + 2; ++it) {
        const double lineWidth = it->selected ? 2 : 1;
        const double partWidth = std::max(it->x1 - it->x0, 1.0);
        const double left = it->x0 + (it->x1 - it->x0 - partWidth) / 2;
        const QRectF outline =
            QRectF(left, 0, partWidth, h)
                .adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        if (it->selected)
            selected.push_back(outline);
        else if (outline.left() >= clear && outline.right() <= w - clear)
            plainMiddle.push_back(outline);
        else
            plainEnds.push_back(outline);
    }
    painter.setPen(QPen(QColor(255, 255, 255, int(0.35 * 255)), 1));
    painter.setClipRect(rect());
    painter.drawRects(plainMiddle.data(), int(plainMiddle.size()));
    clipRounded();
    painter.drawRects(plainEnds.data(), int(plainEnds.size()));
    for (const QRectF& outline : selected)
        drawOutline(painter, outline, 2, EditorTheme::accent(), dirty);
}

} // namespace morvane
