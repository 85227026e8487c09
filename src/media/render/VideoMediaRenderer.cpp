#include "media/render/VideoMediaRenderer.h"

#include "blur/render/VideoBlurRenderer.h"
#include "media/render/VideoMediaFramedPicture.h"
#include "platform/image/BilinearScale.h"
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

namespace {

// A position cut toward zero onto a pixel, as ffmpeg's overlay places a layer.
int towardZero(double value) {
    constexpr double limit = std::numeric_limits<int>::max() / 4;
    return int(std::clamp(value, -limit, limit));
}

// The largest area the framed steps scale to on a canvas: four canvases, or the picture itself
// when it is larger.
qint64 framedArea(QSize canvas, const QImage& source) {
    return std::max(4 * qint64(canvas.width()) * canvas.height(),
                    qint64(source.width()) * source.height());
}

// Rounds the corners of `face` (the part `part` of a frame of `frameSize` whole pixels), warps it
// by the overlay's transform when it is the whole frame, and adds the shadow (measured on
// `shadowFrame`) and the exit fade. The origin is where the result's top-left lies from the
// part's.
PlacedLayer styled(QImage face, const VideoMediaOverlay& overlay, QSize frameSize, QRect part,
                   double radius, QSizeF shadowFrame, double t, const LayerOptions& options) {
    if (radius > 0)
        image::applyCoverage(face, image::roundedCornerMask(frameSize, radius, part));
    QPoint origin;
    // A layer cut to the canvas is not warped: what the warp would bring in is not there.
    if (part == QRect(QPoint(0, 0), frameSize) &&
        VideoOverlayTransformRenderer::applies(overlay.transform, frameSize)) {
        const QRectF bounds = overlay.transform->symmetricBounds(frameSize);
        face = VideoOverlayTransformRenderer::image(face, overlay.transform);
        origin += bounds.topLeft().toPoint();
    }
    if (options.rendersShadow && overlay.shadow > 0) {
        PlacedLayer combined = shadow(face, overlay.shadow, shadowFrame);
        if (!combined.image.isNull()) {
            QPainter painter(&combined.image);
            painter.drawImage(-combined.origin, face);
            painter.end();
            face = std::move(combined.image);
            origin += combined.origin;
        }
    }
    if (options.appliesExitOpacity) {
        const double opacity = overlay.exitOpacity(t);
        if (opacity < 1)
            fade(face, opacity);
    }
    return {std::move(face), origin};
}

// The layer as the export builds it: the picture framed in the resting frame rounded to whole
// pixels (VideoMediaFramedPicture), magnified inside it by the local zoom (sides rounded up,
// the cut to the nearest pixel), styled, and then scaled by the entrance and exit about the
// frame's centre (sides rounded down), its top-left cut toward zero onto a pixel. None when a
// step would scale beyond framedArea: the frame is then drawn as it shows on the canvas.
std::optional<PlacedLayer> framedLayer(const QImage& source, const VideoMediaOverlay& overlay,
                                       QSize canvas, double time, double t,
                                       std::optional<std::span<const VideoMediaOverlay>> overlays,
                                       const LayerOptions& options,
                                       const Geometry::ObjectTimes& times) {
    const QRectF rest =
        Geometry::restingFrame(overlay, canvas.width(), canvas.height(), time, overlays, times);
    const QSize size(std::max(pixel(rest.width()), 1), std::max(pixel(rest.height()), 1));
    const qint64 area = framedArea(canvas, source);
    const auto within = [area](QSize scaled) {
        return scaled.width() <= VideoMediaFramedPicture::largestSide &&
               scaled.height() <= VideoMediaFramedPicture::largestSide &&
               qint64(scaled.width()) * scaled.height() <= area;
    };
    const std::optional<VideoMediaFramedPicture::Steps> steps =
        VideoMediaFramedPicture::steps(source.size(), overlay, size);
    if (!Geometry::usable(rest) || !within(size) || !steps ||
        !VideoMediaFramedPicture::fits(*steps, area))
        return std::nullopt;
    QImage face = VideoMediaFramedPicture::framed(source, overlay, *steps, size);
    if (face.isNull())
        return std::nullopt;
    if (overlay.localZoom) {
        const VideoMediaZoom::Transform zoom = overlay.localZoom->transform(t);
        if (zoom.scale > 1) {
            const auto enlarged = [&](int side) {
                return std::max(side, int(std::min(std::ceil(side * zoom.scale), 1e9)));
            };
            const QSize zoomed(enlarged(size.width()), enlarged(size.height()));
            if (!within(zoomed))
                return std::nullopt;
            const QPoint at(
                std::clamp(pixel(-size.width() * zoom.x), 0, zoomed.width() - size.width()),
                std::clamp(pixel(-size.height() * zoom.y), 0, zoomed.height() - size.height()));
            face = image::bilinearScaled(face, zoomed).copy(QRect(at, size));
            if (face.isNull())
                return std::nullopt;
        }
    }
    const double radius = std::min(size.width(), size.height()) * overlay.cornerRadius;
    PlacedLayer layer = styled(std::move(face), overlay, size, QRect(QPoint(0, 0), size), radius,
                               QSizeF(size), t, options);
    const double s = overlay.entranceScale(t);
    if (s != 1) {
        const QSize scaled(std::max(int(std::floor(layer.image.width() * s)), 1),
                           std::max(int(std::floor(layer.image.height() * s)), 1));
        if (!within(scaled))
            return std::nullopt;
        layer.image = image::bilinearScaled(layer.image, scaled);
        if (layer.image.isNull())
            return std::nullopt;
    }
    const QPointF middle = rest.center();
    layer.origin = QPoint(towardZero(middle.x() - (size.width() / 2.0 - layer.origin.x()) * s),
                          towardZero(middle.y() - (size.height() / 2.0 - layer.origin.y()) * s));
    return layer;
}

// The layer drawn in its (entrance-scaled) frame on whole pixels, only where the canvas (and
// the shadow's reach) can show it: for a webcam piece that the camera graph draws, and for a
// frame whose framed picture would be too large to make whole. The picture lands where the export's
// camera graph puts it: scaled (libswscale, bilinear) to its rectangle's sides rounded up, its
// top-left cut toward zero onto a pixel; only a picture enlarged beyond framedArea is drawn by a
// bilinear transform of the part shown, which an enlargement leaves alike.
std::optional<PlacedLayer> drawnLayer(const QImage& source, const VideoMediaOverlay& overlay,
                                      QSize canvas, QRectF frame, double t,
                                      const LayerOptions& options) {
    const QRect whole = pixelRect(frame);
    const std::optional<QRect> crop = VideoMediaFramedPicture::shownPart(source.size(), overlay);
    if (!crop)
        return std::nullopt;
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
        // The picture's rectangle on the canvas: centred in the frame, scaled to fit or fill
        // it, then magnified by the local zoom about the frame's top-left corner and moved by a
        // share of its size.
        const double scale =
            (overlay.fit == SmartFitMode::fit
                 ? std::min(frame.width() / crop->width(), frame.height() / crop->height())
                 : std::max(frame.width() / crop->width(), frame.height() / crop->height())) *
            overlay.sourceZoom;
        const double pictureWidth = scale * crop->width();
        const double pictureHeight = scale * crop->height();
        QRectF target(frame.center().x() - pictureWidth / 2, frame.center().y() - pictureHeight / 2,
                      pictureWidth, pictureHeight);
        if (overlay.localZoom) {
            const VideoMediaZoom::Transform zoom = overlay.localZoom->transform(t);
            target =
                QRectF(frame.x() + (target.x() - frame.x()) * zoom.scale + zoom.x * frame.width(),
                       frame.y() + (target.y() - frame.y()) * zoom.scale + zoom.y * frame.height(),
                       target.width() * zoom.scale, target.height() * zoom.scale);
        }
        const QSize scaledSize(int(std::min(std::ceil(target.width()), 1e9)),
                               int(std::min(std::ceil(target.height()), 1e9)));
        const bool scales =
            scaledSize.width() <= VideoMediaFramedPicture::largestSide &&
            scaledSize.height() <= VideoMediaFramedPicture::largestSide &&
            qint64(scaledSize.width()) * scaledSize.height() <= framedArea(canvas, source);
        QPainter painter;
        if (scales) {
            painter.begin(&layerImage);
            painter.setClipRect(whole.translated(-drawn.topLeft()));
            painter.drawImage(QPoint(towardZero(target.x()), towardZero(target.y())) -
                                  drawn.topLeft(),
                              image::bilinearScaled(source, *crop, scaledSize));
        } else {
            // Qt scales bilinearly whatever the byte order, and its own word order several
            // times faster: the layer is drawn with red and blue named the other way round.
            layerImage.reinterpretAsFormat(image::swappedFormat(layerFormat));
            painter.begin(&layerImage);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setClipRect(whole.translated(-drawn.topLeft()));
            painter.drawImage(target.translated(-drawn.topLeft()), image::swappedView(source),
                              QRectF(*crop));
        }
        painter.end();
        layerImage.reinterpretAsFormat(layerFormat);
    }

