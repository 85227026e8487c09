/*
 * Judges, cuts, times and serialises media overlays. JSON is read into a record as it stands, so
 * isValid has to pass before the timing functions can rely on it: they divide by lengths and sides
 * that it keeps above zero. The list check runs isValid on each overlay and adds the rules that
 * span several of them: counts, unique ids, one webcam group, no overlapping camera pieces and a
 * mask budget. Scale and exit opacity both take their ramp lengths from animationDurations and
 * their anchors from animationStart and animationEnd, or from start and end where those are
 * absent.
 */
#include "media/VideoMediaOverlay.h"
#include "media/VideoMediaOverlayCheck.h"

#include "platform/JsonReader.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// 365 days of 86,400 seconds; the limit for `end` and, in either direction, for the animation
// anchors.
constexpr double kYearLimit = 31'536'000;
// Neighbouring pieces and reveals may touch within this much.
constexpr double kBoundaryTolerance = 0.000001;

bool finite(double v) {
    return std::isfinite(v);
}

// Both limits count as inside. NaN fails the comparisons, so it is outside every range.
bool within(double v, double low, double high) {
    return v >= low && v <= high;
}

// std::clamp would hand NaN back unchanged, so it is turned into 0 first.
double clamp01(double x) {
    if (std::isnan(x))
        return 0;
    return std::clamp(x, 0.0, 1.0);
}

// Text limits are in bytes of UTF-8, so 8,192 Cyrillic letters already fill 16 KiB.
bool isUsablePath(const QString& path) {
    // C file functions stop at a NUL, so a path containing one could name a different file from
    // the one shown.
    return !path.isEmpty() && path.toUtf8().size() <= VideoMediaOverlay::maximumSourcePathBytes &&
           !path.contains(QChar(u'\0'));
}

// Absent passes. Negative values are allowed, since an anchor may lie outside the overlay's own
// range.
bool optionalWithinYear(const std::optional<double>& v) {
    return !v || (finite(*v) && std::abs(*v) <= kYearLimit);
}

// Sorts pointers rather than the reveals, so the stored order stays as it was and need not be
// chronological.
bool revealsAreValid(const VideoMediaOverlay& overlay) {
    if (!overlay.webcamReveals)
        return true;
    const std::vector<WebcamReveal>& reveals = *overlay.webcamReveals;
    if (reveals.empty())
        return true;
    // Only a webcam piece may carry reveals; an empty list is accepted on any overlay.
    if (!overlay.webcamGroupID || reveals.size() > VideoMediaOverlay::maximumRevealCount)
        return false;
    if (!std::all_of(reveals.begin(), reveals.end(),
                     [](const WebcamReveal& r) { return r.isValid(); }))
        return false;
    std::vector<const WebcamReveal*> sorted;
    sorted.reserve(reveals.size());
    for (const WebcamReveal& r : reveals)
        sorted.push_back(&r);
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const WebcamReveal* a, const WebcamReveal* b) { return a->start < b->start; });
    // Reveals of 1 to 3 and 3 to 5 pass, while 1 to 3 and 2.9 to 5 fail. The negated comparison
    // also refuses NaN.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (!(sorted[i]->end <= sorted[i + 1]->start + kBoundaryTolerance))
            return false;
    }
    return true;
}

// Counts the compressed PNG bytes as held, not the decoded pixels; a sample without a picture adds
// nothing.
qsizetype maskBytes(const VideoForegroundMask& mask) {
    qsizetype total = 0;
    if (mask.region.maskSamples) {
        for (const VideoBlurMaskSample& sample : *mask.region.maskSamples)
            total += sample.png ? sample.png->size() : 0;
    }
    return total;
}

} // namespace

QUrl VideoMediaOverlay::sourceURL() const {
    return QUrl::fromLocalFile(sourcePath);
}

double VideoMediaOverlay::duration() const {
    return end - start;
}

// A 1920 × 1080 source cropped to half its width gives 0.5 × 1920 / 1080, about 0.89. The override
// wins over the crop. Needs a source height above zero, which isValid ensures.
double VideoMediaOverlay::aspectRatio() const {
    if (aspectRatioOverride)
        return *aspectRatioOverride;
    const double cropWidth = sourceCrop ? sourceCrop->width : 1;
    const double cropHeight = sourceCrop ? sourceCrop->height : 1;
    return (cropWidth * static_cast<double>(sourceWidth)) /
           (cropHeight * static_cast<double>(sourceHeight));
}

