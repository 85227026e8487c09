/*
 * Runs real exports and judges the resulting sound by measurement instead of by inspecting
 * commands. Each sound taking part in a mix is a sine of its own frequency, so its level can be
 * read back out of the decoded file independently of the others. The fixture supplies a 10–20 s
 * fragment with one added clip; the tests alter that request, await the export and compare the
 * decoded output with the decoded inputs. Failure cases look at the disk instead: the destination,
 * the staged files beside it and the private work folder.
 */
#include "render/FragmentExporter.h"

#include "editor/assembly/StandardExportStages.h"
#include "render/BaseTimelineService.h"
#include "timeline/TimelineFixtures.h"

#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/LoggedFFmpeg.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "support/ProcessTestSupport.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr int rate = 48000;

// 30 s of testsrc2 with a 440 Hz mono tone at amplitude 0.25 (AAC).
QString source() {
    // The option -g 30 at 30 frames a second puts a key frame at least once a second. The sound is
    // a single expression, so it is mono, and readers of this file must decode it as one channel
    // or scale their indexes accordingly.
    return MediaFixtures::make(
        QStringLiteral("added-audio-source-30s.mp4"),
        {"-f",   "lavfi",   "-i",      "testsrc2=s=320x240:r=30:d=30",
         "-f",   "lavfi",   "-i",      "aevalsrc=0.25*sin(2*PI*440*t):s=48000:d=30",
         "-map", "0:v",     "-map",    "1:a",
         "-c:v", "libx264", "-preset", "ultrafast",
         "-g",   "30",      "-c:a",    "aac",
         "-b:a", "192k"});
}

// 20 s of a 1 kHz stereo tone at amplitude 0.5, starting at phase 0 (float WAV).
QString toneClipFile() {
    // The bar in aevalsrc separates channels, so two equal expressions give two equal sides. Float
    // PCM adds no coding loss, which lets the decoded file serve as the reference level for gain
    // and ducking checks.
    return MediaFixtures::make(QStringLiteral("added-audio-1k-20s.wav"),
                               {"-f", "lavfi", "-i",
                                "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=20",
                                "-c:a", "pcm_f32le"});
}

// The times are those of the source video, not of the exported fragment. A clip must not outlast
// the 20 s of its file: 12 to 30 uses 18 s of it. Each call gives the clip a new id, so two calls
// with equal arguments are still two different clips.
VideoAudioClip toneClip(double start, double end, double gain) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Тон");
    clip.sourcePath = toneClipFile();
    clip.sourceDuration = 20;
    clip.start = start;
    clip.end = end;
    clip.gain = gain;
    return clip;
}

// The sine and cosine parts of one frequency in the first channel over a window:
// x ≈ a·sin(ωt) + b·cos(ωt), t in seconds from the window's first frame.
std::pair<double, double> toneParts(const std::vector<float>& samples, int channels, double first,
                                    double seconds, double frequency) {
    // The window is not checked against the buffer, so a caller must make sure that first +
    // seconds lies within the decoded sound.
    const auto from = static_cast<std::int64_t>(std::llround(first * rate));
    const auto count = static_cast<std::int64_t>(std::llround(seconds * rate));
    double a = 0;
    double b = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // Interleaved samples are stepped over by the channel count, so a wrong count would read
        // the other side or change the apparent frequency.
        const double x = samples[std::size_t((from + i) * channels)];
        const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
        a += x * std::sin(w);
        b += x * std::cos(w);
    }
    // Over whole periods the mean of sin² is 1/2 and the cross terms cancel, hence the factor 2.
    // For x = 0.25·sin(ωt) the first sum is 0.125·count, giving a = 0.25 and b = 0. Other tones
    // that also fit whole periods into the window add nothing.
    return {2 * a / double(count), 2 * b / double(count)};
}

// The amplitude of one frequency (whole periods of it fill the window).
double toneAmplitude(const std::vector<float>& samples, int channels, double first, double seconds,
                     double frequency) {
    // The clip's phase in the output is of no interest here, so both parts are joined into one
    // length: a tone shifted by a quarter period moves from a to b and keeps the same amplitude.
    const auto [a, b] = toneParts(samples, channels, first, seconds, frequency);
    return std::hypot(a, b);
}

// Works on amplitude ratios, hence 20 and not 10: half the amplitude is −6.02 dB and a quarter is
// −12.04 dB. The ratio must be above zero to give a finite result.
double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

