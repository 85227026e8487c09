/*
 * Runs the waveform analysis with the located ffmpeg and ffprobe and checks each way it can get
 * its bins. A request without a stream is answered as silence, one with a prepared file or a
 * native base is read directly, and otherwise the main sound is rendered first. Bin counts tell
 * the last two apart: 1000 a second for a direct read, 200 for a rendered one. Each test also
 * checks that no work folder stays behind.
 */
#include "waveform/editing/PrimaryTimelineWaveformModel.h"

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

struct Analysis {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir references;
    MediaTools tools = ToolLocator::locateMediaTools();

    VideoAudioWaveform run(const Request& request) {
        // Blocks until the task ends. An error inside it comes out of this call as an exception,
        // which the test of bad durations catches.
        return test::waitForTask(
            PrimaryTimelineWaveformModel::analyze(request, *tools.ffmpeg, *tools.ffprobe,
                                                  references.path(), CancellationToken::create()));
    }
    bool workFolderLeft() const {
        return !temporary.entries(PrimaryTimelineWaveformModel::workFolderPrefix).isEmpty();
    }
};

// No stream means silence. The timeline lasts 10 s unless given, so requests for other lengths may
// need their own.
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
    // The key writes a whole number of seconds with one decimal, 60.0, while 60 s at 48000 frames
    // a second make the 2,880,000 frames below.
    EXPECT_EQ(silent.cacheKey, QStringLiteral("silent-main-60.0"));
    EXPECT_EQ(silent.bins, std::vector{VideoAudioWaveform::Bin::zero()});
    EXPECT_EQ(silent.frameCount, 2'880'000);
    EXPECT_TRUE(silent.isValid());
    EXPECT_EQ(PrimaryTimelineWaveformModel::silentKey(2.5), QStringLiteral("silent-main-2.5"));
    EXPECT_EQ(PrimaryTimelineWaveformModel::silentKey(0.1), QStringLiteral("silent-main-0.1"));

    EXPECT_NO_THROW(analysis.run(make(QStringLiteral("/x.mp4"), 31'536'000, std::nullopt)));
    // The upper limit itself was accepted above; half a second more is refused. NaN compares false
    // with every number, so it needs its own place in this list.
    for (const double bad : {0.0, -1.0, std::nan(""), 31'536'000.5}) {
        try {
            analysis.run(make(QStringLiteral("/x.mp4"), bad, std::nullopt));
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
    // The file exists and can be opened but holds no audio, so the fallback is tested on a failed
    // read, not on a missing file.
    const QString broken = folder.filePath("broken.caf");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not sound");
    // Closing writes the buffered text to disk before the analysis reads the file.
    file.close();
    const VideoAudioWaveform native =
        analysis.run(make(sine, 10, 0, Request::NativeBase{sine, 0}, broken));
    EXPECT_EQ(native.bins.size(), 10000u);
    // A sine of amplitude 0.5 has an rms of 0.5 / √2 ≈ 0.3536.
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
    EXPECT_EQ(rendered.bins.size(), 600u);
    // Bin 300 lies at 1.5 s, the middle of the sound.
    EXPECT_GT(rendered.bins[300].peak, 0.05f);
    EXPECT_FALSE(analysis.workFolderLeft());

    // The prepared sound lasts the timeline's length whatever the stream's own.
    EXPECT_EQ(
        analysis.run(make(video, 3.25, 1, std::nullopt, std::nullopt, BaseTimeline::identity(3)))
            .frameCount,
        156000);
    // The 156000 frames are 3.25 s at 48000 a second: the count follows the requested duration,
    // not the 3 s timeline.
    EXPECT_FALSE(analysis.workFolderLeft());
}
