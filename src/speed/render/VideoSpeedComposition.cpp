/*
 * Rebuilds a prepared composition on a speed clock, so that every video track and every enabled
 * sound source lands at its output time. Each object's boundaries and the clock samples become cut
 * points on the source axis, the cuts become spans, and each span is inserted at its output place
 * and then scaled to its output length. Spans must go in ascending order, each one scaled before
 * the next is inserted, because the next place counts on the scaled length. Video tracks come
 * first, then sounds with their volume mix, and the result is trimmed to the output duration. One
 * counter for pieces and ramps and one cancellation token run through the whole build.
 */
#include "speed/render/VideoSpeedComposition.h"

#include "platform/WorkerTask.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "speed/VideoSpeedCompositionError.h"
#include "speed/VideoSpeedObjectClock.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace morvane::VideoSpeedComposition {
namespace {

using Error = VideoSpeedCompositionError;
using av::MediaTime::ticks;

// Lets a frame number become ticks by integer multiplication, so adjoining sound spans that share
// a frame number also share the tick.
constexpr std::int64_t ticksPerAudioFrame =
    av::MediaTime::ticksPerSecond / std::int64_t(VideoAudioClip::sampleRate);
// A ramp piece this short or shorter is never split.
constexpr double shortestSplitRamp = 1.0 / 48'000;
// Depths 0 to 9 may split, so one stretch between two cuts yields at most 2^10 = 1024 ramps.
constexpr int deepestRampSplit = 9;
// Largest accepted distance between the true gain and the straight ramp, as an absolute gain
// value.
constexpr float rampTolerance = 0.0001f;

// One piece to insert: its stretch on the object's own axis and its place in output time.
struct Span {
    // The source bounds are local times in seconds, not times of the main clock; the output bounds
    // are seconds of the main clock's output.
    double sourceStart = 0;
    double sourceEnd = 0;
    double outputStart = 0;
    double outputEnd = 0;
};

// The span's place in output ticks, each bound rounded once so that neighbours share theirs;
// none when it is empty there.
std::optional<av::TimeRange> outputTicks(const Span& span) {
    const std::int64_t start = ticks(span.outputStart);
    const std::int64_t end = ticks(span.outputEnd);
    if (end <= start)
        return std::nullopt;
    return av::TimeRange{start, end - start};
}

// The pieces and ramps of one build, against the one budget they share.
class Counter {
public:
    // Exactly pieceBudget calls succeed and the next one throws. Callers count a piece before
    // inserting it, so a span that is skipped afterwards still uses up budget.
    void add() {
        if (++count > pieceBudget)
            throw Error(Error::Case::tooManySegments);
    }
    // Lets a caller refuse a large job before it allocates the points for it.
    std::int64_t remaining() const { return pieceBudget - count; }

private:
    std::int64_t count = 0;
};

// The window [sourceStart, sourceEnd] of an object's local range on the source axis, cut to the
// clock; none when it is empty.
std::optional<std::pair<double, double>> sourceWindow(const VideoSpeedClock& clock,
                                                      const VideoSpeedObjectClock& object,
                                                      double anchor, double localStart,
                                                      double localEnd) {
    // The comparisons here are written negated so that NaN takes the guarded branch: an unordered
    // range gives no window, a NaN start becomes 0 and a NaN end becomes the clock's source
    // duration.
    if (!(localStart < localEnd))
        return std::nullopt;
    double start = object.sourceTime(localStart, anchor);
    if (!(start >= 0))
        start = 0;
    double end = object.sourceTime(localEnd, anchor);
    if (!(end < clock.sourceDuration()))
        end = clock.sourceDuration();
    // Cutting can empty the window, for instance when the object begins at or after the end of the
    // clock's source duration.
    if (!(start < end))
        return std::nullopt;
    return std::pair(start, end);
}

// The spans between consecutive cut points: output times from the main clock, local times from
// the object's clock. A pair without length on either side leaves a gap.
std::vector<Span> spansOf(const std::vector<double>& cuts, const VideoSpeedClock& clock,
                          const VideoSpeedObjectClock& object, double anchor) {
    std::vector<Span> spans;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i];
        const double b = cuts[i + 1];
        if (!(a < b))
            continue;
        // Each cut is mapped on its own with the same function, so the end of one span equals the
        // start of the next exactly and no gap can arise from rounding.
        const double oa = clock.outputTime(a);
        const double ob = clock.outputTime(b);
        if (!(oa < ob))
            continue;
        spans.push_back(
            {object.localTimeAtSource(a, anchor), object.localTimeAtSource(b, anchor), oa, ob});
    }
    return spans;
}

