/*
 * Validates text overlays, works out their animation and their place at a time, and reads and
 * writes their JSON. A place is built in steps: the samples give an automatic centre, the manual
 * keys add a correction, the distance from the tracking box's centre shifts the text, and a
 * projection, if present, maps the result. Automatic centres come in two forms, measured and
 * smoothed; regions use the measured one and drawing the smoothed one. The path methods search
 * keys and samples by time and divide by the gaps between them, so they rely on the strict time
 * order that isValid demands.
 */
#include "text/VideoTextOverlay.h"

#include "core/VideoMediaZoom.h"
#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/TimeBracket.h"
#include "tracking/TextTrackingMotion.h"
#include "tracking/TrackingReprojection.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Exactly 64 hexadecimal digits, with letters of either case accepted.
bool isHexSignature(const QString& signature) {
    if (signature.size() != 64)
        return false;
    return std::all_of(signature.begin(), signature.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// An absent time passes. A present one may be negative, unlike the text's own start and end, so an
// animation can be anchored before time 0.
bool isOptionalTime(const std::optional<double>& time) {
    return !time || (std::isfinite(*time) && std::abs(*time) <= VideoTextOverlay::maximumTime);
}

ReframeSample::Center centerOf(const SubjectBox& box) {
    return {box.x + box.width / 2, box.y + box.height / 2};
}

QPointF pointOf(const ReframeSample::Center& center) {
    return {center.x, center.y};
}

QRectF rectOf(const SubjectBox& box) {
    return {box.x, box.y, box.width, box.height};
}

using Pose = VideoTextOverlay::AnimationPose;

// Progress counts from 0, fully away, to 1, at rest, and is clamped so that times outside the
// animation hold its end poses. Entry and exit share these curves: for an exit the caller lets the
// progress run back from 1 to 0.
Pose pose(VideoTextEnterAnimation kind, double progress) {
    const double x = std::clamp(progress, 0.0, 1.0);
    const double e = VideoMediaZoom::ease(x);
    switch (kind) {
    case VideoTextEnterAnimation::none:
        return {};
    case VideoTextEnterAnimation::scale:
        return {0.8 + 0.2 * e, 1, 0};
    case VideoTextEnterAnimation::bounce: {
        // A back-out curve on the unsmoothed progress: overshoots to about 1.02, then settles.
        const double y = x - 1;
        // At progress 0, y is -1 and b is 0, giving scale 0.8; at progress 1, y is 0 and b is 1,
        // giving scale 1.
        const double b = 1 + 2.70158 * y * y * y + 1.70158 * y * y;
        return {0.8 + 0.2 * b, 1, 0};
    }
    case VideoTextEnterAnimation::blurFade:
        // Halfway, with e at 0.5, the scale is 0.99, the opacity 0.5 and the blur radius 5.
        return {0.98 + 0.02 * e, e, 10 * (1 - e)};
    }
    return {};
}

} // namespace

// The part of validity that needs no tracking data except whether a projection is present; isValid
// starts here and then checks the track.
bool VideoTextOverlay::hasRenderableGeometry() const {
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(centerX) ||
        !std::isfinite(centerY) || !std::isfinite(width))
        return false;
    if (!(0 <= start && start < end && end <= maximumTime))
        return false;
    // With a projection the stored centre is in the measuring canvas and may lie outside it, as
    // `positioned` leaves it unclamped in that case.
    if (trackingProjection) {
        if (!TrackingReprojection::validPoint({centerX, centerY}))
            return false;
    } else if (!(ReframeSample::Center{centerX, centerY}.isValid())) {
        return false;
    }
    if (width < 0.000001 || width > 1)
        return false;
    // The cheap bound first: a text of more code units may still have few characters.
    if (text.size() > maximumTextLength && graphemeCount(text) > maximumTextLength)
        return false;
    // Colour ranges are judged against the present text, so changing the text without adjusting
    // them can make the overlay invalid.
    return style.isValid() && isOptionalTime(animationStart) && isOptionalTime(animationEnd) &&
           VideoTextColorRange::validList(colorRanges, text) &&
           (!transform || transform->isValid());
}

