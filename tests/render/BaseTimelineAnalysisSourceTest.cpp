/*
 * Tests which file an analysis of an edited track is given to read. An unedited track gets the
 * source path back; an edited one gets a rendered copy, kept in a cache folder and found again on
 * the next request. The copies are compared with the source by picture and by sound on both sides
 * of a cut. Refused, failed and cancelled requests are checked for leaving the cache folder as it
 * was.
 */
#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/CancelledError.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/AudioReader.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace morvane {
namespace {

using test::waitForTask;

// 5 s whose every frame differs from its neighbours (a moving pattern and a frame counter).
QString fiveSeconds() {
    // At 30 frames a second, -g 60 allows key frames to lie 2 s apart, so a cut may fall between
    // two of them.
    return test::MediaFixtures::make(
        QStringLiteral("analysis-5s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=5", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=5", "-c:v", "libx264", "-g", "60",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Hidden entries are listed too, so that a staged file with a leading dot would be noticed.
QStringList everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString analysis(const QString& source, const BaseTimeline& timeline, const MediaTools& tools,
                 const QString& directory) {
    return waitForTask(BaseTimelineService::analysisSource(source, timeline, tools, directory,
                                                           CancellationToken::create()));
}

TEST(BaseTimelineAnalysisSourceTest, AnUntouchedTrackReadsTheSourceAndWritesNothing) {
    QTemporaryDir parent;
    // The folder is named but not created, so its absence afterwards shows that nothing was
    // written.
    const QString directory = parent.filePath(QStringLiteral("не создана"));
    const QString source = fiveSeconds();
    // The second track is split at 2 s, but its pieces touch and keep their order, so it still
    // plays like the source.
    for (const BaseTimeline& untouched :
         {BaseTimeline::identity(5),
          test::timeline(5, {test::sourceSpan(1, 0, 2), test::sourceSpan(2, 2, 5)})})
        EXPECT_EQ(analysis(source, untouched, ToolLocator::locateMediaTools(), directory), source);
    EXPECT_FALSE(QFileInfo::exists(directory));

    try {
        // The span ends at 1 s, before its start at 3 s, and is refused before the cache folder is
        // created.
        analysis(source, test::timeline(5, {test::sourceSpan(1, 3, 1)}),
                 ToolLocator::locateMediaTools(), directory);
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
    EXPECT_FALSE(QFileInfo::exists(directory));
}

TEST(BaseTimelineAnalysisSourceTest, TheCopyShowsTheEditedTrackOnItsOwnClockAndIsReused) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const QString source = fiveSeconds();
    // 1–3 s removed.
    const BaseTimeline edited =
        test::timeline(5, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 5)});
    const QString copy = analysis(source, edited, ToolLocator::locateMediaTools(), cache.path());
    const QString name = QFileInfo(copy).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("base-analysis-")));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".mov")));
    // Between the prefix and the extension stands a key of 64 characters.
    EXPECT_EQ(name.size(), QStringLiteral("base-analysis-.mov").size() + 64);
    // Nothing but the entry stays: no temporary file, no staged file, no work folder.
    EXPECT_EQ(everything(cache.path()), QStringList{name});
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-base-export-")).isEmpty());

    const QJsonObject answer = test::probe(copy);
    EXPECT_NEAR(test::formatDuration(answer), 3.0, 0.05);
    const QJsonObject video = test::firstStream(answer, QStringLiteral("video"));
    EXPECT_EQ(video[QStringLiteral("codec_name")].toString(), QStringLiteral("h264"));
    EXPECT_EQ(video[QStringLiteral("pix_fmt")].toString(), QStringLiteral("yuv420p"));
    EXPECT_EQ(video[QStringLiteral("has_b_frames")].toInt(), 0);
    EXPECT_EQ(
        test::firstStream(answer, QStringLiteral("audio"))[QStringLiteral("codec_name")].toString(),
        QStringLiteral("aac"));

    // Display 1.5 s is source 3.5 s: that frame and not its neighbour.
    const QImage frame = test::engineFrame(copy, 1.5);
    const double exact = test::psnr(frame, test::engineFrame(source, 3.5));
    EXPECT_GE(exact, 35);
    EXPECT_LT(test::psnr(frame, test::engineFrame(source, 3.5 + 1.0 / 30)), exact - 5);
    // The last frame before the cut and the first after it (read in the middle of each).
    const double half = 0.5 / 30;
    EXPECT_GE(test::psnr(test::engineFrame(copy, 1 - half), test::engineFrame(source, 1 - half)),
              35);
    EXPECT_GE(test::psnr(test::engineFrame(copy, 1 + half), test::engineFrame(source, 3 + half)),
              35);

    // Asked again: the entry, without running anything (an ffmpeg that fails would throw).
    QTemporaryDir programs;
    test::FakeProgram failing;
    failing.exitCode = 1;
    MediaTools broken = ToolLocator::locateMediaTools();
    broken.ffmpeg = failing.write(programs.path(), QStringLiteral("ffmpeg"));
    // The probe fails as well, so even a look at the source through ffprobe would break the
    // repeated request.
    broken.ffprobe = failing.write(programs.path(), QStringLiteral("ffprobe"));
    EXPECT_EQ(analysis(source, edited, broken, cache.path()), copy);
    // Another edit is another copy, and a failed one leaves the entries as they were.
    EXPECT_THROW(
        analysis(source, test::timeline(5, {test::sourceSpan(1, 0, 2)}), broken, cache.path()),
        MorvaneError);
    EXPECT_EQ(everything(cache.path()), QStringList{name});
}

