#pragma once

#include "audio/VideoAudioPCMSource.h"
#include "platform/CancellationToken.h"
#include "waveform/TimelineWaveformDetail.h"
#include "waveform/TimelineWaveformVoiceSpan.h"
#include "waveform/editing/TimelineWaveformTiles.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

// Building a detail waveform from voice spans: each span's visible stretch is read as tiles of
// 2,048 bins on its source's own axis (interior tiles at whole multiples of the tile length, the
// first and last cut to the span), asked for one after another from the tile store, and placed
// where the span plays them. Nothing partial is returned.
namespace morvane::TimelineWaveformDetailLoading {

inline constexpr int maximumTiles = 128;

// The detail of `window` from `spans` (sorted by display start, not overlapping). Throws
// WaveformError for frames a bin outside 1…512, an empty window, spans out of order or
// overlapping and more than 128 tiles; BaseTimelineAnalysisProof::Failure when a source file's
// identity changed by the end of the load; the tile store's and the identity's errors;
// CancelledError before each tile and after the last. `tiles` must outlive the load.
QCoro::Task<TimelineWaveformDetail>
load(std::vector<TimelineWaveformVoiceSpan> spans, TimelineWaveformDetail::Window window,
     CancellationTokenPtr token, TimelineWaveformTiles& tiles = TimelineWaveformTiles::shared());

// The detail of a prepared file drawn on its own axis: one span over the retained frames
// [retainedStart, retainedEnd) of its first track.
QCoro::Task<TimelineWaveformDetail> load(VideoAudioPCMSource source, std::int64_t retainedStart,
                                         std::int64_t retainedEnd,
                                         TimelineWaveformDetail::Window window,
                                         CancellationTokenPtr token);

} // namespace morvane::TimelineWaveformDetailLoading
