#include "media/render/VideoMediaRenderer.h"

#include "blur/render/VideoBlurRenderer.h"
#include "platform/image/DropShadow.h"
#include "platform/image/PixelFormat.h"
#include "platform/image/RoundedCorners.h"
#include "render/VideoOverlayTransformRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::VideoMediaRenderer {

namespace {

namespace Geometry = VideoMediaGeometry;

constexpr double maximumLayerSide = 65536;
constexpr QImage::Format layerFormat = QImage::Format_RGBA8888_Premultiplied;

int pixel(double value) {
    constexpr double limit = std::numeric_limits<int>::max() / 4;
    return int(std::clamp(std::round(value), -limit, limit));
}

// The frame on whole pixels: its edges rounded, so that neighbouring frames meet without a gap.
QRect pixelRect(const QRectF& frame) {
    const int left = pixel(frame.left());
    const int top = pixel(frame.top());
    const int right = std::max(pixel(frame.right()), left + 1);
    const int bottom = std::max(pixel(frame.bottom()), top + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// A transparent premultiplied picture.
QImage blank(QSize size) {
    QImage image(size, layerFormat);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

bool usableCanvas(QSize size) {
    return size.width() >= 1 && size.height() >= 1 && size.width() <= maximumLayerSide &&
           size.height() <= maximumLayerSide;
}

// Multiplies every premultiplied byte by `opacity`.
void fade(QImage& image, double opacity) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(image.rect(),
                     QColor(0, 0, 0, std::clamp(int(std::lround(opacity * 255)), 0, 255)));
}

// The frame's shadow blur radius.
double shadowRadius(QSizeF frameSize) {
    return std::max(std::min(frameSize.width(), frameSize.height()) * 0.035, 1.0);
}

} // namespace

PlacedLayer shadow(const QImage& layer, double intensity, QSizeF frameSize) {
    const double r = shadowRadius(frameSize);
    const int margin = int(std::ceil(4 * r));
    return {image::dropShadow(layer, r, 0.6 * intensity, margin, QPointF(0, 0.7 * r)),
            QPoint(-margin, -margin)};
}

QImage removingBackground(const QImage& picture, const VideoMediaOverlay& overlay, double time,
                          const SubjectMask& subjectMask) {
    if (!overlay.backgroundRemoval || !overlay.backgroundRemoval->foreground.region.enabled)
        return picture;
    const VideoMediaBackgroundRemoval& removal = *overlay.backgroundRemoval;
    const QImage mask = subjectMask ? subjectMask(removal.foreground,
                                                  removal.sourceTime(overlay, time), picture.size())
                                    : QImage();
    if (mask.isNull() || mask.size() != picture.size())
        return blank(picture.size());
    QImage kept = picture.convertToFormat(layerFormat);
    image::applyCoverage(kept, mask.convertToFormat(QImage::Format_Grayscale8));
    return kept;
}

std::optional<PlacedLayer> layer(const QImage& picture, const VideoMediaOverlay& overlay,
                                 QSize canvas, double time,
                                 std::optional<std::span<const VideoMediaOverlay>> overlays,
                                 const LayerOptions& options, const Geometry::ObjectTimes& times,
                                 const SubjectMask& subjectMask) {
    if (picture.isNull() || !usableCanvas(canvas) || overlay.sourceWidth <= 0 ||
        overlay.sourceHeight <= 0 || !std::isfinite(time))
        return std::nullopt;
    const double t = Geometry::timeOf(overlay, time, times);
    const QImage source = options.appliesBackgroundRemoval
                              ? removingBackground(picture, overlay, t, subjectMask)
                              : picture;

    QRectF frame = Geometry::frame(overlay, canvas.width(), canvas.height(), time, overlays, times);
    if (frame.width() < 1)
        frame = QRectF(frame.center().x() - 0.5, frame.y(), 1, frame.height());
    if (frame.height() < 1)
        frame = QRectF(frame.x(), frame.center().y() - 0.5, frame.width(), 1);
    if (!Geometry::usable(frame) || frame.width() > maximumLayerSide ||
        frame.height() > maximumLayerSide)
        return std::nullopt;
    const QRect whole = pixelRect(frame);

    QRectF crop(0, 0, source.width(), source.height());
    if (overlay.sourceCrop)
        crop = Geometry::pixels(*overlay.sourceCrop, source.width(), source.height());
    if (!Geometry::usable(crop))
        return std::nullopt;

    // The clip of full-frame and block layers is their canvas viewport.
    QRect clip(QPoint(0, 0), canvas);
    if (overlay.mode != VideoMediaMode::pip && overlay.canvasViewport)
        clip =
            pixelRect(Geometry::pixels(*overlay.canvasViewport, canvas.width(), canvas.height())) &
            clip;
    const bool shadowed = options.rendersShadow && overlay.shadow > 0;
    const int shadowMargin = shadowed ? int(std::ceil(4 * shadowRadius(frame.size()))) + 1 : 0;
    // The part of the frame drawn: all of it when it fits near the canvas, else only what the
    // canvas (and the shadow's reach) can show.
    const QRect drawn =
        whole & QRect(QPoint(0, 0), canvas)
                    .adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
    if (drawn.isEmpty())
        return std::nullopt;

    QImage layerImage = blank(drawn.size());
    if (layerImage.isNull())
        return std::nullopt;
    {
        const double w = whole.width();
        const double h = whole.height();
        const double sx = w / crop.width();
        const double sy = h / crop.height();
        const double scale =
            (overlay.fit == SmartFitMode::fit ? std::min(sx, sy) : std::max(sx, sy)) *
            overlay.sourceZoom;
        // In the frame's own pixels: the picture centred, scaled to fit or fill.
        QRectF target(w / 2 - scale * crop.width() / 2, h / 2 - scale * crop.height() / 2,
                      scale * crop.width(), scale * crop.height());
        if (overlay.localZoom) {
            // Magnified about the frame's top-left corner, then moved by a share of its size.
            const VideoMediaZoom::Transform zoom = overlay.localZoom->transform(t);
            target =
                QRectF(target.x() * zoom.scale + zoom.x * w, target.y() * zoom.scale + zoom.y * h,
                       target.width() * zoom.scale, target.height() * zoom.scale);
        }
        // Down to half size and above, Qt scales bilinearly whatever the byte order, and its
        // own word order several times faster: the layer is drawn with red and blue named the
        // other way round. Further down, premultiplied byte-order pictures are averaged.
        const bool swapped =
            target.width() >= crop.width() / 2 && target.height() >= crop.height() / 2;
        if (swapped)
            layerImage.reinterpretAsFormat(image::swappedFormat(layerFormat));
        QPainter painter(&layerImage);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(whole.topLeft() - drawn.topLeft());
        painter.setClipRect(QRectF(0, 0, w, h));
        painter.drawImage(target, swapped ? image::swappedView(source) : source, crop);
        painter.end();
        layerImage.reinterpretAsFormat(layerFormat);
    }

    double radius = std::min(frame.width(), frame.height()) * overlay.cornerRadius;
    if (const auto placement =
            Geometry::webcamPlacement(overlay, canvas.width(), canvas.height(), t))
        radius = placement->radius;
    if (radius > 0)
        image::applyCoverage(
            layerImage,
            image::roundedCornerMask(whole.size(), radius, drawn.translated(-whole.topLeft())));

    QPoint origin = drawn.topLeft();
    // A layer cut to the canvas is not warped: what the warp would bring in is not there.
    if (drawn == whole && VideoOverlayTransformRenderer::applies(overlay.transform, whole.size())) {
        const QRectF bounds = overlay.transform->symmetricBounds(whole.size());
        layerImage = VideoOverlayTransformRenderer::image(layerImage, overlay.transform);
        origin += bounds.topLeft().toPoint();
    }

    if (shadowed) {
        PlacedLayer combined = shadow(layerImage, overlay.shadow, frame.size());
        if (!combined.image.isNull()) {
            QPainter painter(&combined.image);
            painter.drawImage(-combined.origin, layerImage);
            painter.end();
            layerImage = std::move(combined.image);
            origin += combined.origin;
        }
    }

    if (options.appliesExitOpacity) {
        const double opacity = overlay.exitOpacity(t);
        if (opacity < 1)
            fade(layerImage, opacity);
    }

    if (options.clipsToCanvas) {
        const QRect placed(origin, layerImage.size());
        const QRect kept = placed & clip;
        if (kept.isEmpty())
            return std::nullopt;
        if (kept != placed)
            layerImage = layerImage.copy(kept.translated(-origin));
        origin = kept.topLeft();
    }
    return PlacedLayer{std::move(layerImage), origin};
}

QImage baseImage(QImage base, std::span<const VideoMediaOverlay> overlays, double time,
                 const Geometry::ObjectTimes& times) {
    if (base.isNull() || !usableCanvas(base.size()) || !std::isfinite(time))
        return base;
    const std::vector<Geometry::BasePlacement> placements =
        Geometry::basePlacements(overlays, time, times);
    if (placements.empty())
        return base;
    const QImage::Format format = base.format();
    QImage result = image::paintable(std::move(base));
    const double w = result.width();
    const double h = result.height();
    for (const Geometry::BasePlacement& placement : placements) {
        const QRect source = pixelRect(Geometry::pixels(placement.source, w, h)) & result.rect();
        const QRectF destination = Geometry::pixels(placement.destination, w, h);
        if (source.isEmpty() || !Geometry::usable(destination))
            continue;
        const QImage moved = result.copy(source);
        const double k =
            std::max(destination.width() / source.width(), destination.height() / source.height());
        const QRectF target(destination.center().x() - k * source.width() / 2,
                            destination.center().y() - k * source.height() / 2, k * source.width(),
                            k * source.height());
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(source, Qt::black);
        painter.setClipRect(pixelRect(destination));
        painter.drawImage(target, moved);
    }
    return image::restored(std::move(result), format);
}

QImage image(QImage base, std::span<const VideoMediaOverlay> overlays, const Pictures& frames,
             const Pictures& images, double time, const Geometry::ObjectTimes& times,
             const LayerCorrections& corrections, const SubjectMask& subjectMask) {
    if (base.isNull() || !usableCanvas(base.size()) || !std::isfinite(time) ||
        overlays.size() > VideoMediaOverlay::maximumOverlayCount || overlays.empty())
        return base;
    const QImage::Format format = base.format();
    QImage result = image::paintable(baseImage(std::move(base), overlays, time, times));
    for (const VideoMediaOverlay& overlay : overlays) {
        const double t = Geometry::timeOf(overlay, time, times);
        if (!overlay.isActive(t))
            continue;
        QImage picture;
        if (const auto frame = frames.find(overlay.id); frame != frames.end())
            picture = frame->second;
        else if (const auto still = images.find(overlay.id); still != images.end())
            picture = still->second;
        if (picture.isNull())
            continue;
        if (overlay.kind == VideoMediaKind::video)
            if (const auto regions = corrections.find(overlay.id);
                regions != corrections.end() && !regions->second.empty())
                picture = VideoBlurRenderer::image(std::move(picture), regions->second, t, 1);
        std::optional<PlacedLayer> placed = layer(picture, overlay, result.size(), time, overlays,
                                                  LayerOptions{}, times, subjectMask);
        if (!placed)
            continue;
        if (overlay.foreground && subjectMask) {
            // The main video's subject stays in front: the layer is cut away where it is.
            const QImage subject = subjectMask(*overlay.foreground, t, result.size());
            if (!subject.isNull() && subject.size() == result.size()) {
                QImage cut = subject.copy(QRect(placed->origin, placed->image.size()))
                                 .convertToFormat(QImage::Format_Grayscale8);
                cut.invertPixels();
                image::applyCoverage(placed->image, cut);
            }
        }
        QPainter painter(&result);
        painter.drawImage(placed->origin, placed->image);
    }
    return image::restored(std::move(result), format);
}

} // namespace morvane::VideoMediaRenderer