// Runs from cheap checks to walks over the lists, and tests each list's size before walking it, so
// an oversized list is refused without reading its entries.
bool VideoTextOverlay::isValid() const {
    if (!hasRenderableGeometry())
        return false;
    if (foreground && !foreground->isValid())
        return false;
    if (trackingBox &&
        !(trackingBox->isValid() && trackingBox->x + trackingBox->width <= 1.000001 &&
          trackingBox->y + trackingBox->height <= 1.000001))
        return false;
    if (trackingContextSignature && !isHexSignature(*trackingContextSignature))
        return false;
    if (trackingProjection && !trackingProjection->isValid())
        return false;

    // A projected text has its keys and samples held to the wide ±4096 bounds instead of the
    // canvas.
    const bool projected = trackingProjection.has_value();
    if (trackingKeys.size() > maximumKeyCount)
        return false;
    QSet<QUuid> keyIds;
    for (std::size_t i = 0; i < trackingKeys.size(); ++i) {
        const TextTrackingKey& key = trackingKeys[i];
        if (!key.isValid(projected) || keyIds.contains(key.id))
            return false;
        // Strictly later, not equal: trackingCorrection and rawRegion divide by the time between
        // neighbouring keys, and their binary searches need sorted keys.
        if (i > 0 && !(key.time > trackingKeys[i - 1].time))
            return false;
        keyIds.insert(key.id);
    }

    if (trackingRepairs.size() > maximumRepairCount)
        return false;
    for (std::size_t i = 0; i < trackingRepairs.size(); ++i) {
        const TextTrackingRepairRange& range = trackingRepairs[i];
        if (!std::isfinite(range.start) || !std::isfinite(range.end) ||
            !(0 <= range.start && range.start < range.end && range.end <= maximumTime))
            return false;
        // Ranges may touch but not overlap: 1…2 followed by 2…3 passes. An instant therefore
        // belongs to at most one repair on a given side of approach.
        if (i > 0 && trackingRepairs[i - 1].end > range.start)
            return false;
    }

    // Keys, repairs and samples are corrections and positions relative to the tracking box, so
    // without a box none may be present. An empty but present sample list is refused too.
    if (!trackingBox)
        return trackingKeys.empty() && trackingRepairs.empty() && !trackingSamples;

    if (trackingSamples) {
        if (trackingSamples->size() > maximumSampleCount)
            return false;
        const auto validCenter = [projected](const ReframeSample::Center& center) {
            return projected ? TrackingReprojection::validPoint(center) : center.isValid();
        };
        double previousTime = 0;
        bool first = true;
        for (const ReframeSample& sample : *trackingSamples) {
            if (!std::isfinite(sample.time) || sample.time < 0 || sample.time > maximumTime)
                return false;
            if (!validCenter({sample.centerX, sample.centerY}))
                return false;
            if (sample.incomingCenter && !validCenter(*sample.incomingCenter))
                return false;
            // The flag lets a first sample at time 0 pass, which the strict comparison with the
            // initial 0 would refuse. Later samples must move forward, because interpolation
            // divides by the gap.
            if (!first && !(sample.time > previousTime))
                return false;
            previousTime = sample.time;
            first = false;
        }
    }
    return true;
}