// Unchanged loudness when no gain is set. `muted` plays no part here, so a caller has to check it
// separately.
double VideoMediaOverlay::gain() const {
    return audioGain.value_or(1);
}

// With neither a group nor a track, the overlay's own id serves as the track, and another overlay
// can join it by giving that id as its `audioTrackID`.
QUuid VideoMediaOverlay::logicalAudioTrackID() const {
    if (webcamGroupID)
        return *webcamGroupID;
    return audioTrackID.value_or(id);
}

bool VideoMediaOverlay::isValid() const {
    if (!isUsablePath(sourcePath))
        return false;
    if (name.toUtf8().size() > maximumNameBytes)
        return false;
    if (sourceWidth < 1 || sourceWidth > maximumSourceSide || sourceHeight < 1 ||
        sourceHeight > maximumSourceSide)
        return false;
    // Must come before the range checks: NaN makes a test such as `sourceOffset < 0` false and
    // would slip through.
    for (double v : {sourceDuration, sourceOffset, start, end, centerX, centerY, width,
                     cornerRadius, shadow, entranceDuration, sourceZoom}) {
        if (!finite(v))
            return false;
    }
    if (audioGain && !(finite(*audioGain) && within(*audioGain, 0, 4)))
        return false;
    // The strict `start < end` refuses empty overlays, so every accepted one has a positive
    // duration.
    if (!(start >= 0 && start < end && end <= kYearLimit) || sourceOffset < 0 || sourceDuration < 0)
        return false;
    // A clip must have enough source left for its whole range. Offset 4 shown from 10 to 16 needs
    // 10 seconds: a source of 9.9995 passes, one of 9.99 does not.
    if (kind == VideoMediaKind::video &&
        !(sourceDuration > 0 && sourceOffset + (end - start) <= sourceDuration + 0.001))
        return false;
    // The entrance length is held above zero even without an entrance, because entranceScale
    // divides by it regardless.
    if (!within(centerX, 0, 1) || !within(centerY, 0, 1) || !within(width, 0.000001, 2) ||
        !within(cornerRadius, 0, 0.5) || !within(shadow, 0, 1) ||
        !within(entranceDuration, 0.001, 10))
        return false;
    if (viewport && !viewport->isValid())
        return false;
    // The small excess past 1 leaves room for rounding when position and size are added.
    if (canvasViewport &&
        !(canvasViewport->isValid() && canvasViewport->x + canvasViewport->width <= 1.000001 &&
          canvasViewport->y + canvasViewport->height <= 1.000001))
        return false;
    if ((sourceCrop && !sourceCrop->isValid()) || !within(sourceZoom, 1, 4))
        return false;
    if (!optionalWithinYear(animationStart) || !optionalWithinYear(animationEnd))
        return false;
    if (exitDuration && !(finite(*exitDuration) && within(*exitDuration, 0.001, 10)))
        return false;
    // A block has no other source for its region; the remaining modes may carry a viewport without
    // needing it.
    if (mode == VideoMediaMode::block && !viewport)
        return false;
    if (localZoom && !localZoom->isValid())
        return false;
    if (transform && !transform->isValid())
        return false;
    if (foreground && !foreground->isValid())
        return false;
    if (backgroundRemoval && !backgroundRemoval->isValid())
        return false;
    if (aspectRatioOverride &&
        !(finite(*aspectRatioOverride) && within(*aspectRatioOverride, 0.1, 10)))
        return false;
    if (webcamInset && !(finite(webcamInset->x) && finite(webcamInset->y) &&
                         finite(webcamInset->width) && within(webcamInset->x, 0, 1) &&
                         within(webcamInset->y, 0, 1) && within(webcamInset->width, 0.000001, 2)))
        return false;
    // Left until last, as it is the one check here that allocates and sorts.
    return revealsAreValid(*this);
}

