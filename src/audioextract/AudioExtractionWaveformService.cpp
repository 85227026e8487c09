/*
 * Reduces one audio stream of a probed video to a fixed number of waveform bins. analyze() is the
 * asynchronous entry: it validates the source, compares the file's identity, runs read() on a
 * worker and then repeats the identity check before handing the result over. read() does the
 * decoding itself, passing each chunk straight to the accumulator so that the whole sound is never
 * held at once. One cancellation token runs through all of it.
 */
#include "audioextract/AudioExtractionWaveformService.h"

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioWaveformAccumulator.h"
#include "audioextract/AudioExtractionError.h"
#include "core/MorvaneError.h"
#include "platform/WorkerTask.h"
#include "platform/av/AudioReader.h"
#include "platform/av/MediaAsset.h"
#include "tools/SourceIdentity.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::AudioExtractionWaveformService {

namespace {

// Rounding to whole frames shifts the length by at most half a frame, about 0.00001 s at 48 kHz,
// so it stays far inside this tolerance.
constexpr double durationTolerance = 0.001;
// Frames decoded at a time: one second, so that a cancellation is noticed within one.
constexpr std::int64_t chunkFrames = av::AudioReader::sampleRate;

[[noreturn]] void noAudio() {
    throw MorvaneError(MorvaneError::Case::noAudioTrack);
}

bool hasTrack(const AudioExtractionSource& source, int audioStreamIndex) {
    const std::vector<AudioTrack>& tracks = source.audioTracks();
    return std::any_of(tracks.begin(), tracks.end(), [audioStreamIndex](const AudioTrack& t) {
        return t.id == audioStreamIndex;
    });
}

// The identity is recomputed from the file on each call, so this touches the file system and can
// itself throw.
void checkUnchanged(const AudioExtractionSource& source) {
    if (TrackingReprojection::sourceIdentity(source.url.toLocalFile()) != source.sourceIdentity)
        throw AudioExtractionError(sourceChanged);
}

// The media engine's id of the audio stream with this index in the file.
int trackId(const QString& path, int audioStreamIndex) {
    // The source numbers streams by their index in the file while the reader wants the engine's
    // own id, so the two are matched here. A stream the engine does not list ends in noAudioTrack,
    // even if probing found it.
    const std::vector<av::MediaTrack> audio =
        av::MediaAsset::open(path).tracks(av::MediaType::audio);
    const auto found =
        std::find_if(audio.begin(), audio.end(), [audioStreamIndex](const av::MediaTrack& t) {
            return t.streamIndex == audioStreamIndex;
        });
    if (found == audio.end())
        noAudio();
    return found->id;
}

} // namespace

bool matchesDuration(const VideoAudioWaveform& waveform, double duration) {
    return waveform.isValid() && std::abs(waveform.duration - duration) <= durationTolerance;
}

VideoAudioWaveform read(const AudioExtractionSource& source, int audioStreamIndex,
                        const CancellationTokenPtr& token) {
    token->checkCancellation();
    const QString path = source.url.toLocalFile();
    const std::int64_t frames =
        std::max<std::int64_t>(1, VideoAudioClip::audioFrame(source.info.duration));
    const double seconds = double(frames) / av::AudioReader::sampleRate;
    // A 10 s video gives 480,000 frames and 2,000 bins; beyond 163.84 s the maximum of 32,768
    // holds. A single frame still gets one bin, and there are never more bins than frames.
    const std::int64_t binCount = std::min<std::int64_t>(
        VideoAudioWaveform::maximumBins,
        std::clamp<std::int64_t>(std::int64_t(std::ceil(seconds * 200)), 1, frames));

    av::AudioReader reader(path, trackId(path, audioStreamIndex));
    VideoAudioWaveformAccumulator bins(frames, binCount);
    for (std::int64_t at = 0; at < frames; at += chunkFrames) {
        token->checkCancellation();
        // The last chunk is cut to what remains: 100,000 frames are read as 48,000, 48,000 and
        // 4,000.
        const std::int64_t count = std::min(chunkFrames, frames - at);
        const std::vector<float> samples = reader.read(at, count, nullptr, token);
        bins.add(samples.data(), count, av::AudioReader::channels);
    }
    token->checkCancellation();
    // The stream index is appended to the identity so that two streams of the same file do not
    // share one string.
    return bins.waveform(source.sourceIdentity + u'|' + QString::number(audioStreamIndex), seconds,
                         av::AudioReader::sampleRate);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle once it suspends.
QCoro::Task<VideoAudioWaveform> analyze(AudioExtractionSource source, int audioStreamIndex,
                                        CancellationTokenPtr token) {
    token->checkCancellation();
    const double duration = source.info.duration;
    // The media engine opens any name it is given, protocols too: only absolute paths.
    if (!source.url.isLocalFile() || !QDir::isAbsolutePath(source.url.toLocalFile()) ||
        !std::isfinite(duration) || duration <= 0 || !hasTrack(source, audioStreamIndex))
        noAudio();
    checkUnchanged(source);
    QCoro::Task<VideoAudioWaveform> reading = runOnWorker(
        [source, audioStreamIndex, token] { return read(source, audioStreamIndex, token); });
    VideoAudioWaveform waveform = co_await std::move(reading);
    token->checkCancellation();
    // The file may have been replaced while the worker was reading, in which case the bins would
    // carry the identity of a file they were not made from.
    checkUnchanged(source);
    if (!matchesDuration(waveform, duration))
        throw AudioExtractionError(durationMismatch);
    co_return waveform;
}

} // namespace morvane::AudioExtractionWaveformService