// Checks a whole list: ids must be unique across it, and samples and mask bytes are limited in
// sum, so texts that each pass alone can still fail together.
bool VideoTextOverlay::valid(std::span<const VideoTextOverlay> texts) {
    if (texts.size() > maximumListCount)
        return false;
    QSet<QUuid> ids;
    std::size_t sampleCount = 0;
    qsizetype maskBytes = 0;
    for (const VideoTextOverlay& text : texts) {
        if (ids.contains(text.id) || !text.isValid())
            return false;
        ids.insert(text.id);
        sampleCount += text.trackingSamples ? text.trackingSamples->size() : 0;
        // Mask samples without picture data add nothing to the sum.
        if (text.foreground && text.foreground->region.maskSamples)
            for (const VideoBlurMaskSample& sample : *text.foreground->region.maskSamples)
                maskBytes += sample.png ? sample.png->size() : 0;
    }
    return sampleCount <= maximumListSampleCount && maskBytes <= maximumListMaskBytes;
}

// The end is exclusive, so of two texts at 0…2 and 2…4 only the second is active at 2. A disabled
// text is active at no time.
bool VideoTextOverlay::isActive(double t) const {
    return enabled && std::isfinite(t) && start <= t && t < end;
}

// Sharing just an edge does not count: a text at 0…2 does not meet the range 2…4.
bool VideoTextOverlay::intersects(double rangeStart, double rangeEnd) const {
    return enabled && rangeEnd > start && rangeStart < end;
}

// Entry and exit are worked out separately and then combined, so on a text too short to hold both
// they overlap without a jump from one to the other. A time that is not finite gives the default
// pose.
VideoTextOverlay::AnimationPose VideoTextOverlay::animationPose(double t) const {
    if (!std::isfinite(t))
        return {};
    // Both progress values may run far outside 0…1; `pose` clamps them. Without an animation time
    // of its own, each animation is anchored at the text's start or end.
    const double entryProgress = (t - animationStart.value_or(start)) / enterDuration;
    const double exitProgress = (animationEnd.value_or(end) - t) / enterDuration;
    const Pose entry = pose(enterAnimation, entryProgress);
    const Pose exit = pose(exitAnimation, exitProgress);
    // Every exit fades out, while only blurFade fades in.
    const double fade = exitAnimation == VideoTextEnterAnimation::none
                            ? 1
                            : VideoMediaZoom::ease(std::clamp(exitProgress, 0.0, 1.0));
    // The exit's own opacity is left out because `fade` already covers it; multiplying by both
    // would make a blurFade exit fade twice. Scales multiply, while the stronger blur wins instead
    // of adding up.
    return {entry.scale * exit.scale, entry.opacity * fade,
            std::max(entry.blurRadius, exit.blurRadius)};
}

ReframeSample::Center VideoTextOverlay::trackingAutomaticCenter(double at,
                                                                bool approachingFromLeft) const {
    return automaticCenters(at, approachingFromLeft, false).measured;
}

