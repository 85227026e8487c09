/*
 * Turns a waveform request into spans, each saying which stretch of which file sounds at which
 * display frames, and hands them to the tile loader. Loading first collects the audible spans,
 * where webcam sound takes the place of the base sound beneath it, and the base sound comes from
 * either a composition or timeline slices. Positions become whole audio frames before they are
 * compared or subtracted. The window selects spans but does not trim them, so a span can reach
 * beyond it on both sides. Source and display advance frame for frame, which is why a span needs
 * only one source start.
 */
#include "waveform/editing/PrimaryTimelineWaveformSpans.h"

#include "audio/VideoAudioClip.h"
#include "core/MorvaneError.h"
#include "media/VideoMediaOverlay.h"
#include "platform/av/MediaTime.h"
#include "render/BaseTimelineAnalysisProof.h"
#include "waveform/VideoAudioWaveformError.h"
#include "waveform/editing/TimelineWaveformDetailLoading.h"

#include <algorithm>

namespace morvane::PrimaryTimelineWaveformSpans {

namespace {

using Track = VideoAudioWaveformService::Track;
using Span = TimelineWaveformVoiceSpan;

std::int64_t frame(double seconds) {
    return VideoAudioClip::audioFrame(seconds);
}

std::int64_t tickFrame(std::int64_t ticks) {
    return frame(av::MediaTime::seconds(ticks));
}

// Both ranges are half-open: for a window of [100, 200), a span [50, 101) shows and [200, 300)
// does not. The last test is needed for an empty window such as [150, 150), which would otherwise
// count as overlapping [100, 200).
bool shows(std::int64_t start, std::int64_t end, Visible visible) {
    return start < end && start < visible.end && visible.start < end && visible.start < visible.end;
}

} // namespace

std::vector<Span> sliceSpans(const std::vector<BaseTimelineSlice>& slices,
                             const PrimaryTimelineWaveformRequest::NativeBase& base,
                             Visible visible) {
    std::vector<Span> spans;
    for (const BaseTimelineSlice& slice : slices) {
        if (slice.isBlack)
            continue;
        const std::int64_t start = frame(slice.displayStart);
        const std::int64_t source = frame(slice.sourceStart);
        // The sound stops at whichever ends first, the source stretch or the slice on display.
        // With display 2 to 4 s and source 5 to 5.5 s at 48 kHz, start is 96000, source is 240000
        // and end is min(96000 + 264000 - 240000, 192000) = 120000, so the span ends at 2.5 s.
        const std::int64_t end =
            std::min(start + frame(slice.sourceEnd) - source, frame(slice.displayEnd));
        if (shows(start, end, visible))
            spans.push_back({start, end, source, {base.url, Track::ordinal(base.audioOrdinal)}, 1});
    }
    return spans;
}

std::vector<Span> compositionSpans(const av::Composition& composition, Track track,
                                   std::int64_t last, Visible visible) {
    // The two lists are filled in step, so the index that select() returns for ids also picks the
    // right track in audio.
    std::vector<const av::CompositionTrack*> audio;
    std::vector<int> ids;
    for (const auto& candidate : composition.tracks())
        if (candidate.type == av::MediaType::audio) {
            audio.push_back(&candidate);
            ids.push_back(candidate.id);
        }
    const auto chosen = track.select(ids);
    if (!chosen)
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    std::vector<Span> spans;
    for (const av::CompositionSegment& segment : audio[*chosen]->segments) {
        if (segment.kind != av::CompositionSegment::Kind::media)
            continue;
        // Tested before the window is considered, so a media segment without a file fails the call
        // wherever it lies.
        if (segment.path.isEmpty())
            throw VideoAudioWaveformService::WaveformError();
        const std::int64_t start = tickFrame(segment.target.start);
        const std::int64_t source = tickFrame(segment.source.start);
        const std::int64_t end = std::min({start + tickFrame(segment.source.end()) - source,
                                           tickFrame(segment.target.end()), last});
        if (!shows(start, end, visible))
            continue;
        // A span has no rate, so a segment whose 2 s of source play in 1 s cannot be expressed and
        // is refused. The test comes after the window check to let such a segment pass while it is
        // out of view.
        if (segment.source.duration != segment.target.duration)
            throw MorvaneError(MorvaneError::Case::invalidRange);
        spans.push_back({start, end, source, {segment.path, Track::id(segment.sourceTrackId)}, 1});
    }
    return spans;
}

std::vector<Span> baseSpans(const PrimaryTimelineWaveformRequest& request, Visible visible) {
    // The mixed base wins when both are present, and the detail base is then not consulted.
    if (request.mixedBase)
        return compositionSpans(*request.mixedBase->asset, request.mixedBase->track,
                                frame(request.duration), visible);
    if (request.detailBase)
        return sliceSpans(request.timeline.slices(), *request.detailBase, visible);
    return {};
}

std::vector<Span> audibleSpans(const PrimaryTimelineWaveformRequest& request, Visible visible) {
    const std::int64_t last = frame(request.duration);
    // The prepared file already holds the whole mix, so it is returned over the full duration
    // without looking at the window, and no webcam cut is made.
    if (request.preparedPCM)
        return {{0, last, 0, {*request.preparedPCM, Track::ordinal(0)}, 1}};

    std::vector<VideoMediaOverlay> cameras;
    // Without a set of ids no webcam piece is read from its own file.
    if (request.nativeCameraIDs)
        std::copy_if(request.camera.begin(), request.camera.end(), std::back_inserter(cameras),
                     [&](const VideoMediaOverlay& overlay) {
                         return request.nativeCameraIDs->count(overlay.id) > 0;
                     });
    std::vector<Span> spans;
    for (const VideoMediaOverlay& overlay : cameras) {
        const std::int64_t start = frame(overlay.start);
        const std::int64_t source = frame(overlay.sourceOffset);
        // The source offset shortens what is left to play. With start 1 s, offset 2 s, source
        // duration 5 s and a later display end, the end is 48000 + 240000 - 96000 = 192000 frames,
        // which is 4 s.
        const std::int64_t end =
            std::min({start + frame(overlay.sourceDuration) - source, frame(overlay.end), last});
        if (shows(start, end, visible))
            spans.push_back({start,
                             end,
                             source,
                             {overlay.sourcePath, Track::ordinal(0)},
                             float(overlay.gain())});
    }

    const auto replaced = VideoMediaOverlay::webcamAudioRanges(cameras);
    for (const Span& base : baseSpans(request, visible)) {
        // Everything before the cursor has been added or cut. For a base of [0, 480000) and a
        // replaced range of [96000, 144000), the pieces are [0, 96000) and [144000, 480000), the
        // second one starting 144000 frames further into the source.
        std::int64_t cursor = base.start;
        const auto piece = [&](std::int64_t end) {
            if (cursor < end && shows(cursor, end, visible))
                spans.push_back({cursor, end, base.sourceStart + (cursor - base.start), base.source,
                                 base.gain});
        };
        // This walk needs the ranges ordered by start: one that came late would not be removed
        // from a piece already added.
        for (const BaseTimelineRange& range : replaced) {
            const std::int64_t from = frame(range.start);
            const std::int64_t to = frame(range.end);
            if (!(from < base.end && cursor < to))
                continue;
            piece(from);
            // Limited to the base's end, so a range that runs past it leaves the closing piece
            // empty and nothing is added.
            cursor = std::min(to, base.end);
        }
        piece(base.end);
    }
    // Webcam spans were added first, so with equal starts the stable sort keeps them ahead of base
    // spans.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    return spans;
}

// The request and window are copies held by the coroutine, but tiles is a reference and must
// outlive the returned task.
QCoro::Task<TimelineWaveformDetail> load(PrimaryTimelineWaveformRequest request,
                                         TimelineWaveformDetail::Window window,
                                         CancellationTokenPtr token, TimelineWaveformTiles& tiles) {
    if (!request.supportsDetail())
        throw VideoAudioWaveformService::WaveformError();
    // Taken before any span is built and compared again after the load, so a detail whose files
    // changed in between is thrown away instead of returned.
    const auto proof = request.physicalProof();
    std::vector<Span> spans = audibleSpans(request, {window.start, window.end});
    QCoro::Task<TimelineWaveformDetail> loading =
        TimelineWaveformDetailLoading::load(std::move(spans), window, token, tiles);
    TimelineWaveformDetail detail = co_await std::move(loading);
    if (request.physicalProof() != proof)
        throw BaseTimelineAnalysisProof::Failure();
    co_return detail;
}

} // namespace morvane::PrimaryTimelineWaveformSpans
