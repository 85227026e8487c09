#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "timeline/BaseTimelineSlice.h"
#include "waveform/PrimaryTimelineWaveformRequest.h"
#include "waveform/TimelineWaveformDetail.h"
#include "waveform/TimelineWaveformVoiceSpan.h"
#include "waveform/editing/TimelineWaveformTiles.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

// The detail waveform of the edited main track: the voice spans of a request inside a window of
// display frames (48 kHz on the edited timeline), then their tiles. A span is kept only when it
// is not empty and overlaps a window that is not empty. Speed changes are never modelled.
namespace morvane::PrimaryTimelineWaveformSpans {

// Display frames [start, end) of the window the spans are wanted for.
struct Visible {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The detail of `request` in `window`. Throws WaveformError when the request supports no
// detail, BaseTimelineAnalysisProof::Failure when a file the request reads changed while the
// detail was built, and the errors of audibleSpans() and of the tile load.
QCoro::Task<TimelineWaveformDetail>
load(PrimaryTimelineWaveformRequest request, TimelineWaveformDetail::Window window,
     CancellationTokenPtr token, TimelineWaveformTiles& tiles = TimelineWaveformTiles::shared());

// The spans that sound in `visible`, sorted by display start (stable). A prepared file of the
// whole mix is one span over the timeline and nothing else is read. Otherwise the webcam pieces
// whose sound is read from their own files (`nativeCameraIDs`), then the base spans with the
// stretches those pieces' sound replaces cut out. Throws as baseSpans().
std::vector<TimelineWaveformVoiceSpan> audibleSpans(const PrimaryTimelineWaveformRequest& request,
                                                    Visible visible);

// The sound of the edit without the webcam pieces: the composition's segments of the mixed
// base, else the slices of the timeline read from the detail base, else nothing.
std::vector<TimelineWaveformVoiceSpan> baseSpans(const PrimaryTimelineWaveformRequest& request,
                                                 Visible visible);

// The spans of slices playing `base`'s audio track; black gives nothing, and a span ends at
// its slice's display end.
std::vector<TimelineWaveformVoiceSpan>
sliceSpans(const std::vector<BaseTimelineSlice>& slices,
           const PrimaryTimelineWaveformRequest::NativeBase& base, Visible visible);

// The spans of one audio track of a composition, chosen by `track` among its audio tracks, up to
// frame `last`: empty and black segments give nothing, a segment plays its file's track by id.
// Throws MorvaneError noAudioTrack without such a track, WaveformError for a media segment
// without a file, MorvaneError invalidRange for a segment inside `visible` that plays faster
// or slower than its source (one outside is not looked at).
std::vector<TimelineWaveformVoiceSpan> compositionSpans(const av::Composition& composition,
                                                        VideoAudioWaveformService::Track track,
                                                        std::int64_t last, Visible visible);

} // namespace morvane::PrimaryTimelineWaveformSpans
