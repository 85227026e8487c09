#include "document/ClipSegment.h"
#include "editor/assembly/StandardExportStages.h"
#include "render/FragmentExporter.h"
#include "render/JoinedExportPlan.h"

#include "core/FragmentExportError.h"
#include "core/MorvaneError.h"
#include "support/DocRecordings.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/LoggedFFmpeg.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "tools/FFprobeService.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

ClipSegment segment(double start, double end, bool audioOnly = false) {
    ClipSegment s;
    s.name = QStringLiteral("Фрагмент");
    s.start = start;
    s.end = end;
    s.audioOnly = audioOnly;
    return s;
}

MorvaneError::Case planFailure(const std::vector<ClipSegment>& segments,
                               std::span<const double> keyframes = {}) {
    try {
        JoinedExportPlan::make(segments, ExportMode::lossless, keyframes, 1920, 1080, false);
    } catch (const MorvaneError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no failure";
    return MorvaneError::Case::cancelled;
}

TEST(JoinedExportPlanTest, ChecksRangesThenMediaKindsThenKeyFrames) {
    EXPECT_EQ(planFailure({}), MorvaneError::Case::invalidRange);
    EXPECT_EQ(planFailure({segment(0, 0)}), MorvaneError::Case::invalidRange);
    EXPECT_EQ(planFailure({segment(-1, 2)}), MorvaneError::Case::invalidRange);
    EXPECT_EQ(planFailure({segment(0, INFINITY)}), MorvaneError::Case::invalidRange);
    EXPECT_EQ(planFailure({segment(0, 1), segment(1, 2, true)}),
              MorvaneError::Case::mixedJoinedMedia);
    EXPECT_EQ(planFailure({segment(0, 1), segment(1, 2, true), segment(3, NAN)}),
              MorvaneError::Case::invalidRange);
    const std::vector<double> keyframes{1.0, 2.0};
    EXPECT_EQ(planFailure({segment(0.5, 1.5)}, keyframes), MorvaneError::Case::noKeyframes);
}

TEST(JoinedExportPlanTest, ModeSizeAndKeyFrameStarts) {
    const std::vector<double> keyframes{0, 0.4, 0.8, 1.2};
    JoinedExportPlan plan =
        JoinedExportPlan::make(std::vector{segment(0.5, 1.0), segment(1.3, 2.0)},
                               ExportMode::lossless, keyframes, 1919, 1081, false);
    EXPECT_EQ(plan.mode, ExportMode::lossless);
    EXPECT_EQ(plan.width, 1920);
    EXPECT_EQ(plan.height, 1082);
    EXPECT_EQ(plan.segments[0].start, 0.4);
    EXPECT_EQ(plan.segments[1].start, 1.2);
    EXPECT_EQ(plan.segments[1].end, 2.0);
    EXPECT_DOUBLE_EQ(plan.duration(), 0.6 + 0.8);

    ClipSegment titled = segment(0.5, 1.0);
    VideoTextOverlay text;
    text.text = QStringLiteral("Привет");
    text.start = 0.6;
    text.end = 0.9;
    titled.videoTexts = CowVector<VideoTextOverlay>{text};
    plan = JoinedExportPlan::make(std::vector{titled}, ExportMode::lossless, keyframes, 1920, 1080,
                                  false);
    EXPECT_EQ(plan.mode, ExportMode::precise);
    EXPECT_EQ(plan.segments[0].start, 0.5);

    plan = JoinedExportPlan::make(std::vector{segment(0.5, 1.0, true)}, ExportMode::precise,
                                  keyframes, 1920, 1080, false);
    EXPECT_EQ(plan.mode, ExportMode::lossless);
    EXPECT_EQ(plan.segments[0].start, 0.5);
}

class JoinedExportTest : public ::testing::TestWithParam<ExportMode> {
protected:
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_P(JoinedExportTest, TwoFragmentsBecomeOneFile) {
    const QString source = wideSource(3);
    const std::vector<double> keyframes{0, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8};
    JoinedExportRequest request;
    request.stages = standardExportStages();
    request.executable = *ToolLocator::locateMediaTools().ffmpeg;
    request.input = source;
    request.output = folder.filePath(QStringLiteral("joined.mp4"));
    request.plan = JoinedExportPlan::make(std::vector{segment(0.4, 1.2), segment(2.0, 2.8)},
                                          GetParam(), keyframes, 640, 360, false);
    request.audioStreamIndex = 1;
    std::vector<double> progress;
    request.onProgress = [&](double p) { progress.push_back(p); };
    waitForTask(FragmentExporter::exportJoined(request, token));

    const QJsonObject answer = probe(request.output);
    // A stream copy keeps each part from its key frame with the encoder's reordering delay,
    // so it may run a few frames longer; a re-encode is exact.
    if (GetParam() == ExportMode::precise) {
        EXPECT_NEAR(formatDuration(answer), 1.6, 0.1);
    } else {
        EXPECT_GE(formatDuration(answer), 1.6 - 1.0 / 30);
        EXPECT_LE(formatDuration(answer), 2.1);
    }
    EXPECT_EQ(streamTypes(answer), (QStringList{QStringLiteral("video"), QStringLiteral("audio")}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty())
        << temporary.entries().join(u' ').toStdString();
}

// 8 s of picture whose 440 Hz tone sits near -30 LUFS for 4 s, then near -10 LUFS.
QString quietThenLoud() {
    return MediaFixtures::make(
        QStringLiteral("joined-quiet-then-loud.mp4"),
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=s=320x240:r=30:d=8",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000:duration=4",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000:duration=4",
         "-filter_complex",
         "[1]volume=-12dB[quiet];[2]volume=8dB[loud];[quiet][loud]concat=n=2:v=0:a=1[sound]",
         "-map",
         "0:v",
         "-map",
         "[sound]",
         "-c:v",
         "libx264",
         "-g",
         "12",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-b:a",
         "192k"});
}

// Each fragment is brought to -16 LUFS on its own (measured by an independent meter), in both
// modes: a lossless part is written in its source's container first, then levelled into
// Matroska, and no raw file outlives its part.
TEST_P(JoinedExportTest, LevelledFragmentsReachTheCommonLoudness) {
    LoggedFFmpeg ffmpeg;
    const std::vector<double> keyframes{0,   0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.2, 3.6,
                                        4.0, 4.4, 4.8, 5.2, 5.6, 6.0, 6.4, 6.8, 7.2, 7.6};
    JoinedExportRequest request;
    request.stages = standardExportStages();
    request.executable = ffmpeg.path();
    request.input = quietThenLoud();
    request.output = folder.filePath(QStringLiteral("levelled.mp4"));
    request.plan = JoinedExportPlan::make(std::vector{segment(0.4, 3.6), segment(4.4, 7.6)},
                                          GetParam(), keyframes, 320, 240, true);
    request.audioStreamIndex = 1;
    std::vector<double> progress;
    request.onProgress = [&](double p) { progress.push_back(p); };
    waitForTask(FragmentExporter::exportJoined(request, token));

    for (const double start : {0.0, 3.2}) {
        const Loudness levelled = loudness(request.output, start + 0.1, 3.0);
        EXPECT_NEAR(levelled.integrated, -16, 0.5) << start;
        EXPECT_LE(levelled.truePeak, -1.0) << start;
    }
    const std::vector<QStringList> runs = ffmpeg.runs();
    // The run that levels `raw` into `part`: the part was rendered into its raw file first.
    const auto levelling = [&](const QString& raw, const QString& part) {
        return std::find_if(runs.begin(), runs.end(), [&](const QStringList& run) {
            return run.contains(QStringLiteral("-filter:a:0")) &&
                   run[run.indexOf(QStringLiteral("-i")) + 1].endsWith(u'/' + raw) &&
                   run.last().endsWith(u'/' + part);
        });
    };
    const QString extension =
        GetParam() == ExportMode::precise ? QStringLiteral("mkv") : QStringLiteral("mp4");
    const auto first =
        levelling(QStringLiteral("raw-0.") + extension, QStringLiteral("part-0.mkv"));
    const auto second =
        levelling(QStringLiteral("raw-1.") + extension, QStringLiteral("part-1.mkv"));
    ASSERT_NE(first, runs.end());
    ASSERT_NE(second, runs.end());
    EXPECT_LT(first, second);
    const QStringList& join = runs.back();
    EXPECT_EQ(join.mid(join.indexOf(QStringLiteral("-c:a")), 4),
              (QStringList{"-c:a", "aac", "-b:a", "192k"}));

    ASSERT_FALSE(progress.empty());
    // Never back by more than rounding where one stage hands over to the next.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end(),
                                 [](double a, double b) { return b < a - 1e-12; }),
              progress.end());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty())
        << temporary.entries().join(u' ').toStdString();
}