// The cut points of an object: its boundaries on its own axis mapped to source time, and the
// clock samples where its output rate is not normal everywhere.
std::vector<double> cutsOf(std::span<const double> boundaries,
                           const std::vector<VideoSpeedClock::Sample>& samples,
                           const VideoSpeedObjectClock& object, double anchor,
                           std::pair<double, double> window) {
    std::vector<double> points;
    points.reserve(boundaries.size() + samples.size());
    for (double boundary : boundaries)
        points.push_back(object.sourceTime(boundary, anchor));
    // A span is later scaled by one constant factor, so a changing rate has to be approximated by
    // many short spans. Where the object's output rate is normal throughout, its own boundaries
    // are enough.
    if (!object.isNormalOutputRate())
        for (const VideoSpeedClock::Sample& sample : samples)
            points.push_back(sample.source);
    // Boundaries that map outside the window are dropped here, while the window's own ends are put
    // in.
    return canonical(points, window.first, window.second);
}

// Ranges that do not meet give a negative duration rather than an empty one: {0, 10} and {15, 5}
// give {15, -5}. Callers therefore have to test for duration <= 0.
av::TimeRange intersection(av::TimeRange a, av::TimeRange b) {
    const std::int64_t start = std::max(a.start, b.start);
    const std::int64_t end = std::min(a.end(), b.end());
    return {start, end - start};
}

// Runs from 0 even if the first segment starts later, and takes the last segment's end as the
// track's end, so segments must be in target order.
av::TimeRange trackRange(const av::CompositionTrack& track) {
    return {0, track.segments.empty() ? 0 : track.segments.back().target.end()};
}

// Copies `range` of a composition track to `at` on a track of `target`, each piece at its own
// length (a piece that already plays time-scaled keeps its scale).
void insertRange(av::Composition& target, int trackId, const av::CompositionTrack& source,
                 av::TimeRange range, std::int64_t at) {
    for (auto segment = source.firstEndingAfter(range.start);
         segment != source.segments.end() && segment->target.start < range.end(); ++segment) {
        const av::TimeRange piece = intersection(segment->target, range);
        if (piece.duration <= 0)
            continue;
        // Keeps the piece's distance from the start of the range: with range.start 100 and at 500,
        // a piece starting at 130 goes to 530.
        const std::int64_t place = at + (piece.start - range.start);
        if (segment->kind == av::CompositionSegment::Kind::media) {
            // Asks the segment for both ends instead of adding the piece's duration, since a
            // scaled segment uses up more or less source than it shows.
            const std::int64_t from = segment->sourceTime(piece.start);
            const std::int64_t to = segment->sourceTime(piece.end());
            if (to <= from)
                continue;
            target.insertTimeRange(trackId, segment->path, segment->sourceTrackId,
                                   {from, to - from}, place);
            // Restores the segment's existing scale. If a piece of 100 ticks shows 200 ticks of
            // source, 200 are inserted at place and then squeezed to 100. The caller's own scaling
            // relies on the pieces taking up their original lengths.
            if (to - from != piece.duration)
                target.scaleTimeRange(trackId, {place, to - from}, piece.duration);
        } else if (segment->kind == av::CompositionSegment::Kind::black) {
            target.insertBlackTimeRange(trackId, {place, piece.duration});
        } else {
            // Gaps are inserted too, so that the copied stretch keeps its full length and the
            // pieces after a gap keep their distance.
            target.insertEmptyTimeRange(trackId, {place, piece.duration});
        }
    }
}

// The overlays of one composition track and the object whose clock moves them.
struct TrackObject {
    // Points into the media span given to objectOf, which must outlive this object.
    std::vector<const VideoMediaOverlay*> overlays;
    // Stays empty for a track that carries none of the overlays; its clock is then requested
    // without an object ID and with anchor 0.
    std::optional<QUuid> objectID;
    // Earliest authored start of the object in source seconds, the point from which its own clock
    // is reckoned.
    double anchor = 0;
};

