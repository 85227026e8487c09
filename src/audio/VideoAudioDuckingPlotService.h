#pragma once

#include "audio/VideoAudioDuckingPlot.h"
#include "audio/VideoAudioDuckingVisualSource.h"
#include "platform/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <memory>

namespace morvane {

// Computes ducking plots and keeps the latest ones: the reference levels of 4 clip windows and
// the columns of 8 plots, the least recently used replaced first. Reference levels are kept
// apart from the gains, under a key without the ducking settings, so that a change of the
// settings alone recomputes only the gains. One request computes at a time; the caches are
// touched only under their mutex. Copies share the caches.
class VideoAudioDuckingPlotService {
public:
    static constexpr int defaultColumns = 300;
    static constexpr std::size_t referenceEntries = 4;
    static constexpr std::size_t plotEntries = 8;

    VideoAudioDuckingPlotService();

    // The plot of the source's clip in at most `columns` columns (never more than 300 nor than
    // the clip's 48 kHz frames, at least 1), computed on a worker. A plot cached for the same
    // source identity, clip configuration and column count is returned with the source's
    // revision, even when the envelope or the levels changed meanwhile. Throws MorvaneError
    // invalidRange for an invalid clip, unusable reference levels or an unusable envelope, and
    // CancelledError once `token` is cancelled (checked before every column and every 1,024
    // inner steps); an entry is cached only after its own computation completed.
    QCoro::Task<VideoAudioDuckingPlot> plot(VideoAudioDuckingVisualSource source, int columns,
                                            CancellationTokenPtr token);

private:
    struct Caches;
    std::shared_ptr<Caches> caches;
};

} // namespace morvane