// GoogleTest builds a new fixture object for each test, so a token cancelled in one test does not
// reach the next. The clip's initializer already generates the tone file, before SetUp has checked
// the tools.
class AddedAudioExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const MediaTools tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    // The fragment 10–20 s of the source with a 1 kHz clip at 12–30 s, gain 0.5.
    FragmentExportRequest request(const QString& output) const {
        // On the fragment's clock the clip begins at 12 − 10 = 2 s and is still sounding at the
        // end, because its own end at 30 s lies past the fragment's end at 20 s. The positions
        // measured in the tests follow from this.
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = source();
        r.output = folder.filePath(output);
        r.startTime = 10;
        r.duration = 10;
        r.sourceDuration = 30;
        r.audioClips = std::vector<VideoAudioClip>{clip};
        return r;
    }

    QStringList stagedLeftovers() const {
        // Names beginning with a dot are hidden on Unix, so without QDir::Hidden the list would
        // come back empty even with files left behind.
        return QDir(folder.path())
            .entryList({QStringLiteral(".Morvane-*")}, QDir::Files | QDir::Hidden);
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    VideoAudioClip clip = toneClip(12, 30, 0.5);
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_F(AddedAudioExportTest, AClipIsMixedOverTheSourceSoundToTheSample) {
    FragmentExportRequest r = request(QStringLiteral("mixed.mp4"));
    const QString destination = r.output;
    bool appearedEarly = false;
    double last = 0;
    // The callback holds references to locals of this test, which is sound because the export is
    // awaited before they go out of scope. The small tolerance lets a repeated value differ by
    // rounding while a real step back still fails.
    r.onProgress = [&](double p) {
        if (p < 1 && QFile::exists(destination))
            appearedEarly = true;
        EXPECT_GE(p, last - 1e-9);
        last = p;
    };
    waitForTask(FragmentExporter::exportFragment(r, token));
    EXPECT_FALSE(appearedEarly) << "the destination appears only by the final rename";
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-audio-export-")).isEmpty());
    EXPECT_TRUE(stagedLeftovers().isEmpty());

    const QJsonObject written = probe(destination);
    EXPECT_EQ(streamTypes(written), (QStringList{"video", "audio"}));
    EXPECT_NEAR(formatDuration(written), 10, 0.1);

    const std::vector<float> mixed = decodedSound(destination, 2, rate);
    // The windows below reach up to 9.5 s and are read without bounds checks, so a shorter file
    // must stop the test here. The factor 2 counts both channels.
    ASSERT_GE(mixed.size(), std::size_t(9.9 * rate * 2));
    const std::vector<float> original = decodedSound(source(), 1, rate);
    const std::vector<float> tone = decodedSound(toneClipFile(), 2, rate);

    // The source's sound goes on unchanged under the clip: whole seconds hold whole periods of
    // both tones, so each is measured apart from the other.
    for (const double at : {0.5, 4.0, 8.5}) {
        // The same second is compared on both clocks: output second 4 is source second 14.
        // Position 0.5 lies before the clip, 4.0 and 8.5 under it, so a mix that lowered the
        // source when the clip entered would show up.
        const double source440 = toneAmplitude(original, 1, 10 + at, 1, 440);
        EXPECT_NEAR(decibels(toneAmplitude(mixed, 2, at, 1, 440) / source440), 0, 1) << at;
    }
    // The clip sounds 6 dB below its file (gain 0.5).
    EXPECT_NEAR(decibels(toneAmplitude(mixed, 2, 3, 5, 1000) / toneAmplitude(tone, 2, 1, 5, 1000)),
                -6.02, 0.5);
    EXPECT_LT(toneAmplitude(mixed, 2, 0.5, 1, 1000), 0.005) << "no clip before its start";

    // The onset: the 440 Hz tone fitted over a second before it and taken away, the clip's
    // first loud sample (a sine from phase 0) is where it starts on the 48 kHz clock.
    const auto [a, b] = toneParts(mixed, 2, 0.95, 1, 440);
    std::vector<float> rest;
    const auto from = std::int64_t(0.95 * rate);
    // The loop runs 0.2 s past the fitted second, carrying the same sine forward over the onset.
    // Counting i from the same first frame keeps the phase found by the fit valid.
    for (std::int64_t i = 0; i < std::int64_t(1.2 * rate); ++i) {
        const double w = 2 * std::numbers::pi * 440 * double(i) / rate;
        const float residue =
            mixed[std::size_t((from + i) * 2)] - float(a * std::sin(w) + b * std::cos(w));
        // The mono residue is stored twice to form interleaved stereo, so the onset found below is
        // a frame number.
        rest.push_back(residue);
        rest.push_back(residue);
    }
    // The clip's amplitude here is 0.5 · 0.5 = 0.25. Its sine is 0.096 at the third frame after
    // the start and 0.125 at the fourth, so the threshold 0.1 is crossed about 0.08 ms late, well
    // within the 2 ms allowed.
    const std::optional<std::int64_t> onset = firstLoudFrame(rest, 0.1f);
    ASSERT_TRUE(onset.has_value());
    const double start = double(from + *onset) / rate;
    EXPECT_NEAR(start, 2.000, 0.002);
    std::printf(
        "clip onset %.4f s, clip %.2f dB under its file\n", start,
        -decibels(toneAmplitude(mixed, 2, 3, 5, 1000) / toneAmplitude(tone, 2, 1, 5, 1000)));
}

TEST_F(AddedAudioExportTest, AFailureLeavesTheDestinationAndNoWorkFiles) {
    FragmentExportRequest r = request(QStringLiteral("kept.mp4"));
    writeFile(r.output, "the user's old file");
    // Cancelled while the mix runs, after the picture pass: as soon as the mix's staged file
    // stands beside the destination.
    QTimer watch;
    // A QTimer fires only while this thread's events are processed, which happens during the wait
    // for the task. The short interval is meant to catch the staged file while it still exists.
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [this] {
        if (!stagedLeftovers().isEmpty())
            token->cancel();
    });
    watch.start();
    EXPECT_THROW(waitForTask(FragmentExporter::exportFragment(r, token)), CancelledError);
    watch.stop();
    EXPECT_EQ(readFile(r.output), QByteArray("the user's old file"));
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-audio-export-")).isEmpty());
    EXPECT_TRUE(stagedLeftovers().isEmpty());

    // A stream the source does not have fails before any work.
    FragmentExportRequest missing = request(QStringLiteral("missing.mp4"));
    missing.input = MediaFixtures::twoAudioStreams();
    missing.sourceDuration = 3;
    // The range 0–2 s fits the stated 3 s, which leaves the stream index as the cause of the
    // refusal. Muting the source does not excuse a wrong index.
    missing.startTime = 0;
    missing.duration = 2;
    missing.audioStreamIndex = 5;
    missing.originalAudioMuted = true;
    missing.audioClips = {};
    try {
        // A new token is needed, since the fixture's own was cancelled by the first half of the
        // test.
        waitForTask(FragmentExporter::exportFragment(missing, CancellationToken::create()));
        ADD_FAILURE() << "no failure";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::noAudioTrack);
    }
    EXPECT_FALSE(QFile::exists(missing.output));
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-audio-export-")).isEmpty());
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

