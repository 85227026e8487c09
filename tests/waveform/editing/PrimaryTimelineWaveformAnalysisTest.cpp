/*
 * Runs the real waveform analysis on small sound files made with FFmpeg and checks which way it
 * takes for each request. A silent request is answered from its duration alone, a prepared file or
 * native base is read directly, and anything else has its sound rendered first. The shared fixture
 * supplies the tools, the folders and the wait for the task. The tests finish by checking that no
 * work folder remains, on success as well as on refusal or cancellation.
 */
#include "waveform/editing/PrimaryTimelineWaveformModel.h"

#include "audio/VideoAudioMixError.h"
#include "core/MorvaneError.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/ToolLocator.h"
#include "waveform/WaveformFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using Request = PrimaryTimelineWaveformRequest;

namespace {

// Both tools are dereferenced without a check, so these tests need FFmpeg and FFprobe on the
// machine. Leftovers are found by listing the entries of the temporary folder that carry the
// model's own prefix.
struct Analysis {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir references;
    MediaTools tools = ToolLocator::locateMediaTools();

    VideoAudioWaveform run(const Request& request) {
        return test::waitForTask(
            PrimaryTimelineWaveformModel::analyze(request, *tools.ffmpeg, *tools.ffprobe,
                                                  references.path(), CancellationToken::create()));
    }
    bool workFolderLeft() const {
        return !temporary.entries(PrimaryTimelineWaveformModel::workFolderPrefix).isEmpty();
    }
};

// No stream means a silent request. With a stream, the prepared file and the native base decide
// whether a direct read is possible; leaving out both forces rendering. The timeline stays 10 s
// long unless one is passed, whatever the duration.
Request make(const QString& source, double duration, std::optional<int> stream,
             std::optional<Request::NativeBase> native = std::nullopt,
             std::optional<QString> prepared = std::nullopt,
             BaseTimeline timeline = BaseTimeline::identity(10)) {
    return Request(source, std::move(timeline), stream, duration, {}, false, std::move(native),
                   std::nullopt, std::move(prepared), std::nullopt);
}

} // namespace

TEST(PrimaryTimelineWaveformAnalysis, SilentRequestGivesOneBinWithoutOpeningAFile) {
    Analysis analysis;
    const VideoAudioWaveform silent =
        analysis.run(make(QStringLiteral("/nonexistent.mp4"), 60, std::nullopt));
    EXPECT_EQ(silent.cacheKey, QStringLiteral("silent-main-60.0"));
    EXPECT_EQ(silent.bins, std::vector{VideoAudioWaveform::Bin::zero()});
    // The frame count follows the duration even though there is a single bin: 60 s × 48,000 =
    // 2,880,000.
    EXPECT_EQ(silent.frameCount, 2'880'000);
    EXPECT_TRUE(silent.isValid());
    // The seconds in the key are written in their shortest form, and a whole number keeps its
    // ".0", as in "60.0" above.
    EXPECT_EQ(PrimaryTimelineWaveformModel::silentKey(2.5), QStringLiteral("silent-main-2.5"));
    EXPECT_EQ(PrimaryTimelineWaveformModel::silentKey(0.1), QStringLiteral("silent-main-0.1"));

    // 31,536,000 s is still accepted, while half a second more is refused below.
    EXPECT_NO_THROW(analysis.run(make(QStringLiteral("/x.mp4"), 31'536'000, std::nullopt)));
    for (const double bad : {0.0, -1.0, std::nan(""), 31'536'000.5}) {
        try {
            analysis.run(make(QStringLiteral("/x.mp4"), bad, std::nullopt));
            // Records the failure without leaving the test, so the remaining durations are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
        }
    }
    EXPECT_FALSE(analysis.workFolderLeft());
}

