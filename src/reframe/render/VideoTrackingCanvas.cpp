/*
 * Draws the frames of a tracking canvas from a source video: one still at a time, a run of decoded
 * frames handed to a callback, or a composition whose compositor draws on request. Each route
 * checks the canvas, opens the media, works out a bounded output size and passes decoded pictures
 * to the same image function, which applies layout, base layouts and zooms in that order. The base
 * layout drawing is state shared by all callers behind a mutex. It has to be installed before a
 * canvas that carries base layouts is used, as such a canvas is refused otherwise.
 */
#include "reframe/render/VideoTrackingCanvas.h"

#include "core/MorvaneError.h"
#include "platform/av/CompositorImages.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/ReframeLayoutLayer.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoAutoZoomRenderer.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace morvane::VideoTrackingCanvas {
namespace {

// Longest side of a single still; sequences may be larger, up to the limit below.
constexpr int frameDimension = 960;
constexpr int sequenceDimension = 1280;
// Reading starts at most this long before the range, so the frame on screen is found without
// decoding from the beginning.
constexpr double leadIn = 1.0;

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

[[noreturn]] void refuseFrame() {
    throw MorvaneError(MorvaneError::Case::frameUnavailable);
}

bool hasBaseLayouts(const TrackingCanvasState& canvas) {
    return canvas.foregroundBaseLayouts && !canvas.foregroundBaseLayouts->empty();
}

// Guards the pointer only. The drawing itself runs outside the lock, so it may be called from
// several threads at once.
std::mutex drawingMutex;
std::shared_ptr<const BaseLayoutDrawing> baseLayoutDrawing;

// Hands out a shared copy, so a drawing in use stays alive when another thread replaces it.
std::shared_ptr<const BaseLayoutDrawing> currentBaseLayoutDrawing() {
    const std::lock_guard lock(drawingMutex);
    return baseLayoutDrawing;
}

// The canvas's size and base layouts are within bounds and drawable.
void checkCanvas(const TrackingCanvasState& canvas) {
    // Both sides must be at least 1 here, because deliveredSize divides by the longer one.
    const std::int64_t width = canvas.width();
    const std::int64_t height = canvas.height();
    if (width < 1 || width > VerticalReframe::maximumSourceSide || height < 1 ||
        height > VerticalReframe::maximumSourceSide ||
        (hasBaseLayouts(canvas) && !drawsBaseLayouts()))
        refuseRange();
}

// The track belongs to the asset, so the asset has to outlive the returned reference.
const av::MediaTrack& videoTrackOf(const av::MediaAsset& asset) {
    const av::MediaTrack* track = asset.firstVideoTrack();
    if (!track || track->naturalSize().isEmpty())
        refuseFrame();
    return *track;
}

} // namespace

// An empty function uninstalls the drawing. The shared copy is built before locking, which keeps
// the lock down to a pointer move.
void setBaseLayoutDrawing(BaseLayoutDrawing drawing) {
    auto shared = drawing ? std::make_shared<const BaseLayoutDrawing>(std::move(drawing)) : nullptr;
    const std::lock_guard lock(drawingMutex);
    baseLayoutDrawing = std::move(shared);
}

bool drawsBaseLayouts() {
    return currentBaseLayoutDrawing() != nullptr;
}

// Scales the longer side down to the maximum and never enlarges: 1080 by 1920 with a maximum of
// 960 gives a scale of 0.5 and 540 by 960, while 100 by 50 stays as it is. Sides are rounded down
// but kept at 2 or more, so 4000 by 3 becomes 960 by 2.
QSize deliveredSize(std::int64_t width, std::int64_t height, int maximumDimension) {
    const double scale = std::min(double(maximumDimension) / double(std::max(width, height)), 1.0);
    return QSize(std::max(int(std::floor(scale * double(width))), 2),
                 std::max(int(std::floor(scale * double(height))), 2));
}