// Finds the automatic centre at a time, once from the samples as measured and, when `presenting`,
// once more smoothed; otherwise both results are the measured one. A sample's instant can have two
// values, one reached from before and one holding from there on, and `approachingFromLeft` picks
// the first. Both passes share one search for the surrounding samples.
VideoTextOverlay::AutomaticCenters
VideoTextOverlay::automaticCenters(double at, bool approachingFromLeft, bool presenting,
                                   const TextTrackingStretches* stretches) const {
    using Center = ReframeSample::Center;
    // Without a tracking box there is no path, and the middle of the canvas stands in for it.
    if (!trackingBox)
        return {{0.5, 0.5}, {0.5, 0.5}};
    const Center boxCenter = centerOf(*trackingBox);
    // Before the first sample the path rests at the box's centre, which also serves when there are
    // no samples or the time is not finite.
    if (!std::isfinite(at) || !trackingSamples || trackingSamples->empty() ||
        at < trackingSamples->front().time)
        return {boxCenter, boxCenter};
    const std::vector<ReframeSample>& path = trackingSamples->vector();
    const std::size_t last = path.size() - 1;
    // Between the first and the last sample: the sample at or before the time (one search
    // serves both the measured and the drawn centre).
    const std::size_t lo =
        path.front().time < at && at < path[last].time
            ? timeBracket(path, at, [](const ReframeSample& s) { return s.time; })
            : 0;
    const auto measured = [](const ReframeSample& s) { return Center{s.centerX, s.centerY}; };

    const auto candidate = [&](bool smooth) -> Center {
        // Gives the centre of one sample. The smoothing receives hasMotionBoundary so that it can
        // ask whether keys, repair edges or plan changes lie between two times.
        const auto sampleCenter = [&](std::size_t i) {
            if (!smooth)
                return measured(path[i]);
            return TextTrackingMotion::center(
                path, i, [this](double from, double to) { return hasMotionBoundary(from, to); },
                stretches);
        };
        // The centre just before sample i > 0: a held (unsure) centre ends there, else the
        // path arrives through the incoming centre of a jump.
        const auto incoming = [&](std::size_t i) {
            if (!path[i - 1].confident)
                return measured(path[i - 1]);
            return path[i].incomingCenter ? *path[i].incomingCenter : sampleCenter(i);
        };
        // From the last sample on the path stays at that sample's measured centre, even in the
        // smoothed pass.
        if (at >= path[last].time) {
            if (at > path[last].time || !approachingFromLeft)
                return measured(path[last]);
            // A lone sample has no predecessor, so it is reached from its incoming centre or,
            // failing that, from the box's centre where the path rested before.
            return last == 0 ? path[0].incomingCenter.value_or(boxCenter) : incoming(last);
        }
        if (at == path.front().time)
            return approachingFromLeft ? path.front().incomingCenter.value_or(boxCenter)
                                       : measured(path.front());
        const ReframeSample& from = path[lo];
        const ReframeSample& to = path[lo + 1];
        if (at == from.time)
            return approachingFromLeft ? incoming(lo) : sampleCenter(lo);
        // An unsure sample holds its centre until the next one instead of gliding towards it; the
        // change then happens at the next sample's instant.
        if (!from.confident)
            return measured(from);
        const Center start = sampleCenter(lo);
        // With an incoming centre the path heads there and jumps to the sample's own centre on
        // arrival, so a cut is not smeared over the interval before it.
        const Center target = to.incomingCenter ? *to.incomingCenter : sampleCenter(lo + 1);
        // From 0.2 at time 2 to 0.6 at time 4, the centre at time 3 has f 0.5 and lies at 0.4.
        const double f = (at - from.time) / (to.time - from.time);
        return {start.x + f * (target.x - start.x), start.y + f * (target.y - start.y)};
    };
    // A centre out of bounds is replaced by the box's centre, so later steps get a usable point.
    // The measured and smoothed centres are tested separately, and one may fall back without the
    // other.
    const auto accepted = [&](const Center& c) {
        const bool usable = trackingProjection ? TrackingReprojection::validPoint(c) : c.isValid();
        return usable ? c : boxCenter;
    };
    const Center plain = accepted(candidate(false));
    return {plain, presenting ? accepted(candidate(true)) : plain};
}