TrackObject objectOf(int trackId, std::span<const VideoMediaOverlay> media,
                     const std::map<QUuid, int>& mediaTrackIDs) {
    TrackObject object;
    for (const VideoMediaOverlay& overlay : media) {
        const auto found = mediaTrackIDs.find(overlay.id);
        if (found != mediaTrackIDs.end() && found->second == trackId)
            object.overlays.push_back(&overlay);
    }
    if (object.overlays.empty())
        return object;
    const VideoMediaOverlay& first = *object.overlays.front();
    // Infinity is only the starting value for the minimum. The list is not empty here and both
    // loops visit the first overlay, so a real start replaces it.
    double anchor = std::numeric_limits<double>::infinity();
    if (first.webcamGroupID) {
        // The pieces of one recording share its clock, on whichever track each one lies.
        object.objectID = first.webcamGroupID;
        // Searches all media, not just this track's overlays: if pieces of one group start at 4 on
        // this track and at 1 on another, both tracks get anchor 1 and stay in step.
        for (const VideoMediaOverlay& overlay : media)
            if (overlay.webcamGroupID == first.webcamGroupID)
                anchor = std::min(anchor, overlay.start);
    } else {
        // Overlays without a group that share a track are moved by one clock, that of the first in
        // media order, anchored at the earliest start among them.
        object.objectID = first.id;
        for (const VideoMediaOverlay* overlay : object.overlays)
            anchor = std::min(anchor, overlay->start);
    }
    object.anchor = anchor;
    return object;
}

// Cuts, inserts and time-scales one video track of the prepared composition.
void retimeVideoTrack(av::Composition& composition, const av::CompositionTrack& source,
                      const TrackObject& object, const VideoSpeedClock& clock,
                      const std::vector<VideoSpeedClock::Sample>& samples, Counter& counter,
                      const CancellationToken& token) {
    token.checkCancellation();
    // The new track asks for the prepared track's ID, which the insertions below address and which
    // mediaTrackIDs refers to.
    if (!composition.addTrack(av::MediaType::video, source.id))
        throw Error(Error::Case::unavailableTrack);
    const VideoSpeedObjectClock objectClock = clock.objectClock(object.objectID, {}, false);
    const av::TimeRange range = trackRange(source);
    // The range's bounds must stay the first two entries, since the window below reads them as
    // boundaries[0] and boundaries[1]. The later entries may come in any order and repeat, because
    // canonical sorts and merges them.
    std::vector<double> boundaries{av::MediaTime::seconds(range.start),
                                   av::MediaTime::seconds(range.end())};
    // Cutting at segment edges keeps a span from straddling two segments, so a rounding difference
    // in its scale cannot shift the change from one to the other.
    for (const av::CompositionSegment& segment : source.segments) {
        boundaries.push_back(av::MediaTime::seconds(segment.target.start));
        boundaries.push_back(av::MediaTime::seconds(segment.target.end()));
    }
    for (const VideoMediaOverlay* overlay : object.overlays) {
        boundaries.push_back(overlay->start);
        boundaries.push_back(overlay->end);
    }
    const auto window =
        sourceWindow(clock, objectClock, object.anchor, boundaries[0], boundaries[1]);
    if (window) {
        const std::vector<double> cuts =
            cutsOf(boundaries, samples, objectClock, object.anchor, *window);
        for (const Span& span : spansOf(cuts, clock, objectClock, object.anchor)) {
            counter.add();
            token.checkCancellation();
            const std::int64_t from = ticks(span.sourceStart);
            // Converting seconds back to ticks can land slightly outside the track, so the stretch
            // is cut to the range again.
            const av::TimeRange wanted = intersection({from, ticks(span.sourceEnd) - from}, range);
            if (wanted.duration <= 0)
                continue;
            const std::optional<av::TimeRange> output = outputTicks(span);
            if (!output)
                continue;
            insertRange(composition, source.id, source, wanted, output->start);
            // The copied stretch still has its source length here. With wanted.duration 300 and an
            // output of 150 ticks it plays at double speed, and the next span can start right at
            // its end.
            composition.scaleTimeRange(source.id, {output->start, wanted.duration},
                                       output->duration);
        }
    }
    // Fills the rest with emptiness up to the output duration. A track without a window gets no
    // spans at all and becomes one empty stretch of full length.
    const std::int64_t outputDuration = ticks(clock.outputDuration());
    const av::CompositionTrack* made = composition.track(source.id);
    if (const std::int64_t end = trackRange(*made).end(); outputDuration > end)
        composition.insertEmptyTimeRange(source.id, {end, outputDuration - end});
}