TEST_F(AddedAudioExportTest, PreparedClipsAreReusedWhileTheyFit) {
    VideoAudioPreparationRequest preparation;
    preparation.clips = {clip};
    preparation.originalPath = source();
    preparation.originalAudioStreamIndex = 1;
    preparation.sourceDuration = 30;
    preparation.ffmpeg = ffmpeg;
    preparation.ffprobe = *ToolLocator::locateMediaTools().ffprobe;
    preparation.cacheDirectory = VideoAudioMixService::defaultCacheDirectory();
    const std::vector<VideoAudioPreparedClip> prepared =
        waitForTask(VideoAudioMixService::prepare(preparation, {}, token));
    ASSERT_EQ(prepared.size(), 1u);

    LoggedFFmpeg logged;
    FragmentExportRequest r = request(QStringLiteral("reused.m4a"));
    // The logging program takes over after the preparation, so the runs counted below belong to
    // the exports alone. With sound only there is no picture pass either, which leaves a single
    // run.
    r.executable = logged.path();
    r.audioOnly = true;
    r.audioStreamIndex = 1;
    r.preparedAudioClips = prepared;
    waitForTask(FragmentExporter::exportFragment(r, token));
    // Only the mix ran: no clip was decoded again.
    ASSERT_EQ(logged.runs().size(), 1u);
    EXPECT_FALSE(logged.runs().front().contains(clip.sourcePath));
    EXPECT_TRUE(logged.runs().front().contains(prepared.front().path));
    EXPECT_NEAR(formatDuration(probe(r.output)), 10, 0.1);

    // Files made for another trim of the clip are refused, not silently remade.
    FragmentExportRequest trimmed = r;
    trimmed.output = folder.filePath(QStringLiteral("trimmed.m4a"));
    // The new end at 29 s lies beyond the fragment's end at 20 s, so the audible part is the same
    // as before. The prepared file is refused all the same, and the run count stays at one.
    trimmed.audioClips = std::vector<VideoAudioClip>{*clip.trimmed(12, 29)};
    try {
        waitForTask(FragmentExporter::exportFragment(trimmed, token));
        ADD_FAILURE() << "no failure";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Добавленный звук ещё не подготовлен для этих параметров. "
                                 "Дождитесь окончания обработки."));
    }
    EXPECT_EQ(logged.runs().size(), 1u);
    EXPECT_FALSE(QFile::exists(trimmed.output));
}