// Gives the displacement that manual keys add to the automatic centre: zero before the first key,
// a straight blend between keys, and the last key's offset after it. Inside a repair range this is
// switched off unless a key within that range overrides it.
TextTrackingOffset VideoTextOverlay::trackingCorrection(double at, bool approachingFromLeft) const {
    if (!std::isfinite(at))
        return TextTrackingOffset::zero;
    const std::vector<TextTrackingKey>& keys = trackingKeys.vector();
    const auto repair =
        std::find_if(trackingRepairs.begin(), trackingRepairs.end(), [&](const auto& r) {
            // At an edge the side of approach decides: for a repair at 2…4, time 4 reached from
            // the left is still inside, while time 4 itself is already outside.
            return approachingFromLeft ? r.start < at && at <= r.end : r.start <= at && at < r.end;
        });
    if (repair != trackingRepairs.end()) {
        // The latest key from the repair's start up to the instant decides.
        const TextTrackingKey* governing = nullptr;
        // Keys are in time order, so the last match is the latest. A key before the repair's start
        // never governs it, even if it overrides.
        for (const TextTrackingKey& key : keys)
            if (key.time >= repair->start &&
                (key.time < at || (!approachingFromLeft && key.time == at)))
                governing = &key;
        if (!governing || !governing->overridesVerifiedPath)
            return TextTrackingOffset::zero;
    }
    if (keys.empty() || at < keys.front().time)
        return TextTrackingOffset::zero;
    // The search finds the first key later than the time, so the one before it is at or before the
    // time. The check above ensures that such a key exists.
    const auto next =
        std::upper_bound(keys.begin(), keys.end(), at,
                         [](double t, const TextTrackingKey& k) { return t < k.time; });
    const TextTrackingKey& key = *std::prev(next);
    // A key can hold a jump: the path arrives with incomingOffset and leaves with the offset that
    // passes through the key's box.
    if (at == key.time)
        return approachingFromLeft ? key.incomingOffset : key.offset();
    const TextTrackingOffset from = key.offset();
    if (next == keys.end())
        return from;
    // From an offset of 0.1 at time 1 to an incoming offset of 0.3 at time 3, the correction at
    // time 2 is 0.2.
    const double f = (at - key.time) / (next->time - key.time);
    return {from.x + f * (next->incomingOffset.x - from.x),
            from.y + f * (next->incomingOffset.y - from.y)};
}

// The tracked region in the measuring canvas, before any projection. It uses the measured centre,
// so smoothing for display does not move it.
std::optional<SubjectBox> VideoTextOverlay::trackingRawROI(double at,
                                                           bool approachingFromLeft) const {
    if (!trackingBox)
        return std::nullopt;
    return rawRegion(automaticCenters(at, approachingFromLeft, false).measured,
                     trackingCorrection(at, approachingFromLeft), at, approachingFromLeft);
}

// Builds the region from a centre and correction already worked out, which spares drawnCenter a
// second search of the samples. It reads trackingBox unchecked, so callers must make sure there is
// one.
SubjectBox VideoTextOverlay::rawRegion(const ReframeSample::Center& automatic,
                                       const TextTrackingOffset& correction, double at,
                                       bool approachingFromLeft) const {
    const double x = automatic.x + correction.x;
    const double y = automatic.y + correction.y;
    double width = trackingBox->width;
    double height = trackingBox->height;
    const std::vector<TextTrackingKey>& keys = trackingKeys.vector();
    // Only the size comes from the keys here; the position is already in the centre and
    // correction. Before the first key the tracking box's own size applies.
    if (!keys.empty() && at >= keys.front().time) {
        const auto next =
            std::upper_bound(keys.begin(), keys.end(), at,
                             [](double t, const TextTrackingKey& k) { return t < k.time; });
        const TextTrackingKey& key = *std::prev(next);
        if (at == key.time && approachingFromLeft) {
            width = key.incomingBox.width;
            height = key.incomingBox.height;
        } else if (next != keys.end()) {
            const double f = (at - key.time) / (next->time - key.time);
            // The size blends as the correction does: from a width of 0.2 to an incoming width of
            // 0.4, the halfway width is 0.3.
            width = key.box.width + f * (next->incomingBox.width - key.box.width);
            height = key.box.height + f * (next->incomingBox.height - key.box.height);
        } else {
            width = key.box.width;
            height = key.box.height;
        }
    }
    // Kept centred on the corrected point, so a change of size does not shift the region's centre.
    return SubjectBox::fromRect(QRectF(x - width / 2, y - height / 2, width, height));
}

