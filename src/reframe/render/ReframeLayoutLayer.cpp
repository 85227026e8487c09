/*
 * Turns a source frame into the canvas a reframing plan describes: a cropped window, stacked
 * blocks, or for a montage whatever the plan resolved for that moment asks for. laysOut() divides
 * the behaviour: plans with a stacked layout or timeline slices replace the frame and bring a
 * composition of their own, while a plain crop leaves the frame alone unless the final canvas is
 * requested. render() and the montage compositor both end in the static canvas(); a plan with only
 * a stacked layout plays through the composition of StackedVideoRenderer.
 */
#include "reframe/render/ReframeLayoutLayer.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoPreviewColor.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/StackedVideoRenderer.h"

#include <QPainter>

#include <cmath>

namespace morvane {
namespace {

// The whole frame fitted, aspect kept and centred, on a black canvas.
QImage letterboxed(const QImage& frame, QSize size) {
    QImage canvas = av::CompositorImages::black(size);
    if (frame.isNull())
        return canvas;
    // A 1920x1080 frame on a 720x1280 canvas is scaled by 0.375 to 720x405, and the offset of
    // (1280 - 405) / 2 = 437.5 leaves equal bars above and below.
    const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size), Qt::KeepAspectRatio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((size.width() - fitted.width()) * 0.5,
                                     (size.height() - fitted.height()) * 0.5),
                             fitted),
                      frame);
    return canvas;
}

// The crop window of `plan` at `time`, scaled to the canvas.
QImage cropped(const QImage& frame, const VerticalReframe& plan, double time, QSize size) {
    QImage canvas = av::CompositorImages::black(size);
    const QRectF window = plan.cropRect(time);
    // A missing frame, a source side below 1 or an empty window leaves the canvas black, which
    // also keeps the divisions below away from zero.
    if (frame.isNull() || plan.sourceWidth < 1 || plan.sourceHeight < 1 ||
        !(window.width() > 0 && window.height() > 0))
        return canvas;
    // The window is in plan source pixels, but the frame may be a smaller proxy: with a source
    // width of 1920 and a frame 960 wide, a window at x 101.6 is floored to 101 and read from
    // 50.5. window() floors the origin the same way.
    const double scaleX = double(frame.width()) / double(plan.sourceWidth);
    const double scaleY = double(frame.height()) / double(plan.sourceHeight);
    const QRectF from(std::floor(window.x()) * scaleX, std::floor(window.y()) * scaleY,
                      window.width() * scaleX, window.height() * scaleY);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), frame, from);
    return canvas;
}

} // namespace

ReframeLayoutLayer::ReframeLayoutLayer(CowOptional<VerticalReframe> plan)
    : layoutPlan(std::move(plan)) {}

std::shared_ptr<const ReframeLayoutLayer>
ReframeLayoutLayer::make(const CowOptional<VerticalReframe>& plan) {
    // Refusing an empty or invalid plan here lets the other methods dereference layoutPlan without
    // a check.
    if (!plan || !plan->isValid())
        return nullptr;
    return std::shared_ptr<const ReframeLayoutLayer>(new ReframeLayoutLayer(plan));
}

const VerticalReframe& ReframeLayoutLayer::plan() const {
    return *layoutPlan;
}

bool ReframeLayoutLayer::laysOut() const {
    return layoutPlan->stackedLayout || layoutPlan->timelinePlans;
}

QImage ReframeLayoutLayer::canvas(const QImage& frame, const VerticalReframe& plan, double time,
                                  QSize size) {
    // Settled from the outer plan before a slice is chosen, so slices with other output widths
    // still fill a canvas of the same size.
    if (size.isEmpty())
        size = StackedVideoRenderer::outputSize(plan.outputWidth);
    if (!plan.timelinePlans) {
        if (!plan.stackedLayout)
            return cropped(frame, plan, time, size);
        return StackedVideoRenderer::image(frame, *plan.stackedLayout, plan.sourceWidth,
                                           plan.sourceHeight, plan.outputWidth, time, size);
    }
    // A montage: the slice's own plan, drawn on the outer plan's canvas.
    const std::optional<VerticalReframe> slice = plan.resolved(time);
    // When the montage resolves to no plan at this time, the uncropped frame is shown between
    // bars.
    if (!slice)
        return letterboxed(frame, size);
    if (!slice->stackedLayout)
        return cropped(frame, *slice, time, size);
    return StackedVideoRenderer::image(frame, *slice->stackedLayout, slice->sourceWidth,
                                       slice->sourceHeight, slice->outputWidth, time, size);
}

bool ReframeLayoutLayer::sameSettings(const EffectLayer& other) const {
    // A layer of another type makes the cast null and so compares as different.
    const auto* layout = dynamic_cast<const ReframeLayoutLayer*>(&other);
    return layout && layout->layoutPlan == layoutPlan;
}

QImage ReframeLayoutLayer::render(QImage frame, const EffectFrame& context) const {
    if (!laysOut() && !context.rendersFinalCanvas)
        return frame;
    return canvas(frame, *layoutPlan, context.time);
}

std::optional<QSize> ReframeLayoutLayer::canvasSize() const {
    if (!laysOut())
        return std::nullopt;
    return QSize(static_cast<int>(layoutPlan->outputWidth),
                 static_cast<int>(layoutPlan->outputHeight()));
}

std::optional<EffectWindow> ReframeLayoutLayer::window(const EffectFrame& context) const {
    // The exact complement of the test in render(): a window is reported just when the frame is
    // passed on unchanged.
    if (laysOut() || context.rendersFinalCanvas)
        return std::nullopt;
    const QRectF crop = layoutPlan->cropRect(context.time);
    return EffectWindow{QRect(static_cast<int>(std::floor(crop.x())),
                              static_cast<int>(std::floor(crop.y())),
                              static_cast<int>(crop.width()), static_cast<int>(crop.height())),
                        StackedVideoRenderer::outputSize(layoutPlan->outputWidth)};
}

std::optional<av::VideoComposition> ReframeLayoutLayer::ownComposition(QSize renderSize) const {
    if (!laysOut())
        return std::nullopt;
    if (!layoutPlan->timelinePlans)
        return StackedVideoRenderer::composition(*layoutPlan, renderSize);
    av::VideoComposition video;
    av::VideoPreviewColor::configure(video);
    // canvasSize() has a value here because laysOut() was checked above.
    video.renderSize = renderSize.isEmpty() ? *canvasSize() : renderSize;
    // The pieces' layouts place their blocks on the source's own pixels.
    video.needsRenderSize = true;
    // The callback holds its own copy of the plan and calls a static method, so it does not need
    // this layer to stay alive. A request without a frame passes a null image, which ends as a
    // black canvas.
    video.compositor = [plan = layoutPlan](const av::CompositorRequest& request) {
        const QImage* frame = av::CompositorImages::firstFrame(request);
        return canvas(frame ? *frame : QImage(), *plan, av::MediaTime::seconds(request.time),
                      request.renderSize);
    };
    return video;
}

} // namespace morvane