TEST_F(AddedAudioExportTest, AnEditedTrackDucksAClipUnderItsOwnSound) {
    // The source's 2–3 s then its 0–1 s; its own sound is a steady 1 kHz tone.
    const BaseTimeline timeline =
        test::timeline(3, {test::sourceSpan(1, 2, 3), test::sourceSpan(2, 0, 1)});
    const QString music = MediaFixtures::make(
        QStringLiteral("added-audio-440-3s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000:d=3",
         "-c:a", "pcm_f32le"});
    VideoAudioClip ducked;
    ducked.id = QUuid::createUuid();
    ducked.name = QStringLiteral("Музыка");
    ducked.sourcePath = music;
    ducked.sourceDuration = 3;
    ducked.start = 0;
    ducked.end = 2;
    ducked.ducking.enabled = true;
    // This local hides the fixture's clip of the same name; the 1 kHz clip takes no part in this
    // test.
    ClipSegment clip;
    clip.start = 0;
    clip.end = 2;
    clip.audioClips = CowVector<VideoAudioClip>({ducked});
    BaseTimelineService::ExportSource input;
    input.stages = standardExportStages();
    input.tools = ToolLocator::locateMediaTools();
    input.inputPath = MediaFixtures::standard();
    input.audioStreamIndex = 1;
    input.sourceWidth = 320;
    input.sourceHeight = 240;
    const QString output = folder.filePath(QStringLiteral("edited.mp4"));
    waitForTask(BaseTimelineService::exportClip(input, output, timeline, clip, {}, {}, {}, token));
    EXPECT_NEAR(formatDuration(probe(output)), 2, 0.05);

    // The track's own sound keys the ducking: the music plays 12 dB down under the steady tone.
    const std::vector<float> mixed = decodedSound(output, 2, rate);
    const std::vector<float> file = decodedSound(music, 2, rate);
    // The window 0.5–1.5 s spans the cut at 1 s, so the ducking has to hold across the join of the
    // two pieces. Expected is a ratio of about 0.25.
    const double under = toneAmplitude(mixed, 2, 0.5, 1, 440) / toneAmplitude(file, 2, 0.5, 1, 440);
    EXPECT_NEAR(decibels(under), -12, 1);
    EXPECT_GT(toneAmplitude(mixed, 2, 0.5, 1, 1000), 0.05) << "the track's own sound stays";
}

TEST_F(AddedAudioExportTest, TheCameraIsHeardOverItsPiecesWhileThePrimarySoundIsDucked) {
    // 20 s of pictures with a 2 kHz stereo tone at amplitude 0.5 as their sound.
    const QString camera = MediaFixtures::make(
        QStringLiteral("webcam-2k-20s.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=20", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*2000*t)|0.5*sin(2*PI*2000*t):s=48000:d=20", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_f32le"});
    VideoMediaOverlay piece;
    piece.kind = VideoMediaKind::video;
    piece.sourcePath = camera;
    piece.sourceDuration = 20;
    piece.sourceWidth = 160;
    piece.sourceHeight = 120;
    // Times 12–15 s on the video play seconds 3–6 of the camera file.
    piece.sourceOffset = 3;
    piece.start = 12;
    piece.end = 15;
    piece.webcamGroupID = QUuid::createUuid();
    FragmentExportRequest r = request(QStringLiteral("webcam.m4a"));
    r.audioOnly = true;
    r.audioStreamIndex = 1;
    r.audioClips = std::vector<VideoAudioClip>{};
    VideoAudioDucking ducking;
    ducking.enabled = true;
    r.primaryAudioDucking = ducking;
    r.videoMedia = std::vector<VideoMediaOverlay>{piece};
    waitForTask(FragmentExporter::exportFragment(r, token));

    // The fragment starts at 10 s: the piece sounds from 2 s to 5 s, the screencast elsewhere.
    const std::vector<float> mixed = decodedSound(r.output, 2, rate);
    // The camera's tone keeps nearly its full 0.5, while the source's 0.25 falls under 0.01: over
    // a piece the source is silent, not merely lower. The later window starts a second after the
    // piece ends and finds the source back.
    EXPECT_GT(toneAmplitude(mixed, 2, 2.5, 2, 2000), 0.4);
    EXPECT_LT(toneAmplitude(mixed, 2, 2.5, 2, 440), 0.01);
    EXPECT_GT(toneAmplitude(mixed, 2, 6, 3, 440), 0.15);
    EXPECT_LT(toneAmplitude(mixed, 2, 6, 3, 2000), 0.01);
}

} // namespace
