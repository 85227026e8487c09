/*
 * Draws a frame's texts onto it for the preview and works out where each one lies. image() walks
 * the list and hands each text due at its time to draw(), which takes the rasterised bitmap,
 * stretches and blurs it, cuts the subject out and lays it on the canvas, either faded or through
 * a glass plate. The canvas carries the result from text to text, so later texts cover earlier
 * ones. frame() and baseFrame() give the placement without drawing on a canvas.
 */
#include "text/render/VideoTextRenderer.h"

#include "core/VideoMediaZoom.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "platform/image/GaussianBlur.h"
#include "platform/image/GlassComposite.h"
#include "platform/image/PixelFormat.h"
#include "text/TextPlacement.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane::VideoTextRenderer {
namespace {

constexpr QImage::Format layerFormat = QImage::Format_RGBA8888_Premultiplied;

// A picture placed on the canvas: its top-left pixel lies at `origin`.
struct Layer {
    QImage image;
    QPoint origin;
};

// The bitmap stretched over `placed` and, for a blur of standard deviation `sigma`, blurred on
// a transparent margin of 3σ around it.
Layer placedLayer(const QImage& bitmap, const QRect& placed, double sigma) {
    // A sigma of 2.5 gives ceil(7.5) = 8 pixels on each side; without blur there is no margin.
    const int margin = sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
    if (margin == 0 && placed.size() == bitmap.size())
        return {bitmap, placed.topLeft()};
    QImage layer(placed.width() + 2 * margin, placed.height() + 2 * margin, layerFormat);
    if (layer.isNull())
        return {};
    layer.fill(Qt::transparent);
    {
        // The painter must end before the layer is blurred and replaced, hence the inner block.
        QPainter painter(&layer);
        placedImage(painter, bitmap, QRectF(margin, margin, placed.width(), placed.height()));
    }
    if (margin > 0)
        layer = image::gaussianBlur(layer, layer.rect(), sigma);
    // Moving the origin by the margin keeps the text in place: with `placed` at (100, 50) and a
    // margin of 8 the layer starts at (92, 42).
    return {layer, placed.topLeft() - QPoint(margin, margin)};
}

// Every byte of a premultiplied layer scaled by `opacity`.
void fade(QImage& layer, double opacity) {
    QPainter painter(&layer);
    // DestinationIn multiplies what is there by the source's alpha, so the black of the fill never
    // shows; an opacity of 0.5 becomes alpha 128.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(layer.rect(),
                     QColor(0, 0, 0, std::clamp(int(std::lround(opacity * 255)), 0, 255)));
}

// The coverage of a premultiplied white mask: its alpha as grey.
QImage coverage(const QImage& mask) {
    QImage grey = mask.convertToFormat(QImage::Format_Alpha8);
    grey.reinterpretAsFormat(QImage::Format_Grayscale8);
    return grey;
}

bool glassPlate(const VideoTextStyle& style) {
    return style.backgroundEnabled && style.backgroundMode == VideoTextBackgroundMode::blur;
}

// One text drawn on the canvas at its own time `t`.
void draw(QImage& canvas, const VideoTextOverlay& text, double t) {
    QImage picture;
    try {
        picture = bitmap(text, canvas.width(), canvas.height());
    } catch (const std::exception&) {
        return;
    }
    const VideoTextOverlay::AnimationPose pose = text.animationPose(t);
    const QRect placed =
        TextPlacement::rect(pose.scale, text.center(t, false), picture.size(), canvas.size());
    // Sizes refer to a short side of 720: on 1080 × 1920 k is 1.5, and a blur radius of 4 becomes
    // a sigma of 6.
    const double k = std::min(canvas.width(), canvas.height()) / 720.0;
    const double sigma = pose.blurRadius > 0 ? pose.blurRadius * k : 0;
    Layer layer = placedLayer(picture, placed, sigma);
    if (layer.image.isNull())
        return;
    const QImage subject =
        text.foreground ? VideoForegroundRenderer::mask(*text.foreground, t, QSizeF(canvas.size()))
                        : QImage();
    // Cut after the blur, so that the blur does not smear the text across the subject's edge.
    VideoForegroundRenderer::occlude(layer.image, layer.origin, subject);

    QImage plate;
    if (glassPlate(text.style)) {
        try {
            plate = plateMask(text, canvas.width(), canvas.height());
        } catch (const std::exception&) {
            // Drawn as a plain text without the glass.
        }
    }
    if (!plate.isNull()) {
        // Same rectangle and sigma as the text layer, hence the same size and origin:
        // glassComposite gets one origin for both pictures.
        Layer mask = placedLayer(plate, placed, sigma);
        if (mask.image.isNull())
            return;
        QImage cut = coverage(mask.image);
        VideoForegroundRenderer::occlude(cut, mask.origin, subject);
        // The bitmap under glass comes without its block opacity, so it is multiplied in here with
        // the animation's.
        image::glassComposite(canvas, layer.origin, layer.image, cut,
                              k * text.style.backgroundBlurRadius,
                              pose.opacity * text.style.blockOpacity);
    } else {
        if (pose.opacity < 1)
            fade(layer.image, pose.opacity);
        QPainter painter(&canvas);
        painter.drawImage(layer.origin, layer.image);
    }
    canvas = VideoForegroundRenderer::outline(std::move(canvas), text.foreground, subject);
}

} // namespace

QImage image(QImage frame, std::span<const VideoTextOverlay> texts, double time,
             const std::map<QUuid, double>& objectTimes) {
    if (!std::isfinite(time) || frame.isNull() || frame.width() > maximumCanvasSide ||
        frame.height() > maximumCanvasSide || texts.size() > maximumTextCount)
        return frame;
    const QImage::Format format = frame.format();
    // Stays null until a text is to be drawn; till then the frame keeps its pixels and format and
    // is returned untouched.
    QImage canvas;
    for (const VideoTextOverlay& text : texts) {
        const auto own = objectTimes.find(text.id);
        const double t = own != objectTimes.end() ? own->second : time;
        if (!text.hasRenderableGeometry() || !text.isActive(t) || text.text.isEmpty())
            continue;
        if (canvas.isNull())
            canvas = image::paintable(std::move(frame));
        draw(canvas, text, t);
    }
    return canvas.isNull() ? frame : image::restored(std::move(canvas), format);
}

// Without a transform the layout alone gives the size; a transformed text needs its finished
// bitmap.
QSize bitmapSize(const VideoTextOverlay& text, int width, int height) {
    return !text.transform || text.transform->isIdentity() ? baseSize(text, width, height)
                                                           : bitmap(text, width, height).size();
}

QRect frame(const VideoTextOverlay& text, int width, int height, double at) {
    if (!std::isfinite(at))
        return QRect(0, 0, 0, 0);
    try {
        return TextPlacement::rect(text.enterScale(at), text.center(at, false),
                                   bitmapSize(text, width, height), QSize(width, height));
    } catch (const std::exception&) {
        return QRect(0, 0, 0, 0);
    }
}

// Works on a copy with the transform removed, so the caller's text keeps its own.
QRect baseFrame(const VideoTextOverlay& text, int width, int height, double at) {
    VideoTextOverlay plain = text;
    plain.transform.reset();
    return frame(plain, width, height, at);
}

QString eased(const QString& x) {
    return VideoMediaZoom::easeExpression(x);
}

} // namespace morvane::VideoTextRenderer
