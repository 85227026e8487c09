/*
 * Computes where clips, their sources and their ducking intervals end up after an edit, without
 * touching any shared state. Each function works on a copy or builds a new value, and clamps the
 * requested times to the clip, the source or the timeline. Importing takes two steps: placement
 * picks a start and a bound, and imported cuts the new clip to them. An empty optional means that
 * the request was unusable, not that nothing changed.
 */
#include "audio/editing/VideoAudioClipEdit.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace morvane::VideoAudioClipEdit {

std::optional<VideoAudioClip> ranged(const VideoAudioClip& clip, double start, double end,
                                     double timeline, double frame) {
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return std::nullopt;
    VideoAudioClip result = clip;
    const double length = clip.duration();
    // The length is compared first because a move changes the start as well and would otherwise
    // pass for a left trim. A clip at 10…14 dragged to 18…22 on a 20-second timeline lands at
    // 16…20, its ducking shifted by 6.
    if (std::abs((end - start) - length) < tolerance) {
        // When the clip is longer than the timeline, the latest start becomes 0 instead of a
        // negative time.
        const double moved = std::max(std::min(start, std::max(timeline - length, 0.0)), 0.0);
        result.ducking.retimeInterval(clip.start, clip.end, moved - clip.start);
        result.start = moved;
        result.end = moved + length;
    } else if (std::abs(start - clip.start) > tolerance) {
        // This is the timeline time at which the source's first sample would play. A clip at 10…14
        // with offset 3 can grow left to 7, where the offset reaches 0; the dragged end is ignored
        // here.
        const double earliest = std::max(clip.start - clip.sourceOffset, 0.0);
        // Taking the smaller of length and frame keeps a clip shorter than one frame from being
        // pushed left of its own start.
        const double latest = clip.end - std::min(length, frame);
        const double trimmed = std::min(std::max(start, earliest), latest);
        result.sourceOffset = clip.sourceOffset + trimmed - clip.start;
        result.start = trimmed;
        result.ducking.retimeInterval(trimmed, clip.end, 0);
    } else {
        // This is the timeline time at which the source runs out: start 10, offset 3 and a source
        // of 8 seconds give 15. The minimum length is applied last, so it wins over the source and
        // timeline limits.
        const double sourceEnd = clip.start + clip.sourceDuration - clip.sourceOffset;
        const double trimmed =
            std::max(std::min({end, sourceEnd, timeline}), clip.start + std::min(length, frame));
        result.end = trimmed;
        result.ducking.retimeInterval(clip.start, trimmed, 0);
    }
    return result;
}

std::optional<VideoAudioClip> slipped(const VideoAudioClip& clip, double offset) {
    if (!std::isfinite(offset))
        return std::nullopt;
    VideoAudioClip result = clip;
    // A source of 8 seconds under a 4-second clip allows offsets 0…4; a source no longer than the
    // clip allows only 0.
    const double latest = std::max(clip.sourceDuration - clip.duration(), 0.0);
    result.sourceOffset = std::max(std::min(offset, latest), 0.0);
    return result;
}

std::optional<QString> cleanName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Blanks are trimmed before the cut, so leading ones do not use up the limit.
    return trimmed.left(nameLimit);
}

Placement placement(double in, double out, double playhead, std::optional<double> insertionTime,
                    double timeline, double frame) {
    if (insertionTime)
        return {std::min(std::max(*insertionTime, 0.0), std::max(timeline - frame, 0.0)), timeline};
    // The lower limit never drops below IN, so a range shorter than one frame still starts at IN.
    // With IN 2, OUT 10, a frame of 0.04 and the playhead at 12, the start is 9.96.
    return {std::min(std::max(in, playhead), std::max(in, out - frame)), out};
}

VideoAudioClip imported(const VideoAudioSourceInfo& source, const Placement& where) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QFileInfo(source.path).completeBaseName().left(nameLimit);
    clip.sourcePath = source.path;
    clip.sourceStreamIndex = source.streamIndex;
    clip.sourceDuration = source.duration;
    clip.sourceOffset = 0;
    clip.start = where.start;
    clip.end = std::min(where.start + source.duration, where.bound);
    return clip;
}

VideoAudioClip resourced(const VideoAudioClip& clip, const VideoAudioSourceInfo& source,
                         double frame) {
    VideoAudioClip result = clip;
    result.sourcePath = source.path;
    result.sourceStreamIndex = source.streamIndex;
    result.sourceDuration = source.duration;
    result.sourceOffset = std::min(clip.sourceOffset, std::max(source.duration - frame, 0.0));
    // The end is computed from the offset already clamped above. A clip at 10…14 with offset 3,
    // given a 5-second file, ends at 12 because only 2 seconds of the file remain.
    result.end = std::min(clip.end, clip.start + source.duration - result.sourceOffset);
    return result;
}

VideoAudioDucking scoped(const VideoAudioClip& clip, bool selected, double playhead, double frame) {
    VideoAudioDucking ducking = clip.ducking;
    if (selected) {
        // An existing interval returns before the timeline field is cleared, so choosing the
        // interval scope again changes nothing.
        if (ducking.interval)
            return ducking;
        const double minimum = std::min(clip.duration(), frame);
        // A playhead outside the clip is pulled in, leaving room for the minimum length. In a clip
        // at 10…14, a playhead at 12 gives 12…14, since the clip's end cuts the interval short.
        const double start = std::min(clip.end - minimum, std::max(playhead, clip.start));
        ducking.interval =
            VideoAudioDuckingInterval{start, std::min(start + selectedIntervalLength, clip.end)};
    } else {
        ducking.interval = std::nullopt;
    }
    ducking.timeline = std::nullopt;
    return ducking;
}

std::optional<VideoAudioDucking> intervalRanged(const VideoAudioClip& clip, double start,
                                                double end, double frame) {
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end) || !clip.ducking.interval)
        return std::nullopt;
    const VideoAudioDuckingInterval old = *clip.ducking.interval;
    VideoAudioDuckingInterval interval;
    if (std::abs((end - start) - (old.end - old.start)) < tolerance) {
        // An interval longer than the clip is shortened to it, so the latest start cannot fall
        // before the clip's start. In a clip at 10…20, an interval 12…15 dragged to 18…21 becomes
        // 17…20.
        const double length = std::min(old.end - old.start, clip.duration());
        interval.start = std::min(clip.end - length, std::max(start, clip.start));
        interval.end = interval.start + length;
    } else {
        const double minimum = std::min(clip.duration(), frame);
        interval.start = std::min(clip.end - minimum, std::max(start, clip.start));
        // The end is measured from the clamped start, so the minimum length holds even when the
        // start was moved; the room reserved above keeps that minimum inside the clip.
        interval.end = std::min(clip.end, std::max(end, interval.start + minimum));
    }
    VideoAudioDucking ducking = clip.ducking;
    ducking.interval = interval;
    ducking.timeline = std::nullopt;
    return ducking;
}

} // namespace morvane::VideoAudioClipEdit
