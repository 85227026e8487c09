/*
 * Produces the grey subject picture of one moment, scales an overlay layer down by it and paints a
 * coloured ring around it. mask() checks the canvas and the region, decodes the PNG in force and
 * then takes one of two routes: a plain placement over the region's box, or projected() when the
 * tracking projection is not an identity. Its result is the input of occlude() and outline(),
 * which both leave their picture as it is when the subject is null or not Grayscale8. A failure on
 * the way to a mask comes back as a null image.
 */
#include "foreground/render/VideoForegroundRenderer.h"

#include "platform/image/Dilation.h"
#include "platform/image/MaskedBlend.h"
#include "platform/image/PerspectiveWarp.h"
#include "platform/image/PixelFormat.h"
#include "tracking/BlurMaskPlacement.h"
#include "tracking/DecodedMask.h"

#include <QColor>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane::VideoForegroundRenderer {
namespace {

constexpr double maximumCanvasSide = 32768;

// Tested on the fractional size, before mask() truncates it: a side of at least 1 cannot become 0,
// and 32768.5 is refused although it would truncate to 32768.
bool usableCanvas(QSizeF canvas) {
    return std::isfinite(canvas.width()) && std::isfinite(canvas.height()) && canvas.width() >= 1 &&
           canvas.height() >= 1 && canvas.width() <= maximumCanvasSide &&
           canvas.height() <= maximumCanvasSide;
}

QImage blackCanvas(QSize size) {
    QImage canvas(size, QImage::Format_Grayscale8);
    // A new QImage holds undefined bytes, so the fill is what makes it black. A failed allocation
    // gives a null image, which callers have to test for.
    if (!canvas.isNull())
        canvas.fill(0);
    return canvas;
}

// The mask measured on another canvas, carried corner by corner through the projection onto
// this one and cut to the projection's clip.
QImage projected(const VideoBlurRegion& region, const QImage& picture, double at, QSize size) {
    const TrackingProjection& projection = *region.trackingProjection;
    const std::optional<QRectF> anchor = region.roundedTrackingAnchorRect(at, false);
    // Of box() only the presence of a value counts here; the shape comes from the four corners
    // projected below.
    if (!anchor || !projection.box(*anchor, at))
        return {};
    const std::optional<QRectF> clip = projection.clip(at);
    if (!clip)
        return {};
    const QPointF reference = anchor->center();
    std::array<QPointF, 4> corners;
    const std::array<QPointF, 4> anchorCorners{anchor->topLeft(), anchor->topRight(),
                                               anchor->bottomRight(), anchor->bottomLeft()};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::optional<QPointF> point = projection.point(anchorCorners[i], at, reference);
        if (!point)
            return {};
        // The projected points are fractions of the canvas: x 0.25 on a width of 1920 becomes 480.
        corners[i] = QPointF(point->x() * size.width(), point->y() * size.height());
    }
    // Cutting the clip to the canvas keeps the copy loop at the end inside both pictures.
    const QRectF visible = QRectF(clip->x() * size.width(), clip->y() * size.height(),
                                  clip->width() * size.width(), clip->height() * size.height()) &
                           QRectF(QPointF(0, 0), QSizeF(size));
    if (visible.isEmpty())
        return {};
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF& corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        top = std::min(top, corner.y());
        bottom = std::max(bottom, corner.y());
    }
    // A test of the corners' bounding box, made before the costly warp. A quadrilateral that
    // misses the clip while its box touches it still goes on and gives a black picture.
    if (!QRectF(QPointF(left, top), QPointF(right, bottom)).intersects(visible))
        return {};
    // The warp places the source's pixel indices on the corners, as ffmpeg's filter does; the
    // mask's edges belong on them, so the corners given are where the map of the edges sends
    // the points half a pixel inside.
    QTransform edges;
    // A polygon made from a rectangle is closed, with its first point repeated as a fifth;
    // quadToQuad needs exactly four, hence first(4). Its order, clockwise from the top left, is
    // also the order of `corners`.
    const QPolygonF source(QRectF(0, 0, picture.width(), picture.height()));
    if (!QTransform::quadToQuad(source.first(4),
                                QPolygonF({corners[0], corners[1], corners[2], corners[3]}), edges))
        return {};
    std::array<QPointF, 4> shifted;
    // These are the centres of pixel index 0 and of index width or height, so the far ones lie
    // past the edge. For a source 100 wide shown 200 wide, 0.5 goes to 1 and 100.5 to 201: the
    // same span, one pixel further on.
    const std::array<QPointF, 4> inside{QPointF(0.5, 0.5), QPointF(picture.width() + 0.5, 0.5),
                                        QPointF(picture.width() + 0.5, picture.height() + 0.5),
                                        QPointF(0.5, picture.height() + 0.5)};
    for (std::size_t i = 0; i < shifted.size(); ++i)
        shifted[i] = edges.map(inside[i]);
    // Grey bytes read as opaque premultiplied colour: outside the quadrilateral the warp leaves
    // zeros, which is black.
    const QImage warped = image::perspectiveWarp(
        picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied), shifted, size);
    if (warped.isNull())
        return {};
    QImage result = blackCanvas(size);
    if (result.isNull())
        return {};
    // The clip's edges are rounded to pixel edges, and 1 is taken off because QRect's right and
    // bottom are inclusive: 10.4…20.6 keeps columns 10…20. A sliver that rounds to nothing leaves
    // the loops without a turn and the picture black.
    const QRect kept(
        QPoint(int(std::lround(visible.left())), int(std::lround(visible.top()))),
        QPoint(int(std::lround(visible.right())) - 1, int(std::lround(visible.bottom())) - 1));
    for (int y = kept.top(); y <= kept.bottom(); ++y) {
        const uchar* in = warped.constScanLine(y);
        uchar* out = result.scanLine(y);
        // Grey converted to RGBA has equal red, green and blue, so the first of the four bytes is
        // the mask value.
        for (int x = kept.left(); x <= kept.right(); ++x)
            out[x] = in[4 * x];
    }
    return result;
}

