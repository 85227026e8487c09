/*
 * Computes edits of blur regions: placing a new one, fitting ranges, timing keys, and changing
 * name, range, mode or full frame. The `with…` functions work on a copy and return it, so the
 * caller's region changes only when the result is stored back; resetTracking alone edits in place.
 */
#include "blur/BlurRegionEdits.h"

#include <QRectF>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace morvane::BlurRegionEdits {

namespace {

// A range request of the old length within this is a move, not a resize.
constexpr double sameLength = 1e-6;
constexpr double smallestTolerance = 1e-6;

} // namespace

VideoBlurRegion newRegion(double start, double end) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.box = SubjectBox::fromRect(QRectF(0.3, 0.3, 0.4, 0.25));
    return region;
}

std::optional<BaseTimelineRange> addedRange(double in, double out, double playhead, double frame) {
    if (!(out > in))
        return std::nullopt;
    // In a selection longer than addedLength the start follows the playhead, held between `in` and
    // one frame before `out`. The inner max keeps it from falling before `in` when a frame is
    // longer than the selection.
    const double start =
        out - in <= addedLength ? in : std::min(std::max(in, out - frame), std::max(in, playhead));
    return BaseTimelineRange{start, std::min(start + addedLength, out)};
}

BaseTimelineRange fittedRange(const BaseTimelineRange& region, const BaseTimelineRange& media) {
    const double later = std::max(region.start, media.start);
    const double earlier = std::min(region.end, media.end);
    if (later < earlier)
        return {later, earlier};
    // Without overlap the region moves to the media's start and keeps its length as far as it
    // fits: 0–3 against 10–12 becomes 10–12.
    return {media.start, std::min(media.start + (region.end - region.start), media.end)};
}

double keyingTime(double objectTime, const BaseTimelineRange& range, double frame) {
    // The end is exclusive, so the latest key time lies one frame before it: 2–5 with a frame of
    // 0.04 stops at 4.96. A range shorter than a frame yields its start.
    const double last = std::max(range.start, range.end - frame);
    return std::min(std::max(objectTime, range.start), last);
}

double keyingTolerance(double frame) {
    return std::max(frame / 2, smallestTolerance);
}

bool editsOnCanvas(const VideoBlurRegion& region) {
    return !region.targetMediaID && !region.usesFullFrame;
}

void resetTracking(VideoBlurRegion& region) {
    region.samples.reset();
    region.sourceFrameTimes.reset();
    region.trackingProjection.reset();
    region.mediaAnchor.reset();
    region.objectSelection.reset();
    region.manualKeys = {};
    region.clearMaskAnalysis();
}

std::optional<QString> storedName(const QString& text) {
    QString name = text.trimmed();
    // Characters as the user sees them: a cut never splits an accent or a surrogate pair.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    // The count is tested before advancing, so the finder stops right behind the last character
    // allowed, where the cut is made.
    while (count < nameLength && characters.toNextBoundary() != -1)
        ++count;
    if (count == nameLength && characters.position() < name.size())
        name.truncate(characters.position());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<VideoBlurRegion> withRange(VideoBlurRegion region, double start, double end,
                                         double duration) {
    if (!std::isfinite(start) || !std::isfinite(end))
        return std::nullopt;
    const double newStart = std::max(start, 0.0);
    const double newEnd = std::min(end, duration);
    // Compared after clamping, so a move cut short at 0 counts as a resize. Moving 2–5 to 3–6
    // shifts a fade start of 4 to 5; resizing to 2–6 leaves it at 4. The shift needs the old
    // start, so it comes before the assignment.
    const bool moved = std::abs((newEnd - newStart) - (region.end - region.start)) <= sameLength;
    if (region.fadeStart && moved)
        *region.fadeStart += newStart - region.start;
    region.start = newStart;
    region.end = newEnd;
    return region;
}

VideoBlurRegion withMode(VideoBlurRegion region, VideoBlurMode mode) {
    region.mode = mode;
    region.clearMaskAnalysis();
    // withFullFrame applies the same rule, so a full-frame rectangle is not left inverted
    // whichever setting changes last.
    if (mode == VideoBlurMode::rectangle && region.usesFullFrame)
        region.inverted = false;
    return region;
}

VideoBlurRegion withFullFrame(VideoBlurRegion region, bool enabled) {
    resetTracking(region);
    region.usesFullFrame = enabled;
    if (enabled && region.mode == VideoBlurMode::rectangle)
        region.inverted = false;
    return region;
}

} // namespace morvane::BlurRegionEdits