// How far the corrected path has moved from the tracking box's centre, in the measuring canvas. It
// is zero while the path rests on the box.
QPointF VideoTextOverlay::rawTrackingOffset(double at, bool approachingFromLeft) const {
    if (!trackingBox)
        return {0, 0};
    const ReframeSample::Center automatic =
        automaticCenters(at, approachingFromLeft, false).measured;
    const TextTrackingOffset correction = trackingCorrection(at, approachingFromLeft);
    const ReframeSample::Center box = centerOf(*trackingBox);
    return {automatic.x + correction.x - box.x, automatic.y + correction.y - box.y};
}

// The displacement as it appears after projection. Since a mapping may do more than shift, the
// moved and the unmoved centre are both projected and then subtracted.
QPointF VideoTextOverlay::trackingOffset(double at, bool approachingFromLeft) const {
    const QPointF raw = rawTrackingOffset(at, approachingFromLeft);
    const std::optional<SubjectBox> region = trackingRawROI(at, approachingFromLeft);
    if (!trackingProjection || !region)
        return raw;
    // Both points use this same reference, so that one mapping serves them; a difference between
    // two mappings would not be a displacement.
    const QPointF reference = pointOf(centerOf(*region));
    const std::optional<QPointF> moved =
        trackingProjection->point(QPointF(centerX + raw.x(), centerY + raw.y()), at, reference);
    const std::optional<QPointF> base =
        trackingProjection->point(QPointF(centerX, centerY), at, reference);
    // If either point cannot be projected the text counts as not displaced.
    if (!moved || !base)
        return {0, 0};
    return *moved - *base;
}

// Empty in two cases: the text has no tracking box, or the projection yields no box at that time.
// Without a projection the raw region is the answer.
std::optional<SubjectBox> VideoTextOverlay::trackingROI(double at, bool approachingFromLeft) const {
    const std::optional<SubjectBox> raw = trackingRawROI(at, approachingFromLeft);
    if (!raw || !trackingProjection)
        return raw;
    const std::optional<QRectF> shown = trackingProjection->box(rectOf(*raw), at);
    if (!shown)
        return std::nullopt;
    return SubjectBox::fromRect(*shown);
}

// When no centre can be drawn the point lies far outside the canvas. Callers that must tell this
// case apart use projectedCenter, which returns nothing instead.
QPointF VideoTextOverlay::center(double at, bool approachingFromLeft) const {
    return projectedCenter(at, approachingFromLeft).value_or(QPointF(-4096, -4096));
}

std::optional<QPointF> VideoTextOverlay::projectedCenter(double at,
                                                         bool approachingFromLeft) const {
    return drawnCenter(at, approachingFromLeft, nullptr);
}

// The one calculation behind projectedCenter and VideoTextDrawnPath, which differ only in passing
// prepared stretches or null. Without a tracking box the text stays at its stored centre, though a
// projection still applies.
std::optional<QPointF> VideoTextOverlay::drawnCenter(double at, bool approachingFromLeft,
                                                     const TextTrackingStretches* stretches) const {
    QPointF base(centerX, centerY);
    std::optional<QPointF> reference;
    if (trackingBox) {
        const AutomaticCenters automatic =
            automaticCenters(at, approachingFromLeft, true, stretches);
        const TextTrackingOffset correction = trackingCorrection(at, approachingFromLeft);
        const ReframeSample::Center box = centerOf(*trackingBox);
        // The smoothed centre moves the text, while the reference below comes from the measured
        // one. The mapping is thus chosen from the same region that trackingRawROI reports,
        // whatever the smoothing does.
        base += QPointF(automatic.shown.x + correction.x - box.x,
                        automatic.shown.y + correction.y - box.y);
        if (trackingProjection)
            reference = pointOf(
                centerOf(rawRegion(automatic.measured, correction, at, approachingFromLeft)));
    }
    if (!trackingProjection)
        return base;
    return trackingProjection->point(base, at, reference);
}

