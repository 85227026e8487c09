/*
 * Builds FFmpeg filter graph text that draws overlay pictures and videos onto a base picture for
 * the time window from start to end. filterGraph drives the rest: it picks the visible overlays,
 * slices them at block edges and then at reveal edges, makes a clock for webcam pieces, and chains
 * the layers so that one layer's output label is the next one's base. Times inside the text are
 * relative to the window's start, while the overlays keep their own times. The helpers share no
 * state; they meet only through stream labels keyed by overlay id. drawnParts works out ahead
 * which rectangles the layers can touch, and its list must line up with the layers filterGraph
 * draws.
 */
#include "media/render/VideoMediaExport.h"

#include "core/MorvaneError.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/VideoMediaError.h"
#include "media/VideoMediaGeometry.h"
#include "platform/FilterGraphText.h"
#include "platform/NumberText.h"
#include "render/VideoOverlayTransformRenderer.h"
#include "tools/TrackingFrameTimeline.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane::VideoMediaExport {

namespace {

QString real(double value) {
    return QString::fromStdString(NumberText::fixed9(value));
}

QString integer(std::int64_t value) {
    return QString::number(value);
}

// Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Sizes made with it are raised to
// at least 1 by the callers, since a small box could round to 0.
std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

VideoMediaError invalidGeometry() {
    return VideoMediaError(VideoMediaError::Case::invalidGeometry);
}

bool validLabel(const QString& label) {
    return FilterGraphText::isValidLabel(label, 120);
}

// Index of the first stamp whose time is at least `time` − 1e-9.
std::size_t firstStampFrom(const std::vector<TrackingFrameStamp>& stamps, double time) {
    // Binary search, so the stamps must be sorted by time. The small allowance lets a time that
    // lands a rounding error above a stamp still find it. A time beyond the last stamp gives the
    // size of the list, and that value serves as an end index elsewhere.
    return static_cast<std::size_t>(
        std::lower_bound(
            stamps.begin(), stamps.end(), time - 1e-9,
            [](const TrackingFrameStamp& stamp, double value) { return stamp.time < value; }) -
        stamps.begin());
}

// Whether a stamp lies in [max(start, from) − 1e-9, min(to, end) − 1e-9).
bool hasStamp(const std::vector<TrackingFrameStamp>& stamps, double from, double to) {
    // Two searches that give the same index have no stamp between them. With stamps at 0, 0.04 and
    // 0.08, the range 0.041 to 0.079 gives 2 and 2, so the answer is false. An empty list gives 0
    // and 0, false as well.
    return firstStampFrom(stamps, from) != firstStampFrom(stamps, to);
}

bool hasEnabledRemoval(const VideoMediaOverlay& overlay) {
    return overlay.backgroundRemoval && overlay.backgroundRemoval->foreground.region.enabled;
}

bool isBlock(const VideoMediaOverlay& overlay) {
    return overlay.mode == VideoMediaMode::block && overlay.webcamImageHidden != true;
}

// The range ends and the visible bounds of every block, sorted, without repeats.
std::vector<double> blockBoundaries(std::span<const VideoMediaOverlay> overlays, double start,
                                    double end) {
    // For a window of 0 to 10 with blocks at 2 to 6 and 4 to 12, the result is 0, 2, 4, 6, 10.
    // Between two neighbours the set of active blocks does not change, so callers may ask about
    // the middle of an interval and apply the answer to all of it.
    std::vector<double> times{start, end};
    for (const VideoMediaOverlay& overlay : overlays)
        if (isBlock(overlay)) {
            times.push_back(std::max(start, overlay.start));
            times.push_back(std::min(overlay.end, end));
        }
    std::sort(times.begin(), times.end());
    // Removes only neighbouring equals, so the sort has to come first. The comparison is exact:
    // two nearly equal times both stay and make a very short interval.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

QString splitText(const QString& label, std::size_t count, const QString& infix) {
    // A filter graph output can be read only once, so several readers need a split. For label cam,
    // count 2 and infix _slice the text is [cam]split=2[cam_slice0][cam_slice1]; with the closing
    // semicolon included, so pieces can be joined directly.
    QString text = u'[' + label + QStringLiteral("]split=") + integer(std::int64_t(count));
    for (std::size_t k = 0; k < count; ++k)
        text += u'[' + label + infix + integer(std::int64_t(k)) + u']';
    return text + u';';
}

// The stream `labels` names for the overlay `id`; none when it names none.
std::optional<QString> streamOf(const Labels& labels, const QUuid& id) {
    const auto found = labels.find(id);
    return found != labels.end() ? std::optional(found->second) : std::nullopt;
}

// Keeps `overlay` whole in `expansion`, on its stream `label` and its mask's (none without one).
void keepWhole(Expansion& expansion, const VideoMediaOverlay& overlay, const QString& label,
               const std::optional<QString>& mask) {
    expansion.labels[overlay.id] = label;
    if (mask)
        expansion.foregroundLabels[overlay.id] = *mask;
    expansion.overlays.push_back(overlay);
}

// Adds the slices of one overlay to `expansion`. With more than one, the overlay's stream `label`
// and its mask's (none without one) are split that many ways, slice k taking the copies named
// with `infix` and k.
void addSlices(Expansion& expansion, std::vector<VideoMediaOverlay> slices, const QString& label,
               const std::optional<QString>& mask, const QString& infix) {
    // A single slice keeps the original label without a split, and an empty list adds nothing, so
    // the overlay drops out of the expansion. The names built here must match those splitText
    // writes, which is why both take the same infix and count from 0.
    const std::size_t n = slices.size();
    if (n > 1) {
        expansion.prefix += splitText(label, n, infix);
        if (mask)
            expansion.prefix += splitText(*mask, n, infix);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const QString suffix = n > 1 ? infix + integer(std::int64_t(k)) : QString();
        expansion.labels[slices[k].id] = label + suffix;
        if (mask)
            expansion.foregroundLabels[slices[k].id] = *mask + suffix;
        // Moved last, because the two label maps above still read the slice's id.
        expansion.overlays.push_back(std::move(slices[k]));
    }
}

// The largest factor transition() reaches.
double largestTransition(VideoMediaEntrance kind) {
    // Must agree with transition(): bounce peaks at 1.2 when its progress reaches 0.6, while the
    // other kinds end at 1. drawnParts relies on it to reserve enough room, so a smaller value
    // here would let an animated layer be cut off at its part's edge.
    return kind == VideoMediaEntrance::bounce ? 1.2 : 1;
}

// Where a layer lands without its animations, and what its transform and shadow add around it.
struct Footprint {
    std::int64_t width = 1;
    std::int64_t height = 1;
    // The centre in canvas pixels. Layers are placed by their centre, so scaling during an
    // animation leaves it where it is.
    QPointF middle;
    std::optional<VideoOverlayTransformRenderer::Filter> warp;
    // Blur strength of the shadow, the margin it needs on each side, and how far it is shifted
    // down. All three stay 0 without a shadow, so later sums can add them unconditionally.
    double sigma = 0;
    std::int64_t pad = 0;
    std::int64_t offset = 0;
};

Footprint footprint(const VideoMediaOverlay& overlay, int width, int height, double start) {
    const QRectF frame = VideoMediaGeometry::restingFrame(overlay, width, height, start);
    Footprint result;
    // The floor of 1 keeps scale and crop from receiving a zero size, which FFmpeg would read as
    // the input's size or refuse.
    result.width = std::max<std::int64_t>(1, rounded(frame.width()));
    result.height = std::max<std::int64_t>(1, rounded(frame.height()));
    result.middle = frame.center();
    if (overlay.transform && !overlay.transform->isIdentity())
        result.warp = VideoOverlayTransformRenderer::filter(*overlay.transform, int(result.width),
                                                            int(result.height));
    if (overlay.shadow > 0) {
        // The blur follows the shorter side. For a 200 by 120 layer sigma is 4.2, the margin is
        // 16.8 rounded up to 17, and the shift is 2.94 rounded to 3. For tiny layers sigma stays
        // at 1, giving a margin of 4 and a shift of 1. The margin of four sigma leaves the blur
        // room to fade out before the edge.
        result.sigma = std::max(0.035 * double(std::min(result.width, result.height)), 1.0);
        result.pad = static_cast<std::int64_t>(std::ceil(4 * result.sigma));
        result.offset = rounded(0.7 * result.sigma);
    }
    return result;
}

// An opaque video filling its box covers the canvas.
bool covers(const VideoMediaOverlay& overlay) {
    // The fit mode pads with transparent black, so its bars must let the picture through and the
    // layer has to be blended. The other modes crop to the full box and leave no gap.
    return overlay.kind == VideoMediaKind::video && !hasEnabledRemoval(overlay) &&
           overlay.fit != SmartFitMode::fit;
}

// Unstyled and still, such a video is its own layer: it needs no canvas to be timed by.
bool isBare(const VideoMediaOverlay& overlay, const Footprint& box, bool clocked) {
    // Each condition rules out a step that needs the transparent canvas or changes the layer over
    // time. sourceZoom is allowed, because it is a fixed scale and crop that ends at the same
    // size. A styling feature added to filterGraph later needs its condition here too, or a bare
    // layer would skip it.
    return covers(overlay) && !clocked &&
           double(std::min(box.width, box.height)) * overlay.cornerRadius <= 0 &&
           overlay.shadow <= 0 && !box.warp && overlay.entrance == VideoMediaEntrance::none &&
           overlay.exitAnimation.value_or(VideoMediaEntrance::none) == VideoMediaEntrance::none &&
           !(overlay.localZoom && overlay.localZoom->enabled);
}

// Where a bare layer of even size lies at an even place inside the picture (as the overlay in
// planar RGB places it: the top left corner cut to whole pixels): there it can be laid straight
// onto the 4:2:0 picture, whose chroma samples it then covers whole.
std::optional<QPoint> evenPlace(const Footprint& box, int width, int height) {
    const double left = box.middle.x() - double(box.width) * 0.5;
    const double top = box.middle.y() - double(box.height) * 0.5;
    // Tested before the cast, which cuts towards zero: a left edge of -0.5 would otherwise become
    // 0 and pass. Written as a negation so that a NaN is refused as well.
    if (!(left >= 0 && top >= 0))
        return std::nullopt;
    // A 640 by 360 box centred at 420.5, 280.5 starts at 100.5, 100.5 and is placed at 100, 100,
    // which passes. Centred one pixel further right it starts at 101 and is refused, since chroma
    // samples in 4:2:0 cover two pixels each way.
    const auto x = static_cast<std::int64_t>(left);
    const auto y = static_cast<std::int64_t>(top);
    if (x % 2 != 0 || y % 2 != 0 || box.width % 2 != 0 || box.height % 2 != 0 ||
        x + box.width > width || y + box.height > height)
        return std::nullopt;
    return QPoint(int(x), int(y));
}

QString transition(VideoMediaEntrance kind, const QString& progress) {
    // Gives expression text, not a number; progress is itself an expression running from 0 to 1.
    // Smooth grows from 0.8 to 1. Bounce rises from 0.8 to 1.2 over the first 0.6 of the progress
    // and falls back to 1 over the rest, so a progress of 0.3 is halfway up and 0.8 is halfway
    // down.
    switch (kind) {
    case VideoMediaEntrance::none:
        return QStringLiteral("1");
    case VideoMediaEntrance::smooth:
        return QStringLiteral("0.8+0.2*(") + VideoMediaZoom::easeExpression(progress) + u')';
    case VideoMediaEntrance::bounce: {
        const QString first = u'(' + progress + QStringLiteral(")/0.6");
        const QString second = QStringLiteral("((") + progress + QStringLiteral(")-0.6)/0.4");
        return QStringLiteral("if(lte(") + progress + QStringLiteral(",0.6),0.8+0.4*(") +
               VideoMediaZoom::easeExpression(first) + QStringLiteral("),1.2-0.2*(") +
               VideoMediaZoom::easeExpression(second) + QStringLiteral("))");
    }
    }
    // Reached only by a value outside the enumerators; it leaves the size alone.
    return QStringLiteral("1");
}

} // namespace

std::vector<VideoMediaOverlay> visibleOverlays(std::span<const VideoMediaOverlay> overlays,
                                               double start, double end,
                                               const FrameTimes& frameTimes) {
    // Keeps the given order, which is also the drawing order. filterGraph and drawnParts both call
    // this with the same arguments, and the matching of parts to layers by index depends on
    // getting the same list from both.
    std::vector<VideoMediaOverlay> visible;
    for (const VideoMediaOverlay& overlay : overlays) {
        if (overlay.webcamImageHidden == true || !overlay.intersects(start, end))
            continue;
        // Webcam pieces and overlays with background removal must also have a recorded frame
        // within their visible span. Without frame times the test is skipped; with a present but
        // empty list it fails, so these overlays are dropped.
        const bool tested = frameTimes && (overlay.webcamGroupID || hasEnabledRemoval(overlay));
        if (tested &&
            !hasStamp(*frameTimes, std::max(start, overlay.start), std::min(overlay.end, end)))
            continue;
        visible.push_back(overlay);
    }
    return visible;
}

Expansion expandedBlocks(std::span<const VideoMediaOverlay> overlays, const Labels& labels,
                         const Labels& foregroundLabels, double start, double end) {
    // With no block there is nothing to cut: the overlays and labels pass through as they are,
    // without the label checks made below.
    if (std::none_of(overlays.begin(), overlays.end(), isBlock))
        return {{overlays.begin(), overlays.end()}, labels, foregroundLabels, {}};
    const std::vector<double> times = blockBoundaries(overlays, start, end);
    Expansion result;
    for (const VideoMediaOverlay& overlay : overlays) {
        if (overlay.webcamImageHidden == true)
            continue;
        const auto label = labels.find(overlay.id);
        if (label == labels.end() || !validLabel(label->second))
            throw invalidGeometry();
        const std::optional<QString> mask = streamOf(foregroundLabels, overlay.id);
        if (overlay.mode != VideoMediaMode::block) {
            keepWhole(result, overlay, label->second, mask);
            continue;
        }
        std::vector<VideoMediaOverlay> slices;
        // Cuts the block at the shared boundaries, so that the arrangement stays the same within
        // each slice. The middle of the interval decides whether the overlay is active there,
        // which avoids questions about the exact edges.
        for (std::size_t k = 0; k + 1 < times.size(); ++k) {
            const double p = times[k];
            const double q = times[k + 1];
            const double middle = (p + q) / 2;
            if (!(p < q) || !overlay.isActive(middle))
                continue;
            VideoMediaOverlay slice = overlay;
            // Slices of one overlay need ids of their own, because labels, masks and clocks are
            // looked up by id. Reusing the overlay's id would make the last slice's stream replace
            // the others.
            slice.id = QUuid::createUuid();
            slice.start = p;
            slice.end = q;
            // The animation keeps the bounds of the uncut overlay. When a block from 2 to 10 is
            // cut at 5, the second slice starts at 5 but still counts its entrance from 2, so the
            // entrance does not play again at the cut. Bounds already set by an earlier cut take
            // precedence.
            slice.animationStart = overlay.animationStart.value_or(overlay.start);
            slice.animationEnd = overlay.animationEnd.value_or(overlay.end);
            // Resolved against all the given overlays, since the room a block gets depends on the
            // others active at the same moment. This is why the cuts are made at the edges of all
            // blocks and not just its own.
            slice.viewport = VideoMediaGeometry::resolvedViewport(overlay, overlays, middle, {});
            slice.foreground = overlay.foreground ? overlay.foreground->clipped(p, q)
                                                  : std::optional<VideoForegroundMask>();
            slices.push_back(std::move(slice));
        }
        // A block that yields no slice counts as invalid geometry and is not silently left out.
        // The limit on the overlay count applies to the slices too, so a few blocks with many
        // shared edges can exceed it.
        if (slices.empty() ||
            result.overlays.size() + slices.size() > VideoMediaOverlay::maximumOverlayCount)
            throw invalidGeometry();
        // A mask stream is demanded only when the foreground is enabled. Otherwise none is passed
        // on, so no split of the mask is written whose copies nobody would read.
        const bool masked = overlay.foreground && overlay.foreground->region.enabled;
        if (masked && !mask)
            throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
        addSlices(result, std::move(slices), label->second, masked ? mask : std::nullopt,
                  QStringLiteral("_slice"));
    }
    return result;
}

Expansion expandedReveals(std::span<const VideoMediaOverlay> overlays, const Labels& labels,
                          const Labels& foregroundLabels, double start, double end,
                          const FrameTimes& frameTimes, const std::set<QString>& ownStreams) {
    Expansion result;
    for (const VideoMediaOverlay& overlay : overlays) {
        const auto label = labels.find(overlay.id);
        if (label == labels.end())
            throw invalidGeometry();
        const std::optional<QString> mask = streamOf(foregroundLabels, overlay.id);
        // Cuts the overlay at the edges of its reveals, held within its own bounds. An overlay
        // from 0 to 10 with a reveal from 3 to 5 becomes 0 to 3, 3 to 5 and 5 to 10, and only the
        // middle slice carries the reveal.
        std::vector<double> times{overlay.start, overlay.end};
        const bool reveals = overlay.webcamReveals && !overlay.webcamReveals->empty();
        if (overlay.webcamReveals)
            for (const WebcamReveal& reveal : *overlay.webcamReveals) {
                times.push_back(std::max(overlay.start, reveal.start));
                times.push_back(std::min(reveal.end, overlay.end));
            }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        // Two times mean no inner cut. An overlay revealed from end to end also has just two, so
        // the reveals flag sends it on to the slicing below. Overlays whose stream is in
        // ownStreams stay whole, with their full list of reveals.
        if ((times.size() <= 2 && !reveals) || ownStreams.contains(label->second)) {
            keepWhole(result, overlay, label->second, mask);
            continue;
        }
        std::vector<VideoMediaOverlay> slices;
        for (std::size_t k = 0; k + 1 < times.size(); ++k) {
            const double p = times[k];
            const double q = times[k + 1];
            if (!(p < q))
                continue;
            std::optional<VideoMediaOverlay> slice = overlay.trimmed(p, q);
            if (!slice)
                continue;
            slice->id = QUuid::createUuid();
            if (overlay.webcamReveals) {
                // Touching ends do not count as overlap: a reveal that ends at 3 does not cover a
                // slice that starts at 3. A slice outside the reveals gets an empty list, which
                // filterGraph treats as not revealing and draws on the general path.
                std::vector<WebcamReveal> covering;
                for (const WebcamReveal& reveal : *overlay.webcamReveals)
                    if (reveal.start < q && p < reveal.end)
                        covering.push_back(reveal);
                slice->webcamReveals = std::move(covering);
            }
            // A slice without a recorded frame in the window is left out before the streams are
            // split, so the split count matches the slices that really read a copy.
            if (frameTimes &&
                !hasStamp(*frameTimes, std::max(start, slice->start), std::min(slice->end, end)))
                continue;
            slices.push_back(std::move(*slice));
        }
        if (result.overlays.size() + slices.size() > VideoMediaOverlay::maximumOverlayCount)
            throw invalidGeometry();
        addSlices(result, std::move(slices), label->second, mask, QStringLiteral("_reveal"));
    }
    return result;
}

QString frameTimeLookup(std::span<const double> times, std::size_t lo, std::size_t hi) {
    // Builds a balanced tree of comparisons on the frame number N, so the nesting grows with the
    // logarithm of the count. Times 0, 0.5 and 1.5 give
    // if(lt(N,1),0,if(lt(N,2),500000000,1500000000)), in nanoseconds. The range must not be empty,
    // because the leaf reads times[lo].
    if (hi - lo <= 1)
        return integer(static_cast<std::int64_t>(std::floor(times[lo] * 1000000000)));
    const std::size_t middle = (lo + hi) / 2;
    return QStringLiteral("if(lt(N,") + integer(std::int64_t(middle)) + QStringLiteral("),") +
           frameTimeLookup(times, lo, middle) + u',' + frameTimeLookup(times, middle, hi) + u')';
}

Clock cameraClock(std::span<const VideoMediaOverlay> overlays, const FrameTimes& frames,
                  const QString& prefix) {
    // Makes a stream of tiny frames, one for each stamp, whose timestamps are the recording's.
    // Webcam layers are timed by it and not by the base picture. Only overlays with a webcam group
    // get a label.
    std::vector<QUuid> pieces;
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.webcamGroupID)
            pieces.push_back(overlay.id);
    // Empty graph text and no labels: callers recognise a piece without a clock by its missing
    // label.
    if (pieces.empty() || !frames || frames->empty())
        return {};
    std::vector<double> relative;
    relative.reserve(frames->size());
    for (const TrackingFrameStamp& stamp : *frames)
        relative.push_back(stamp.relativeTime);
    const std::size_t n = relative.size();
    QString expression;
    if (n == 1) {
        expression = frameTimeLookup(relative, 0, 1);
    } else {
        const double step = relative[1] - relative[0];
        bool even = true;
        // Each stamp is compared with the first plus k steps, not with its neighbour, so small
        // errors that add up are noticed. Within half a nanosecond throughout, one formula
        // replaces the lookup; stamps at 0, 0.5 and 1 give a step of 0.5. A single late frame is
        // enough to need the lookup.
        for (std::size_t k = 0; k < n && even; ++k)
            even = std::abs(relative[k] - (relative[0] + step * double(k))) < 0.0000000005;
        expression = even ? QStringLiteral("floor((N*") + TrackingFrameTimeline::number(step) +
                                u'+' + TrackingFrameTimeline::number(relative[0]) +
                                QStringLiteral(")*1000000000)")
                          : frameTimeLookup(relative, 0, n);
    }
    const QString source = prefix + QStringLiteral("_source");
    Clock clock;
    // The colour source has no end of its own, so trim stops it after n frames. The time base of
    // one nanosecond has to be set before setpts, whose expression yields whole nanoseconds; the
    // source's own rate of one frame per second is overwritten.
    clock.graph = QStringLiteral("color=c=black:s=2x2:r=1,trim=end_frame=") +
                  integer(std::int64_t(n)) + QStringLiteral(",settb=expr=1/1000000000,setpts='") +
                  expression + QStringLiteral("'[") + source + QStringLiteral("];");
    for (std::size_t j = 0; j < pieces.size(); ++j)
        clock.labels[pieces[j]] = prefix + u'_' + integer(std::int64_t(j));
    // A lone piece just gets its label through null; several need a split, as an output can be
    // read only once.
    if (pieces.size() == 1) {
        clock.graph += u'[' + source + QStringLiteral("]null[") + clock.labels[pieces[0]] +
                       QStringLiteral("];");
    } else {
        clock.graph +=
            u'[' + source + QStringLiteral("]split=") + integer(std::int64_t(pieces.size()));
        for (const QUuid& piece : pieces)
            clock.graph += u'[' + clock.labels[piece] + u']';
        clock.graph += u';';
    }
    return clock;
}