// The smallest rectangle holding every pixel above 0 (empty when there is none).
QRect coveredArea(const QImage& grey) {
    int left = grey.width(), right = -1, top = grey.height(), bottom = -1;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* first = std::find_if(row, row + grey.width(), [](uchar v) { return v; });
        if (first == row + grey.width())
            continue;
        const uchar* last = row + grey.width() - 1;
        // Needs no bound: the search above has already found a pixel above 0 in this row.
        while (!*last)
            --last;
        left = std::min(left, int(first - row));
        right = std::max(right, int(last - row));
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QImage decoded(const QByteArray& png) {
    return decodedMask(png);
}

QImage mask(const VideoForegroundMask& foreground, double at, QSizeF canvas) {
    if (!usableCanvas(canvas))
        return {};
    const VideoBlurRegion& region = foreground.region;
    if (!foreground.supportsProjection() || !region.hasRenderableGeometry() ||
        region.mode != VideoBlurMode::object || region.inverted || !region.isActive(at))
        return {};
    if (!region.maskBox || *region.maskBox != region.box)
        return {};
    const std::optional<VideoBlurMaskSample> sample = region.maskSample(at);
    if (!sample || !sample->png)
        return {};
    const QImage picture = decoded(*sample->png);
    if (picture.isNull())
        return {};
    const QSize size(int(canvas.width()), int(canvas.height()));
    // An identity projection takes the plain route below, like a region without any projection.
    if (region.trackingProjection && !region.trackingProjection->geometryIdentity)
        return projected(region, picture, at, size);
    // Both rectangles are needed: the picture is stretched over the whole box and only then cut.
    // Stretching it over the visible part would squeeze a subject that runs off the canvas.
    const QRectF whole = region.pixelRect(size.width(), size.height(), at, false, false);
    const QRectF visible = region.pixelRect(size.width(), size.height(), at, false, true);
    if (whole.isEmpty() || visible.isEmpty())
        return {};
    QImage result = blackCanvas(size);
    if (!result.isNull())
        BlurMaskPlacement::draw(result, whole, visible, picture);
    return result;
}

void occlude(QImage& layer, QPoint origin, const QImage& subject) {
    if (subject.isNull() || layer.isNull() || subject.format() != QImage::Format_Grayscale8)
        return;
    const int bytes = layer.format() == QImage::Format_Grayscale8 ? 1 : 4;
    if (bytes == 4 && !image::isFourByteImage(layer))
        return;
    // The part of the layer that lies on the subject picture; without an overlap it is empty and
    // no byte changes.
    const QRect area = QRect(origin, layer.size()) & subject.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* cut = subject.constScanLine(y) + area.left();
        // Canvas coordinates turned into the layer's own: with an origin x of -10, canvas column 0
        // is layer column 10.
        uchar* out = layer.scanLine(y - origin.y()) + (area.left() - origin.x()) * bytes;
        for (int x = 0; x < area.width(); ++x) {
            // Adding 127 rounds to the nearest value: a byte of 200 under a subject of 128 becomes
            // (200 × 127 + 127) / 255 = 100. Alpha is scaled like the colours, which keeps the
            // pixel premultiplied.
            const int kept = 255 - cut[x];
            for (int b = 0; b < bytes; ++b, ++out)
                *out = uchar((*out * kept + 127) / 255);
        }
    }
}