// The reverse of drawnCenter: finds the stored centre that makes the text appear at the wanted
// point at this time, and returns a copy holding it. The text comes back unchanged when an input
// is not finite or the point cannot be traced back through the projection.
VideoTextOverlay VideoTextOverlay::positioned(double x, double y, double at) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(at))
        return *this;
    // Clamped before the projection is undone, because the wanted point is given on the visible
    // canvas.
    QPointF wanted(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    if (trackingProjection) {
        const std::optional<SubjectBox> region = trackingRawROI(at, false);
        if (!region)
            return *this;
        // The mapping `center` draws through: the one the region's centre chooses.
        const std::optional<QPointF> measured =
            trackingProjection->anchorPoint(wanted, at, pointOf(centerOf(*region)));
        if (!measured)
            return *this;
        wanted = *measured;
    }
    QPointF offset(0, 0);
    if (trackingBox) {
        // Must be the smoothed centre, as drawnCenter adds that one; with the measured centre the
        // text would land beside the wanted point.
        const ReframeSample::Center shown = automaticCenters(at, false, true).shown;
        const TextTrackingOffset correction = trackingCorrection(at, false);
        const ReframeSample::Center box = centerOf(*trackingBox);
        offset = QPointF(shown.x + correction.x - box.x, shown.y + correction.y - box.y);
    }
    VideoTextOverlay placed = *this;
    // For a wanted x of 0.7 and an offset of 0.2 the stored centre is 0.5, and drawing adds the
    // 0.2 again.
    placed.centerX = wanted.x() - offset.x();
    placed.centerY = wanted.y() - offset.y();
    // Without a projection the stored centre must stay on the canvas to be valid, so some points
    // are out of reach: a wanted 0.1 with an offset of 0.3 gives -0.2, is stored as 0 and drawn at
    // 0.3.
    if (!trackingProjection) {
        placed.centerX = std::clamp(placed.centerX, 0.0, 1.0);
        placed.centerY = std::clamp(placed.centerY, 0.0, 1.0);
    }
    return placed;
}

// Tells the smoothing whether something between two times may break the motion: a key, either edge
// of a repair or, with a projection, a change in its time maps or plans.
bool VideoTextOverlay::hasMotionBoundary(double from, double to) const {
    const auto keyTime = [](const TextTrackingKey& key) { return key.time; };
    const auto repairStart = [](const TextTrackingRepairRange& r) { return r.start; };
    const auto repairEnd = [](const TextTrackingRepairRange& r) { return r.end; };
    if (TextTrackingMotion::hasTimeWithin(trackingKeys.vector(), keyTime, from, to) ||
        TextTrackingMotion::hasTimeWithin(trackingRepairs, repairStart, from, to) ||
        TextTrackingMotion::hasTimeWithin(trackingRepairs, repairEnd, from, to))
        return true;
    if (!trackingProjection)
        return false;
    const TrackingProjection& projection = *trackingProjection;
    if (projection.anchorTimeMaps) {
        const std::vector<TrackingAnchorTimeMap>& maps = projection.anchorTimeMaps->vector();
        const auto mapStart = [](const TrackingAnchorTimeMap& m) { return m.start; };
        const auto mapEnd = [](const TrackingAnchorTimeMap& m) { return m.end; };
        if (TextTrackingMotion::hasTimeWithin(maps, mapStart, from, to) ||
            TextTrackingMotion::hasTimeWithin(maps, mapEnd, from, to))
            return true;
    }
    // The anchor's plan runs on its own clock, so both times are converted first. If either has no
    // anchor time the interval counts as broken.
    const std::optional<double> anchorFrom = projection.anchorTime(from);
    const std::optional<double> anchorTo = projection.anchorTime(to);
    if (!anchorFrom || !anchorTo)
        return true;
    // The target's plan is searched in the text's times and the anchor's plan in the converted
    // ones.
    return TextTrackingMotion::hasPlanBoundary(projection.target.plan, from, to) ||
           TextTrackingMotion::hasPlanBoundary(projection.anchor.plan, *anchorFrom, *anchorTo);
}