std::vector<BaseTimelineRange>
VideoMediaOverlay::webcamAudioRanges(std::span<const VideoMediaOverlay> overlays) {
    // Webcam pieces that touch within this much play as one stretch.
    constexpr double touching = 1e-6;
    std::vector<BaseTimelineRange> ranges;
    // `webcamImageHidden` is deliberately not consulted: a piece with a hidden picture is still
    // heard.
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.webcamGroupID && overlay.enabled && !overlay.muted)
            ranges.push_back({overlay.start, overlay.end});
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<BaseTimelineRange> merged;
    // Ranges 0 to 2, 2 to 5 and 7 to 9 become 0 to 5 and 7 to 9. The larger end is kept because a
    // range may lie inside the previous one: 0 to 10 followed by 2 to 5 must stay 0 to 10.
    for (const BaseTimelineRange& range : ranges) {
        if (!merged.empty() && range.start <= merged.back().end + touching)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

bool VideoMediaOverlay::valid(std::span<const VideoMediaOverlay> overlays) {
    if (overlays.size() > maximumOverlayCount)
        return false;
    const auto ordinary =
        std::count_if(overlays.begin(), overlays.end(),
                      [](const VideoMediaOverlay& o) { return !o.webcamGroupID; });
    // Disabled overlays count towards this limit too; webcam pieces count only towards the overall
    // one.
    if (static_cast<std::size_t>(ordinary) > maximumOrdinaryOverlayCount)
        return false;
    // All webcam pieces in a list, disabled ones included, must belong to one group.
    std::optional<QUuid> group;
    for (const VideoMediaOverlay& o : overlays) {
        if (!o.webcamGroupID)
            continue;
        if (group && *group != *o.webcamGroupID)
            return false;
        group = o.webcamGroupID;
    }
    QSet<QUuid> ids;
    for (const VideoMediaOverlay& o : overlays) {
        if (ids.contains(o.id))
            return false;
        ids.insert(o.id);
    }
    if (!std::all_of(overlays.begin(), overlays.end(),
                     [](const VideoMediaOverlay& o) { return o.isValid(); }))
        return false;

    // One camera file, played without overlaps; disabled pieces may overlap.
    std::vector<const VideoMediaOverlay*> pieces;
    for (const VideoMediaOverlay& o : overlays) {
        if (o.webcamGroupID && o.enabled)
            pieces.push_back(&o);
    }
    // Runs after isValid has refused NaN starts, which would break the strict ordering that the
    // sort requires.
    std::stable_sort(
        pieces.begin(), pieces.end(),
        [](const VideoMediaOverlay* a, const VideoMediaOverlay* b) { return a->start < b->start; });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i]->sourcePath != pieces.front()->sourcePath ||
            pieces[i]->kind != VideoMediaKind::video)
            return false;
        // Comparing neighbours is enough, since every piece ends after it starts.
        if (i + 1 < pieces.size() && !(pieces[i]->end <= pieces[i + 1]->start + kBoundaryTolerance))
            return false;
    }

    // Each overlay's masks count in full, even when several overlays share the same storage.
    qsizetype bytes = 0;
    for (const VideoMediaOverlay& o : overlays) {
        if (o.foreground)
            bytes += maskBytes(*o.foreground);
        if (o.backgroundRemoval)
            bytes += maskBytes(o.backgroundRemoval->foreground);
        if (bytes > maximumMaskBytes)
            return false;
    }
    return true;
}

// Relies on the list having been valid before the change; otherwise the short path would accept
// faults elsewhere in it.
bool isValidListChange(std::span<const VideoMediaOverlay> overlays,
                       const VideoMediaOverlay& previous, const VideoMediaOverlay& changed) {
    const bool piece = previous.webcamGroupID || changed.webcamGroupID;
    // These are the fields that the list check compares between camera pieces. Ordinary overlays
    // may change them freely, as no rule there relates them to their neighbours.
    const bool samePiece =
        !piece || (previous.enabled == changed.enabled && previous.start == changed.start &&
                   previous.end == changed.end && previous.sourcePath == changed.sourcePath &&
                   previous.kind == changed.kind);
    // Shared storage proves the masks are the same without comparing them, so the byte total
    // cannot have changed.
    const bool keepsList = changed.id == previous.id &&
                           changed.webcamGroupID == previous.webcamGroupID && samePiece &&
                           changed.foreground.sharesStorageWith(previous.foreground) &&
                           changed.backgroundRemoval.sharesStorageWith(previous.backgroundRemoval);
    return keepsList ? changed.isValid() : VideoMediaOverlay::valid(overlays);
}

// An absent `webcamImageHidden` compares unequal to true and so counts as visible. With the end
// excluded, overlays of 0 to 2 and 2 to 4 are never both active at 2.
bool VideoMediaOverlay::isActive(double t) const {
    return enabled && webcamImageHidden != true && finite(t) && start <= t && t < end;
}

// Unlike isActive, this also accepts a piece with a hidden picture.
bool VideoMediaOverlay::intersects(double rangeStart, double rangeEnd) const {
    return enabled && rangeEnd > start && rangeStart < end;
}