int outlineRadius(const VideoForegroundMask& foreground, int width, int height) {
    // A width of 5 on 1920 × 1080 gives 5 × 1080 / 720 = 7.5, so 8. The limits are compared as
    // doubles before the cast: NaN fails the first test and gives 1, and a huge value never
    // reaches int.
    const double r = std::ceil(foreground.outlineWidth * std::min(width, height) / 720.0);
    if (!(r >= 2))
        return 1;
    return r > maximumOutlineRadius ? maximumOutlineRadius : int(r);
}

QImage outline(QImage frame, const std::optional<VideoForegroundMask>& foreground,
               const QImage& subject) {
    if (!foreground || !foreground->outlineEnabled || !(foreground->outlineWidth > 0) ||
        !foreground->outlineColor.isValid() || subject.isNull() ||
        subject.format() != QImage::Format_Grayscale8 || subject.size() != frame.size() ||
        !image::isFourByteImage(frame))
        return frame;
    const int r = outlineRadius(*foreground, frame.width(), frame.height());
    // The ring reaches r pixels past the subject, so only this widened area, cut to the frame, has
    // to be dilated and blended.
    const QRect area = coveredArea(subject).adjusted(-r, -r, r, r) & frame.rect();
    if (area.isEmpty())
        return frame;
    QImage ring = image::dilated(subject.copy(area), r);
    for (int y = 0; y < ring.height(); ++y) {
        // Row 0 of the ring is row area.top() of the canvas. Subtracting the subject leaves 0
        // where it is solid and a partial ring on soft edges: 255 - 100 = 155.
        const uchar* inside = subject.constScanLine(area.top() + y) + area.left();
        uchar* out = ring.scanLine(y);
        for (int x = 0; x < ring.width(); ++x)
            out[x] = uchar(std::max(int(out[x]) - int(inside[x]), 0));
    }
    const VideoRGBA& colour = foreground->outlineColor;
    QImage solid(area.size(), frame.format());
    // The fill is opaque; the outline's alpha goes to the blend separately, so it is applied once.
    solid.fill(QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)));
    image::maskedBlend(frame, area.topLeft(), solid, &ring, colour.alpha);
    return frame;
}

} // namespace morvane::VideoForegroundRenderer