// The first sound track of a PCM file, loaded once per build however many sources share it.
struct PcmFile {
    QString path;
    int trackId = 0;
    // Where the track lies within the file, in ticks; it need not begin at 0.
    av::TimeRange range;
};

class PcmFiles {
public:
    // The returned reference stays valid while further files are loaded, because a std::map does
    // not move its nodes. A file without a sound track throws and is not remembered.
    const PcmFile& load(const QString& path) {
        const auto found = files.find(path);
        if (found != files.end())
            return found->second;
        const av::MediaAsset asset = av::MediaAsset::open(path);
        const av::MediaTrack* track = asset.firstAudioTrack();
        if (!track)
            throw Error(Error::Case::invalidAudio);
        const std::int64_t start = ticks(track->start);
        // The duration is taken from two rounded bounds, so that start plus duration is exactly
        // the rounded end.
        PcmFile file{path, track->id, {start, ticks(track->end()) - start}};
        return files.emplace(path, std::move(file)).first->second;
    }

private:
    std::map<QString, PcmFile> files;
};

// Writes the volume ramps of one sound source that follow its ducking envelope times its gain.
class EnvelopeRamps {
public:
    // Keeps references only, so the source, clock, mix, counter and token must outlive the object.
    // The source must have an envelope, since write and gain dereference it unchecked.
    EnvelopeRamps(const Audio& source, const VideoSpeedClock& clock, av::AudioMix& mix, int trackId,
                  Counter& counter, const CancellationToken& token)
        : source(source), clock(clock), mix(mix), trackId(trackId), counter(counter), token(token) {
    }

    // Collects candidate points on the source axis, where envelope and ducking times lie, maps
    // them to output time and writes ramps between neighbours. Equal source steps thus become
    // shorter output steps where the clock runs fast.
    void write(double minOut, double maxOut, const std::vector<VideoSpeedClock::Sample>& samples) {
        const double s0 = clock.sourceTime(minOut);
        const double s1 = clock.sourceTime(maxOut);
        // Keeps the raster between 1 ms and 20 ms. An envelope step of 0.05 is cut to 0.02, so one
        // second of source gives n = 50 and 49 inner points.
        const double step = std::clamp(source.envelope->step(), 0.001, 0.02);
        const double n = std::ceil((s1 - s0) / step);
        // Has to come before the cast and the loop: converting a non-finite or too large double to
        // int64 is undefined, and the budget test stops a huge point list from being built.
        if (!std::isfinite(n) || n >= 9.2e18 || n > double(counter.remaining()))
            throw Error(Error::Case::tooManySegments);
        std::vector<double> points{s0, s1};
        // The minimum with s1 catches a last product that rounding pushes past the end.
        for (std::int64_t k = 1; k < std::int64_t(n); ++k)
            points.push_back(std::min(s0 + step * double(k), s1));
        const VideoAudioDucking& ducking = source.clip.ducking;
        // The gain can bend at the edges of ducking intervals and spans, which need not fall on
        // the raster. Points of their own keep a ramp from running across such an edge.
        if (ducking.interval) {
            points.push_back(ducking.interval->start);
            points.push_back(ducking.interval->end);
        }
        if (ducking.timeline)
            for (const VideoAudioDuckingSpan& span : *ducking.timeline) {
                points.push_back(span.start);
                points.push_back(span.end);
                if (span.configuration.interval) {
                    points.push_back(span.configuration.interval->start);
                    points.push_back(span.configuration.interval->end);
                }
            }
        // The clock's samples are cut points as well, because the mapping from output to source
        // time can change its slope there.
        for (const VideoSpeedClock::Sample& sample : samples)
            points.push_back(sample.source);
        std::vector<double> outputs;
        outputs.reserve(points.size());
        // Interval and span edges may lie outside the sounding stretch, so they are filtered out
        // before mapping.
        for (double point : points)
            if (point >= s0 && point <= s1)
                outputs.push_back(clock.outputTime(point));
        const std::vector<double> cuts = canonical(outputs, minOut, maxOut);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            ramp(cuts[i], cuts[i + 1], 0);
    }

private:
    float gain(double output) const {
        // The envelope counts frames from the clip's first audio frame, so that frame is
        // subtracted. The lookup uses the main clock's source time, not the object's local time.
        const std::int64_t frame =
            VideoAudioClip::audioFrame(clock.sourceTime(output)) - source.clip.audioStartFrame();
        return source.envelope->gain(frame, VideoAudioClip::sampleRate) * float(source.clip.gain);
    }