QString blockBaseGraph(const QString& inputLabel, const QString& outputLabel,
                       std::span<const VideoMediaOverlay> overlays, int width, int height,
                       double start, double end) {
    // One move of part of the picture, with its times already relative to the window's start, as
    // the enable expressions need them.
    struct Entry {
        double from;
        double to;
        VideoMediaGeometry::BasePlacement placement;
    };
    std::vector<VideoMediaOverlay> blocks;
    for (const VideoMediaOverlay& overlay : overlays)
        if (isBlock(overlay))
            blocks.push_back(overlay);
    std::vector<Entry> entries;
    if (!blocks.empty()) {
        // Uses the same boundaries as expandedBlocks, so the picture is rearranged at the moments
        // when the block slices change. Each interval can hold several placements, and they are
        // applied one after another.
        const std::vector<double> times = blockBoundaries(overlays, start, end);
        for (std::size_t k = 0; k + 1 < times.size(); ++k) {
            const double p = times[k];
            const double q = times[k + 1];
            if (!(q > p))
                continue;
            for (const VideoMediaGeometry::BasePlacement& placement :
                 VideoMediaGeometry::basePlacements(blocks, (p + q) / 2, {}))
                entries.push_back({p - start, q - start, placement});
        }
    }
    // The output label must exist even when nothing is moved, because the first layer reads it.
    if (entries.empty())
        return u'[' + inputLabel + QStringLiteral("]null[") + outputLabel + u']';
    const double w = width;
    const double h = height;
    QString text;
    QString current = inputLabel;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const QString x = outputLabel + QStringLiteral("_block") + integer(std::int64_t(i));
        // The entries form a chain: each reads the previous result, and the last one writes the
        // output label that the caller expects.
        const QString result =
            i + 1 == entries.size() ? outputLabel : x + QStringLiteral("_result");
        const SubjectBox& source = entry.placement.source;
        const SubjectBox& destination = entry.placement.destination;
        const QString cw = integer(std::max<std::int64_t>(1, rounded(source.width * w)));
        const QString ch = integer(std::max<std::int64_t>(1, rounded(source.height * h)));
        const QString cx = integer(rounded(source.x * w));
        const QString cy = integer(rounded(source.y * h));
        const QString dw = integer(std::max<std::int64_t>(1, rounded(destination.width * w)));
        const QString dh = integer(std::max<std::int64_t>(1, rounded(destination.height * h)));
        if (i > 0)
            text += u';';
        text += u'[' + current + QStringLiteral("]split=2[") + x + QStringLiteral("_keep][") + x +
                QStringLiteral("_copy];");
        // The source area is cut out, scaled until it covers the destination's size, cropped to
        // that size around the centre, and padded with black on the right and below back to the
        // source's size. Padding cannot shrink a picture, so the destination's size must not
        // exceed the source's.
        text += u'[' + x + QStringLiteral("_copy]crop=") + cw + u':' + ch + u':' + cx + u':' + cy +
                QStringLiteral(":exact=1,scale=") + dw + u':' + dh +
                QStringLiteral(":force_original_aspect_ratio=increase:flags=bilinear,crop=") + dw +
                u':' + dh + QStringLiteral(",pad=") + cw + u':' + ch +
                QStringLiteral(":0:0:color=black[") + x + QStringLiteral("_placed];");
        // Laid at the source's place, so it hides the old content there. The lower time bound is
        // included and the upper one excluded, so entries of adjoining intervals do not both act
        // on the frame at the boundary.
        text += u'[' + x + QStringLiteral("_keep][") + x + QStringLiteral("_placed]overlay=") + cx +
                u':' + cy +
                QStringLiteral(":format=auto:eof_action=pass:repeatlast=0:enable='gte(t,") +
                real(entry.from) + QStringLiteral(")*lt(t,") + real(entry.to) +
                QStringLiteral(")'[") + result + u']';
        current = result;
    }
    return text;
}