std::optional<VideoMediaOverlay> VideoMediaOverlay::trimmed(double rangeStart,
                                                            double rangeEnd) const {
    // A NaN bound leaves that side uncut; passed to std::max as the first argument, it would come
    // back as the result.
    const double s = std::isnan(rangeStart) ? start : std::max(rangeStart, start);
    const double e = std::isnan(rangeEnd) ? end : std::min(rangeEnd, end);
    if (!(s < e))
        return std::nullopt;
    VideoMediaOverlay piece = *this;
    // The anchors are fixed before the new range is used. An anchor that is already set is kept,
    // so cutting a piece repeatedly still animates at the original places.
    piece.animationStart = animationStart.value_or(start);
    piece.animationEnd = animationEnd.value_or(end);
    piece.start = s;
    piece.end = e;
    // Keeps the same source frame at the same timeline time: offset 3 at start 10, cut to begin at
    // 12, becomes offset 5.
    if (kind == VideoMediaKind::video)
        piece.sourceOffset = sourceOffset + (s - start);
    return piece;
}

std::pair<double, double> VideoMediaOverlay::animationDurations() const {
    const double exit = exitDuration.value_or(entranceDuration);
    if (!exitAnimation || *exitAnimation == VideoMediaEntrance::none)
        return {entranceDuration, exit};
    // An entrance of none takes no time, so the exit may then use the whole span.
    const double total = exit + (entrance != VideoMediaEntrance::none ? entranceDuration : 0);
    double factor = 1;
    if (total > 0) {
        // The floor keeps the span positive, and with it both ramp lengths, even if the anchors
        // coincide or are reversed.
        const double span =
            std::max(animationEnd.value_or(end) - animationStart.value_or(start), 0.000001);
        const double quotient = span / total;
        // Only ever shortens. Two ramps of 0.35 over a span of 0.5 get the factor 0.5 / 0.7 and
        // become 0.25 each.
        factor = std::isnan(quotient) ? 1 : std::min(quotient, 1.0);
    }
    return {entranceDuration * factor, exit * factor};
}

// Progress is clamped, so times before a ramp hold its first value and times after it hold its
// last.
double VideoMediaOverlay::transitionScale(VideoMediaEntrance kind, double progress) {
    const double q = clamp01(progress);
    switch (kind) {
    case VideoMediaEntrance::none:
        return 1;
    case VideoMediaEntrance::smooth:
        return 0.8 + 0.2 * VideoMediaZoom::ease(q);
    case VideoMediaEntrance::bounce:
        // Grows from 0.8 past full size to 1.2 over 60 % of the ramp, then settles at 1.
        if (q <= 0.6)
            return 0.8 + 0.4 * VideoMediaZoom::ease(q / 0.6);
        return 1.2 - 0.2 * VideoMediaZoom::ease((q - 0.6) / 0.4);
    }
    return 1;
}

// With an anchor at 10 and a ramp of 0.4, time 10.2 is progress 0.5. Both curves are evaluated
// every time; a kind of none contributes a factor of 1.
double VideoMediaOverlay::entranceScale(double t) const {
    if (!finite(t))
        return 1;
    const auto [durationIn, durationOut] = animationDurations();
    const double a = transitionScale(entrance, (t - animationStart.value_or(start)) / durationIn);
    // The exit runs its curve backwards in time, towards the end.
    const double b = transitionScale(exitAnimation.value_or(VideoMediaEntrance::none),
                                     (animationEnd.value_or(end) - t) / durationOut);
    return a * b;
}

// Fades out for any exit kind, over the same ramp as the exit scale. With the end at 20 and a ramp
// of 0.5, progress is 1 up to 19.5, 0.5 at 19.75 and 0 at 20.
double VideoMediaOverlay::exitOpacity(double t) const {
    if (!exitAnimation || *exitAnimation == VideoMediaEntrance::none || !finite(t))
        return 1;
    const double durationOut = animationDurations().second;
    return VideoMediaZoom::ease(clamp01((animationEnd.value_or(end) - t) / durationOut));
}

