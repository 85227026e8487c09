/*
 * Warps an overlay's picture by its corner pin and rotation, either as pixels or as ffmpeg filter
 * text. The pixel forms differ in strictness: image() hands back its input when there is nothing
 * to warp or the transform is invalid, while bitmap() throws for an invalid transform or oversized
 * bounds. Both end in warped(). That function and filter() start from the same symmetricBounds()
 * and shift the overlay's coordinates by the bounds' top-left, which keeps the two forms aligned.
 */
#include "render/VideoOverlayTransformRenderer.h"

#include "media/VideoMediaError.h"
#include "platform/NumberText.h"
#include "platform/image/PerspectiveWarp.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <cmath>

namespace morvane::VideoOverlayTransformRenderer {

namespace {

QImage warped(const QImage& overlay, const VideoOverlayTransform& transform) {
    const QSizeF size = overlay.size();
    const QRectF bounds = transform.symmetricBounds(size);
    std::array<QPointF, 4> corners = transform.projectedCorners(size);
    // Moves the corners from the overlay's coordinates, where they may be negative, into those of
    // the result. With bounds starting at (-10, -5), a corner at (-10, 0) becomes (0, 5).
    for (QPointF& corner : corners)
        corner -= bounds.topLeft();
    const QImage result = image::perspectiveWarp(
        overlay, corners,
        QSize(int(std::lround(bounds.width())), int(std::lround(bounds.height()))));
    return result.isNull() ? overlay : result;
}

} // namespace

bool applies(const std::optional<VideoOverlayTransform>& transform, QSizeF size) {
    return transform && !transform->isIdentity() && transform->isValid() && size.width() > 0 &&
           size.height() > 0;
}

QImage image(const QImage& overlay, const std::optional<VideoOverlayTransform>& transform) {
    if (overlay.isNull() || !applies(transform, overlay.size()))
        return overlay;
    return warped(overlay, *transform);
}

QImage bitmap(const QImage& overlay, const std::optional<VideoOverlayTransform>& transform) {
    if (!transform || transform->isIdentity())
        return overlay;
    const VideoMediaError refused(VideoMediaError::Case::invalidGeometry);
    if (!transform->isValid() || overlay.isNull())
        throw refused;
    const QRectF bounds = transform->symmetricBounds(overlay.size());
    // Written as a negated "fits", so that NaN bounds are refused too. 8192 × 4096 just reaches
    // the area limit; 16384 × 4096 keeps to the side limit but has twice the area allowed.
    if (!(bounds.width() <= maximumBitmapSide && bounds.height() <= maximumBitmapSide &&
          bounds.width() * bounds.height() <= maximumBitmapArea))
        throw refused;
    const QImage result = warped(overlay, *transform);
    // warped() falls back to the unwarped overlay when the warp yields nothing; a size other than
    // the rounded bounds is refused here.
    if (result.size() != bounds.size().toSize())
        throw refused;
    return result;
}

Filter filter(const VideoOverlayTransform& transform, int width, int height) {
    const QSizeF size(width, height);
    const QRectF bounds = transform.symmetricBounds(size);
    const double padX = -bounds.x();
    const double padY = -bounds.y();
    const double wb = bounds.width();
    const double hb = bounds.height();
    // ffmpeg's corner order: top-left, top-right, bottom-left, bottom-right.
    const std::array<QPointF, 4> padded = {QPointF(0, 0), QPointF(wb, 0), QPointF(0, hb),
                                           QPointF(wb, hb)};
    QString terms;
    for (int i = 0; i < 4; ++i) {
        // The perspective filter sees the padded picture, so its corners are taken back to the
        // overlay's unit coordinates and projected from there, outside 0…1 where there is padding.
        // For a 100 × 50 overlay with bounds (-10, -5, 120, 60), the first corner is (-0.1, -0.1)
        // and the last (1.1, 1.1).
        const QPointF unit((padded[i].x() - padX) / width, (padded[i].y() - padY) / height);
        const QPointF q = transform.projectedPoint(unit, size);
        if (i > 0)
            terms += u':';
        terms += QStringLiteral("x%1=%2:y%1=%3")
                     .arg(i)
                     .arg(QString::fromStdString(NumberText::general17(q.x() + padX)),
                          QString::fromStdString(NumberText::general17(q.y() + padY)));
    }
    const auto integer = [](double v) { return QString::number(std::llround(v)); };
    const QString text = QStringLiteral("pad=") + integer(wb) + u':' + integer(hb) + u':' +
                         integer(padX) + u':' + integer(padY) +
                         QStringLiteral(":color=black@0,perspective=") + terms +
                         QStringLiteral(":sense=destination:interpolation=linear");
    return {text, padX, padY};
}

} // namespace morvane::VideoOverlayTransformRenderer