    double radius = std::min(frame.width(), frame.height()) * overlay.cornerRadius;
    if (const auto placement =
            Geometry::webcamPlacement(overlay, canvas.width(), canvas.height(), t))
        radius = placement->radius;
    PlacedLayer layer =
        styled(std::move(layerImage), overlay, whole.size(), drawn.translated(-whole.topLeft()),
               radius, frame.size(), t, options);
    layer.origin += drawn.topLeft();
    return layer;
}

} // namespace

std::optional<PlacedLayer> layer(const QImage& picture, const VideoMediaOverlay& overlay,
                                 QSize canvas, double time,
                                 std::optional<std::span<const VideoMediaOverlay>> overlays,
                                 const LayerOptions& options, const Geometry::ObjectTimes& times,
                                 const SubjectMask& subjectMask) {
    if (picture.isNull() || !usableCanvas(canvas) || overlay.sourceWidth <= 0 ||
        overlay.sourceHeight <= 0 || !std::isfinite(time))
        return std::nullopt;
    const double t = Geometry::timeOf(overlay, time, times);
    const QImage source = image::fourByteImage(
        options.appliesBackgroundRemoval ? removingBackground(picture, overlay, t, subjectMask)
                                         : picture);

    QRectF frame = Geometry::frame(overlay, canvas.width(), canvas.height(), time, overlays, times);
    if (frame.width() < 1)
        frame = QRectF(frame.center().x() - 0.5, frame.y(), 1, frame.height());
    if (frame.height() < 1)
        frame = QRectF(frame.x(), frame.center().y() - 0.5, frame.width(), 1);
    if (!Geometry::usable(frame) || frame.width() > maximumLayerSide ||
        frame.height() > maximumLayerSide)
        return std::nullopt;

    // The export's camera graph moves a webcam piece through the canvas inside its reveals, and
    // over all of its time one that carries reveals while it neither removes its background nor
    // is a block; every other layer is built as the export's media stage builds it.
    const bool removes =
        overlay.backgroundRemoval && overlay.backgroundRemoval->foreground.region.enabled;
    const bool revealing = overlay.webcamGroupID && overlay.webcamReveals &&
                           !overlay.webcamReveals->empty() &&
                           ((!removes && overlay.mode != VideoMediaMode::block) ||
                            Geometry::webcamPlacement(overlay, canvas.width(), canvas.height(), t));
    std::optional<PlacedLayer> placed;
    if (!revealing)
        placed = framedLayer(source, overlay, canvas, time, t, overlays, options, times);
    if (!placed)
        placed = drawnLayer(source, overlay, canvas, frame, t, options);
    if (!placed)
        return std::nullopt;

    if (options.clipsToCanvas) {
        // The clip of full-frame and block layers is their canvas viewport.
        QRect clip(QPoint(0, 0), canvas);
        if (overlay.mode != VideoMediaMode::pip && overlay.canvasViewport)
            clip = pixelRect(
                       Geometry::pixels(*overlay.canvasViewport, canvas.width(), canvas.height())) &
                   clip;
        const QRect laid(placed->origin, placed->image.size());
        const QRect kept = laid & clip;
        if (kept.isEmpty())
            return std::nullopt;
        if (kept != laid)
            placed->image = placed->image.copy(kept.translated(-placed->origin));
        placed->origin = kept.topLeft();
    }
    return placed;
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
