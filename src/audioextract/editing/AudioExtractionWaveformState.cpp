/*
 * Keeps one waveform in step with the owner's current video and stream. A request first checks
 * that the stream exists and the file is unchanged, then settles for the shown waveform, a cached
 * one or a new analysis job, in that order unless forced. The job returns through analyse(), which
 * compares its generation, key and inputs with the present ones before publishing or caching.
 * Requests, resets and finishing jobs share the key, the generation and the cache, so a reset must
 * come before a new key is set.
 */
#include "audioextract/editing/AudioExtractionWaveformState.h"

#include "audioextract/AudioExtractionError.h"
#include "audioextract/AudioExtractionWaveformService.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"

#include <algorithm>
#include <exception>

namespace morvane {

namespace {

const QString analysisSlot = QStringLiteral("extraction-waveform");

// Asked both before an analysis starts and after it ends, so that a file replaced in between does
// not get its waveform cached under the old identity.
bool isUnchanged(const AudioExtractionSource& source) {
    return TrackingReprojection::hasSourceIdentity(source.url.toLocalFile(), source.sourceIdentity);
}

} // namespace

AudioExtractionWaveformState::AudioExtractionWaveformState(ObservableObject& notifications,
                                                           Inputs inputs, Analyzer analyzer,
                                                           ToolLookup locateTools)
    : waveform(&notifications, Topic::jobs), isLoadingWaveform(&notifications, Topic::jobs, false),
      waveformError(&notifications, Topic::jobs), inputs(std::move(inputs)),
      analyze(analyzer ? std::move(analyzer) : Analyzer(&AudioExtractionWaveformService::analyze)),
      locateTools(locateTools ? std::move(locateTools)
                              : ToolLookup(&ToolLocator::locateMediaTools)) {}

void AudioExtractionWaveformState::resetWaveform() {
    // A fresh generation makes an analysis that is already finishing fail its check, even if the
    // cancellation reaches it too late.
    waveformID = QUuid::createUuid();
    jobs.cancel(analysisSlot);
    key.reset();
    waveform = std::nullopt;
    isLoadingWaveform = false;
    waveformError = std::nullopt;
}

void AudioExtractionWaveformState::retryWaveform() {
    if (inputs.isLoading())
        return;
    prepareWaveform(true);
}

void AudioExtractionWaveformState::prepareWaveform(bool force) {
    const std::optional<AudioExtractionSource> source = inputs.source();
    const std::optional<int> stream = inputs.selectedAudioStream();
    if (!source || !stream ||
        std::none_of(source->audioTracks().begin(), source->audioTracks().end(),
                     [&](const AudioTrack& track) { return track.id == *stream; })) {
        resetWaveform();
        return;
    }
    // A changed file invalidates the waveforms of all its streams, so the whole cache goes. The
    // error is set after the reset, which would otherwise erase it.
    if (!isUnchanged(*source)) {
        resetWaveform();
        waveformCache.clear();
        waveformError = AudioExtractionWaveformService::sourceChanged;
        return;
    }
    // The cache serves one video at a time: switching streams keeps it, while another identity
    // empties it.
    if (waveformCacheSourceIdentity != source->sourceIdentity) {
        waveformCache.clear();
        waveformCacheSourceIdentity = source->sourceIdentity;
    }
    const WaveformKey wanted{source->sourceIdentity, *stream, source->info.duration};
    // A loading flag whose analysis has ended counts for nothing: its result was dropped
    // because the owner had moved on without asking, and waiting for it would wait forever.
    const bool loading = isLoadingWaveform.get() && jobs.isRunning(analysisSlot);
    // After a failure the key still matches, but there is neither a waveform nor a running job, so
    // an unforced request goes on and tries again.
    if (!force && key == wanted && (waveform->has_value() || loading))
        return;
    resetWaveform();
    // Set only now, because resetWaveform() clears the key.
    key = wanted;
    if (!force) {
        if (std::optional<VideoAudioWaveform> cached = waveformCache.find(wanted)) {
            waveform = std::move(cached);
            return;
        }
    }
    if (!locateTools().isComplete()) {
        // The key stays, so that the next request tries again.
        waveformError = missingTools;
        return;
    }
    waveformID = QUuid::createUuid();
    isLoadingWaveform = true;
    jobs.start(analysisSlot, [this, source = *source, stream = *stream, wanted,
                              generation = waveformID](CancellationTokenPtr token) {
        return analyse(source, stream, wanted, generation, std::move(token));
    });
}

QCoro::Task<void> AudioExtractionWaveformState::analyse(AudioExtractionSource source, int stream,
                                                        WaveformKey analysed, QUuid generation,
                                                        CancellationTokenPtr token) {
    std::optional<VideoAudioWaveform> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<VideoAudioWaveform> analysis = analyze(source, stream, token);
        VideoAudioWaveform made = co_await std::move(analysis);
        // An analyser that returns a value despite cancellation is still treated as cancelled.
        token->checkCancellation();
        if (!isUnchanged(source))
            throw AudioExtractionError(AudioExtractionWaveformService::sourceChanged);
        if (!AudioExtractionWaveformService::matchesDuration(made, source.info.duration))
            throw AudioExtractionError(unusableWaveform);
        result = std::move(made);
    } catch (...) {
        // The failure is held rather than reported here, so that the check below covers both
        // outcomes and a stale job leaves no error text.
        failure = std::current_exception();
    }
    // A cancelled token means the state may be gone: nothing below may run then.
    if (token->isCancelled() || waveformID != generation || key != analysed ||
        inputs.source() != source || inputs.selectedAudioStream() != stream)
        co_return;
    if (result) {
        waveform = *result;
        isLoadingWaveform = false;
        // The key passed in is the one the analysis started with, equal to the current key after
        // the check above. At a cost of 1 each, a ninth waveform pushes out the least recently
        // used one.
        waveformCache.insert(analysed, std::move(*result), 1);
        co_return;
    }
    // Both failure paths drop the flag; a cancellation raised by the analyser itself ends the
    // loading without showing an error.
    isLoadingWaveform = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        waveformError = describeError(error);
    }
}

// Hashes the same three fields that equality compares, so equal keys get equal hashes.
size_t qHash(const AudioExtractionWaveformState::WaveformKey& key, size_t seed) {
    return qHashMulti(seed, key.sourceIdentity, key.streamIndex, key.duration);
}

} // namespace morvane