QString zoomWeight(const VideoMediaZoom& zoom, double start) {
    // Gives expression text for how far the zoom is in effect at time t. The envelope can be wider
    // than the zoom itself, so a cut zoom carries on its ramps from the uncut bounds.
    const double a = zoom.envelopeStart.value_or(zoom.start);
    const double b = zoom.envelopeEnd.value_or(zoom.end);
    // Shortens both ramps in proportion when they do not fit. With an envelope of 2 seconds and
    // two ramps of 1.5 seconds, k is 2/3 and each ramp takes 1 second.
    const double k = std::min((b - a) / (zoom.rampIn + zoom.rampOut), 1.0);
    const QString in = QStringLiteral("clip((t+") + real(start - a) + QStringLiteral(")/") +
                       real(zoom.rampIn * k) + QStringLiteral(",0,1)");
    const QString out = QStringLiteral("clip((") + real(b - start) + QStringLiteral("-t)/") +
                        real(zoom.rampOut * k) + QStringLiteral(",0,1)");
    // The factor in front makes the weight 0 outside the zoom's own bounds. Inside, the smaller of
    // the two eased ramps wins, so the zoom out takes over as soon as it falls below the zoom in.
    return QStringLiteral("gte(t,") + real(zoom.start - start) + QStringLiteral(")*lt(t,") +
           real(zoom.end - start) + QStringLiteral(")*min(") + VideoMediaZoom::easeExpression(in) +
           u',' + VideoMediaZoom::easeExpression(out) + u')';
}

