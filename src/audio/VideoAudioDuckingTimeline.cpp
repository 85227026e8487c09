/*
 * Cuts, moves, joins and edits the spans of a ducking timeline. Retiming after a timeline edit and
 * merging fragments both collect clipped spans through spans() and pass them to assembled(), which
 * sorts, joins and validates them. Changed settings and replaced source ids are instead written
 * into the spans of a copy, without touching their times. The inputs stay unchanged, and an
 * optional result is empty when there is no ducking or no valid one can be built.
 */
#include "audio/VideoAudioDuckingTimeline.h"

#include "timeline/BaseTimelineEdit.h"

#include <algorithm>
#include <cmath>

namespace morvane::VideoAudioDuckingTimeline {

namespace {

using Span = VideoAudioDuckingSpan;

// Equal settings once their intervals are left aside.
bool sameSettings(VideoAudioDuckingParameters a, VideoAudioDuckingParameters b) {
    // The parameters are copies, so clearing their intervals does not affect the caller's spans.
    a.interval.reset();
    b.interval.reset();
    return a == b;
}

// Sorts and joins the spans into a timeline ducking that takes its other settings from
// `representative`; scoped gives it the interval from the first span's start to the last
// span's end. None for no spans, too many, or a result that is no valid primary ducking.
std::optional<VideoAudioDucking> assembled(std::vector<Span> spans,
                                           const VideoAudioDucking& representative, bool scoped) {
    // A stable sort keeps spans with the same start in the order in which they were collected.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    // The limit applies before joining, so too many pieces are refused even if joining would have
    // brought them under it.
    if (spans.empty() || spans.size() > maximumSpans)
        return std::nullopt;
    std::vector<Span> joined;
    for (const Span& span : spans) {
        if (!joined.empty()) {
            Span& last = joined.back();
            // Joins neighbours that meet within the tolerance and differ at most in their
            // interval's bounds: 0 to 5 and 5 to 8 with the same settings become 0 to 8. A span
            // with an interval never joins one without, since that would add or remove a time
            // limit.
            if (std::abs(last.end - span.start) < joinTolerance &&
                sameSettings(last.configuration, span.configuration) &&
                last.configuration.interval.has_value() ==
                    span.configuration.interval.has_value()) {
                last.end = span.end;
                // The interval grows with the span, or the joined part would lie outside it.
                if (last.configuration.interval)
                    last.configuration.interval = VideoAudioDuckingInterval{last.start, last.end};
                continue;
            }
        }
        joined.push_back(span);
    }
    VideoAudioDucking result = representative;
    // The ducking as a whole counts as enabled as soon as one span is, whatever the representative
    // says.
    result.enabled = std::any_of(joined.begin(), joined.end(),
                                 [](const Span& span) { return span.configuration.enabled; });
    result.interval =
        scoped ? std::optional(VideoAudioDuckingInterval{joined.front().start, joined.back().end})
               : std::nullopt;
    result.timeline = CowVector<Span>(std::move(joined));
    if (!result.isValidForPrimaryMix())
        return std::nullopt;
    return result;
}

void remapSource(std::optional<VideoAudioDuckingSource>& source,
                 const std::map<QUuid, QUuid>& ids) {
    if (!source || source->kind != VideoAudioDuckingSource::Kind::audioClip)
        return;
    // An id that is not in the map stays as it is.
    if (const auto found = ids.find(source->id); found != ids.end())
        source = VideoAudioDuckingSource::audioClip(found->second);
}

} // namespace

// Lists the ducking's settings as spans cut to the range from `start` to `end`. A timeline takes
// precedence; without one the plain settings form a single span over their interval, or over the
// whole range when there is none.
std::vector<Span> spans(const VideoAudioDucking& ducking, double start, double end) {
    std::vector<Span> considered;
    if (ducking.timeline) {
        considered = ducking.timeline->vector();
    } else {
        const auto& interval = ducking.interval;
        considered.push_back({interval ? interval->start : start, interval ? interval->end : end,
                              VideoAudioDuckingParameters::from(ducking)});
    }
    std::vector<Span> result;
    for (Span span : considered) {
        span.start = std::max(start, span.start);
        span.end = std::min(span.end, end);
        // Written as a negation so that a NaN bound also counts as empty.
        if (!(span.start < span.end))
            continue;
        if (auto& interval = span.configuration.interval) {
            // The inner interval is cut to the span. A span of 0 to 10 with an interval of 2 to 6,
            // asked for 4 to 8, becomes 4 to 8 with an interval of 4 to 6. If nothing of the
            // interval is left, the whole span is dropped.
            interval->start = std::max(interval->start, span.start);
            interval->end = std::min(interval->end, span.end);
            if (!(interval->start < interval->end))
                continue;
        }
        result.push_back(std::move(span));
    }
    return result;
}

// Adds up an estimate of the table values all enabled, ducked clips need and compares it with the
// budget. It stops at the first excess, so a long list is not walked to the end for nothing.
bool tablesAreBounded(const std::vector<VideoAudioClip>& clips) {
    // One value per started step plus one for the far end: a length of 2.5 steps counts as 4.
    const auto values = [](double length) { return std::ceil(length / tableStep) + 1; };
    double total = 0;
    for (const auto& clip : clips) {
        if (!clip.enabled || !clip.ducking.enabled)
            continue;
        if (clip.ducking.timeline) {
            for (const auto& span : *clip.ducking.timeline) {
                // Each span is counted from the clip's start and not from its own: for a clip from
                // 10 to 20, a span from 12 to 15 counts 5 seconds. A span that ends before the
                // clip still counts one value.
                total += values(std::max(std::min(span.end, clip.end) - clip.start, 0.0));
                if (!std::isfinite(total) || total > tableBudget)
                    return false;
            }
        } else {
            total += values(clip.duration());
        }
        if (!std::isfinite(total) || total > tableBudget)
            return false;
    }
    return true;
}

std::optional<VideoAudioDucking> retimed(const std::optional<VideoAudioDucking>& ducking,
                                         const BaseTimelineEdit& edit) {
    if (!ducking)
        return std::nullopt;
    // Settings without any times have nothing to move.
    if (!ducking->timeline && !ducking->interval)
        return ducking;
    // Reaches at least to the latest end in use, so that spans() below cuts nothing off before the
    // edit is applied.
    double horizon = edit.before.duration();
    if (ducking->interval)
        horizon = std::max(horizon, ducking->interval->end);
    if (ducking->timeline)
        for (const auto& span : *ducking->timeline)
            horizon = std::max(horizon, span.end);

    std::vector<Span> moved;
    for (const Span& span : spans(*ducking, 0, horizon)) {
        // Each span is cut against every piece that survives the edit, and parts covered by no
        // piece disappear. With 0 to 4 unmoved and 6 to 10 moved by -2, a span from 3 to 8 becomes
        // 3 to 4 and 4 to 6, which assembled() can join into 3 to 6.
        for (const auto& piece : edit.mappings()) {
            const double low = std::max(piece.oldStart, span.start);
            const double high = std::min(piece.oldEnd, span.end);
            if (!(low < high))
                continue;
            Span copy = span;
            copy.start = low + piece.offset();
            copy.end = high + piece.offset();
            // The inner interval follows the moved piece; its old bounds belong to the timeline
            // before the edit.
            if (copy.configuration.interval)
                copy.configuration.interval = VideoAudioDuckingInterval{copy.start, copy.end};
            moved.push_back(std::move(copy));
        }
    }
    return assembled(std::move(moved), *ducking, ducking->interval.has_value());
}

std::optional<VideoAudioDucking> merged(const std::vector<Fragment>& fragments) {
    // The first fragment that has a ducking supplies the settings outside the spans; with none
    // there is nothing to merge.
    const auto first = std::find_if(fragments.begin(), fragments.end(),
                                    [](const Fragment& fragment) { return fragment.ducking; });
    if (first == fragments.end())
        return std::nullopt;
    std::vector<Span> collected;
    bool scoped = false;
    for (const Fragment& fragment : fragments) {
        if (!fragment.ducking)
            continue;
        // One fragment with an interval is enough to give the merged ducking an interval.
        scoped = scoped || fragment.ducking->interval.has_value();
        // Each ducking counts only within its own fragment's range, and its times are not shifted.
        const auto own = spans(*fragment.ducking, fragment.start, fragment.end);
        collected.insert(collected.end(), own.begin(), own.end());
    }
    return assembled(std::move(collected), *first->ducking, scoped);
}

VideoAudioDucking applyingParameters(const VideoAudioDucking& edited,
                                     const std::optional<VideoAudioDucking>& previous) {
    // Settings are passed on to the spans only when the timeline itself is unchanged; otherwise
    // the edited ducking is returned as it is.
    if (!edited.timeline || !previous || !previous->timeline ||
        !(*edited.timeline == *previous->timeline))
        return edited;
    // Turns on every span only if all of them are off. Otherwise their own pattern of on and off
    // is kept, and since switching off does not touch the spans, switching on again brings that
    // pattern back.
    const bool switchingOn =
        edited.enabled && !previous->enabled &&
        std::none_of(edited.timeline->begin(), edited.timeline->end(),
                     [](const Span& span) { return span.configuration.enabled; });
    const bool sourceChanged = edited.source != previous->source;

    VideoAudioDucking result = edited;
    for (Span& span : result.timeline->mutate()) {
        auto& settings = span.configuration;
        if (switchingOn)
            settings.enabled = true;
        if (sourceChanged)
            settings.source = edited.source;
        // Only a setting that differs from the previous one is written. Changing the attenuation
        // from -12 to -18 sets it in every span, while thresholds and times that vary between
        // spans survive.
        if (edited.attenuationDB != previous->attenuationDB)
            settings.attenuationDB = edited.attenuationDB;
        if (edited.thresholdDB != previous->thresholdDB)
            settings.thresholdDB = edited.thresholdDB;
        if (edited.attack != previous->attack)
            settings.attack = edited.attack;
        if (edited.release != previous->release)
            settings.release = edited.release;
    }
    return result;
}

std::optional<VideoAudioDucking>
remappingLegacySources(const std::optional<VideoAudioDucking>& ducking,
                       const std::map<QUuid, QUuid>& ids) {
    if (!ducking)
        return std::nullopt;
    VideoAudioDucking result = *ducking;
    remapSource(result.source, ids);
    // Spans carry their own sources, so they are remapped besides the ducking's; an empty timeline
    // is not opened for change.
    if (result.timeline && !result.timeline->empty())
        for (Span& span : result.timeline->mutate())
            remapSource(span.configuration.source, ids);
    return result;
}

} // namespace morvane::VideoAudioDuckingTimeline
