/*
 * Works in two passes: the first cuts the visible part of the spans into tile requests, the second
 * reads them in order through the tile store and moves each result back to display frames. The
 * window, the span order and the tile limit are checked in the first pass, so a rejected load
 * reads no tile. The identities taken while cutting go into the tile keys and are compared again
 * after the last read.
 */
#include "waveform/editing/TimelineWaveformDetailLoading.h"

#include "render/BaseTimelineAnalysisProof.h"
#include "tools/SourceIdentity.h"
#include "waveform/VideoAudioWaveformError.h"

#include <algorithm>
#include <map>
#include <memory>

namespace morvane::TimelineWaveformDetailLoading {

namespace {

struct TileRequest {
    TimelineWaveformTiles::Key key;
    // Display frame minus source frame.
    std::int64_t offset = 0;
    // The span's source end in seconds: bounds the tile's read, takes no part in its key.
    double duration = 0;
    float gain = 1;
};

void check(const CancellationTokenPtr& token) {
    checkCancellation(token);
}

} // namespace

QCoro::Task<TimelineWaveformDetail> load(std::vector<TimelineWaveformVoiceSpan> spans,
                                         TimelineWaveformDetail::Window window,
                                         CancellationTokenPtr token, TimelineWaveformTiles& tiles) {
    using VideoAudioWaveformService::WaveformError;
    if (window.framesPerBin < 1 ||
        window.framesPerBin > TimelineWaveformDetail::coarsestFramesPerBin || window.isEmpty())
        throw WaveformError();
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].end)
            throw WaveformError();

    const std::int64_t tile = std::int64_t(window.framesPerBin) * TimelineWaveformDetail::tileBins;
    std::map<QString, QString> identities;
    std::vector<TileRequest> requests;
    for (const TimelineWaveformVoiceSpan& span : spans) {
        if (span.end <= span.start || span.end <= window.start || window.end <= span.start)
            continue;
        // Subtracting the offset turns a display frame into a source frame: a span shown from 5000
        // that plays its source from 2000 has offset 3000, so display frame 6000 is source frame
        // 3000.
        const std::int64_t offset = span.start - span.sourceStart;
        const std::int64_t sourceEnd = span.end - offset;
        const std::int64_t from = std::max(span.sourceStart, window.start - offset);
        const std::int64_t to = std::min(window.end - offset, sourceEnd);
        // Integer division rounds toward zero, so a negative start would round up to a later tile
        // below; such a span is skipped.
        if (from < 0 || from >= to)
            continue;
        auto identity = identities.find(span.source.url);
        if (identity == identities.end())
            identity =
                identities
                    .emplace(span.source.url, TrackingReprojection::sourceIdentity(span.source.url))
                    .first;
        // At 4 frames a bin a tile is 8192 frames. For a source span 10000…30000 visible over
        // 12000…20000, p starts at 8192 and the tiles are 10000…16384 and 16384…24576. Cutting to
        // the span and not to the window keeps the keys equal while scrolling, so stored tiles are
        // found again.
        for (std::int64_t p = from / tile * tile; p < to;) {
            check(token);
            const std::int64_t tileStart = std::max(span.sourceStart, p);
            p += tile;
            const std::int64_t tileEnd = std::min(sourceEnd, p);
            if (requests.size() >= std::size_t(maximumTiles))
                throw WaveformError();
            requests.push_back(
                {{span.source, identity->second, {tileStart, tileEnd, window.framesPerBin}},
                 offset,
                 double(sourceEnd) / 48000,
                 span.gain});
        }
    }

    TimelineWaveformDetail detail;
    detail.window = window;
    const auto files = std::make_shared<TimelineWaveformTiles::OpenedFiles>();
    for (const TileRequest& request : requests) {
        QCoro::Task<VideoAudioWaveform> reading =
            tiles.waveform(request.key, request.duration, files, token);
        VideoAudioWaveform wave = co_await std::move(reading);
        detail.parts.push_back({request.key.window.start + request.offset,
                                request.key.window.end + request.offset, std::move(wave),
                                request.gain});
    }
    check(token);
    // A tile found in the store was not read now, so the check after a read did not cover it; this
    // one does.
    for (const auto& [url, identity] : identities)
        if (TrackingReprojection::sourceIdentity(url) != identity)
            throw BaseTimelineAnalysisProof::Failure();
    co_return detail;
}

QCoro::Task<TimelineWaveformDetail> load(VideoAudioPCMSource source, std::int64_t retainedStart,
                                         std::int64_t retainedEnd,
                                         TimelineWaveformDetail::Window window,
                                         CancellationTokenPtr token) {
    // Display start and source start are the same frame, so the offset is zero and the parts stay
    // on the file's own axis.
    std::vector<TimelineWaveformVoiceSpan> spans{
        {retainedStart,
         retainedEnd,
         retainedStart,
         {source.path, VideoAudioWaveformService::Track::ordinal(0)},
         1}};
    QCoro::Task<TimelineWaveformDetail> loading = load(std::move(spans), window, std::move(token));
    TimelineWaveformDetail detail = co_await std::move(loading);
    co_return detail;
}

} // namespace morvane::TimelineWaveformDetailLoading