    // Writes one straight ramp if it follows the gain closely enough, and otherwise halves the
    // stretch and tries each half.
    void ramp(double from, double to, int depth) {
        if (!(from < to))
            return;
        const float g0 = gain(from);
        const float g1 = gain(to);
        const double length = to - from;
        if (depth <= deepestRampSplit && length > shortestSplitRamp) {
            // Compares the gain at one quarter and three quarters with the straight line. For g0 =
            // 1 and g1 = 0.5 the line is at 0.875 after a quarter; a gain of 0.9 there is 0.025
            // off and forces a split. The second probe is skipped once the first has failed.
            const bool bentEarly =
                std::abs(gain(from + 0.25 * length) - (0.75f * g0 + 0.25f * g1)) > rampTolerance;
            const bool bentLate = !bentEarly && std::abs(gain(from + (3 * length) * 0.25) -
                                                         (0.25f * g0 + 0.75f * g1)) > rampTolerance;
            if (bentEarly || bentLate) {
                // The earlier half goes first, so the ramps reach the mix in time order, and both
                // halves use the same midpoint expression so that they meet exactly.
                ramp(from, from + 0.5 * length, depth + 1);
                ramp(from + 0.5 * length, to, depth + 1);
                return;
            }
        }
        // Only ramps that are written count against the budget, not the stretches that were split.
        counter.add();
        token.checkCancellation();
        // Both bounds are rounded separately and subtracted, so one ramp ends on the tick where
        // the next begins.
        const std::int64_t start = ticks(from);
        mix.setVolumeRamp(trackId, g0, g1, start, ticks(to) - start);
    }

    const Audio& source;
    const VideoSpeedClock& clock;
    av::AudioMix& mix;
    int trackId;
    Counter& counter;
    const CancellationToken& token;
};

// Requires an existing regular file at the time of the call; a directory or a remote URL fails.
bool isLocalFile(const QUrl& url) {
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile();
}

