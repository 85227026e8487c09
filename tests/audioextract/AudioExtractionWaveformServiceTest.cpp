/*
 * Compares the waveform that AudioExtractionWaveformService streams straight from a video with the
 * one read back from a PCM file prepared for the mixer, bin by bin, for three channel layouts.
 * Further tests pin the tolerance of the duration match and the errors for sources that must be
 * refused. The helpers block until their tasks end and let the tasks' exceptions through, which
 * the refusal test relies on. The media tools are expected under /usr/bin.
 */
#include "audioextract/AudioExtractionWaveformService.h"

#include "ExtractionFixtures.h"
#include "audio/VideoAudioMixService.h"
#include "audioextract/AudioExtractionError.h"
#include "audioextract/AudioExtractionService.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "support/AwaitTask.h"
#include "waveform/VideoAudioWaveformService.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

AudioExtractionSource threeStreams() {
    return test::waitForTask(AudioExtractionService::inspect(
        QUrl::fromLocalFile(test::ExtractionFixtures::threeStreams()), ffprobe,
        CancellationToken::create()));
}

VideoAudioWaveform streamed(const AudioExtractionSource& source, int stream) {
    return test::waitForTask(
        AudioExtractionWaveformService::analyze(source, stream, CancellationToken::create()));
}

// The waveform of the stream prepared as a whole-stream PCM file for the live mixer and read
// back by the waveform reader.
VideoAudioWaveform prepared(const AudioExtractionSource& source, int stream,
                            const QString& cacheFolder) {
    const double duration = source.info.duration;
    VideoAudioClip clip;
    // The prepared material is looked up by this id below, so the clip needs one of its own.
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Аудиоволна");
    clip.sourcePath = source.url.toLocalFile();
    clip.sourceStreamIndex = stream;
    clip.sourceDuration = duration;
    // Only the end is set, to the full duration, so that the prepared file covers the whole stream
    // and its bins line up with the streamed ones.
    clip.end = duration;
    VideoAudioPreparationRequest request;
    request.clips = {clip};
    request.originalPath = clip.sourcePath;
    request.sourceDuration = duration;
    request.ffmpeg = ffmpeg;
    request.ffprobe = ffprobe;
    request.cacheDirectory = cacheFolder;
    const VideoAudioRealtimeMaterials materials = test::waitForTask(
        VideoAudioMixService::prepareRealtime(request, {}, CancellationToken::create()));
    return test::waitForTask(VideoAudioWaveformService::analyze(materials.sources.at(clip.id),
                                                                CancellationToken::create()));
}

TEST(AudioExtractionWaveformService, StreamedBinsAreThoseOfThePreparedStream) {
    const AudioExtractionSource source = threeStreams();
    // Outlives the loop: the prepared files of the three streams share this folder, which goes
    // when the test ends.
    QTemporaryDir cache;
    // Mono on both sides, stereo as it is, 5.1 mixed down.
    for (const int stream : {1, 2, 3}) {
        const VideoAudioWaveform ours = streamed(source, stream);
        const VideoAudioWaveform reference = prepared(source, stream, cache.path());
        ASSERT_TRUE(ours.isValid());
        EXPECT_EQ(ours.frameCount, reference.frameCount) << stream;
        EXPECT_DOUBLE_EQ(ours.duration, reference.duration);
        EXPECT_EQ(ours.sampleRate, 48000);
        // Stops the test on a size mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(ours.bins.size(), reference.bins.size()) << stream;
        // 200 bins a second are 240 frames a bin at 48000 Hz. Rounding up keeps a shorter last
        // bin: 10 s give 2000 bins, 10.001 s would give 2001.
        EXPECT_EQ(ours.bins.size(), std::size_t(std::ceil(ours.duration * 200)));
        // Differences are counted, so a mismatch is reported once per stream and not once for each
        // of some 2000 bins.
        int different = 0;
        for (std::size_t i = 0; i < ours.bins.size(); ++i)
            if (std::abs(ours.bins[i].peak - reference.bins[i].peak) > 1e-6 ||
                std::abs(ours.bins[i].rms - reference.bins[i].rms) > 1e-6)
                ++different;
        EXPECT_EQ(different, 0) << "stream " << stream;
        // Two silent waveforms would agree as well, so the middle bin, about 5 s into the sound,
        // must carry a signal.
        EXPECT_GT(ours.bins[ours.bins.size() / 2].peak, 0.1f);
    }
}

TEST(AudioExtractionWaveformService, DurationWithinAMillisecond) {
    VideoAudioWaveform waveform{QStringLiteral("key"), 10, 48000, 480000, {{0.5f, 0.25f}}};
    // The cases lie 0.9 ms and 1.5 ms to either side of 10 s; a difference of exactly 1 ms is left
    // out, as rounding of the doubles could decide it.
    const std::pair<double, bool> cases[] = {
        {10, true}, {10.0009, true}, {9.9991, true}, {10.0015, false}, {9.9985, false}, {11, false},
    };
    for (const auto& [video, matches] : cases)
        EXPECT_EQ(AudioExtractionWaveformService::matchesDuration(waveform, video), matches)
            << video;
    // Without its key a waveform is refused even at the exact duration.
    waveform.cacheKey.clear();
    EXPECT_FALSE(AudioExtractionWaveformService::matchesDuration(waveform, 10));
}

TEST(AudioExtractionWaveformService, Refusals) {
    const AudioExtractionSource source = threeStreams();
    // Turns a refusal into its text. The fallback text makes an analysis that was wrongly accepted
    // fail the comparison; exceptions of other types pass through.
    const auto errorOf = [](const AudioExtractionSource& changed, int stream) -> QString {
        try {
            streamed(changed, stream);
        } catch (const DescribedError& error) {
            return error.errorDescription();
        }
        return QStringLiteral("no error");
    };
    const QString noAudio = MorvaneError(MorvaneError::Case::noAudioTrack).errorDescription();
    EXPECT_EQ(errorOf(source, 7), noAudio);
    EXPECT_EQ(errorOf(source, 0), noAudio) << "the picture";
    AudioExtractionSource remote = source;
    remote.url = QUrl(QStringLiteral("https://example.org/video.mkv"));
    EXPECT_EQ(errorOf(remote, 1), noAudio);
    AudioExtractionSource relative = source;
    // A local URL with a relative path, which ffmpeg would take for its pipe protocol and standard
    // input, not for a file.
    relative.url = QUrl::fromLocalFile(QStringLiteral("pipe:0"));
    EXPECT_EQ(errorOf(relative, 1), noAudio);
    AudioExtractionSource listed = source;
    AudioTrack ghost;
    // The id is in the track list, so the refusal has to come from reading the file and not from
    // the lookup in the list.
    ghost.id = 9;
    listed.info.audioTracks.push_back(ghost);
    EXPECT_EQ(errorOf(listed, 9), noAudio) << "listed but not in the file";
    AudioExtractionSource changed = source;
    // The file is the same and only the recorded identity differs, which has its own message and
    // is not reported as missing audio.
    changed.sourceIdentity = QStringLiteral("another");
    EXPECT_EQ(errorOf(changed, 1), AudioExtractionWaveformService::sourceChanged);

    const CancellationTokenPtr cancelled = CancellationToken::create();
    // Cancelled before the analysis starts: the caller must get CancelledError and not a waveform.
    cancelled->cancel();
    EXPECT_THROW(test::waitForTask(AudioExtractionWaveformService::analyze(source, 1, cancelled)),
                 CancelledError);
}

} // namespace
} // namespace morvane