// A fragment whose effect keeps the source's frame times (an auto zoom, a text), joined with a
// plain one, in either order: the joined file plays through for the sum of the fragments, its
// frames in order, and the effect's fragment looks as its own export does.
class JoinedEffectExportTest : public ::testing::Test {
protected:
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_F(JoinedEffectExportTest, AFragmentKeepingFrameTimesJoinsAPlainOne) {
    const QString source = wideSource(3);
    VideoAutoZoom zoom;
    zoom.start = 0.5;
    zoom.end = 1.1;
    zoom.centerX = 0.7;
    zoom.centerY = 0.3;
    VideoTextOverlay text;
    text.text = QStringLiteral("Привет, мир! Привет, мир! Привет, мир!");
    text.start = 2.1;
    text.end = 2.7;
    ClipSegment zoomed = segment(0.4, 1.2);
    zoomed.autoZooms = CowVector<VideoAutoZoom>{zoom};
    ClipSegment titled = segment(2.0, 2.8);
    titled.videoTexts = CowVector<VideoTextOverlay>{text};
    struct Case {
        const char* name;
        std::vector<ClipSegment> segments;
        // The fragment with the effect, and a time inside its effect, from the fragment's start.
        std::size_t effect;
        double at;
    };
    const std::vector<Case> cases{
        {"zoom first", {zoomed, segment(2.0, 2.8)}, 0, 0.5},
        {"text second", {segment(0.4, 1.2), titled}, 1, 0.4},
    };
    const QString ffmpeg = *ToolLocator::locateMediaTools().ffmpeg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JoinedExportRequest request;
        request.stages = standardExportStages();
        request.executable = ffmpeg;
        request.input = source;
        request.output = folder.filePath(QString::fromUtf8(c.name) + QStringLiteral(".mp4"));
        request.plan = JoinedExportPlan::make(c.segments, ExportMode::precise, {}, 640, 360, false);
        request.audioStreamIndex = 1;
        request.sourceWidth = 640;
        request.sourceHeight = 360;
        waitForTask(FragmentExporter::exportJoined(request, token));

        const std::vector<FfmpegReference::Packet> packets =
            FfmpegReference::packets(request.output);
        ASSERT_FALSE(packets.empty());
        for (std::size_t i = 1; i < packets.size(); ++i)
            ASSERT_LT(*packets[i - 1].dts, *packets[i].dts) << "packet " << i;
        const std::vector<double> shown = FfmpegReference::shownTimes(request.output);
        EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::greater_equal<>()) ==
                    shown.end());
        EXPECT_NEAR(shown.back() + 1.0 / 30, 1.6, 1.0 / 30 + 0.001);
        EXPECT_NEAR(formatDuration(probe(request.output)), 1.6, 1.0 / 30 + 0.001);

        const ClipSegment& effect = request.plan.segments[c.effect];
        FragmentExportRequest single;
        single.stages = request.stages;
        single.executable = ffmpeg;
        single.input = source;
        single.output = folder.filePath(QString::fromUtf8(c.name) + QStringLiteral("-own.mp4"));
        single.startTime = effect.start;
        single.duration = effect.duration();
        single.mode = ExportMode::precise;
        single.audioStreamIndex = 1;
        single.sourceWidth = 640;
        single.sourceHeight = 360;
        static_cast<EffectRecords&>(single) = effect;
        waitForTask(FragmentExporter::exportFragment(single, token));
        const double offset = c.effect == 0 ? 0 : request.plan.segments[0].duration();
        const QImage joinedFrame =
            FfmpegReference::frameShownAt(request.output, offset + c.at).image;
        const QImage ownFrame = FfmpegReference::frameShownAt(single.output, c.at).image;
        const QImage plain = FfmpegReference::frameShownAt(source, effect.start + c.at).image;
        EXPECT_GE(lumaPsnr(joinedFrame, ownFrame), 35);
        // The effect shows: the plain picture at that moment differs.
        EXPECT_LT(lumaPsnr(plain, ownFrame), 30);
    }
}