QString entranceScale(const VideoMediaOverlay& overlay, double start) {
    const auto [durationIn, durationOut] = overlay.animationDurations();
    // Measured from the animation bounds of the uncut overlay where they are set. If the animation
    // began 0.2 seconds before the window and lasts 0.5, the text is clip((t+0.2)/0.5,0,1), so it
    // is already at 0.4 on the window's first frame.
    const double sa = overlay.animationStart.value_or(overlay.start);
    const double ea = overlay.animationEnd.value_or(overlay.end);
    const QString in = QStringLiteral("clip((t+") + real(start - sa) + QStringLiteral(")/") +
                       real(durationIn) + QStringLiteral(",0,1)");
    const QString out = QStringLiteral("clip((") + real(ea - start) + QStringLiteral("-t)/") +
                        real(durationOut) + QStringLiteral(",0,1)");
    // Entrance and exit multiply, so on a short overlay they may act at once. Two bounces can
    // reach 1.2 times 1.2, which drawnParts allows for.
    return u'(' + transition(overlay.entrance, in) + QStringLiteral(")*(") +
           transition(overlay.exitAnimation.value_or(VideoMediaEntrance::none), out) + u')';
}

QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoMediaOverlay> overlays, const Labels& mediaLabels,
                    int width, int height, double start, double end,
                    const Labels& foregroundMaskLabels, const FrameTimes& frameTimes,
                    const std::optional<QString>& revealsLabel, const SliceSources& sliceSources,
                    const QString& matrix, const std::set<QString>& sourcesInMatrix) {
    // Checked before text is built. The end must lie after the start, and both must be finite,
    // since they are subtracted from the overlay times and printed into the graph.
    if (!validLabel(inputLabel) || !validLabel(outputLabel) || inputLabel == outputLabel ||
        !VideoMediaOverlay::valid(overlays) || width < 1 || height < 1 || !std::isfinite(start) ||
        !std::isfinite(end) || !(start < end))
        throw invalidGeometry();
    const std::vector<VideoMediaOverlay> visible =
        visibleOverlays(overlays, start, end, frameTimes);
    // Blocks are cut before reveals, because the second step cuts the block slices and needs the
    // labels that the first one gave them. The split text of both is put at the front of the
    // graph.
    const Expansion blocks = expandedBlocks(visible, mediaLabels, foregroundMaskLabels, start, end);
    // A piece whose camera and masks come as streams of its own is drawn whole.
    std::set<QString> own;
    for (const VideoMediaOverlay& overlay : blocks.overlays) {
        const auto label = blocks.labels.find(overlay.id);
        if (label != blocks.labels.end() && overlay.webcamGroupID &&
            sliceSources.contains(label->second))
            own.insert(label->second);
    }
    const Expansion expanded = expandedReveals(
        blocks.overlays, blocks.labels, blocks.foregroundLabels, start, end, frameTimes, own);
    const std::vector<VideoMediaOverlay>& list = expanded.overlays;
    // With nothing to draw the picture passes through unchanged, and even a given matrix causes no
    // conversion.
    if (list.empty())
        return u'[' + inputLabel + QStringLiteral("]null[") + outputLabel + u']';
    // Inner labels carry the output label, so graphs with different outputs can stand together in
    // one filter text without their labels clashing.
    const QString stage = QStringLiteral("media_") + outputLabel;
    const bool stamped = frameTimes && !frameTimes->empty();

    // A revealed piece with a mask of its own runs on its own clock; the others share one.
    std::map<std::size_t, QString> ownMasks;
    std::vector<VideoMediaOverlay> sharing;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto label = expanded.labels.find(list[i].id);
        const auto source =
            label == expanded.labels.end() ? sliceSources.end() : sliceSources.find(label->second);
        // A mask of its own is used only for a piece that has reveals, and only when stamps exist
        // to time it. The map's key is the index in list, the same index the drawing loop uses.
        if (stamped && list[i].webcamReveals && !list[i].webcamReveals->empty() &&
            source != sliceSources.end() && source->second.mask)
            ownMasks[i] = *source->second.mask;
        else
            sharing.push_back(list[i]);
    }
    const Clock clock = cameraClock(sharing, frameTimes, stage + QStringLiteral("_clock"));
    QString text = blocks.prefix + expanded.prefix + clock.graph;

    // Revealing pieces are drawn by the camera graph only once the reveal mask stream exists;
    // without it they take the general path below.
    std::vector<std::size_t> revealing;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].webcamReveals && !list[i].webcamReveals->empty() && !ownMasks.contains(i))
            revealing.push_back(i);
    // Revealing pieces without a mask of their own need a valid reveal stream and at least one
    // frame stamp. If one of these is absent the call throws and returns no graph.
    if (!revealing.empty() && (!revealsLabel || !validLabel(*revealsLabel) || !stamped))
        throw invalidGeometry();
    // Each revealing layer reads its own copy of the reveal mask stream; an unused stream ends
    // in a sink.
    std::map<std::size_t, QString> revealMasks;
    if (revealsLabel && validLabel(*revealsLabel)) {
        for (std::size_t k = 0; k < revealing.size(); ++k)
            revealMasks[revealing[k]] =
                outputLabel + QStringLiteral("_reveal_mask_") + integer(std::int64_t(k));
        text += u'[' + *revealsLabel + u']';
        if (revealing.empty())
            text += QStringLiteral("nullsink;");
        else if (revealing.size() == 1)
            text += QStringLiteral("null[") + revealMasks.begin()->second + QStringLiteral("];");
        else {
            text += QStringLiteral("split=") + integer(std::int64_t(revealing.size()));
            for (const std::size_t i : revealing)
                text += u'[' + revealMasks.at(i) + u']';
            text += u';';
        }
    }

    // Given the picture as read, the layers draw on their parts alone or on the whole frame,
    // in planar RGB either way.
    const std::optional<std::vector<QRect>> parts =
        matrix.isEmpty() ? std::nullopt
                         : drawnParts(overlays, width, height, start, end, frameTimes);
    // Three ways of drawing: without a matrix the layers go straight onto the input; with parts
    // each layer converts only its own rectangle; otherwise the whole frame goes to RGB once
    // before the layers and back once after them.
    const bool converted = !matrix.isEmpty() && !parts;
    const QString drawnIn = converted ? stage + QStringLiteral("_rgb") : inputLabel;
    const QString drawnOut = converted ? stage + QStringLiteral("_drawn") : outputLabel;
    // Left open at the end: the pixel format and the output label are appended where it is used.
    const QString toVideo = QStringLiteral("scale=out_color_matrix=") + matrix +
                            QStringLiteral(":out_range=tv,format=");
    if (converted)
        text +=
            u'[' + inputLabel + QStringLiteral("]format=gbrp[") + drawnIn + QStringLiteral("];");
    // The step that moves the picture for blocks can be left out here, because drawnParts gives no
    // parts when a block is visible.
    if (parts)
        text += u'[' + inputLabel + QStringLiteral("]format=yuv420p[") + stage +
                QStringLiteral("_base0];");
    else
        text += blockBaseGraph(drawnIn, stage + QStringLiteral("_base0"), list, width, height,
                               start, end) +
                u';';
    const std::size_t n = list.size();
    // Parts are taken by index, so there must be one for each layer. The counts agree because
    // drawnParts refuses blocks and reveals, which are the overlays that get cut into slices.
    if (parts && parts->size() != n)
        throw invalidGeometry();
    for (std::size_t i = 0; i < n; ++i) {
        const VideoMediaOverlay& overlay = list[i];
        const auto media = expanded.labels.find(overlay.id);
        if (media == expanded.labels.end() || !validLabel(media->second))
            throw invalidGeometry();
        const QString p = stage + u'_' + integer(std::int64_t(i)) + u'_';
        // Layer i reads base i and writes base i+1, and the last one writes the final label. The
        // branches below that leave the loop early must still write this label and the separating
        // semicolon.
        const QString next =
            i + 1 < n ? stage + QStringLiteral("_base") + integer(std::int64_t(i + 1)) : drawnOut;
        QString baseIn = stage + QStringLiteral("_base") + integer(std::int64_t(i));
        QString baseOut = next;
        const bool occluded = overlay.foreground && overlay.foreground->region.enabled;
        const double vs = std::max(start, overlay.start);
        const double ve = std::min(end, overlay.end);
        const auto clockLabel = clock.labels.find(overlay.id);
        const bool clocked = clockLabel != clock.labels.end();
        // A picture has a single frame and a webcam may pause between frames, so their last frame
        // is held. Other videos stop showing when they run out.
        const bool holds = overlay.kind == VideoMediaKind::image || overlay.webcamGroupID;
        const bool clipped = overlay.mode != VideoMediaMode::pip && overlay.canvasViewport;
        // This is for laying the finished layer on the picture; holds governs the earlier step
        // that puts the source onto its canvas.
        const QString eofAction = overlay.webcamGroupID ? QStringLiteral("repeat:repeatlast=1")
                                                        : QStringLiteral("pass:repeatlast=0");
        // The end is excluded, so at a cut the earlier slice is off on the frame where the later
        // one comes on.
        const QString enabled = QStringLiteral(":enable='gte(t,") + real(vs - start) +
                                QStringLiteral(")*lt(t,") + real(ve - start) + QStringLiteral(")'");

        // The layer's size without its animations.
        const Footprint box = footprint(overlay, width, height, start);
        const bool bare = isBare(overlay, box, clocked);
        // On a part, the layer is drawn on that part of the picture in RGB; a bare one at an even
        // place is laid straight onto the picture.
        const std::optional<QPoint> direct = parts && bare && !occluded && !clipped &&
                                                     !ownMasks.contains(i) &&
                                                     !revealMasks.contains(i)
                                                 ? evenPlace(box, width, height)
                                                 : std::nullopt;
        const std::optional<QRect> part =
            parts && !direct ? std::optional((*parts)[i]) : std::nullopt;
        // Cuts the layer's rectangle out and points baseIn and baseOut at it, so the steps below
        // draw on the small picture without knowing it. The end of the loop converts the result
        // and lays it back onto the kept whole.
        if (part) {
            text += u'[' + baseIn + QStringLiteral("]split=2[") + p + QStringLiteral("whole][") +
                    p + QStringLiteral("partSource];[") + p + QStringLiteral("partSource]crop=") +
                    integer(part->width()) + u':' + integer(part->height()) + u':' +
                    integer(part->x()) + u':' + integer(part->y()) +
                    QStringLiteral(":exact=1,format=gbrp[") + p + QStringLiteral("part];");
            baseIn = p + QStringLiteral("part");
            baseOut = p + QStringLiteral("painted");
        }
        std::int64_t f = box.width;
        std::int64_t g = box.height;
        // f and g grow below when a transform adds padding. The position is worked out from the
        // layer's original size, kept here.
        const std::int64_t f0 = f;
        const std::int64_t g0 = g;
        // On a part, coordinates count from the part's corner: a centre at 960 on a part that
        // starts at 858 becomes 102.
        const double midX = box.middle.x() - (part ? part->x() : 0);
        const double midY = box.middle.y() - (part ? part->y() : 0);
        const QString drawOut = occluded ? p + QStringLiteral("beforeOcclusion") : baseOut;
        // The subject drawn again over the layer drawn on `occlusionBase` into `drawn`.
        const auto occlude = [&](const QString& occlusionBase, const QString& drawn) {
            // The text is added with a leading semicolon, so it must follow a finished step that
            // has no trailing one. It works in whole picture coordinates, which is right because
            // drawnParts gives no parts when a foreground is enabled.
            const auto mask = expanded.foregroundLabels.find(overlay.id);
            if (mask == expanded.foregroundLabels.end())
                throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
            const QString composite = VideoForegroundRenderer::compositeGraph(
                occlusionBase, drawn, mask->second, baseOut, *overlay.foreground, width, height,
                std::pair(vs - start, ve - start));
            if (composite.isEmpty())
                throw MorvaneError(MorvaneError::Case::foregroundMaskNotReady);
            text += u';' + composite;
        };

        // The slices of a webcam piece share the recording's stream: each drops at once what
        // comes more than a second before its window, so that no later slice holds a queue of
        // frames while the earlier ones play.
        const double skipped = vs - start - 1;
        // A slice that opens 5 seconds into the window drops what comes before second 4, and one
        // that opens within the first second needs no trim. Trim leaves the timestamps as they
        // are, so the slice stays in step with the picture.
        const QString lead = overlay.webcamGroupID && skipped > 0
                                 ? QStringLiteral("trim=start=") + real(skipped) + u','
                                 : QString();

        const auto ownMask = ownMasks.find(i);
        const auto revealMask = revealMasks.find(i);
        // Pieces with a reveal mask are handed to animatedCameraGraph and skip the general path,
        // including its styling steps.
        if (ownMask != ownMasks.end() || revealMask != revealMasks.end()) {
            // On the shared reveal mask the piece needs a label from the shared clock, which only
            // pieces with a webcam group receive.
            if (ownMask == ownMasks.end() && !clocked)
                throw invalidGeometry();
            const QString reveal =
                stage + u'_' + integer(std::int64_t(i)) + QStringLiteral("_reveal");
            QString base = baseIn;
            QString drawn = baseOut;
            // Drawing uses up the base, so an untouched copy is set aside for laying the subject
            // back over the camera.
            if (occluded) {
                base = reveal + QStringLiteral("_base");
                drawn = reveal + QStringLiteral("_beforeOcclusion");
                text += u'[' + baseIn + QStringLiteral("]split=2[") + base + QStringLiteral("][") +
                        reveal + QStringLiteral("_occlusionBase];");
            }
            QString camera = media->second;
            // lead ends with a comma for joining to further filters. Here it stands alone, so the
            // comma is cut off.
            if (!lead.isEmpty()) {
                camera = reveal + QStringLiteral("_camera");
                text += u'[' + media->second + u']' + lead.chopped(1) + u'[' + camera +
                        QStringLiteral("];");
            }
            if (ownMask != ownMasks.end()) {
                // The slice's own clock holds only its stamps.
                const std::vector<TrackingFrameStamp>& all = *frameTimes;
                const auto from = all.begin() + std::ptrdiff_t(firstStampFrom(all, vs));
                const auto to = all.begin() + std::ptrdiff_t(firstStampFrom(all, ve));
                // The larger of the two ends keeps the range from running backwards. An empty
                // range is caught below, because the clock then has no labels.
                const std::vector<TrackingFrameStamp> stamps(from, std::max(from, to));
                VideoMediaOverlay clocked = overlay;
                // cameraClock serves only pieces with a webcam group, so the copy gets one if the
                // overlay has none. The copy keeps the overlay's id, by which the label is then
                // found.
                clocked.webcamGroupID = overlay.webcamGroupID.value_or(QUuid::createUuid());
                const Clock own =
                    cameraClock(std::span(&clocked, 1), stamps, reveal + QStringLiteral("_clock"));
                if (own.labels.empty())
                    throw invalidGeometry();
                text += own.graph;
                text +=
                    animatedCameraGraph(overlay, camera, own.labels.at(overlay.id), base, drawn,
                                        reveal, ownMask->second, width, height, start, end, stamps);
            } else {
                text +=
                    animatedCameraGraph(overlay, camera, clockLabel->second, base, drawn, reveal,
                                        revealMask->second, width, height, start, end, *frameTimes);
            }
            if (occluded)
                occlude(reveal + QStringLiteral("_occlusionBase"), drawn);
            if (i + 1 < n)
                text += u';';
            continue;
        }

        // cornerRadius is a share of the shorter side: 0.1 on a 400 by 200 layer gives 20 pixels.
        const double radius = double(std::min(f, g)) * overlay.cornerRadius;
        const QString fs = integer(f);
        const QString gs = integer(g);
        QString crop;
        if (overlay.sourceCrop) {
            const SubjectBox& box = *overlay.sourceCrop;
            // Given as shares of the incoming size, so the graph fits whatever resolution the
            // stream has. The text ends with a comma, as more filters follow it.
            crop = QStringLiteral("crop=w='iw*") + real(box.width) + QStringLiteral("':h='ih*") +
                   real(box.height) + QStringLiteral("':x='iw*") + real(box.x) +
                   QStringLiteral("':y='ih*") + real(box.y) + QStringLiteral("':exact=1,");
        }
        // A 1920 by 1080 source in a 400 by 400 box becomes 400 by 225 with transparent bars in
        // fit mode. In the other modes it becomes about 711 by 400 and loses its sides to the
        // crop. Both end at the box's size exactly.
        const QString fit =
            overlay.fit == SmartFitMode::fit
                ? QStringLiteral("scale=") + fs + u':' + gs +
                      QStringLiteral(":force_original_aspect_ratio=decrease:flags=bilinear,pad=") +
                      fs + u':' + gs + QStringLiteral(":(ow-iw)/2:(oh-ih)/2:color=black@0")
                : QStringLiteral("scale=") + fs + u':' + gs +
                      QStringLiteral(":force_original_aspect_ratio=increase:flags=bilinear,crop=") +
                      fs + u':' + gs;
        QString zoom;
        // Enlarges the fitted layer and cuts the middle out again, since crop without a position
        // is centred. Rounding up keeps the enlarged picture from being smaller than the crop.
        if (overlay.sourceZoom > 1)
            zoom = QStringLiteral(",scale=w='ceil(iw*") + real(overlay.sourceZoom) +
                   QStringLiteral(")':h='ceil(ih*") + real(overlay.sourceZoom) +
                   QStringLiteral(")':flags=bilinear,crop=") + fs + u':' + gs;
        if (direct) {
            // Its pixels go once through packed RGB into the picture's matrix (ffmpeg converts
            // between two YCbCr matrices only that way), scaled on the way there, unless they are
            // in it already; the picture's own pixels around it stay as they were read.
            const QString into = sourcesInMatrix.contains(overlay.sourcePath)
                                     ? QStringLiteral(",setsar=1,format=yuv420p[")
                                     : QStringLiteral(",setsar=1,format=bgra,") + toVideo +
                                           QStringLiteral("yuv420p[");
            text += u'[' + media->second + u']' + lead + crop + fit + zoom + into + p +
                    QStringLiteral("source];[") + baseIn + QStringLiteral("][") + p +
                    QStringLiteral("source]overlay=") + integer(direct->x()) + u':' +
                    integer(direct->y()) + QStringLiteral(":format=yuv420:eof_action=") +
                    eofAction + enabled + u'[' + next + u']';
            if (i + 1 < n)
                text += u';';
            continue;
        }
        QString carrier;
        // A clocked layer takes its frame times from the clock, and a bare one from its own video,
        // so neither needs a copy of the base for timing. The third copy, when there is one, is
        // the picture from before the layer, needed to restore the subject.
        if (clocked || bare) {
            if (clocked)
                carrier = clockLabel->second;
            text += occluded
                        ? u'[' + baseIn + QStringLiteral("]split=2[") + p +
                              QStringLiteral("keep][") + p + QStringLiteral("occlusionBase];")
                        : u'[' + baseIn + QStringLiteral("]null[") + p + QStringLiteral("keep];");
        } else {
            // Other layers take their frame times from a copy of the base picture, whose pixels
            // are cleared later.
            carrier = p + QStringLiteral("carrier");
            text += u'[' + baseIn + QStringLiteral("]split=") + (occluded ? u'3' : u'2') + u'[' +
                    p + QStringLiteral("keep][") + p + QStringLiteral("carrier]");
            if (occluded)
                text += u'[' + p + QStringLiteral("occlusionBase]");
            text += u';';
        }
        QString head;
        QString tail;
        if (clocked && stamped) {
            // The clock has one frame per stamp, so stamp indices are also its frame numbers. With
            // stamps every 0.04 seconds from 0, a slice from 0.4 to 1 takes frames 10 to 24, and
            // tail limits its content to the same 15 frames.
            const std::size_t a = firstStampFrom(*frameTimes, vs);
            const std::size_t b = std::max(a, firstStampFrom(*frameTimes, ve));
            head = QStringLiteral("trim=start_frame=") + integer(std::int64_t(a)) +
                   QStringLiteral(":end_frame=") + integer(std::int64_t(b)) + u',';
            tail = QStringLiteral(",trim=end_frame=") + integer(std::int64_t(b - a));
        }
        // A still picture is styled once, on its first frame: its corners, transform and
        // shadow come out the same at every frame, and the carrier only times the result.
        const bool once = overlay.kind == VideoMediaKind::image && !clocked &&
                          !(overlay.localZoom && overlay.localZoom->enabled) &&
                          (radius > 0 || overlay.shadow > 0);
        QString picture = media->second;
        // The carrier's picture at w × h, its pixels to be overwritten: its corner cut out where
        // it is as large, otherwise scaled by the nearest pixel.
        const QSize carried = clocked ? QSize() : part ? part->size() : QSize(width, height);
        // For a clocked layer the size is the default QSize, which is -1 by -1, so the test fails
        // and the clock's 2 by 2 frame is scaled up. On a part the size to compare with is the
        // part's and not the whole picture's.
        const auto resized = [&](std::int64_t w, std::int64_t h) {
            return carried.width() >= w && carried.height() >= h
                       ? QStringLiteral("crop=") + integer(w) + u':' + integer(h) +
                             QStringLiteral(":0:0:exact=1")
                       : QStringLiteral("scale=") + integer(w) + u':' + integer(h) +
                             QStringLiteral(":flags=neighbor");
        };
        const auto clear = [&](const QString& from, const QString& prefix, const QString& size) {
            // At the layer's size first: the transparent canvas costs its own size, not the
            // frame's; planar, as the layer is drawn.
            return u'[' + from + u']' + prefix + size +
                   QStringLiteral(",format=gbrap,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,setsar=1[") +
                   p + QStringLiteral("clear];");
        };
        // Only the first frame is styled. A second copy of it makes the transparent canvas, so the
        // carrier stays unread here and is still available for timing the finished picture further
        // down. Without the split the still's stream would have two readers.
        if (once) {
            picture = p + QStringLiteral("once");
            text += u'[' + media->second + QStringLiteral("]trim=end_frame=1,split=2[") + picture +
                    QStringLiteral("][") + p + QStringLiteral("blank];") +
                    clear(p + QStringLiteral("blank"), QString(),
                          QStringLiteral("scale=") + fs + u':' + gs +
                              QStringLiteral(":flags=neighbor"));
        } else if (!bare) {
            text += clear(carrier, head, resized(f, g));
        }

        // lead and crop end with a comma and zoom begins with one, so each can be empty without
        // breaking the chain.
        text += u'[' + picture + u']' + lead + crop + fit + zoom + QStringLiteral(",setsar=1[") +
                p + QStringLiteral("source];");
        // A covering video's frame is copied at the canvas's times in place of being blended
        // over it.
        if (!bare)
            text += u'[' + p + QStringLiteral("clear][") + p +
                    (covers(overlay)
                         ? QStringLiteral("source]blend=all_mode=normal:all_opacity=0:eof_action=")
                         : QStringLiteral("source]overlay=0:0:format=auto:eof_action=")) +
                    (holds ? QStringLiteral("repeat:repeatlast=1")
                           : QStringLiteral("pass:repeatlast=0")) +
                    tail + u'[' + p + QStringLiteral("content];");
        QString current = p + (bare ? QStringLiteral("source") : QStringLiteral("content"));

        if (overlay.localZoom && overlay.localZoom->enabled) {
            const VideoMediaZoom& local = *overlay.localZoom;
            const QString w = zoomWeight(local, start);
            const double s = local.scale;
            // Runs from 1 at weight 0 to the full scale at weight 1, frame by frame, because the
            // weight depends on t.
            const QString scale = QStringLiteral("(1+") + real(s - 1) + QStringLiteral("*(") + w +
                                  QStringLiteral("))");
            // At scale s the visible part is 1/s wide, so its centre must stay half of that away
            // from each edge. At scale 2 a centre of 0.1 moves to 0.25, and the crop offset
            // becomes 0.5 - 0.25 * 2 = 0, the left edge. A centre of 0.75 gives an offset of one
            // full layer width, the right edge. The scale must be at least 1 for these limits to
            // be in order.
            const double l = 0.5 / s;
            const double cx = std::min(std::max(local.centerX, l), 1 - l);
            const double cy = std::min(std::max(local.centerY, l), 1 - l);
            text += u'[' + current + QStringLiteral("]scale=w='max(") + fs +
                    QStringLiteral(",ceil(") + fs + u'*' + scale + QStringLiteral("))':h='max(") +
                    gs + QStringLiteral(",ceil(") + gs + u'*' + scale +
                    QStringLiteral("))':eval=frame:flags=bilinear,crop=") + fs + u':' + gs +
                    QStringLiteral(":x='-") + fs + u'*' + real(0.5 - cx * s) +
                    QStringLiteral("*(") + w + QStringLiteral(")':y='-") + gs + u'*' +
                    real(0.5 - cy * s) + QStringLiteral("*(") + w + QStringLiteral(")'[") + p +
                    QStringLiteral("zoomed];");
            current = p + QStringLiteral("zoomed");
        }

        if (radius > 0) {
            const QString r = real(radius);
            // Alpha falls from 1 to 0 across one pixel around the corner's circle. With a radius
            // of 20, pixel 0,0 is about 28.3 from the centre and gets 0, pixel 20,0 is exactly 20
            // away and gets a half, and one row further in the value is cut to 1.
            const QString corners =
                QStringLiteral("clip(") + r + QStringLiteral("+0.5-hypot(max(max(") + r +
                QStringLiteral("-X,X-(W-1-") + r + QStringLiteral(")),0),max(max(") + r +
                QStringLiteral("-Y,Y-(H-1-") + r + QStringLiteral(")),0)),0,1)");
            // The corner alpha of the layer's size, worked out on its first frame and
            // multiplied into every frame (white colour planes keep the colours).
            text += u'[' + current + QStringLiteral("]format=gbrap,split=2[") + p +
                    QStringLiteral("square][") + p + QStringLiteral("cornerFrame];[") + p +
                    QStringLiteral("cornerFrame]trim=end_frame=1,geq=r=255:g=255:b=255:a='255*") +
                    corners + QStringLiteral("'[") + p + QStringLiteral("corners];[") + p +
                    QStringLiteral("square][") + p +
                    QStringLiteral("corners]blend=all_mode=multiply[") + p +
                    QStringLiteral("rounded];");
            current = p + QStringLiteral("rounded");
        }

        // The room the transform adds on each side. The shadow and the final position must count
        // it, or the layer would land too far right and down.
        double px = 0;
        double py = 0;
        if (box.warp) {
            text +=
                u'[' + current + u']' + box.warp->text + u'[' + p + QStringLiteral("transformed];");
            current = p + QStringLiteral("transformed");
            px = box.warp->paddingX;
            py = box.warp->paddingY;
            f += static_cast<std::int64_t>(2 * px);
            g += static_cast<std::int64_t>(2 * py);
        }

        const std::int64_t pad = box.pad;
        const std::int64_t off = box.offset;
        if (overlay.shadow > 0) {
            const double sigma = box.sigma;
            // A black copy of the layer, with its alpha lowered by the shadow's strength, is
            // placed on a larger canvas, shifted down and blurred; the layer itself then goes on
            // top. A 200 by 120 layer with margin 17 and shift 3 gets a canvas of 234 by 157.
            // Padding comes before the blur, which needs the empty room to spread into.
            text += u'[' + current + QStringLiteral("]split=2[") + p + QStringLiteral("face][") +
                    p + QStringLiteral("shadowSource];");
            text +=
                u'[' + p +
                QStringLiteral("shadowSource]format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=") +
                real(0.6 * overlay.shadow) + QStringLiteral(",pad=") + integer(f + 2 * pad) + u':' +
                integer(g + 2 * pad + off) + u':' + integer(pad) + u':' + integer(pad + off) +
                QStringLiteral(":color=black@0,format=gbrap,gblur=sigma=") + real(sigma) +
                QStringLiteral(":steps=3[") + p + QStringLiteral("shadow];");
            text += u'[' + p + QStringLiteral("shadow][") + p + QStringLiteral("face]overlay=") +
                    integer(pad) + u':' + integer(pad) +
                    QStringLiteral(":format=auto:eof_action=pass:repeatlast=0[") + p +
                    QStringLiteral("styled];");
            current = p + QStringLiteral("styled");
        }
        // The carrier is brought to the styled picture's size, margins included, because blend
        // needs inputs of equal size. Without a shadow pad and off are 0 and this is just the
        // layer's size.
        if (once) {
            // The styled frame again at every frame of the carrier: a copy of the bottom input.
            text += u'[' + carrier + u']' + resized(f + 2 * pad, g + 2 * pad + off) +
                    QStringLiteral(",format=gbrap,setsar=1[") + p + QStringLiteral("timing];[") +
                    current + QStringLiteral("]format=gbrap[") + p +
                    QStringLiteral("styledOnce];[") + p + QStringLiteral("timing][") + p +
                    QStringLiteral("styledOnce]blend=all_mode=normal:all_opacity=0[") + p +
                    QStringLiteral("timed];");
            current = p + QStringLiteral("timed");
        }

        if (overlay.exitAnimation && *overlay.exitAnimation != VideoMediaEntrance::none) {
            const double ea = overlay.animationEnd.value_or(overlay.end);
            const double exit = overlay.animationDurations().second;
            // sendcmd names the frame time T, unlike the t of the other filters here. The progress
            // runs from 1 at the exit's start to 0 at its end, so the eased value serves directly
            // as the alpha factor.
            const QString progress = QStringLiteral("clip((") + real(ea - start) +
                                     QStringLiteral("-T)/") + real(exit) + QStringLiteral(",0,1)");
            // The eased factor is worked out once a frame and sent to the alpha gain, which
            // runs from the exit's start only.
            const QString from = real(std::max(ea - exit - start, 0.0));
            // The name after the at sign picks out this one mixer. Without it the command would
            // address other colour mixers in the graph as well.
            const QString mixer = QStringLiteral("colorchannelmixer@") + p + QStringLiteral("fade");
            const QString commands =
                from + QStringLiteral(" [expr] ") + mixer + QStringLiteral(" aa '") +
                VideoMediaZoom::easeExpression(progress) + QStringLiteral("';");
            text += u'[' + current + QStringLiteral("]format=gbrap,sendcmd=c=") +
                    FilterGraphText::optionValue(commands) + u',' + mixer +
                    QStringLiteral("=aa=1:enable='gte(t,") + from + QStringLiteral(")'[") + p +
                    QStringLiteral("faded];");
            current = p + QStringLiteral("faded");
        }

        const QString es = entranceScale(overlay, start);
        // A bare video keeps its size.
        const QString layer = bare ? current : p + QStringLiteral("layer");
        // The size is worked out anew for each frame, and the lower limit of 1 keeps it from
        // reaching 0 when it is rounded down.
        if (!bare)
            text += u'[' + current + QStringLiteral("]scale=w='max(1,floor(iw*(") + es +
                    QStringLiteral(")))':h='max(1,floor(ih*(") + es +
                    QStringLiteral(")))':eval=frame:flags=bilinear,setsar=1[") + layer +
                    QStringLiteral("];");

        // The centre of the unpadded layer stays in place while the scale changes. For a centre at
        // 960, a width of 200 and a margin of 17, x is 960 - 117 at full size, or 843, and 866.4
        // at a factor of 0.8. The shadow's downward shift is left out of y, because it adds room
        // only at the bottom.
        const QString x = real(midX) + QStringLiteral("-(") +
                          real(double(pad) + px + double(f0) * 0.5) + QStringLiteral(")*(") + es +
                          u')';
        const QString y = real(midY) + QStringLiteral("-(") +
                          real(double(pad) + py + double(g0) * 0.5) + QStringLiteral(")*(") + es +
                          u')';
        QString target = p + QStringLiteral("keep");
        QString result = drawOut;
        // The layer is drawn on one copy of the picture, and below only the viewport's area of
        // that copy is laid over the other one. Whatever the layer drew outside its viewport is
        // lost that way.
        if (clipped) {
            text += u'[' + p + QStringLiteral("keep]split=2[") + p + QStringLiteral("restore][") +
                    p + QStringLiteral("drawbase];");
            target = p + QStringLiteral("drawbase");
            result = p + QStringLiteral("drawn");
        }
        // Drawn on the opaque picture in planar RGB without an alpha plane: the blend is the
        // same, and the whole frame is not converted to carry an alpha of 255.
        text += u'[' + target + QStringLiteral("][") + layer + QStringLiteral("]overlay=x='") + x +
                QStringLiteral("':y='") + y +
                QStringLiteral("':format=gbrp:eval=frame:eof_action=") + eofAction + enabled +
                u'[' + result + u']';
        if (clipped) {
            const SubjectBox& viewport = *overlay.canvasViewport;
            const QString cw =
                integer(std::max<std::int64_t>(1, rounded(viewport.width * double(width))));
            const QString ch =
                integer(std::max<std::int64_t>(1, rounded(viewport.height * double(height))));
            const QString cx = integer(rounded(viewport.x * double(width)));
            const QString cy = integer(rounded(viewport.y * double(height)));
            text += QStringLiteral(";[") + p + QStringLiteral("drawn]crop=") + cw + u':' + ch +
                    u':' + cx + u':' + cy + QStringLiteral(":exact=1[") + p +
                    QStringLiteral("clipped];[") + p + QStringLiteral("restore][") + p +
                    QStringLiteral("clipped]overlay=") + cx + u':' + cy +
                    QStringLiteral(":format=auto:eof_action=pass:repeatlast=0[") + drawOut + u']';
        }

        // Comes after the viewport step, since both end in drawOut. The subject is taken from the
        // copy made before the layer was drawn.
        if (occluded)
            occlude(p + QStringLiteral("occlusionBase"), drawOut);
        if (part)
            // Opaque, the part replaces the picture's pixels there: its alpha plane is made with
            // it, which the overlay would otherwise add in a pass of its own.
            text += QStringLiteral(";[") + baseOut + u']' + toVideo + QStringLiteral("yuva420p[") +
                    p + QStringLiteral("paintedVideo];[") + p + QStringLiteral("whole][") + p +
                    QStringLiteral("paintedVideo]overlay=") + integer(part->x()) + u':' +
                    integer(part->y()) +
                    QStringLiteral(":format=yuv420:eof_action=pass:repeatlast=0[") + next + u']';
        if (i + 1 < n)
            text += u';';
    }
    // The last layer wrote the drawn label, so this step alone produces the output label. It
    // begins with the semicolon that the loop leaves off after the last layer.
    if (converted)
        text += QStringLiteral(";[") + drawnOut + u']' + toVideo + QStringLiteral("yuv444p[") +
                outputLabel + u']';
    return text;
}