void to_json(Json& j, const VideoMediaOverlay& o) {
    j = Json{{"id", o.id},
             {"name", o.name},
             {"sourcePath", o.sourcePath},
             {"kind", o.kind},
             {"sourceDuration", o.sourceDuration},
             {"sourceWidth", o.sourceWidth},
             {"sourceHeight", o.sourceHeight},
             {"sourceOffset", o.sourceOffset},
             {"start", o.start},
             {"end", o.end},
             {"mode", o.mode},
             {"centerX", o.centerX},
             {"centerY", o.centerY},
             {"width", o.width},
             {"fit", o.fit},
             {"sourceZoom", o.sourceZoom},
             {"cornerRadius", o.cornerRadius},
             {"shadow", o.shadow},
             {"entrance", o.entrance},
             {"entranceDuration", o.entranceDuration},
             {"enabled", o.enabled},
             {"muted", o.muted}};
    // Kept apart from the fields above because absence has a meaning of its own: without
    // `exitDuration`, for instance, the exit follows `entranceDuration`, even if that changes
    // later.
    putOptional(j, "viewport", o.viewport);
    putOptional(j, "canvasViewport", o.canvasViewport);
    putOptional(j, "sourceCrop", o.sourceCrop);
    putOptional(j, "animationStart", o.animationStart);
    putOptional(j, "exitAnimation", o.exitAnimation);
    putOptional(j, "exitDuration", o.exitDuration);
    putOptional(j, "animationEnd", o.animationEnd);
    putOptional(j, "audioGain", o.audioGain);
    putOptional(j, "audioTrackID", o.audioTrackID);
    putOptional(j, "localZoom", o.localZoom);
    putOptional(j, "transform", o.transform);
    putOptional(j, "foreground", o.foreground);
    putOptional(j, "backgroundRemoval", o.backgroundRemoval);
    putOptional(j, "webcamGroupID", o.webcamGroupID);
    putOptional(j, "webcamPresentation", o.webcamPresentation);
    putOptional(j, "webcamInset", o.webcamInset);
    putOptional(j, "aspectRatioOverride", o.aspectRatioOverride);
    putOptional(j, "webcamImageHidden", o.webcamImageHidden);
    putOptional(j, "webcamReveals", o.webcamReveals);
}

// Reading fills no defaults, clamps nothing and migrates nothing: whoever loads overlays
// judges them with isValid.
void from_json(const Json& j, VideoMediaOverlay& o) {
    // Keys, and their split into required and optional, mirror to_json; a field added to only one
    // of the two does not survive saving and loading.
    const ObjectReader r(j);
    o.id = r.required<QUuid>("id");
    o.name = r.required<QString>("name");
    o.sourcePath = r.required<QString>("sourcePath");
    o.kind = r.required<VideoMediaKind>("kind");
    o.sourceDuration = r.required<double>("sourceDuration");
    o.sourceWidth = r.required<std::int64_t>("sourceWidth");
    o.sourceHeight = r.required<std::int64_t>("sourceHeight");
    o.sourceOffset = r.required<double>("sourceOffset");
    o.start = r.required<double>("start");
    o.end = r.required<double>("end");
    o.mode = r.required<VideoMediaMode>("mode");
    o.centerX = r.required<double>("centerX");
    o.centerY = r.required<double>("centerY");
    o.width = r.required<double>("width");
    o.viewport = r.optional<SubjectBox>("viewport");
    o.canvasViewport = r.optional<SubjectBox>("canvasViewport");
    o.sourceCrop = r.optional<SubjectBox>("sourceCrop");
    o.fit = r.required<SmartFitMode>("fit");
    o.sourceZoom = r.required<double>("sourceZoom");
    o.cornerRadius = r.required<double>("cornerRadius");
    o.shadow = r.required<double>("shadow");
    o.entrance = r.required<VideoMediaEntrance>("entrance");
    o.entranceDuration = r.required<double>("entranceDuration");
    o.animationStart = r.optional<double>("animationStart");
    o.exitAnimation = r.optional<VideoMediaEntrance>("exitAnimation");
    o.exitDuration = r.optional<double>("exitDuration");
    o.animationEnd = r.optional<double>("animationEnd");
    o.enabled = r.required<bool>("enabled");
    o.muted = r.required<bool>("muted");
    o.audioGain = r.optional<double>("audioGain");
    o.audioTrackID = r.optional<QUuid>("audioTrackID");
    o.localZoom = r.optional<VideoMediaZoom>("localZoom");
    o.transform = r.optional<VideoOverlayTransform>("transform");
    o.foreground = r.optional<VideoForegroundMask>("foreground");
    o.backgroundRemoval = r.optional<VideoMediaBackgroundRemoval>("backgroundRemoval");
    o.webcamGroupID = r.optional<QUuid>("webcamGroupID");
    o.webcamPresentation = r.optional<WebcamPresentation>("webcamPresentation");
    o.webcamInset = r.optional<WebcamInsetGeometry>("webcamInset");
    o.aspectRatioOverride = r.optional<double>("aspectRatioOverride");
    o.webcamImageHidden = r.optional<bool>("webcamImageHidden");
    o.webcamReveals = r.optional<std::vector<WebcamReveal>>("webcamReveals");
}

} // namespace morvane
