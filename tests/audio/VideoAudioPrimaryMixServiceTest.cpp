#include "audio/VideoAudioPrimaryMixService.h"
#include "AudioEngineFixtures.h"
#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixError.h"
#include "core/MorvaneError.h"
#include "platform/PcmFile.h"
#include "platform/Uuid.h"
#include "support/AwaitTask.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/time.h>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double pi = 3.14159265358979323846;
const QUuid group = *Uuid::parse(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));

std::vector<float> readAll(const QString& path) {
    PcmFile file = PcmFile::open(path);
    // Frame counts are per channel pair here, so the buffer needs frames times channels; samples
    // of one frame lie side by side.
    std::vector<float> samples(std::size_t(file.frameCount() * file.channels()));
    EXPECT_EQ(file.read(samples.data(), file.frameCount()), file.frameCount());
    return samples;
}

// A 48 kHz stereo float CAF of `frames` frames: an 880 Hz sine on the left, its negative on
// the right.
void writeWebcamTone(const QString& path, std::int64_t frames) {
    PcmFile file = PcmFile::createFloatCaf(path, 48'000, 2);
    std::vector<float> samples(std::size_t(frames * 2));
    for (std::int64_t f = 0; f < frames; ++f) {
        // The opposite signs make swapped channels visible, and 880 Hz against the screencast's
        // 440 Hz shows which source a sample came from.
        samples[std::size_t(2 * f)] = float(0.25 * std::sin(2 * pi * 880 * double(f) / 48'000));
        samples[std::size_t(2 * f + 1)] = -samples[std::size_t(2 * f)];
    }
    file.write(samples.data(), frames);
    // Closed here so that the file is complete before a test opens it for reading.
    file.close();
}

struct Mix {
    // Must stay the first member: the initialisers below use its path, and reverse destruction
    // removes the folder only after the members that work in it are gone.
    QTemporaryDir folder;
    LoggedTools tools{folder.path()};
    QString cache = folder.filePath(QStringLiteral("cache"));
    // 3 s of a 440 Hz sine, 48 kHz stereo float.
    QString screencast = MediaFixtures::make(
        QStringLiteral("screencast-440.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000:d=3"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
    // A private copy, because one test changes its modification time and the screencast fixture
    // must keep its own.
    QString reference = privateCopy(screencast, folder.path(), QStringLiteral("screen.wav"));
    // The camera recording the pieces name, and the webcam sound the stand-in returns.
    QString camera = privateCopy(toneFile(2, 1), folder.path(), QStringLiteral("camera.wav"));
    QString webcamSound = folder.filePath(QStringLiteral("webcam.caf"));
    int webcamCalls = 0;
    std::function<void()> duringWebcam;
    // Whether the stand-in returns a webcam sound at all (the service returns none without
    // pieces).
    bool cameraSound = true;

    Mix() { writeWebcamTone(webcamSound, 3 * 48'000); }

    VideoMediaOverlay piece(double start, double end) const {
        VideoMediaOverlay overlay;
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = camera;
        overlay.sourceDuration = 1;
        overlay.start = start;
        overlay.end = end;
        overlay.webcamGroupID = group;
        return overlay;
    }

    VideoAudioPrimaryMixService::WebcamAudio standIn() {
        // The coroutine reaches the Mix through the captured this, so both the function object and
        // the Mix must outlive the task; materialize() below waits for it to finish.
        return [this](std::vector<VideoMediaOverlay>, QString, std::vector<QString>, QString,
                      CancellationTokenPtr) -> QCoro::Task<std::optional<VideoAudioClip>> {
            ++webcamCalls;
            if (duringWebcam)
                duringWebcam();
            if (!cameraSound)
                co_return std::nullopt;
            VideoAudioClip clip;
            // A new random id on each call: the finished clip must carry the fixed primary mix id
            // instead, or a rebuilt mix would not compare equal to the earlier one.
            clip.id = QUuid::createUuid();
            clip.sourcePath = webcamSound;
            co_return clip;
        };
    }

    VideoAudioClip materialize(double duration, std::vector<VideoMediaOverlay> media,
                               bool originalMuted = false,
                               std::optional<QString> withReference = std::nullopt) {
        // Leaving the argument out selects the Mix's own reference; it does not mean a mix without
        // one.
        const std::optional<QString> file = withReference.value_or(reference);
        return waitForTask(VideoAudioPrimaryMixService::materialize(
            file, 0, duration, std::move(media), originalMuted, tools.ffmpeg, tools.ffprobe, cache,
            {}, standIn(), CancellationToken::create()));
    }
    QStringList entries() const {
        // Hidden files are listed too, so an unfinished file left under a dot name would also show
        // up.
        return QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST(VideoAudioPrimaryMix, WebcamFramesReplaceTheScreencastInsideTheStretches) {
    Mix mix;
    const VideoAudioClip clip = mix.materialize(3, {mix.piece(1, 2)});
    EXPECT_EQ(clip.id, VideoAudioClip::primaryMixID());
    EXPECT_EQ(clip.name, QStringLiteral("Основная дорожка · скринкаст + вебкамера"));
    EXPECT_EQ(clip.start, 0);
    EXPECT_EQ(clip.end, 3);
    EXPECT_EQ(clip.sourceDuration, 3);
    EXPECT_FALSE(clip.trackID);
    EXPECT_FALSE(clip.ducking.enabled);
    EXPECT_TRUE(QFileInfo(clip.sourcePath).fileName().startsWith(QStringLiteral("raw-main-mix-")));

    PcmFile file = PcmFile::open(clip.sourcePath);
    EXPECT_EQ(file.frameCount(), 144'000);
    EXPECT_EQ(file.sampleRate(), 48'000);
    EXPECT_EQ(file.channels(), 2);
    const std::vector<float> mixed = readAll(clip.sourcePath);
    const std::vector<float> webcam = readAll(mix.webcamSound);
    const std::vector<float> screen = readAll(mix.screencast);
    float screenDifference = 0;
    for (std::size_t f = 0; f < 144'000; ++f) {
        // The stretch is half open: 1 s to 2 s covers frames 48,000 to 95,999. The webcam file
        // runs on the timeline's clock, so mix frame 48,000 equals its frame 48,000, not its first
        // one.
        const bool fromWebcam = f >= 48'000 && f < 96'000;
        const std::vector<float>& expected = fromWebcam ? webcam : screen;
        for (std::size_t c = 0; c < 2; ++c) {
            // Webcam samples must match bit for bit. For the screencast only the largest
            // difference is kept and checked once after the loop, since it may deviate by less
            // than 1e-6.
            if (fromWebcam)
                ASSERT_EQ(mixed[2 * f + c], expected[2 * f + c]) << f;
            else
                screenDifference =
                    std::max(screenDifference, std::fabs(mixed[2 * f + c] - expected[2 * f + c]));
        }
    }
    EXPECT_LT(screenDifference, 1e-6);
    // Frame 96,000 is the screencast's again (the webcam's right channel is negative there).
    EXPECT_NEAR(mixed[2 * 96'000 + 1], screen[2 * 96'000 + 1], 1e-6);

    // Unchanged inputs: found at the cache probe, nothing prepared.
    const QString runs = mix.tools.runs();
    EXPECT_EQ(mix.materialize(3, {mix.piece(1, 2)}), clip);
    EXPECT_EQ(mix.tools.runs(), runs);
    EXPECT_EQ(mix.webcamCalls, 1);

    // A file of the key with the wrong length is rebuilt.
    ASSERT_TRUE(QFile(clip.sourcePath).resize(QFileInfo(clip.sourcePath).size() - 8'000));
    // The cut removed 8,000 bytes, which is 1,000 stereo float frames at 8 bytes each. The same
    // key then leads to the same path, now with 144,000 frames again.
    EXPECT_EQ(mix.materialize(3, {mix.piece(1, 2)}), clip);
    EXPECT_EQ(PcmFile::open(clip.sourcePath).frameCount(), 144'000);
    EXPECT_EQ(mix.webcamCalls, 2);
}

TEST(VideoAudioPrimaryMix, MutedOrShortScreencastIsSilence) {
    Mix mix;
    // Muted: silence outside the webcam stretch and no preparation of the screencast.
    const VideoAudioClip muted = mix.materialize(2, {mix.piece(0.5, 1)}, true);
    // An empty log means neither tool was started: a muted screencast is never converted, and the
    // webcam sound is already 48 kHz stereo float.
    EXPECT_EQ(mix.tools.runs(), QString());
    const std::vector<float> samples = readAll(muted.sourcePath);
    ASSERT_EQ(samples.size(), 2u * 96'000);
    const std::vector<float> webcam = readAll(mix.webcamSound);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Two samples make a frame, so the stretch from 0.5 s to 1 s is frames 24,000 to 47,999.
        const std::size_t f = i / 2;
        ASSERT_EQ(samples[i], f >= 24'000 && f < 48'000 ? webcam[i] : 0.0f) << f;
    }

    // A screencast of 1 s under a 2 s soundtrack: the rest is silence; without webcam pieces
    // the stand-in returns a clip that switches nothing in.
    const QString shortScreen =
        privateCopy(toneFile(2, 1), mix.folder.path(), QStringLiteral("short.wav"));
    const VideoAudioClip padded = mix.materialize(2, {}, false, shortScreen);
    const std::vector<float> paddedSamples = readAll(padded.sourcePath);
    ASSERT_EQ(paddedSamples.size(), 2u * 96'000);
    // Without this check a file that is silent from start to end would pass the loop below.
    EXPECT_NE(paddedSamples[2 * 100], 0.0f);
    // Starts at frame 48,000, the end of the 1 s screencast, and runs through the second half of
    // the 96,000 frames.
    for (std::size_t i = 2 * 48'000; i < paddedSamples.size(); ++i)
        ASSERT_EQ(paddedSamples[i], 0.0f) << i / 2;
}

TEST(VideoAudioPrimaryMix, WithoutTheCameraTheMixIsTheScreencastCutOrPadded) {
    Mix mix;
    mix.cameraSound = false;
    const std::vector<float> screen = readAll(mix.screencast);
    ASSERT_EQ(screen.size(), 2u * 144'000);
    // The 3 s screencast fits exactly, is cut to 96,000 frames, and is padded with 48,000 silent
    // frames. All three share one cache, so the length check would also catch a file reused for
    // the wrong duration.
    for (const double duration : {3.0, 2.0, 4.0}) {
        const VideoAudioClip clip = mix.materialize(duration, {});
        EXPECT_TRUE(
            QFileInfo(clip.sourcePath).fileName().startsWith(QStringLiteral("raw-main-mix-")));
        const std::vector<float> mixed = readAll(clip.sourcePath);
        ASSERT_EQ(mixed.size(), std::size_t(2 * 48'000 * duration)) << duration;
        // With no webcam sound the screencast is expected sample for sample, not within a
        // tolerance.
        for (std::size_t i = 0; i < mixed.size(); ++i)
            ASSERT_EQ(mixed[i], i < screen.size() ? screen[i] : 0.0f) << duration << " " << i / 2;
    }
}

TEST(VideoAudioPrimaryMix, DurationChecksAndAReferenceChangedDuringTheMix) {
    Mix mix;
    // Infinity and NaN are listed because they have no usable frame count; NaN also fails every
    // ordering comparison, so a plain test for "not above zero" and one for "too long" behave
    // differently on it.
    for (const double duration :
         {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan(""), 31'536'000.5}) {
        try {
            mix.materialize(duration, {});
            ADD_FAILURE() << duration;
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange) << duration;
        }
    }

    // The reference touched after its identity went into the key.
    mix.duringWebcam = [&] {
        // Only the time changes, not size or content, so the refusal must come from comparing the
        // identity again after the webcam step.
        const timeval times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ::utimes(QFile::encodeName(mix.reference).constData(), times);
    };
    try {
        mix.materialize(1, {mix.piece(0, 0.5)});
        ADD_FAILURE();
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Основной звук изменился во время подготовки. Повторите её."));
    }
    // The refused mix may leave nothing behind, neither a finished file nor a partial one with
    // this name.
    EXPECT_TRUE(mix.entries().filter(QStringLiteral("main-mix")).isEmpty());
    // The next call takes the new identity: another key, a published file.
    mix.duringWebcam = {};
    const VideoAudioClip clip = mix.materialize(1, {mix.piece(0, 0.5)});
    // Exactly one file, the returned one, so the refused attempt added none to the cache.
    EXPECT_EQ(mix.entries().filter(QStringLiteral("main-mix")),
              QStringList{QFileInfo(clip.sourcePath).fileName()});
}

TEST(AudioReplacementIdentity, TextOfPathSizeAndTimeAndItsRefusals) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("запись.wav"));
    {
        // The inner scope closes the file before its time is set, so closing it cannot move the
        // time again. It stays empty, hence the size 0 in the texts below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const timeval whole[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), whole), 0);
    // The temporary folder may itself be reached through a link, so the expected path has to be
    // the resolved one.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    EXPECT_EQ(AudioReplacementService::identity(QUrl::fromLocalFile(path)),
              resolved + QStringLiteral(":0:1700000000.0"));
    const QString link = folder.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(path, link));
    // Path, size and time are all taken from the link's target, so both names give one identity.
    EXPECT_EQ(AudioReplacementService::identity(QUrl::fromLocalFile(link)),
              AudioReplacementService::identity(QUrl::fromLocalFile(path)));
    // 500,000 microseconds are half a second: the text keeps the fraction as "0.5", while a whole
    // second count is written with ".0".
    const timeval half[2] = {{0, 500'000}, {0, 500'000}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), half), 0);
    EXPECT_EQ(AudioReplacementService::identity(QUrl::fromLocalFile(path)),
              resolved + QStringLiteral(":0:0.5"));

    const auto refusal = [](const QUrl& url) {
        try {
            AudioReplacementService::identity(url);
            // Returned when nothing is thrown, so the text comparison fails with a readable
            // message.
            return QStringLiteral("no error");
        } catch (const DescribedError& error) {
            return error.errorDescription();
        }
    };
    EXPECT_EQ(refusal(QUrl(QStringLiteral("https://example.org/a.wav"))),
              QStringLiteral("Нужен локальный аудиофайл."));
    // The folder exists but is not a file, and it gets the "not found" text; a path that does not
    // exist raises FileSystemError instead.
    EXPECT_EQ(refusal(QUrl::fromLocalFile(folder.path())), QStringLiteral("Аудиофайл не найден."));
    EXPECT_THROW(AudioReplacementService::identity(
                     QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.wav")))),
                 FileSystemError);
}

} // namespace