// Two fragments of a recording as it comes, joined: Megamind.avi (its last AC-3 frame cut),
// Megamind_bugy.avi (B-frames whose reference packets carry no presentation time), Megamind
// remuxed into MP4 and x264's B-frames with AAC. Their copied parts meet with decoding times that
// the muxer repairs; the joined file holds both fragments.
TEST_P(JoinedExportTest, RecordingsAndBFrameMp4sJoinWhole) {
    for (const DocRecordings::Recording& file : DocRecordings::withBFrames()) {
        SCOPED_TRACE(file.name);
        const QString source = file.path();
        const std::vector<double> keyframes = FfmpegReference::decodedKeyFrameTimes(source);
        // Two seconds from a key frame after 1 s, and two from half a second after a later one.
        // Key frames next to another (a packed B-frame's second half, the doubled key frames of
        // Megamind_bugy.avi) are passed over: a copy does not start on them.
        const auto keyFrom = [&](double from) {
            for (std::size_t i = 1; i + 1 < keyframes.size(); ++i)
                if (keyframes[i] >= from && keyframes[i] - keyframes[i - 1] > 0.1 &&
                    keyframes[i + 1] - keyframes[i] > 0.1)
                    return keyframes[i];
            return from;
        };
        const double first = keyFrom(1);
        const double second = keyFrom(first + 2) + 0.5;
        JoinedExportRequest request;
        request.stages = standardExportStages();
        request.executable = *ToolLocator::locateMediaTools().ffmpeg;
        request.input = source;
        request.output = folder.filePath(QStringLiteral("joined.") + QFileInfo(source).suffix());
        const MediaInfo info = waitForTask(
            FFprobeService::mediaInfo(source, *ToolLocator::locateMediaTools().ffprobe, token));
        request.plan = JoinedExportPlan::make(
            std::vector{segment(first, first + 2), segment(second, second + 2)}, GetParam(),
            keyframes, info.width, info.height, false);
        if (!info.audioTracks.empty())
            request.audioStreamIndex = info.audioTracks.front().id;
        request.frameRate = info.nominalFrameRate;

        waitForTask(FragmentExporter::exportJoined(request, token));

        // Every frame of both fragments decodes: a frame each 1/rate, a copy's from its key
        // frame on.
        const std::size_t frames = FfmpegReference::shownTimes(request.output).size();
        EXPECT_GE(double(frames), 4 * info.nominalFrameRate - 2);
        EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty());
        QFile::remove(request.output);
    }
}

