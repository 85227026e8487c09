/*
 * Renders pieces of a webcam recording into one stereo sound file laid out on the timeline, and
 * checks the samples, the returned clip, the cache and the failures. The recording's sample values
 * encode the time they were recorded at, so each output sample tells which moment of the camera
 * was played. `Camera` holds a temporary folder, the recording, the replaceable lookups and a
 * cancellation token, and its `materialize` waits for the service's task. File name prefixes
 * separate work files (`.webcam-`) from finished renderings (`raw-webcam-`). The last test passes
 * the service to the primary mix and checks the two together.
 */
#include "webcam/WebcamAudioService.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/PcmFile.h"
#include "platform/Uuid.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace morvane {
namespace {

using test::waitForTask;

constexpr double pi = 3.14159265358979323846;
// One step of the camera's sound (0.1 per second of camera time) is 2.08e-6.
constexpr double oneSample = 0.1 / 48'000;
// Shared by the pieces that `Camera::piece` makes; the resulting clip carries it as its track ID,
// and as its own ID when there are several pieces.
const QUuid group = *Uuid::parse(QStringLiteral("0F0F0F0F-0000-4000-8000-0000000000AA"));

// 20 s of 160x120 pictures whose sound names the camera time it was recorded at: every sample
// on both channels is mod(t, 10) / 10, stored as 32-bit float at 48 kHz.
QString cameraRecording() {
    // The escaped commas keep ffmpeg from reading them as separators between filters. Float PCM
    // keeps the ramp precise enough for a tolerance of one sample step; a lossy codec would blur
    // it.
    return test::MediaFixtures::make(
        QStringLiteral("webcam-clock-20s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=160x120:r=10:d=20"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=mod(t\\,10)/10|mod(t\\,10)/10:s=48000:d=20"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

double cameraValue(double seconds) {
    // The ramp falls back to 0 every 10 s, so 12 s gives 0.2, the same as 2 s.
    return std::fmod(seconds, 10) / 10;
}

std::vector<float> samplesOf(const QString& path) {
    PcmFile file = PcmFile::open(path);
    // Samples are interleaved: channel c of frame n in a stereo file is at 2n + c, which the tests
    // below index by.
    std::vector<float> samples(std::size_t(file.frameCount() * file.channels()));
    EXPECT_EQ(file.read(samples.data(), file.frameCount()), file.frameCount());
    return samples;
}

// Members are initialised in the order they are declared, so `folder` has to stay first: the cache
// path and the copied recording are built from it. `cache` is just a path here; the folder isn't
// created, and one test relies on that.
struct Camera {
    QTemporaryDir folder;
    QString cache = folder.filePath(QStringLiteral("кеш звука"));
    QString recording = copy(cameraRecording(), QStringLiteral("камера.mkv"));
    QString ffprobe = *ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
    WebcamAudioService::Lookups lookups = WebcamAudioService::Lookups::standard();
    CancellationTokenPtr token = CancellationToken::create();

    QString copy(const QString& source, const QString& name) const {
        const QString path = folder.filePath(name);
        // `QFile::copy` doesn't replace an existing file, so a name can be used once per `Camera`.
        QFile::copy(source, path);
        return path;
    }

    // Plays the recording from `offset` between `start` and `end` of the timeline: `piece(3, 4,
    // 10)` sounds camera seconds 10 to 11 at timeline seconds 3 to 4.
    VideoMediaOverlay piece(double start, double end, double offset, double gain = 1) const {
        VideoMediaOverlay overlay;
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = recording;
        overlay.sourceDuration = 20;
        overlay.sourceOffset = offset;
        overlay.start = start;
        overlay.end = end;
        // A gain of 1 leaves the field at its default, so the tests also cover pieces whose gain
        // was never set.
        if (gain != 1)
            overlay.audioGain = gain;
        overlay.webcamGroupID = group;
        return overlay;
    }

    // `lookups` and `token` are read at each call, so a test can replace a lookup or cancel
    // between or during calls. A failure of the task comes out of here as an exception, which the
    // failure tests catch.
    std::optional<VideoAudioClip> materialize(std::vector<VideoMediaOverlay> pieces,
                                              std::optional<QString> probe = std::nullopt) {
        return waitForTask(WebcamAudioService::materializeWith(
            lookups, std::move(pieces), probe.value_or(ffprobe), {}, cache, token));
    }

    // The files of the cache folder whose names begin with `prefix`, hidden ones included.
    QStringList files(const QString& prefix) const {
        return QDir(cache).entryList({prefix + u'*'}, QDir::Files | QDir::Hidden);
    }

    // A folder holding a stand-in for ffprobe that runs the real one, and a failing "ffmpeg".
    QString probeBesideFailingFfmpeg() const {
        const QString tools = folder.filePath(QStringLiteral("tools"));
        QDir().mkpath(tools);
        // The fake records the arguments it is run with, so a test can prove that it was never
        // started.
        test::FakeProgram failing;
        failing.standardError = QStringLiteral("not to be run");
        failing.exitCode = 1;
        failing.write(tools, QStringLiteral("ffmpeg"));
        // `exec` hands the process over to the real program, the single quotes keep a path with
        // spaces whole, and "$@" passes the arguments on unchanged.
        return test::writeScript(tools, QStringLiteral("ffprobe"),
                                 QStringLiteral("exec '%1' \"$@\"\n").arg(ffprobe));
    }
};

// Catches just the named error type; another exception passes through and fails the test by
// itself. If nothing is thrown, the failure is recorded and an empty text returned.
template <class Error> QString failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.errorDescription();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

struct Layout {
    const char* name;
    std::vector<VideoMediaOverlay> pieces;
    // The latest end among the pieces at 48 kHz: an end at 1.5 s gives 72,000 frames, leading
    // silence and gaps included.
    std::int64_t frames;
    // The expected sample of frame n; none where the frame is silence.
    std::function<std::optional<double>(double seconds)> expected;
};

TEST(WebcamAudioService, PiecesAreLaidOnTheTimelineClock) {
    Camera camera;
    // No stretch plays across a multiple of 10 camera seconds, where the ramp drops from nearly 1
    // to 0 and a shift of one frame would exceed the tolerance. The first layout lists its later
    // piece first, so the order in the list must not matter.
    const std::vector<Layout> layouts{
        {"a gap between two pieces, the second at half gain",
         {camera.piece(3, 4, 10, 0.5), camera.piece(0, 2, 5)},
         192'000,
         [](double t) -> std::optional<double> {
             if (t < 2)
                 return cameraValue(5 + t);
             if (t < 3)
                 return std::nullopt;
             // At t = 3.5 the camera is at 10.5 s, whose value is 0.05, and half gain makes it
             // 0.025.
             return 0.5 * cameraValue(10 + (t - 3));
         }},
        {"silence before a piece that starts later",
         {camera.piece(1, 1.5, 0)},
         72'000,
         [](double t) -> std::optional<double> {
             return t < 1 ? std::nullopt : std::optional(cameraValue(t - 1));
         }},
        // The second piece lies wholly behind the first's end and adds nothing; the third starts
        // inside the first and plays from where the first ends, read as far into its stretch.
        {"overlapping pieces never rewind",
         {camera.piece(0, 2, 5), camera.piece(0.5, 1.5, 0), camera.piece(1, 3, 12)},
         144'000,
         [](double t) -> std::optional<double> {
             // At t = 2 the third piece is already one second in, so the camera is at 13 s and the
             // value is 0.3; starting the piece over at that point would give 0.2.
             return t < 2 ? cameraValue(5 + t) : cameraValue(12 + (t - 1));
         }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::optional<VideoAudioClip> clip = camera.materialize(layout.pieces);
        ASSERT_TRUE(clip);
        PcmFile file = PcmFile::open(clip->sourcePath);
        EXPECT_EQ(file.sampleRate(), 48'000);
        EXPECT_EQ(file.channels(), 2);
        ASSERT_EQ(file.frameCount(), layout.frames);
        const std::vector<float> samples = samplesOf(clip->sourcePath);
        for (std::int64_t n = 0; n < layout.frames; ++n) {
            const std::optional<double> expected = layout.expected(double(n) / 48'000);
            for (std::size_t c = 0; c < 2; ++c) {
                const float sample = samples[std::size_t(2 * n) + c];
                // Silence has to be exactly zero, while sound may be off by one step of the ramp.
                // The ASSERT forms stop at the first wrong frame instead of reporting thousands.
                if (!expected)
                    ASSERT_EQ(sample, 0.0f) << n;
                else
                    ASSERT_NEAR(sample, *expected, oneSample) << n;
            }
        }
    }
    // One finished file for each of the three layouts, and no work file left behind.
    EXPECT_EQ(camera.files(QStringLiteral("raw-webcam-")).size(), 3);
    EXPECT_TRUE(camera.files(QStringLiteral(".webcam-")).isEmpty());
}

TEST(WebcamAudioService, NothingToSoundGivesNoneAndTouchesNoFile) {
    Camera camera;
    VideoMediaOverlay disabled = camera.piece(0, 1, 0);
    disabled.enabled = false;
    VideoMediaOverlay muted = camera.piece(1, 2, 0);
    muted.muted = true;
    VideoMediaOverlay picture = camera.piece(2, 3, 0);
    picture.kind = VideoMediaKind::image;
    VideoMediaOverlay ungrouped = camera.piece(0, 1, 0);
    // Listed second in its case but starting at 0, before the other piece at 2, so "first" there
    // means earliest on the timeline.
    ungrouped.webcamGroupID.reset();
    VideoMediaOverlay silent = camera.piece(0, 1, 0);
    silent.sourcePath = camera.copy(test::MediaFixtures::noAudio(), QStringLiteral("silent.mp4"));
    silent.sourceDuration = 3;

    const std::vector<std::pair<const char*, std::vector<VideoMediaOverlay>>> cases{
        {"no pieces", {}},
        {"only disabled, muted and picture pieces", {disabled, muted, picture}},
        {"the first piece has no group", {camera.piece(2, 3, 0), ungrouped}},
        {"a camera file without sound", {silent}},
    };
    for (const auto& [name, pieces] : cases) {
        EXPECT_FALSE(camera.materialize(pieces)) << name;
        // `Camera` names the cache folder without creating it, so its absence shows that the
        // service stopped before preparing any output.
        EXPECT_FALSE(QFileInfo::exists(camera.cache)) << name;
    }
}

TEST(WebcamAudioService, ClipFields) {
    Camera camera;
    // Kept in a variable because a clip made from one piece must carry that piece's own ID; with
    // two pieces the group's ID is expected.
    const VideoMediaOverlay single = camera.piece(0.5, 1.25, 2);
    struct Case {
        const char* name;
        std::vector<VideoMediaOverlay> pieces;
        QUuid id;
        double end;
    };
    const std::vector<Case> cases{
        {"one piece", {single}, single.id, 1.25},
        {"two pieces", {camera.piece(2, 3.5, 4), camera.piece(0, 1, 0, 2)}, group, 3.5},
    };
    // The fixed part of the name is followed by 64 lowercase hex digits.
    const QRegularExpression name(QStringLiteral("^raw-webcam-[0-9a-f]{64}\\.caf$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VideoAudioClip> clip = camera.materialize(c.pieces);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->id, c.id);
        EXPECT_EQ(clip->trackID, group);
        EXPECT_EQ(clip->name, QStringLiteral("Звук вебкамеры"));
        EXPECT_EQ(QFileInfo(clip->sourcePath).absolutePath(), QDir(camera.cache).absolutePath());
        EXPECT_TRUE(name.match(QFileInfo(clip->sourcePath).fileName()).hasMatch());
        EXPECT_EQ(clip->sourceStreamIndex, 0);
        EXPECT_EQ(clip->sourceDuration, c.end);
        EXPECT_EQ(clip->sourceOffset, 0);
        // The clip starts at 0 even though the single piece starts at 0.5: the silence before it
        // is part of the file, so the source offset is 0 as well.
        EXPECT_EQ(clip->start, 0);
        EXPECT_EQ(clip->end, c.end);
        EXPECT_EQ(clip->gain, 1);
        EXPECT_TRUE(clip->enabled);
        EXPECT_EQ(clip->ducking, VideoAudioDucking());
        EXPECT_EQ(PcmFile::open(clip->sourcePath).frameCount(), VideoAudioClip::audioFrame(c.end));
    }
}

TEST(WebcamAudioService, TheRenderingIsFoundAgainByItsLayout) {
    Camera camera;
    const std::vector<VideoMediaOverlay> pieces{camera.piece(0, 1, 0), camera.piece(2, 3, 4)};
    const std::optional<VideoAudioClip> first = camera.materialize(pieces);
    ASSERT_TRUE(first);

    // Found again before ffmpeg is looked for: a failing one beside ffprobe is never run, and
    // none at all is needed.
    const QString probe = camera.probeBesideFailingFfmpeg();
    // Together with the failing program beside ffprobe this leaves no working ffmpeg, so the next
    // call can succeed only by finding the earlier file.
    camera.lookups.locateExecutable = [](const QString&) { return std::nullopt; };
    EXPECT_EQ(camera.materialize(pieces, probe), first);
    EXPECT_TRUE(test::FakeProgram::recordedArguments(
                    QFileInfo(probe).dir().filePath(QStringLiteral("ffmpeg")))
                    .isEmpty());
    // The renders below need a real ffmpeg again.
    camera.lookups = WebcamAudioService::Lookups::standard();

    // One gain from 1 to 0.5: another file, that piece halved, the other unchanged.
    std::vector<VideoMediaOverlay> quieter = pieces;
    quieter[1].audioGain = 0.5;
    const std::optional<VideoAudioClip> halved = camera.materialize(quieter);
    ASSERT_TRUE(halved);
    EXPECT_NE(halved->sourcePath, first->sourcePath);
    const std::vector<float> before = samplesOf(first->sourcePath);
    const std::vector<float> after = samplesOf(halved->sourcePath);
    ASSERT_EQ(after.size(), before.size());
    // The second piece starts at 2 s, frame 96,000, which is index 192,000 in the interleaved
    // samples. Halving a float is exact at these values, so no tolerance is needed; `i / 2`
    // reports the frame.
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], i < 2 * 96'000 ? before[i] : 0.5f * before[i]) << i / 2;

    // A file of the right name with the wrong length is made again and replaces it.
    {
        // Writes 100 stereo frames, 200 samples, over a rendering of 3 s. The constant 0.25 also
        // makes it plain if the old content survives.
        PcmFile shortened = PcmFile::createFloatCaf(first->sourcePath, 48'000, 2);
        const std::vector<float> frames(200, 0.25f);
        shortened.write(frames.data(), 100);
        shortened.close();
    }
    // An equal clip means the same path, so the samples read next come from the file that was
    // replaced.
    EXPECT_EQ(camera.materialize(pieces), first);
    EXPECT_EQ(samplesOf(first->sourcePath), before);
}

TEST(WebcamAudioService, Failures) {
    Camera camera;
    const QString notCovered = QStringLiteral("Запись камеры не покрывает выбранную часть звука.");
    // The camera sound ends inside the piece, and the piece's offset lies past its end.
    for (const VideoMediaOverlay& piece :
         {camera.piece(1, 2, 19.5), camera.piece(0, 1, 20), camera.piece(0, 1, 25)}) {
        // The first piece needs camera seconds 19.5 to 20.5 of a 20 s recording, the second starts
        // exactly at its end and the third beyond it; all three must give the same message.
        EXPECT_EQ(failureText<VideoAudioMixError>([&] { camera.materialize({piece}); }), notCovered)
            << piece.sourceOffset;
        // Checked after each piece, so a leftover can be traced to the piece that caused it.
        EXPECT_TRUE(camera.files(QStringLiteral(".webcam-")).isEmpty());
        EXPECT_TRUE(camera.files(QStringLiteral("raw-webcam-")).isEmpty());
    }

    // No ffmpeg beside ffprobe or anywhere else, and nothing cached.
    const QString tools = camera.folder.filePath(QStringLiteral("only-ffprobe"));
    QDir().mkpath(tools);
    const QString probe = test::writeScript(
        tools, QStringLiteral("ffprobe"), QStringLiteral("exec '%1' \"$@\"\n").arg(camera.ffprobe));
    camera.lookups.locateExecutable = [](const QString&) { return std::nullopt; };
    // Caught by hand because the whole error value is compared here, not its text.
    try {
        camera.materialize({camera.piece(0, 1, 0)}, probe);
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error, MorvaneError::missingTool(QStringLiteral("ffmpeg")));
    }
    camera.lookups = WebcamAudioService::Lookups::standard();

    // The camera file answers differently after the render: nothing is published.
    int readings = 0;
    // Adds a running number to the real identity, so two readings of an untouched file differ, as
    // if it had been changed in between.
    camera.lookups.identity = [&](const QUrl& url) {
        return AudioReplacementService::identity(url) + QString::number(readings++);
    };
    EXPECT_EQ(failureText<VideoAudioMixError>([&] { camera.materialize({camera.piece(0, 1, 0)}); }),
              QStringLiteral("Запись камеры изменилась во время подготовки звука."));
    // One reading before the render and one after it; the comparison of the two is what stops the
    // file from being published.
    EXPECT_EQ(readings, 2);
    EXPECT_TRUE(camera.files(QStringLiteral(".webcam-")).isEmpty());
    EXPECT_TRUE(camera.files(QStringLiteral("raw-webcam-")).isEmpty());
}

TEST(WebcamAudioService, CancellingTheRenderLeavesNoFile) {
    Camera camera;
    // 5 minutes of mostly silence: a render of many blocks.
    const std::vector<VideoMediaOverlay> pieces{camera.piece(0, 1, 0), camera.piece(299, 300, 0)};
    // Cancels as soon as the render's work file appears.
    QTimer watch;
    // An interval of 0 fires on each pass of the event loop, so the folder is polled while
    // `materialize` waits and the cancel arrives during the render.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!camera.files(QStringLiteral(".webcam-")).isEmpty()) {
            camera.token->cancel();
            // Stops the polling once the token is cancelled, as one request is enough.
            watch.stop();
        }
    });
    watch.start();
    EXPECT_THROW(camera.materialize(pieces), CancelledError);
    // Confirms that the exception followed the timer's cancel, and so that a work file did exist
    // at some point.
    EXPECT_TRUE(camera.token->isCancelled());
    EXPECT_TRUE(camera.files(QStringLiteral(".webcam-")).isEmpty());
    EXPECT_TRUE(camera.files(QStringLiteral("raw-webcam-")).isEmpty());
}

TEST(WebcamAudioService, ThePrimaryMixPlaysTheCameraOverItsPiecesAndTheScreencastElsewhere) {
    Camera camera;
    // 5 s of a 1 kHz tone at 0.5 on both channels.
    const QString screencast = camera.copy(
        test::MediaFixtures::make(
            QStringLiteral("screencast-1k-5s.wav"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=5"),
             QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}),
        QStringLiteral("screencast.wav"));
    const QString ffmpeg = *ToolLocator::locateExecutable(QStringLiteral("ffmpeg"));
    const VideoAudioClip mix = waitForTask(VideoAudioPrimaryMixService::materialize(
        screencast, 0, 5, {camera.piece(1, 2, 5), camera.piece(3, 3.5, 0, 0.5)}, false, ffmpeg,
        camera.ffprobe, camera.cache, {}, WebcamAudioService::materialize, camera.token));
    const std::vector<float> samples = samplesOf(mix.sourcePath);
    ASSERT_EQ(samples.size(), 2u * 240'000);
    for (std::size_t n = 0; n < 240'000; ++n) {
        const double t = double(n) / 48'000;
        double expected = 0.5 * std::sin(2 * pi * 1000 * t);
        // Shifting the 1 kHz tone by one frame changes it by up to about 0.065, so this bound
        // still catches a shift.
        double tolerance = 1e-5;
        // The borders are timeline seconds 1 and 2, and below 3 and 3.5, in frames. They are
        // tested to the frame, which leaves no room for a fade between tone and camera.
        if (n >= 48'000 && n < 96'000) {
            // The camera replaces the tone and isn't added to it: at t = 1.5 the sample must be
            // 0.55, from camera second 5.5.
            expected = cameraValue(5 + t - 1);
            tolerance = oneSample;
        } else if (n >= 144'000 && n < 168'000) {
            // The piece's own gain survives the mix: at t = 3.25 the camera value 0.025 becomes
            // 0.0125.
            expected = 0.5 * cameraValue(t - 3);
            tolerance = oneSample;
        }
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_NEAR(samples[2 * n + c], expected, tolerance) << n;
    }
}

} // namespace
} // namespace morvane
