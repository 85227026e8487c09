/*
 * Produces the waveform of one window of the montage by rendering its sound to a file and reducing
 * that file to bins. analyze() checks the source, derives a timeline for the window, awaits the
 * render and has read() run on a worker. Cancellation is checked after each wait, and the source
 * is checked again at the end.
 */
#include "transcript/editing/TranscriptWaveformService.h"

#include "audio/VideoAudioWaveformAccumulator.h"
#include "core/MorvaneError.h"
#include "platform/PcmFile.h"
#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"
#include "render/BaseTimelineService.h"
#include "timeline/BaseTimelineEdit.h"
#include "tools/SourceIdentity.h"
#include "transcript/TranscriptMontageError.h"

#include <algorithm>
#include <cmath>

namespace morvane::TranscriptWaveformService {

namespace {

// The timeline still valid and the file still the one the transcript was recognised against.
void checkSource(const TranscriptWaveformContext& context) {
    // An invalid timeline or a negative stream index is reported with the same message as a
    // changed file.
    if (!context.timeline().isValid() || context.audioStreamIndex() < 0)
        throw TranscriptMontageError(sourceChanged);
    if (TrackingReprojection::sourceIdentity(context.sourcePath()) != context.sourceIdentity())
        throw TranscriptMontageError(sourceChanged);
}

[[noreturn]] void noAudio() {
    throw MorvaneError(MorvaneError::Case::noAudioTrack);
}

} // namespace

// The parameters are taken by value because the coroutine keeps using them after it suspends, when
// the caller's objects may be gone.
QCoro::Task<VideoAudioWaveform> analyze(TranscriptWaveformContext context, MediaTools tools,
                                        CancellationTokenPtr token) {
    token->checkCancellation();
    checkSource(context);
    const BaseTimelineRange& window = context.window();
    // The small allowance accepts a window whose end passes the timeline's only by floating-point
    // rounding.
    if (!window.isValid() || window.end > context.timeline().duration() + 0.000001)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const std::optional<BaseTimelineEdit> cut = context.timeline().replacing({window});
    if (!cut)
        throw MorvaneError(MorvaneError::Case::invalidRange);

    // The folder object stays in the coroutine's frame until the function ends, past both the
    // render and the worker's reading.
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(workFolderPrefix);
    QCoro::Task<QString> rendering = BaseTimelineService::audioReference(
        context.sourcePath(), cut->after, context.audioStreamIndex(), tools, folder.path(), token);
    const QString sound = co_await std::move(rendering);
    token->checkCancellation();
    // The worker gets its own copies of the path, context and token.
    QCoro::Task<VideoAudioWaveform> reading =
        runOnWorker([sound, context, token] { return read(sound, context, token); });
    VideoAudioWaveform waveform = co_await std::move(reading);
    token->checkCancellation();
    // The file may have been replaced during the render, and a waveform of the wrong source must
    // not be returned.
    checkSource(context);
    co_return waveform;
}

VideoAudioWaveform read(const QString& path, const TranscriptWaveformContext& context,
                        const CancellationTokenPtr& token) {
    checkCancellation(token);
    PcmFile file = PcmFile::open(path);
    const std::int64_t frames = file.frameCount();
    const double rate = file.sampleRate();
    const int channels = file.channels();
    const double window = context.window().end - context.window().start;
    // The frame count and rate are tested before the division. A sound whose length differs from
    // the window by more than the tolerance counts as missing audio, because its bins would not
    // line up with the transcript's times.
    if (frames <= 0 || rate <= 0 || channels < 1 || channels > 64 ||
        std::abs(double(frames) / rate - window) > lengthTolerance)
        noAudio();
    // Aims at one bin per millisecond, rounded up: a window of 0.0305 s gives 31. There are never
    // more bins than frames, and the check above guarantees at least one frame, which the clamp
    // needs for its bounds to be in order.
    const std::int64_t perMillisecond =
        std::clamp<std::int64_t>(std::int64_t(std::ceil(window * 1000)), 1, frames);
    VideoAudioWaveformAccumulator bins(
        frames, std::min<std::int64_t>(VideoAudioWaveform::maximumBins, perMillisecond));
    if (!bins.read(file, token))
        noAudio();
    // The duration is the one measured from the file, not the requested window; the model compares
    // the two again before publishing.
    return bins.waveform(context.cacheKey(), double(frames) / rate, rate);
}

} // namespace morvane::TranscriptWaveformService
