/*
 * Paints the side chain's level as bars and keeps a separate threshold handle lined up with the
 * threshold line. The handle is a sibling of the plot, not its child, so the plot has to move,
 * raise, show and hide it itself. placeHandle() does the positioning and runs after each change of
 * threshold, position or size, and again before the handle is shown.
 */
#include "audio/views/VideoAudioDuckingLevelPlot.h"

#include "audio/VideoAudioDuckingGeometry.h"
#include "audio/views/VideoAudioDuckingCursor.h"
#include "audio/views/VideoAudioThresholdHandle.h"
#include "controls/EditorTheme.h"

#include <QHideEvent>
#include <QPainter>

#include <algorithm>

namespace morvane {

VideoAudioDuckingLevelPlot::VideoAudioDuckingLevelPlot(QWidget* parent)
    : QWidget(parent), grip(new VideoAudioThresholdHandle(parent)) {
    setObjectName(QStringLiteral("videoAudio.levelPlot"));
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(1);
    grip->hide();
}

double VideoAudioDuckingLevelPlot::y(double db) {
    return VideoAudioDuckingGeometry::y(db, height, lowestDB, 0);
}

void VideoAudioDuckingLevelPlot::setContent(const VideoAudioDuckingPlot& value, double thresholdDB,
                                            double start, double end, double playhead) {
    plot = value;
    threshold = thresholdDB;
    clipStart = start;
    clipEnd = end;
    time = playhead;
    grip->setThreshold(thresholdDB);
    // The handle's position is worked out from `threshold`, so the new value has to be stored
    // first.
    placeHandle();
    update();
}

void VideoAudioDuckingLevelPlot::placeHandle() {
    const QSize area = VideoAudioThresholdHandle::hitArea;
    const QPointF centre(width() - area.width() / 2.0, y(threshold));
    // The plot's top-left corner turns the local position into the parent's coordinates, which
    // move() expects. The handle's right edge ends up on the plot's right edge, with its middle at
    // the threshold's height.
    grip->move(geometry().topLeft() +
               (centre - QPointF(area.width() / 2.0, area.height() / 2.0)).toPoint());
    grip->raise();
}

void VideoAudioDuckingLevelPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double w = width();
    for (const double db : {-60.0, -40.0, -20.0})
        painter.fillRect(QRectF(0, y(db) - 0.5, w, 1), QColor::fromRgbF(1, 1, 1, 0.06f));
    const double span = std::max(plot.end - plot.start, 0.001);
    const QColor below = QColor::fromRgbF(1, 1, 1, 0.2f);
    const QColor above = EditorTheme::withOpacity(EditorTheme::accent(), 0.5);
    // Bars are often narrower than a pixel: they are blended, while the lines stay crisp.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const VideoAudioDuckingPlot::Column& column : plot.columns) {
        // A column without a reference level leaves a gap.
        if (!column.referenceDB)
            continue;
        const double x = w * (column.start - plot.start) / span;
        // Half a pixel is taken off as a gap between bars: a column 4 pixels wide gives a bar of
        // 3.5, and one of 0.6 is held at the minimum of 0.5.
        const double barWidth = std::max(0.5, w * (column.end - column.start) / span - 0.5);
        const double top = y(*column.referenceDB);
        painter.fillRect(QRectF(x, top, barWidth, height - top),
                         *column.referenceDB < threshold ? below : above);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    VideoAudioDuckingCursor::draw(painter, size(), clipStart, clipEnd, time);
    painter.fillRect(QRectF(0, y(threshold) - 0.5, w, 1), EditorTheme::accent());
}

void VideoAudioDuckingLevelPlot::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moving the plot does not carry a sibling along, so the handle has to follow here.
    placeHandle();
}

void VideoAudioDuckingLevelPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHandle();
}

void VideoAudioDuckingLevelPlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeHandle();
    grip->show();
}

void VideoAudioDuckingLevelPlot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide by the window system takes the handle off screen along with the plot, so only a hide
    // made by the program needs to be passed on.
    if (!event->spontaneous())
        grip->hide();
}

} // namespace morvane