// A null or empty frame yields a black picture of the delivered size instead of an error. Without
// a plan the frame is stretched to that size, ignoring its aspect ratio.
QImage image(const QImage& frame, const TrackingCanvasState& canvas, double time, QSize delivered) {
    if (frame.isNull() || frame.width() < 1 || frame.height() < 1)
        return av::CompositorImages::black(delivered);
    QImage laid;
    if (canvas.plan)
        laid = ReframeLayoutLayer::canvas(frame, *canvas.plan, time, delivered);
    else if (frame.size() == delivered)
        laid = frame;
    else
        laid = frame.scaled(delivered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Block media overlays move the main picture before the zooms act on the whole canvas.
    if (hasBaseLayouts(canvas))
        if (const std::shared_ptr<const BaseLayoutDrawing> drawing = currentBaseLayoutDrawing()) {
            // A drawing that returns another size, a null image included, is dropped and the
            // picture laid out so far is kept.
            QImage drawn = (*drawing)(laid, canvas.foregroundBaseLayouts->vector(), time);
            if (drawn.size() == laid.size())
                laid = std::move(drawn);
        }
    if (canvas.autoZooms.empty())
        return laid;
    return VideoAutoZoomRenderer::image(laid, canvas.autoZooms.vector(), time, canvas.plan, {});
}

Reading composition(const QString& url, const TrackingCanvasState& canvas, int maximumDimension,
                    int frameRate) {
    // Canvas and limits are checked before the file is opened, which also keeps the frame rate
    // from being zero in the division below.
    checkCanvas(canvas);
    if (maximumDimension < 2 || maximumDimension > 4096 || frameRate < 1 || frameRate > 30)
        refuseRange();
    const av::MediaAsset asset = av::MediaAsset::open(url);
    const av::MediaTrack& track = videoTrackOf(asset);
    const QSize delivered = deliveredSize(canvas.width(), canvas.height(), maximumDimension);

    Reading reading;
    const int trackId = reading.composition.addTrack(av::MediaType::video);
    reading.composition.insertTimeRange(
        trackId, url, track.id, av::TimeRange{0, av::MediaTime::ticks(asset.duration())}, 0);
    reading.video.renderSize = delivered;
    reading.video.frameDuration = av::MediaTime::ticksPerSecond / frameRate;
    if (!canvas.plan && canvas.autoZooms.empty() && !hasBaseLayouts(canvas))
        return reading; // The engine scales the decoded picture itself.
    // The layout and the zooms crop the source: it is decoded at its own size.
    reading.video.sourceMaximumSize = track.naturalSize();
    // The canvas and size are captured by value because the compositor is called after this
    // function has returned. A request without a frame passes a null image and so comes out black.
    reading.video.compositor = [canvas, delivered](const av::CompositorRequest& request) {
        const QImage* frame = av::CompositorImages::firstFrame(request);
        return image(frame ? *frame : QImage(), canvas, av::MediaTime::seconds(request.time),
                     delivered);
    };
    return reading;
}

QImage frame(const QString& url, double time, std::optional<double> before,
             const TrackingCanvasState& canvas, const CancellationTokenPtr& token) {
    // The comparison with `before` is negated so that an equal time is refused too: the range must
    // hold more than one instant.
    if (!std::isfinite(time) || time < 0 ||
        (before && (!std::isfinite(*before) || !(*before > time))) || canvas.sourceWidth < 18 ||
        canvas.sourceWidth > VerticalReframe::maximumSourceSide || canvas.sourceHeight < 32 ||
        canvas.sourceHeight > VerticalReframe::maximumSourceSide ||
        !VideoAutoZoom::valid(canvas.autoZooms.vector()) ||
        (canvas.plan && !canvas.plan->isValid()))
        refuseRange();
    checkCancellation(token);
    const av::MediaAsset asset = av::MediaAsset::open(url);
    // Called only for its check; the returned track is not needed.
    videoTrackOf(asset);
    const double duration = asset.duration();
    if (!std::isfinite(duration) || !(time < duration))
        refuseRange();
    // The end comes from `before` if given, else from the plan, else from the duration.
    const double limit = before ? *before : canvas.plan ? canvas.plan->end : duration;
    if (before && *before > duration + 0.001)
        refuseRange();
    // Ends may overshoot by a millisecond to absorb rounding: with a duration of 10, a `before` of
    // 10.0005 passes and is cut to 10. With a plan from 2 to 8, a `before` of 9 is refused, since
    // 9 exceeds 8.001.
    const double bound = std::min(duration, limit);
    if (canvas.plan && (!(canvas.plan->start <= time && time < canvas.plan->end) ||
                        bound > canvas.plan->end + 0.001))
        refuseRange();

    // The canvas is drawn from the full-size frame (the layout may crop a small part of it): the
    // frame shown at the time, decoded once.
    av::ImageGenerator source(url);
    source.setAppliesPreferredTransform(true);
    const av::ImageGenerator::Image exact = AnalysisVideoFrame::image(source, time, bound, token);
    checkCancellation(token);
    // The frame found must itself start before the bound, or a picture from beyond the range would
    // be returned.
    if (!std::isfinite(exact.actualTime) || !(exact.actualTime < bound))
        refuseFrame();
    checkCanvas(canvas);
    // Layout and zooms are evaluated at the decoded frame's own time, not the requested one, so
    // they match the picture shown.
    return image(exact.image, canvas, exact.actualTime,
                 deliveredSize(canvas.width(), canvas.height(), frameDimension));
}

// Calls `visit` for each frame drawn, in reading order, until it returns false or the range ends.
void physicalFrames(const QString& url, double start, double end, const TrackingCanvasState& canvas,
                    const Visit& visit, const CancellationTokenPtr& token) {
    if (!canvas.isValid() || !std::isfinite(start) || !std::isfinite(end) || start < 0 ||
        !(start < end))
        refuseRange();
    checkCanvas(canvas);
    av::VideoFrameReader::Options options;
    options.appliesPreferredTransform = true;
    std::optional<av::VideoFrameReader> reader;
    try {
        reader.emplace(url, options);
    } catch (const av::MediaError& error) {
        // A missing video track is reported as an unavailable frame, as in the other entry points;
        // other media errors pass through unchanged.
        if (error.errorCase() == av::MediaError::Case::noVideoTrack)
            refuseFrame();
        throw;
    }
    const double duration = reader->asset().duration();
    if (!std::isfinite(duration) || end > duration + 0.001)
        refuseRange();
    const double limit = std::min(duration, end);
    const QSize delivered = deliveredSize(canvas.width(), canvas.height(), sequenceDimension);

    reader->readForward(
        start, limit,
        [&](av::VideoFrame&& decoded) {
            // Returning true goes on to the next frame, so a skipped frame does not end the
            // reading.
            checkCancellation(token);
            // The frame on screen at the start is read only when it began at most a second
            // before it.
            if (decoded.time < start - leadIn)
                return true;
            // With a start of 5, a frame from 4.98 is drawn and reported at 5, while one from 3.9
            // was skipped above. Visitors therefore never see a time before the start.
            const double at = std::max(decoded.time, start);
            return visit(at, image(decoded.image, canvas, at, delivered));
        },
        token);
    // Cancellation after the last frame is caught here, so a cancelled run does not pass for a
    // complete one.
    checkCancellation(token);
}

// Stops the sequence after its first frame by returning false. If nothing was visited, the image
// is still null and the call is refused.
QImage physicalFrame(const QString& url, double start, double end,
                     const TrackingCanvasState& canvas, const CancellationTokenPtr& token) {
    QImage first;
    physicalFrames(
        url, start, end, canvas,
        [&first](double, QImage image) {
            first = std::move(image);
            return false;
        },
        token);
    if (first.isNull())
        refuseFrame();
    return first;
}

} // namespace morvane::VideoTrackingCanvas