std::optional<std::vector<QRect>> drawnParts(std::span<const VideoMediaOverlay> overlays, int width,
                                             int height, double start, double end,
                                             const FrameTimes& frameTimes) {
    // The same conditions as in filterGraph, but here the answer is none and not an exception, so
    // a caller can ask beforehand. None means that the whole frame has to be drawn on.
    if (!VideoMediaOverlay::valid(overlays) || width < 1 || height < 1 || !std::isfinite(start) ||
        !std::isfinite(end) || !(start < end))
        return std::nullopt;
    const std::vector<VideoMediaOverlay> visible =
        visibleOverlays(overlays, start, end, frameTimes);
    if (visible.empty())
        return std::nullopt;
    const QRect canvas(0, 0, width, height);
    const auto even = [](double value, bool up) {
        // Moves a value outwards to an even number: 101 becomes 100 downwards and 102 upwards.
        // Even edges let a part be cut out of a 4:2:0 picture and put back without sharing chroma
        // samples with its surroundings.
        return 2 * int(up ? std::ceil(value / 2) : std::floor(value / 2));
    };
    std::vector<QRect> parts;
    std::int64_t covered = 0;
    for (const VideoMediaOverlay& overlay : visible) {
        // One such overlay rules out parts for all of them. Blocks rearrange the picture itself,
        // the subject and the viewport are handled in whole picture coordinates, and reveals take
        // the camera path. Allowing one here would also need changes in filterGraph.
        if (isBlock(overlay) || (overlay.foreground && overlay.foreground->region.enabled) ||
            (overlay.webcamReveals && !overlay.webcamReveals->empty()) ||
            (overlay.mode != VideoMediaMode::pip && overlay.canvasViewport))
            return std::nullopt;
        // The same measurements that filterGraph draws by. If the two differed, a layer could
        // reach past its part and be cut.
        const Footprint box = footprint(overlay, width, height, start);
        const double scale =
            largestTransition(overlay.entrance) *
            largestTransition(overlay.exitAnimation.value_or(VideoMediaEntrance::none));
        // Half the layer with its margins, at the largest scale both animations can reach
        // together. The margins are scaled too, because the styled layer is resized as a whole.
        const double halfWidth =
            (double(box.pad) + (box.warp ? box.warp->paddingX : 0) + double(box.width) / 2) * scale;
        const double halfHeight =
            (double(box.pad) + (box.warp ? box.warp->paddingY : 0) + double(box.height) / 2) *
            scale;
        // The layer lands on whole pixels, its scaled size rounded down: two pixels each side
        // hold it.
        const int left = even(box.middle.x() - halfWidth - 2, false);
        const int top = even(box.middle.y() - halfHeight - 2, false);
        const int right = even(box.middle.x() + halfWidth + 2, true);
        // Only the bottom edge counts the shadow's shift, which goes downwards.
        const int bottom = even(box.middle.y() + halfHeight + double(box.offset) * scale + 2, true);
        // A QRect made from two corners includes both, hence the 1 taken off. Without animation,
        // shadow or transform, a layer 200 wide centred at 960 covers 858 to 1061, which is 204
        // pixels.
        const QRect part = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & canvas;
        // A layer wholly off the canvas cannot be left out of the list alone, as the indices would
        // shift, so parts are given up altogether.
        if (part.isEmpty())
            return std::nullopt;
        covered += std::int64_t(part.width()) * part.height();
        parts.push_back(part);
    }
    // Past half of the frame, parts are given up in favour of the whole frame. Overlapping parts
    // count twice, since each is converted separately. At 1920 by 1080 the limit is 1036800
    // pixels.
    if (2 * covered > std::int64_t(width) * height)
        return std::nullopt;
    return parts;
}

} // namespace morvane::VideoMediaExport
