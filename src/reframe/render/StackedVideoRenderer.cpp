/*
 * Paints the blocks of a stacked layout, smart panels or two halves, onto a black canvas. image()
 * sets up two mappings: source factors take plan pixels to the pixels of the frame at hand, and a
 * painter scale takes output frame pixels to the delivered size. The drawing helpers can therefore
 * compute in plan and output coordinates, and both send their blocks through drawLayer(), which
 * clips them. composition() wraps the same call for playback, with the layout copied into its
 * callback.
 */
#include "reframe/render/StackedVideoRenderer.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoPreviewColor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane::StackedVideoRenderer {
namespace {

bool usable(const QRectF& rect) {
    // The finite tests are needed beside the size tests, since an infinite width would pass a
    // plain comparison with zero.
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

// Where the layout is drawn: `painter` maps the output frame's pixels onto the delivered
// picture, and the output frame's rectangle bounds every block.
struct Canvas {
    // Held by reference, so a Canvas must not outlive the painter created in image().
    QPainter& painter;
    QRectF frame;
};

// Draws the part `from` (plan source pixels) of the frame into `to` (output frame pixels),
// clipped to `clip` and the output frame.
void drawLayer(const Canvas& canvas, const QImage& source, double scaleX, double scaleY,
               const QRectF& from, const QRectF& to, const QRectF& clip) {
    QPainter& painter = canvas.painter;
    // The clip cuts the picture instead of shrinking it: `to` is drawn at its full extent and may
    // reach beyond its block.
    const QRectF visible = to.intersected(clip).intersected(canvas.frame);
    if (!usable(visible) || !usable(from))
        return;
    // Saving and restoring keeps this block's clip from cutting the next block drawn with the same
    // painter.
    painter.save();
    painter.setClipRect(visible);
    painter.drawImage(to, source,
                      QRectF(from.x() * scaleX, from.y() * scaleY, from.width() * scaleX,
                             from.height() * scaleY));
    painter.restore();
}

void drawSmart(const Canvas& canvas, const QImage& source, double scaleX, double scaleY,
               const SmartLayout& smart, std::int64_t sourceWidth, std::int64_t sourceHeight,
               std::int64_t outputWidth, double sourceTime) {
    // Panels are painted in the order panelsAt() gives them, so a later one covers an earlier one
    // where they overlap.
    for (const SmartPanel& panel : smart.panelsAt(sourceTime)) {
        if (panel.webcamGroupID)
            continue;
        const SmartPanelGeometry g =
            panel.geometry(sourceWidth, sourceHeight, outputWidth, sourceTime);
        // A panel without usable geometry is passed over and the others are still drawn.
        if (!usable(g.sourceRect) || !usable(g.destinationRect) || !usable(g.imageRect))
            continue;
        drawLayer(canvas, source, scaleX, scaleY, g.sourceRect, g.imageRect, g.destinationRect);
    }
}

void drawHalves(const Canvas& canvas, const QImage& source, double scaleX, double scaleY,
                const StackedLayout& layout, std::int64_t sourceWidth, std::int64_t sourceHeight,
                std::int64_t outputWidth, double canvasHeight) {
    const double half = static_cast<double>(StackedLayout::halfWidth(sourceWidth));
    // The height comes in unfloored: a width of 1000 gives 1777.78 and blocks of 888.89, so the
    // lower block ends 0.78 beyond the 1777-pixel frame, where drawLayer() cuts it.
    const double blockHeight = canvasHeight / 2;
    for (const bool isTop : {true, false}) {
        const double blockTop = isTop ? 0 : blockHeight;
        // imageRect() is relative to its own block, hence the shift by blockTop when it is drawn.
        const QRectF r = layout.imageRect(isTop, sourceWidth, sourceHeight, outputWidth);
        const QRectF from(static_cast<double>(layout.sourceX(isTop, sourceWidth)), 0, half,
                          static_cast<double>(sourceHeight));
        drawLayer(canvas, source, scaleX, scaleY, from, r.translated(0, blockTop),
                  QRectF(0, blockTop, static_cast<double>(outputWidth), blockHeight));
    }
}

} // namespace

QSize outputSize(std::int64_t outputWidth) {
    // The lower bound keeps the size from being empty, 2x3 at the least; a width of 720 gives 1280
    // and a width of 1000 gives 1777.
    const std::int64_t width = std::max<std::int64_t>(outputWidth, 2);
    return QSize(static_cast<int>(width), static_cast<int>(std::floor(double(width) * 16 / 9)));
}

QImage image(const QImage& source, const StackedLayout& layout, std::int64_t sourceWidth,
             std::int64_t sourceHeight, std::int64_t outputWidth, double sourceTime, QSize size) {
    const QSize output = outputSize(outputWidth);
    QImage canvas = av::CompositorImages::black(size.isEmpty() ? output : size);
    if (source.isNull() || source.width() < 1 || source.height() < 1 || sourceWidth < 1 ||
        sourceHeight < 1)
        return canvas;
    // A smart layout, when present, decides alone by what it can draw at this time; isValid() is
    // asked only for two halves.
    if (layout.smart ? !layout.smart->hasRenderableGeometry(sourceTime) : !layout.isValid())
        return canvas;
    // Plan source pixels to the frame's own pixels.
    const double scaleX = double(source.width()) / double(sourceWidth);
    // A 960x540 proxy of a 1920x1080 source gives 0.5 on both axes; with a factor for each axis, a
    // proxy whose sides were rounded still maps edge to edge.
    const double scaleY = double(source.height()) / double(sourceHeight);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The geometry stays the output frame's; the picture is drawn once, at the delivered size.
    painter.scale(double(canvas.width()) / output.width(),
                  double(canvas.height()) / output.height());
    // Delivering a 720x1280 output at 360x640 gives a painter scale of 0.5, yet the bounds stay
    // 720x1280 because the clipping works in the unscaled coordinates.
    const Canvas target{painter, QRectF(QPointF(0, 0), QSizeF(output))};
    if (layout.smart)
        drawSmart(target, source, scaleX, scaleY, *layout.smart, sourceWidth, sourceHeight,
                  output.width(), sourceTime);
    else
        drawHalves(target, source, scaleX, scaleY, layout, sourceWidth, sourceHeight,
                   output.width(), double(output.width()) * 16 / 9);
    return canvas;
}

av::VideoComposition composition(const VerticalReframe& plan, QSize renderSize) {
    const StackedLayout layout =
        plan.isValid() && plan.stackedLayout ? *plan.stackedLayout : StackedLayout{};
    av::VideoComposition video;
    av::VideoPreviewColor::configure(video);
    video.renderSize = renderSize.isEmpty() ? outputSize(plan.outputWidth) : renderSize;
    // The layout places the halves on the source's own pixels.
    video.needsRenderSize = true;
    // The values are copied, so the callback does not depend on `plan` staying alive. Each frame
    // is drawn at the size its request carries.
    video.compositor = [layout, sourceWidth = plan.sourceWidth, sourceHeight = plan.sourceHeight,
                        outputWidth = plan.outputWidth](const av::CompositorRequest& request) {
        const QImage* frame = av::CompositorImages::firstFrame(request);
        return image(frame ? *frame : QImage(), layout, sourceWidth, sourceHeight, outputWidth,
                     av::MediaTime::seconds(request.time), request.renderSize);
    };
    return video;
}

} // namespace morvane::StackedVideoRenderer