TEST(PrimaryTimelineWaveformAnalysis, DirectReadsComeFirstAndFallThrough) {
    Analysis analysis;
    const QString sine = test::sine(10);
    // The prepared file is read whole at a thousand bins a second.
    const VideoAudioWaveform prepared = analysis.run(make(sine, 10, 0, std::nullopt, sine));
    EXPECT_EQ(prepared.cacheKey, QStringLiteral("native-preview"));
    EXPECT_EQ(prepared.bins.size(), 10000u);

    // A broken prepared file falls back to the native base.
    QTemporaryDir folder;
    const QString broken = folder.filePath("broken.caf");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not sound");
    file.close();
    // The native base is the sine file itself. Getting 10,000 bins again shows a direct read,
    // because the rendered path makes only 200 bins a second.
    const VideoAudioWaveform native =
        analysis.run(make(sine, 10, 0, Request::NativeBase{sine, 0}, broken));
    EXPECT_EQ(native.bins.size(), 10000u);
    // A bin of 1 ms holds 48 frames, exactly one period of the 1 kHz sine, so its RMS is 0.5 / √2
    // = 0.3536 wherever the bin starts.
    EXPECT_NEAR(native.bins[5000].rms, 0.3536, 0.003);
    EXPECT_FALSE(analysis.workFolderLeft());
}

TEST(PrimaryTimelineWaveformAnalysis, RenderedPathReadsThePreparedMainSound) {
    Analysis analysis;
    const QString video = test::MediaFixtures::standard();
    // No direct read: the source's own sound is prepared and read through the cache.
    const VideoAudioWaveform rendered =
        analysis.run(make(video, 3, 1, std::nullopt, std::nullopt, BaseTimeline::identity(3)));
    EXPECT_TRUE(rendered.isValid());
    EXPECT_EQ(rendered.sampleRate, 48000);
    // 600 bins over 3 s are 200 a second, or 240 frames a bin, which tells this path from the
    // direct reads with their 1,000.
    EXPECT_EQ(rendered.bins.size(), 600u);
    EXPECT_GT(rendered.bins[300].peak, 0.05f);
    EXPECT_FALSE(analysis.workFolderLeft());

    // The prepared sound lasts the timeline's length whatever the stream's own.
    EXPECT_EQ(
        analysis.run(make(video, 3.25, 1, std::nullopt, std::nullopt, BaseTimeline::identity(3)))
            .frameCount,
        156000);
    EXPECT_FALSE(analysis.workFolderLeft());
}

TEST(PrimaryTimelineWaveformAnalysis, RefusesWhatItCannotRenderBeforeRunningAnything) {
    Analysis analysis;
    const QString missing = QStringLiteral("/nonexistent/source.mp4");
    // One frame more than 2^30 frames of rendered sound.
    const double tooLong = double((std::int64_t(1) << 30) + 1) / 48000;
    try {
        analysis.run(
            make(missing, tooLong, 0, std::nullopt, std::nullopt, BaseTimeline::identity(tooLong)));
        ADD_FAILURE() << "rendered more than 2^30 frames";
    } catch (const VideoAudioMixError& error) {
        // The source does not exist, so getting this message rather than a file error shows that
        // the size is checked before the source is opened.
        EXPECT_EQ(error.message(),
                  QStringLiteral("Для построения аудиоволны требуется больше 8 ГБ PCM."));
    }

    // Webcam sound under a muted source: the camera's sound is not prepared for the waveform.
    VideoMediaOverlay piece;
    piece.sourcePath = QStringLiteral("/nonexistent/camera.mov");
    piece.kind = VideoMediaKind::video;
    piece.end = 2;
    piece.sourceDuration = 2;
    piece.webcamGroupID = QUuid::createUuid();
    // Built directly because make() can set neither the overlays nor the muted flag.
    const Request webcam(missing, BaseTimeline::identity(10), 0, 10, {piece}, true, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    try {
        analysis.run(webcam);
        ADD_FAILURE() << "rendered webcam sound";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("звук вебкамеры ещё не подготовлен."));
    }

    // A cancelled analysis ends with the cancellation, whatever way it was on.
    const auto cancelled = CancellationToken::create();
    cancelled->cancel();
    // This request could be answered from its prepared file, so the cancellation has to come out
    // as CancelledError, not as a waveform or as a failed read that falls through to the next way.
    EXPECT_THROW(test::waitForTask(PrimaryTimelineWaveformModel::analyze(
                     make(test::sine(1), 1, 0, std::nullopt, test::sine(1)), *analysis.tools.ffmpeg,
                     *analysis.tools.ffprobe, analysis.references.path(), cancelled)),
                 CancelledError);
    EXPECT_FALSE(analysis.workFolderLeft());
}