TEST(BaseTimelineAnalysisSourceTest, TheCopysSoundStopsExactlyAtTheCut) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    // A 1 kHz tone over the source's first 3 s, silence after.
    const QString source = test::MediaFixtures::make(
        QStringLiteral("analysis-tone-then-silence.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=5", "-f", "lavfi", "-i",
         "aevalsrc='if(lt(t,3),0.5*sin(2*PI*1000*t),0)':s=48000:d=5", "-c:v", "libx264", "-g", "60",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // 1–3 s removed: the tone stops at the cut, display 1 s.
    const BaseTimeline edited =
        test::timeline(5, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 5)});
    const QString copy = analysis(source, edited, ToolLocator::locateMediaTools(), cache.path());

    // Gives the root mean square of a run of samples, with both channels counted together. The
    // caller must keep from + count within the buffer.
    const auto level = [](const std::vector<float>& samples, std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(count));
    };
    av::AudioReader reader(copy);
    const double tone = 0.5 / std::sqrt(2.0);
    // Positions are in frames at 48 kHz, and 4800 stereo frames hold 9600 samples. Frame 24000 is
    // display 0.5 s, inside the tone; frame 96000 is display 2 s, which is source 4 s and silent.
    // A sine of amplitude 0.5 has a level of about 0.354.
    EXPECT_NEAR(level(reader.read(24000, 4800), 0, 9600), tone, 0.05);
    EXPECT_LT(level(reader.read(96000, 4800), 0, 9600), 0.01);
    // From 0.9 s in windows of 2.5 ms: the sound falls below half the tone at the cut, not an
    // encoder's frame (21 ms) before or after it.
    const std::vector<float> around = reader.read(43200, 9600);
    // Counted in samples: 240 are 120 stereo frames, or 2.5 ms. The division by 2 below turns the
    // sample position back into frames, so a fall found at 9600 gives 0.9 + 4800 / 48000 = 1.0 s.
    constexpr std::size_t window = 240;
    std::optional<double> fall;
    for (std::size_t at = 0; !fall && at + window <= around.size(); at += window)
        if (level(around, at, window) < tone / 2)
            fall = 0.9 + double(at / 2) / 48000;
    ASSERT_TRUE(fall);
    EXPECT_NEAR(*fall, 1.0, 0.005);
}

TEST(BaseTimelineAnalysisSourceTest, CancellingDuringTheExportLeavesNothing) {
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const QString source = fiveSeconds();
    // A black second between the two source pieces makes three pieces to write, 4 s in total.
    const BaseTimeline edited = test::timeline(
        5, {test::sourceSpan(1, 0, 1), test::blackSpan(2, 1), test::sourceSpan(3, 3, 5)});
    const CancellationTokenPtr token = CancellationToken::create();
    // Cancelled once the first piece is being written.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // An empty work folder is not enough, as it may exist before any writing has begun.
        // Content in it or in the cache folder sets off the cancellation, and the timer is stopped
        // since one is sufficient.
        for (const QString& work : temporary.entries(QStringLiteral("Morvane-base-export-")))
            if (!QDir(TemporaryFolder::path() + u'/' + work).isEmpty() ||
                !everything(cache.path()).isEmpty()) {
                token->cancel();
                watch.stop();
            }
    });
    watch.start(5);
    EXPECT_THROW(waitForTask(BaseTimelineService::analysisSource(
                     source, edited, ToolLocator::locateMediaTools(), cache.path(), token)),
                 CancelledError);
    // Confirms that the timer did cancel the token.
    EXPECT_TRUE(token->isCancelled());
    EXPECT_TRUE(everything(cache.path()).isEmpty());
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-base-export-")).isEmpty());
}

} // namespace
} // namespace morvane