// Inserts one sound source from its PCM file; returns its track, or none when no span of it
// reaches the file's material.
std::optional<int> insertSound(av::Composition& composition, const Audio& source,
                               const VideoSpeedClock& clock,
                               const std::vector<VideoSpeedClock::Sample>& samples, PcmFiles& files,
                               av::AudioMix& mix, Counter& counter,
                               const CancellationToken& token) {
    const VideoAudioClip& clip = source.clip;
    // The finite test covers NaN, which the comparison with 0 alone would let through.
    if (!clip.isValid() || !std::isfinite(source.anchor) || source.anchor < 0 ||
        !isLocalFile(source.pcmURL))
        throw Error(Error::Case::invalidAudio);
    const PcmFile& file = files.load(source.pcmURL.toLocalFile());
    const VideoSpeedObjectClock objectClock =
        clock.objectClock(clip.id, clip.logicalTrackID(), source.primary);
    const double fileStart = av::MediaTime::seconds(file.range.start);
    const double fileEnd = av::MediaTime::seconds(file.range.end());
    // Cuts the clip to what the file can supply, on the clip's own axis. With clip.start 5,
    // sourceOffset 2 and a file from 0 to 10, the material spans 3 to 13, so the sound starts at 5
    // and ends at 13 or at clip.end, whichever is earlier.
    const double localStart = std::max(clip.start, clip.start + (fileStart - clip.sourceOffset));
    const double localEnd = std::min(clip.start + (fileEnd - clip.sourceOffset), clip.end);
    const auto window = sourceWindow(clock, objectClock, source.anchor, localStart, localEnd);
    if (!window)
        return std::nullopt;
    const double bounds[] = {localStart, localEnd};
    const std::vector<double> cuts = cutsOf(bounds, samples, objectClock, source.anchor, *window);

    // The track is made once the first span has material, so a source without any gets none.
    std::optional<int> trackId;
    double minOut = std::numeric_limits<double>::infinity();
    double maxOut = -std::numeric_limits<double>::infinity();
    for (const Span& span : spansOf(cuts, clock, objectClock, source.anchor)) {
        counter.add();
        token.checkCancellation();
        // Turns local time into a frame of the file: with sourceOffset 2 and clip.start 5, local
        // time 6 is second 3 of the file, frame 144000 at 48 kHz. A span too short to hold a whole
        // frame step is skipped below.
        const std::int64_t frame0 =
            VideoAudioClip::audioFrame(clip.sourceOffset + span.sourceStart - clip.start);
        const std::int64_t frame1 =
            VideoAudioClip::audioFrame(clip.sourceOffset + span.sourceEnd - clip.start);
        if (frame0 >= frame1)
            continue;
        // Frame rounding may reach past the material, so the stretch is cut to the file's range.
        const av::TimeRange wanted = intersection(
            {frame0 * ticksPerAudioFrame, (frame1 - frame0) * ticksPerAudioFrame}, file.range);
        if (wanted.duration <= 0)
            continue;
        const std::optional<av::TimeRange> output = outputTicks(span);
        if (!output)
            continue;
        if (!trackId)
            trackId = composition.addTrack(av::MediaType::audio);
        composition.insertTimeRange(*trackId, file.path, file.trackId, wanted, output->start);
        composition.scaleTimeRange(*trackId, {output->start, wanted.duration}, output->duration);
        // Only spans that were really inserted widen these bounds, so the ramps cover the stretch
        // where the track has sound.
        minOut = std::min(minOut, span.outputStart);
        maxOut = std::max(maxOut, span.outputEnd);
    }
    if (!trackId)
        return std::nullopt;
    // An envelope with fewer than two table values is treated like none: the clip's gain is then
    // set once from time 0, without using up ramp budget.
    if (source.envelope && source.envelope->tableValueCount() >= 2)
        EnvelopeRamps(source, clock, mix, *trackId, counter, token).write(minOut, maxOut, samples);
    else
        mix.setVolume(*trackId, float(clip.gain), 0);
    return trackId;
}

void admit(const VideoSpeedClock& clock, std::span<const VideoMediaOverlay> media,
           std::span<const Audio> audio) {
    // IDs must be unique because the result maps each clip ID to its track; a repeated ID would
    // replace the earlier entry. Disabled sources take part in this test and in the limit on their
    // number.
    std::set<QUuid> ids;
    for (const Audio& source : audio)
        ids.insert(source.clip.id);
    // Every failure here reports invalidClock, whether the clock, the overlays or the sound list
    // caused it. The negated comparisons also refuse NaN durations.
    if (!clock.isValid() || !(clock.sourceDuration() > 0) || !(clock.outputDuration() > 0) ||
        !VideoMediaOverlay::valid(media) || audio.size() > maximumAudioSources ||
        ids.size() != audio.size())
        throw Error(Error::Case::invalidClock);
}

} // namespace

// The default anchor is read through this->clip because the parameter of that name has already
// been moved from; the member clip must therefore be initialised before anchor.
Audio::Audio(VideoAudioClip clip, QUrl pcmURL, std::optional<double> anchor, bool primary,
             std::optional<VideoAudioDuckingEnvelope> envelope)
    : clip(std::move(clip)), pcmURL(std::move(pcmURL)), anchor(anchor.value_or(this->clip.start)),
      primary(primary), envelope(std::move(envelope)) {}

