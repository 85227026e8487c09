/*
 * Checks ducking settings, finds the sources that drive them, moves their interval after an edit
 * and maps them to JSON. When a timeline is present, the source and range queries read its spans
 * in place of the top-level source and interval, while the top-level switch still turns off every
 * range query. Ranges are open throughout, so two that only touch at an edge do not overlap.
 */
#include "audio/VideoAudioDucking.h"

#include "audio/VideoAudioClip.h"
#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr std::size_t maximumSpans = 4096;
constexpr std::int64_t maximumStreamIndex = 4096;

// Both ends are allowed; NaN and infinities fail.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// Whether a span acts inside the open range: its configuration is on and its scope, the span
// cut to the configuration's interval, is not empty and overlaps the range.
bool spanIsActive(const VideoAudioDuckingSpan& span, double start, double end) {
    if (!span.configuration.enabled)
        return false;
    double low = span.start;
    double high = span.end;
    if (const auto& interval = span.configuration.interval) {
        low = std::max(interval->start, span.start);
        high = std::min(interval->end, span.end);
    }
    // The first test drops a span whose interval lies outside it. A span 10–20 with interval 5–12
    // acts on 10–12, so it is active for the range 11–15 but not for 12–15.
    return low < high && low < end && start < high;
}

} // namespace

bool VideoAudioDucking::isValid() const {
    if (interval && !interval->isValid())
        return false;
    if (timeline) {
        // A timeline that is present must hold at least one span; having none is expressed by
        // leaving the optional unset.
        if (timeline->empty() || timeline->size() > maximumSpans)
            return false;
        const VideoAudioDuckingSpan* previous = nullptr;
        for (const auto& span : *timeline) {
            if (!span.isValid())
                return false;
            // Spans must ascend without overlap, though one may start where the last ended. The
            // envelope's binary search over its sections depends on this order.
            if (previous && previous->end > span.start)
                return false;
            previous = &span;
        }
    }
    // The stream index is tested only for a source of the originalStream kind.
    if (source && source->kind == VideoAudioDuckingSource::Kind::originalStream &&
        (source->streamIndex < 0 || source->streamIndex > maximumStreamIndex))
        return false;
    return within(attenuationDB, -60, 0) && within(thresholdDB, -80, 0) &&
           within(attack, 0.001, 5) && within(release, 0.01, 10);
}

bool VideoAudioDucking::isValidForPrimaryMix() const {
    if (!isValid())
        return false;
    // The primary soundtrack can be named in three ways: by its own kind, or by its fixed id as a
    // clip or as a track. Each would make it duck under itself.
    const auto sources = detectorSources();
    return !sources.contains(VideoAudioDuckingSource::primaryMix()) &&
           !sources.contains(VideoAudioDuckingSource::audioClip(VideoAudioClip::primaryMixID())) &&
           !sources.contains(VideoAudioDuckingSource::track(VideoAudioClip::primaryMixID()));
}

std::set<VideoAudioDuckingSource> VideoAudioDucking::detectorSources() const {
    std::set<VideoAudioDuckingSource> sources;
    if (timeline) {
        for (const auto& span : *timeline)
            if (span.configuration.source)
                sources.insert(*span.configuration.source);
    } else if (source) {
        sources.insert(*source);
    }
    return sources;
}

bool VideoAudioDucking::intersectsEffect(double start, double end) const {
    // Written as !(start < end) so that empty and reversed ranges both give false.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end) || !enabled)
        return false;
    if (!timeline)
        return !interval || (interval->start < end && start < interval->end);
    return std::any_of(timeline->begin(), timeline->end(),
                       [&](const auto& span) { return spanIsActive(span, start, end); });
}

std::set<VideoAudioDuckingSource> VideoAudioDucking::activeDetectorSources(double start,
                                                                           double end) const {
    std::set<VideoAudioDuckingSource> sources;
    // This also covers the switch and the top-level interval, so the source below can be added
    // without another test.
    if (!intersectsEffect(start, end))
        return sources;
    if (timeline) {
        for (const auto& span : *timeline)
            if (span.configuration.source && spanIsActive(span, start, end))
                sources.insert(*span.configuration.source);
    } else if (source) {
        sources.insert(*source);
    }
    return sources;
}

void VideoAudioDucking::retimeInterval(double from, double to, double by) {
    if (!interval)
        return;
    // With the range 10–20 kept and moved by -10, an interval 8–12 is cut to 10–12 and becomes
    // 0–2. Spans of a timeline are not moved here.
    const double low = std::max(interval->start, from);
    const double high = std::min(interval->end, to);
    if (low < high) {
        interval = VideoAudioDuckingInterval{std::max(low + by, 0.0), std::max(high + by, 0.0)};
    } else {
        // An interval 2–4 misses the same kept range, so it becomes 0–10 with ducking off.
        enabled = false;
        interval = VideoAudioDuckingInterval{std::max(from + by, 0.0), std::max(to + by, 0.0)};
    }
}

void to_json(Json& j, const VideoAudioDucking& ducking) {
    j = Json{{"enabled", ducking.enabled},
             {"attenuationDB", ducking.attenuationDB},
             {"thresholdDB", ducking.thresholdDB},
             {"attack", ducking.attack},
             {"release", ducking.release}};
    // Optional settings are written only when set, so a missing key reads back as no value.
    if (ducking.source)
        j["source"] = *ducking.source;
    if (ducking.interval)
        j["interval"] = *ducking.interval;
    if (ducking.timeline)
        j["timeline"] = *ducking.timeline;
}

void from_json(const Json& j, VideoAudioDucking& ducking) {
    // Ranges are not tested while reading; that is left to isValid.
    const ObjectReader r(j);
    ducking.enabled = r.required<bool>("enabled");
    ducking.source = r.optional<VideoAudioDuckingSource>("source");
    ducking.attenuationDB = r.required<double>("attenuationDB");
    ducking.thresholdDB = r.required<double>("thresholdDB");
    ducking.attack = r.required<double>("attack");
    ducking.release = r.required<double>("release");
    ducking.interval = r.optional<VideoAudioDuckingInterval>("interval");
    ducking.timeline = r.optional<CowVector<VideoAudioDuckingSpan>>("timeline");
}

} // namespace morvane