// A download cut short at half its 10 s: the join of a fragment past where its data ends is
// refused with that time before any part is made.
TEST_P(JoinedExportTest, ASourceThatEndsEarlyIsRefusedWithTheTimeItEndsAt) {
    const QString source = cutOffDownload(0.5);
    const std::vector<double> keyframes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const LoggedFFmpeg ffmpeg;
    JoinedExportRequest request;
    request.stages = standardExportStages();
    request.executable = ffmpeg.path();
    request.input = source;
    request.output = folder.filePath(QStringLiteral("joined.mp4"));
    request.plan = JoinedExportPlan::make(std::vector{segment(1, 2), segment(7, 9)}, GetParam(),
                                          keyframes, 320, 240, false);
    request.audioStreamIndex = 1;
    try {
        waitForTask(FragmentExporter::exportJoined(request, token));
        ADD_FAILURE() << "the join succeeded";
    } catch (const TruncatedSourceError& error) {
        EXPECT_GT(error.dataEnd(), 4);
        EXPECT_LT(error.dataEnd(), 6);
    }
    EXPECT_TRUE(ffmpeg.runs().empty());
    EXPECT_FALSE(QFile::exists(request.output));
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothModes, JoinedExportTest,
                         ::testing::Values(ExportMode::lossless, ExportMode::precise));

} // namespace
