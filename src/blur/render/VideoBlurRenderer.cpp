/*
 * Draws blur regions on the pixels of a frame and computes the tables of their colour correction.
 * image() checks its input, converts the frame to a four-byte format and runs drawRegion() for one
 * region after another on the same picture. drawRegion() finds the rectangle, asks shapeOf() for
 * the mask, makes an effected copy of the needed area, corrects its colours and blends it back by
 * shape and opacity. Because each region reads what the earlier ones left, the list order affects
 * the result.
 */
#include "blur/render/VideoBlurRenderer.h"

#include "platform/image/GaussianBlur.h"
#include "platform/image/MaskedBlend.h"
#include "platform/image/PixelFormat.h"
#include "tracking/BlurMaskPlacement.h"
#include "tracking/DecodedMask.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvane::VideoBlurRenderer {
namespace {

// sRGB's transfer curve, as the export's exposure table computes it.
double decodedSrgb(double value) {
    // 10.31475 / 255 is 0.04045; effectFilters() writes the same cut as 10.31475 on 8-bit levels,
    // so the two must change together.
    return value <= 10.31475 / 255 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double encodedSrgb(double value) {
    return value < 0.0031308 ? 12.92 * value : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

// A pixel rectangle of whole pixels (pixelRect gives whole numbers), or an empty one.
QRect wholePixels(const QRectF& rect) {
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return QRect();
    const auto pixel = [](double value) {
        // The clamp keeps the rounded value within the range of int; converting a larger one would
        // be undefined.
        return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
    };
    // QRectF::right() is x + width, unlike QRect::right(), so the difference of the rounded edges
    // is the full width with no pixel to add.
    const int left = pixel(rect.left());
    const int top = pixel(rect.top());
    return QRect(left, top, pixel(rect.right()) - left, pixel(rect.bottom()) - top);
}

// What one region is drawn through: none (a rectangle), the decoded mask over its clipped
// rectangle, or black over the whole frame (the shape covers nothing).
struct Shape {
    bool drawn = true;
    bool coversNothing = false;
    // Grayscale8 over the clipped rectangle R when the region is masked.
    std::optional<QImage> mask;
};

Shape shapeOf(const VideoBlurRegion& region, int width, int height, double at, QRect clipped) {
    Shape shape;
    if (region.mode == VideoBlurMode::rectangle)
        return shape;
    // A mask belongs to the box it was made for; after the box has changed, the region is not
    // drawn, inverted or not.
    if (!region.maskBox || *region.maskBox != region.box)
        return {false};
    const std::optional<VideoBlurMaskSample> sample = region.maskSample(at);
    // A missing sample, a missing PNG and one that does not decode all end in the null image
    // handled next.
    const QImage decoded = sample && sample->png ? decodedMask(*sample->png) : QImage();
    if (decoded.isNull()) {
        // Without a mask an inverted region acts on the whole frame; another is not drawn.
        if (!region.inverted)
            return {false};
        shape.coversNothing = true;
        return shape;
    }
    // Only an inverted region gets here with an empty rectangle, as drawRegion() has already left
    // the others out.
    if (clipped.isEmpty()) {
        shape.coversNothing = true;
        return shape;
    }
    // The mask is placed by the rectangle before clipping, shifted to the origin of the clipped
    // image. A region that starts 20 pixels left of the frame therefore loses 20 pixels of its
    // mask instead of having the whole mask squeezed into the visible part.
    const QRectF unclipped = region.pixelRect(width, height, at, false, false);
    QImage mask(clipped.size(), QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels; black makes whatever the mask does not reach count as
    // outside.
    mask.fill(0);
    const QPointF offset = -QPointF(clipped.topLeft());
    BlurMaskPlacement::draw(mask, unclipped.translated(offset),
                            QRectF(QPointF(0, 0), QSizeF(clipped.size())), decoded);
    shape.mask = std::move(mask);
    return shape;
}

void drawRegion(QImage& result, const VideoBlurRegion& region, double at, double radiusScale) {
    if (!region.hasEffect() || !region.hasRenderableGeometry() || !region.isActive(at))
        return;
    const double opacity = region.entranceOpacity(at);
    // Written as a negation so that NaN leaves too.
    if (!(opacity > 0))
        return;
    const int width = result.width();
    const int height = result.height();
    const QRectF pixels = region.pixelRect(width, height, at, false, true);
    const QRect clipped = wholePixels(pixels) & result.rect();
    if (clipped.isEmpty() && !region.inverted)
        return;
    const Shape shape = shapeOf(region, width, height, at, clipped);
    if (!shape.drawn)
        return;
    double sigma = 0;
    if (region.blurEnabled) {
        // A radius out of range drops the whole region, its colour correction included. With the
        // blur off, sigma stays 0 and the colour is still corrected.
        sigma = region.radius(width, height, radiusScale);
        if (!std::isfinite(sigma) || !(sigma > 0) || sigma > maximumRadius)
            return;
    }
    // The effect is needed over the whole frame when inverted, else over the rectangle.
    const QRect area = region.inverted ? result.rect() : clipped;
    // The effect goes into an image of its own with its origin at the area's top left, so `result`
    // still holds the untouched picture for the blend.
    QImage effected =
        sigma > 0 ? morvane::image::gaussianBlur(result, area, sigma) : result.copy(area);
    if (effected.isNull())
        return;
    effected = corrected(std::move(effected), region.exposure, region.saturation);
    if (!region.inverted) {
        morvane::image::maskedBlend(result, clipped.topLeft(), effected,
                                    shape.mask ? &*shape.mask : nullptr, opacity);
        return;
    }
    if (opacity >= 1) {
        // The effect covers the frame: the shape's inside goes back to the picture, and the
        // effected frame becomes the result without another pass over the whole frame.
        if (!shape.coversNothing && !clipped.isEmpty())
            morvane::image::maskedBlend(effected, clipped.topLeft(), result.copy(clipped),
                                        shape.mask ? &*shape.mask : nullptr, 1);
        result = std::move(effected);
        return;
    }
    // Fading in: the effect's weight is 255 outside the shape and 255 − the shape inside it.
    if (shape.coversNothing || clipped.isEmpty()) {
        // With nothing inside the shape the weight would be 255 everywhere, so no weight image is
        // needed.
        morvane::image::maskedBlend(result, QPoint(0, 0), effected, nullptr, opacity);
        return;
    }
    QImage weight(result.size(), QImage::Format_Grayscale8);
    weight.fill(255);
    for (int y = 0; y < clipped.height(); ++y) {
        // Row y of the clipped rectangle is row clipped.top() + y of the frame; the pointer starts
        // at the rectangle's left edge.
        uchar* line = weight.scanLine(clipped.top() + y) + clipped.left();
        if (!shape.mask) {
            std::fill(line, line + clipped.width(), uchar(0));
            continue;
        }
        const uchar* masked = shape.mask->constScanLine(y);
        // A mask value of 200 leaves the effect a weight of 55; the blend then scales it by the
        // opacity.
        for (int x = 0; x < clipped.width(); ++x)
            line[x] = static_cast<uchar>(255 - masked[x]);
    }
    morvane::image::maskedBlend(result, QPoint(0, 0), effected, &weight, opacity);
}

} // namespace

bool usable(const QRectF& rect) {
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()))
        return false;
    return rect.width() >= 1 && rect.width() <= maximumFrameSide && rect.height() >= 1 &&
           rect.height() <= maximumFrameSide;
}

morvane::image::ChannelTable exposureTable(double exposure) {
    morvane::image::ChannelTable table;
    const double gain = std::isfinite(exposure) ? std::exp2(exposure) : 1;
    for (int level = 0; level < 256; ++level) {
        // At a gain of 1 the level is copied, so the identity does not depend on the rounding of
        // the two curves.
        if (gain == 1) {
            table[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(level);
            continue;
        }
        // An exposure of 1 doubles the linear light: level 128 decodes to about 0.216, becomes
        // 0.432 and encodes to level 176.
        const double linear = std::clamp(decodedSrgb(level / 255.0) * gain, 0.0, 1.0);
        const long value = std::lround(encodedSrgb(linear) * 255);
        table[static_cast<std::size_t>(level)] =
            static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
    }
    return table;
}

morvane::image::ColorMatrix3 saturationMatrix(double saturation) {
    const double s = saturation;
    const double k = 1 - s;
    // Each row adds up to s + k = 1, so greys stay as they are. For s = 0.5 the first row is
    // 0.6063, 0.3576, 0.0361.
    return {s + 0.2126 * k, 0.7152 * k,     0.0722 * k, //
            0.2126 * k,     s + 0.7152 * k, 0.0722 * k, //
            0.2126 * k,     0.7152 * k,     s + 0.0722 * k};
}

QImage corrected(QImage picture, double exposure, double saturation) {
    if (picture.isNull())
        return picture;
    picture = morvane::image::fourByteImage(std::move(picture));
    if (exposure != 0 && std::isfinite(exposure))
        morvane::image::channelLookup(picture, picture.rect(), exposureTable(exposure));
    if (saturation != 1 && std::isfinite(saturation))
        morvane::image::colorMatrix(picture, picture.rect(), saturationMatrix(saturation));
    return picture;
}

QImage image(QImage frame, std::span<const VideoBlurRegion> regions, double time,
             double radiusScale, const std::map<QUuid, double>& objectTimes) {
    if (frame.isNull() || !usable(QRectF(frame.rect())) || regions.size() > maximumRegionCount ||
        !std::isfinite(time) || !std::isfinite(radiusScale) || !(radiusScale > 0))
        return frame;
    // Read before the frame is moved away, so that the result can go back to the caller's format
    // at the end.
    const QImage::Format format = frame.format();
    QImage result = morvane::image::fourByteImage(std::move(frame));
    for (const VideoBlurRegion& region : regions) {
        const auto own = objectTimes.find(region.id);
        drawRegion(result, region, own != objectTimes.end() ? own->second : time, radiusScale);
    }
    if (result.format() != format)
        return result.convertToFormat(format);
    return result;
}

} // namespace morvane::VideoBlurRenderer