// Returns ascending cut points in which neighbours lie more than the tolerance apart, beginning at
// start and ending at end. If both coincide within the tolerance a single point remains, from
// which no span can be made.
std::vector<double> canonical(std::span<const double> values, double start, double end) {
    double scale = std::max(std::abs(start), std::abs(end));
    if (!(scale > 1))
        scale = 1;
    // Eight steps of double precision at the size of the larger bound, but at least at size 1. For
    // 0 to 1 this is about 1.8e-15, enough to absorb rounding from mapping times back and forth.
    const double tolerance =
        8 * (std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale);
    std::vector<double> candidates{start, end};
    candidates.insert(candidates.end(), values.begin(), values.end());
    std::vector<double> kept;
    kept.reserve(candidates.size());
    for (double value : candidates) {
        if (!std::isfinite(value) || value < start - tolerance || value > end + tolerance)
            continue;
        // Near misses take the bound's exact value, so the later comparison cannot leave a sliver
        // beside it.
        if (std::abs(value - start) <= tolerance)
            value = start;
        else if (std::abs(value - end) <= tolerance)
            value = end;
        kept.push_back(value);
    }
    std::stable_sort(kept.begin(), kept.end());
    std::vector<double> cuts;
    // Compares with the last point kept rather than the previous candidate, so a chain of close
    // values cannot all vanish into one another.
    for (double value : kept)
        if (cuts.empty() || value > cuts.back() + tolerance)
            cuts.push_back(value);
    return cuts;
}

Result build(const VideoMediaComposition::Prepared& prepared,
             std::span<const VideoMediaOverlay> media, const VideoSpeedClock& clock,
             std::span<const Audio> audio, const CancellationToken& token) {
    admit(clock, media, audio);
    token.checkCancellation();
    // One set of samples serves all video tracks and sounds, so their cuts follow the same
    // approximation of the clock. No set within the limit ends the build.
    const std::optional<std::vector<VideoSpeedClock::Sample>> samples =
        clock.mappingSamples(maximumOutputStep, sampleLimit);
    if (!samples)
        throw Error(Error::Case::tooManySegments);
    av::Composition composition;
    Counter counter;
    bool anyVideo = false;
    // Sound tracks of the prepared asset are not carried over; the result's sound comes from the
    // audio list alone.
    for (const av::CompositionTrack& track : prepared.asset.tracks()) {
        if (track.type != av::MediaType::video)
            continue;
        anyVideo = true;
        retimeVideoTrack(composition, track, objectOf(track.id, media, prepared.mediaTrackIDs),
                         clock, *samples, counter, token);
    }
    if (!anyVideo)
        throw Error(Error::Case::unavailableTrack);

    Result result;
    PcmFiles files;
    for (const Audio& source : audio) {
        if (!source.clip.enabled)
            continue;
        token.checkCancellation();
        // A source that yields no track gets no entry, so a reader of audioTrackIDs must expect
        // enabled clips to be absent.
        if (const std::optional<int> trackId = insertSound(composition, source, clock, *samples,
                                                           files, result.audioMix, counter, token))
            result.audioTrackIDs[source.clip.id] = *trackId;
    }

    // Has to follow the last insertion, since the composition's length is only final then. A
    // shorter composition is left as it is.
    const std::int64_t outputDuration = ticks(clock.outputDuration());
    if (const std::int64_t length = composition.duration(); length > outputDuration)
        composition.removeTimeRange({outputDuration, length - outputDuration});
    token.checkCancellation();
    result.prepared = prepared.retimed(std::move(composition), clock);
    return result;
}

QCoro::Task<Result> prepare(VideoMediaComposition::Prepared prepared,
                            std::vector<VideoMediaOverlay> media, VideoSpeedClock clock,
                            std::vector<Audio> audio, CancellationTokenPtr token) {
    // Refuses bad input before a worker is engaged; build checks again because it can also be
    // called directly.
    admit(clock, media, audio);
    // The closure owns its inputs, so the worker does not depend on this coroutine's parameters.
    // The token is copied rather than moved because it is needed again after the wait.
    QCoro::Task<Result> building = runOnWorker(
        [prepared = std::move(prepared), media = std::move(media), clock = std::move(clock),
         audio = std::move(audio), token] { return build(prepared, media, clock, audio, *token); });
    Result result = co_await std::move(building);
    // Catches a cancellation that arrived after the last check in build, so that a finished result
    // is not handed out for a cancelled request.
    token->checkCancellation();
    co_return result;
}

} // namespace morvane::VideoSpeedComposition
