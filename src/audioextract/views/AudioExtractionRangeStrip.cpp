/*
 * Draws a time range over a row of thumbnails and turns mouse positions into seconds. The values
 * given to setValues() are the single source for painting, handle positions and conversions, and
 * geometry() maps them to points for all of these, so they agree. Drags and clicks only report a
 * wished time through onStart, onEnd or onSeek; the marks move when the owner answers with
 * setValues(). Positions count from the left of drawnArea(), not of the widget.
 */
#include "audioextract/views/AudioExtractionRangeStrip.h"

#include "audioextract/views/AudioExtractionRangeHandle.h"
#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// NaN needs its own case because std::clamp would hand it back unchanged.
double unitClamped(double ratio) {
    return std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 1.0);
}

} // namespace

// Points are the time's share of the duration times the width. With 200 points for 10 seconds,
// start 2, end 5 and playhead 4 give 40, 100 and 80, with an outline of 60.
AudioExtractionRangeStrip::Geometry AudioExtractionRangeStrip::geometry(double width,
                                                                        const Values& values) {
    Geometry result;
    // Both lower limits keep the divisions here and in secondsOf() and seekAt() away from zero,
    // for instance before a video is loaded.
    result.width = std::max(width, 1.0);
    result.total = std::max(values.duration, 0.001);
    result.start = result.width * unitClamped(values.start / result.total);
    result.end = result.width * unitClamped(values.end / result.total);
    // The playhead stops one point short of the right edge: at 10 of 10 seconds on 200 points it
    // lies at 199.
    const double playhead = result.width * values.currentTime / result.total;
    result.playhead =
        std::min(std::isnan(playhead) ? 0.0 : std::max(playhead, 0.0), result.width - 1);
    result.outline = std::max(result.end - result.start, 1.0);
    return result;
}

AudioExtractionRangeStrip::AudioExtractionRangeStrip(QWidget* parent)
    : QWidget(parent), startGrip(new AudioExtractionRangeHandle(EditorTheme::accent(), this)),
      endGrip(new AudioExtractionRangeHandle(EditorTheme::systemOrange(), this)) {
    setFixedHeight(height);
    setMinimumWidth(2 * margin + 1);
    setAccessibleName(QStringLiteral("Диапазон извлечения аудио"));
    startGrip->setObjectName(QStringLiteral("audioExtraction.start"));
    startGrip->setAccessibleName(QStringLiteral("Начало аудиофрагмента"));
    startGrip->setToolTip(QStringLiteral("Тяните, чтобы изменить начало аудио"));
    endGrip->setObjectName(QStringLiteral("audioExtraction.end"));
    endGrip->setAccessibleName(QStringLiteral("Конец аудиофрагмента"));
    endGrip->setToolTip(QStringLiteral("Тяните, чтобы изменить конец аудио"));

    // Each drag is measured from the value it began at, however often a move is reported.
    startGrip->onDrag = [this](double translation) {
        // The first move stores the start value. The owner may already have written a moved value
        // back into shown, and adding the whole translation to that would count it twice: at 0.05
        // seconds per point from 2.0, moves of 10 and then 20 points must give 2.5 and 3.0, not
        // 3.5.
        if (!draggedStart)
            draggedStart = shown.start;
        if (onStart)
            onStart(*draggedStart + secondsOf(translation));
    };
    endGrip->onDrag = [this](double translation) {
        if (!draggedEnd)
            draggedEnd = shown.end;
        if (onEnd)
            onEnd(*draggedEnd + secondsOf(translation));
    };
    // Forgetting the stored values lets the next drag begin from what is shown then, not from the
    // previous drag's origin.
    const auto dragEnded = [this] {
        draggedStart.reset();
        draggedEnd.reset();
    };
    startGrip->onDragEnded = dragEnded;
    endGrip->onDragEnded = dragEnded;
    // Each adjustment is a separate step of 0.1 seconds from the value now shown, so it needs no
    // stored origin.
    startGrip->onAdjust = [this](bool increment) {
        if (onStart)
            onStart(shown.start + (increment ? step : -step));
    };
    endGrip->onAdjust = [this](bool increment) {
        if (onEnd)
            onEnd(shown.end + (increment ? step : -step));
    };
    setValues({});
}

QRect AudioExtractionRangeStrip::drawnArea() const {
    return QRect(margin, 0, std::max(width() - 2 * margin, 1), height);
}

