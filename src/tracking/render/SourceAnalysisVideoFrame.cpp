/*
 * Finds the frame on show at a requested time by comparing whole ticks of the stream's time base,
 * then decodes and draws just that one. `Reader` takes the display size from the media file once
 * and builds a canvas source, which it keeps for later requests. Each request turns seconds into
 * ticks, looks the frame up in the packet index and returns the canvas with that frame's own time.
 * The free `image` function does the same with a `Reader` that lives for one call.
 */
#include "tracking/render/SourceAnalysisVideoFrame.h"

#include "core/MorvaneError.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "tracking/render/TrackingCanvasSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace morvane::SourceAnalysisVideoFrame {
namespace {

constexpr int largestDimension = 4096;
constexpr int defaultDimension = 1920;
// A limit may lie this far after the file's end.
constexpr double endTolerance = 0.001;

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

[[noreturn]] void refuseFrame() {
    throw MorvaneError(MorvaneError::Case::frameUnavailable);
}

// Seconds in whole ticks of the stream's time base: rounded to the nearest (halves away from
// zero), or up.
std::int64_t roundedTicks(double seconds, AVRational base) {
    return std::llround(seconds * double(base.den) / double(base.num));
}

std::int64_t ceiledTicks(double seconds, AVRational base) {
    return std::int64_t(std::ceil(seconds * double(base.den) / double(base.num)));
}

// The frame that is shown at `target` (a pts), else the first one after it that starts before
// `limit` (a pts, exclusive). Frames before the media's start are never shown.
std::optional<std::size_t> frameFor(const av::PacketIndex& index, std::int64_t target,
                                    std::int64_t limit) {
    const auto& entries = index.entries();
    // Finds the first entry past `target`, so the one before it is the last that starts at or
    // before `target`.
    const auto after = std::upper_bound(
        entries.begin(), entries.end(), target,
        [](std::int64_t t, const av::PacketIndex::Entry& entry) { return t < entry.pts; });
    // An entry before the origin is passed over, and the search falls through to the first frame
    // after `target`.
    if (after != entries.begin() && std::prev(after)->pts >= index.origin())
        return std::size_t(std::prev(after) - entries.begin());
    if (after != entries.end() && after->pts < limit)
        return std::size_t(after - entries.begin());
    return std::nullopt;
}

} // namespace

// 1280×720 gives 1280 and 8000×4000 gives 4096; an empty size, whose sides are below 2, gives
// 1920.
int maximumDimension(QSize maximumSize) {
    const int side = std::max(maximumSize.width(), maximumSize.height());
    return side >= 2 ? std::min(side, largestDimension) : defaultDimension;
}

Reader::Reader(const QString& path, QSize maximumSize) {
    std::optional<av::MediaAsset> asset;
    try {
        // The optional lets the asset be opened inside the `try` and still outlive it, since
        // `track` is used further down.
        asset.emplace(av::MediaAsset::open(path));
    } catch (const av::MediaError& error) {
        // A file without video is reported like a bad time range; other media errors pass through
        // unchanged.
        if (error.errorCase() == av::MediaError::Case::noVideoTrack)
            refuseRange();
        throw;
    }
    const av::MediaTrack* track = asset->firstVideoTrack();
    if (!track)
        refuseRange();
    duration = asset->duration();
    const QSize display = track->naturalSize();
    if (display.width() < 1 || display.height() < 1 || display.width() > 32768 ||
        display.height() > 32768)
        refuseFrame();
    TrackingCanvasState canvas;
    canvas.sourceWidth = display.width();
    canvas.sourceHeight = display.height();
    source =
        std::make_unique<TrackingCanvasSource>(path, canvas, maximumDimension(maximumSize), 30);
}

// Defined here, where `TrackingCanvasSource` is a complete type; the header only declares it, and
// `unique_ptr` needs the full type to delete it.
Reader::~Reader() = default;

Frame Reader::image(double at, double before, const CancellationTokenPtr& token) {
    checkCancellation(token);
    if (!std::isfinite(at) || !std::isfinite(before) || at < 0 || !(at < before))
        refuseRange();
    // `at` must lie strictly inside the file, while `before` gets the small tolerance and is then
    // clipped: for a 10 s file, 10.0005 is accepted and used as 10.
    if (!std::isfinite(duration) || !(at < duration) || before > duration + endTolerance)
        refuseRange();
    const av::PacketIndex& index = source->index();
    const AVRational base = index.timeBase();
    if (base.num <= 0 || base.den <= 0)
        refuseRange();
    const double limit = std::min(duration, before);
    const std::int64_t requested = roundedTicks(at, base);
    // The last tick strictly before the limit. With ticks of 0.1 s, limits of 1.0 and 0.95 both
    // round up to 10 and give 9.
    const std::int64_t last = ceiledTicks(limit, base) - 1;
    if (requested < 0 || last < 0)
        refuseRange();
    // Rounding `at` may carry it onto the limit, so it is capped. With ticks of 0.1 s, `at` 0.96
    // rounds to 10, but a `before` of 0.99 allows only 9. Pts values count from the origin, hence
    // the sum.
    const std::int64_t target = index.origin() + std::min(requested, last);
    const std::optional<std::size_t> frame = frameFor(index, target, index.origin() + last + 1);
    if (!frame)
        refuseFrame();

    checkCancellation(token);
    const std::optional<av::VideoFrameReader::Picture> picture = source->picture(*frame, token);
    if (!picture)
        refuseFrame();
    // Taken from the chosen frame, so it may lie before `at`, or after it when the video starts
    // late.
    const double time = index.seconds(index.entries()[*frame].pts);
    QImage image = source->canvas(*picture, time);
    if (image.isNull())
        refuseFrame();
    checkCancellation(token);
    return {std::move(image), time};
}

Frame image(const QString& path, QSize maximumSize, double at, double before,
            const CancellationTokenPtr& token) {
    // The same time checks run again in `Reader::image`; here they come first so that bad times
    // are refused without opening the file.
    checkCancellation(token);
    if (!std::isfinite(at) || !std::isfinite(before) || at < 0 || !(at < before))
        refuseRange();
    return Reader(path, maximumSize).image(at, before, token);
}

} // namespace morvane::SourceAnalysisVideoFrame