// Lists are written even when empty, while absent optional values get no key at all; from_json
// accepts a missing key for these.
void to_json(Json& j, const VideoTextOverlay& text) {
    j = Json{{"id", text.id},
             {"start", text.start},
             {"end", text.end},
             {"text", text.text},
             {"enabled", text.enabled},
             {"centerX", text.centerX},
             {"centerY", text.centerY},
             {"width", text.width},
             {"style", text.style},
             {"enterAnimation", text.enterAnimation},
             {"exitAnimation", text.exitAnimation},
             {"colorRanges", text.colorRanges},
             {"trackingKeys", text.trackingKeys},
             {"trackingRepairs", text.trackingRepairs}};
    // nlohmann writes an empty std::vector as [], which is what these lists need.
    if (text.animationStart)
        j["animationStart"] = *text.animationStart;
    if (text.animationEnd)
        j["animationEnd"] = *text.animationEnd;
    if (text.trackingBox)
        j["trackingBox"] = *text.trackingBox;
    if (text.trackingSamples)
        j["trackingSamples"] = *text.trackingSamples;
    if (text.trackingContextSignature)
        j["trackingContextSignature"] = *text.trackingContextSignature;
    if (text.trackingProjection)
        j["trackingProjection"] = *text.trackingProjection;
    if (text.transform)
        j["transform"] = *text.transform;
    if (text.foreground)
        j["foreground"] = *text.foreground;
}

// Fills the text without judging its values, so a text that reads well may still fail isValid.
void from_json(const Json& j, VideoTextOverlay& text) {
    const ObjectReader r(j);
    text.id = r.required<QUuid>("id");
    text.start = r.required<double>("start");
    text.end = r.required<double>("end");
    text.text = r.required<QString>("text");
    text.enabled = r.required<bool>("enabled");
    text.centerX = r.required<double>("centerX");
    text.centerY = r.required<double>("centerY");
    text.width = r.required<double>("width");
    text.style = r.required<VideoTextStyle>("style");
    text.enterAnimation = r.required<VideoTextEnterAnimation>("enterAnimation");
    // A missing key reads as no exit animation. The list keys below likewise fall back to empty
    // lists.
    text.exitAnimation = r.optional("exitAnimation", VideoTextEnterAnimation::none);
    text.animationStart = r.optional<double>("animationStart");
    text.animationEnd = r.optional<double>("animationEnd");
    text.colorRanges = r.optional("colorRanges", std::vector<VideoTextColorRange>{});
    text.trackingBox = r.optional<SubjectBox>("trackingBox");
    text.trackingSamples = r.optional<CowVector<ReframeSample>>("trackingSamples");
    text.trackingContextSignature = r.optional<QString>("trackingContextSignature");
    text.trackingKeys = r.optional("trackingKeys", CowVector<TextTrackingKey>{});
    text.trackingRepairs = r.optional("trackingRepairs", std::vector<TextTrackingRepairRange>{});
    text.trackingProjection = r.optional<TrackingProjection>("trackingProjection");
    text.transform = r.optional<VideoOverlayTransform>("transform");
    text.foreground = r.optional<VideoForegroundMask>("foreground");
}

// Carries a tracked text from one canvas state to another by replacing its projection alone;
// samples, keys and the stored centre stay in the measuring canvas. A text without a tracking box
// is returned as it is.
VideoTextOverlay TrackingReprojection::projecting(const VideoTextOverlay& text,
                                                  const TrackingCanvasState& from,
                                                  const TrackingCanvasState& to, double at) {
    if (!text.trackingBox)
        return text;
    VideoTextOverlay result = text;
    // The region and the old projection are both read from the original text, so the new
    // projection is derived from a matching pair.
    result.trackingProjection =
        reprojected(text.trackingRawROI(at, false), text.trackingProjection, from, to, at);
    return result;
}

} // namespace morvane