// Inverse of the scale in geometry(), for distances: 20 points on a 200-point row of 10 seconds
// are 1 second, and a move to the left is negative.
double AudioExtractionRangeStrip::secondsOf(double translation) const {
    const Geometry at = geometry(drawnArea().width(), shown);
    return at.total * translation / at.width;
}

// Calls none of the strip's callbacks itself, so an owner can answer onStart or onEnd with it
// directly.
void AudioExtractionRangeStrip::setValues(const Values& values) {
    shown = values;
    startGrip->setValueText(TimecodeFormatter::string(values.start));
    endGrip->setValueText(TimecodeFormatter::string(values.end));
    placeHandles();
    update();
}

void AudioExtractionRangeStrip::setThumbnails(QList<QImage> images) {
    pictures = std::move(images);
    update();
}

// Centres each handle on its mark. The margin equals half a handle's width, so a handle at 0
// starts exactly at the widget's left edge; change one and the other must follow.
void AudioExtractionRangeStrip::placeHandles() {
    const QRect area = drawnArea();
    const Geometry at = geometry(area.width(), shown);
    const auto place = [&area](AudioExtractionRangeHandle& handle, double x) {
        handle.move(int(std::lround(area.left() + x - AudioExtractionRangeHandle::width / 2.0)), 0);
    };
    place(*startGrip, at.start);
    place(*endGrip, at.end);
}

void AudioExtractionRangeStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHandles();
}

void AudioExtractionRangeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = drawnArea();
    const Geometry at = geometry(area.width(), shown);
    painter.translate(area.topLeft());
    const QRectF row(0, 0, at.width, height);

    // The thumbnails, each filling its cell, clipped to the row's rounded corners.
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(row, 7, 7);
    painter.setClipPath(rounded);
    painter.fillRect(row, EditorTheme::background());
    // An empty list counts as one cell, which avoids dividing by zero; the loop then draws nothing
    // over the background.
    const double cell = at.width / std::max<qsizetype>(pictures.size(), 1);
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QImage& picture = pictures[i];
        const QRectF target(cell * double(i), 0, cell, height);
        if (picture.isNull())
            continue;
        // The larger ratio fills the cell and lets the rest overhang. A 160 × 90 picture in a 40 ×
        // 56 cell is scaled by about 0.62 to roughly 100 × 56, and some 30 points are cut on each
        // side.
        const double scale =
            std::max(target.width() / picture.width(), target.height() / picture.height());
        const QSizeF shownSize(picture.width() * scale, picture.height() * scale);
        const QRectF filled(target.center().x() - shownSize.width() / 2,
                            target.center().y() - shownSize.height() / 2, shownSize.width(),
                            shownSize.height());
        painter.save();
        // Intersecting keeps the row's rounded corners; replacing the clip would square them off.
        painter.setClipRect(target, Qt::IntersectClip);
        painter.drawImage(filled, picture);
        painter.restore();
    }
    painter.restore();

    const QColor dim(0, 0, 0, int(std::lround(0.65 * 255)));
    painter.fillRect(QRectF(0, 0, std::max(at.start, 0.0), height), dim);
    painter.fillRect(QRectF(at.end, 0, std::max(at.width - at.end, 0.0), height), dim);
    QPainterPath outline;
    // The 2-point line lies inside the fragment's rectangle.
    outline.addRoundedRect(QRectF(at.start + 1, 1, std::max(at.outline - 2, 0.0), height - 2), 5,
                           5);
    painter.strokePath(outline, QPen(EditorTheme::accent(), 2));
    // Painted last so that the dimming and the outline cannot cover it.
    painter.fillRect(QRectF(at.playhead, 0, 2, height), Qt::white);
}

// Takes widget coordinates. Positions in the margins or beyond the widget are held to the ends: on
// 200 points of 10 seconds, x = 58 is 50 points in and asks for 2.5 seconds, while x = 3 asks for
// 0.
void AudioExtractionRangeStrip::seekAt(double x) {
    const QRect area = drawnArea();
    const Geometry at = geometry(area.width(), shown);
    const double local = std::clamp(x - area.left(), 0.0, at.width);
    if (onSeek)
        onSeek(at.total * local / at.width);
}

void AudioExtractionRangeStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    seekAt(event->position().x());
}

void AudioExtractionRangeStrip::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no single button, so the held ones are tested instead.
    if (event->buttons() & Qt::LeftButton)
        seekAt(event->position().x());
}

} // namespace morvane
