#include "render/FragmentExporter.h"
#include "render/JoinedExportPlan.h"

#include "core/FragmentExportError.h"
#include "core/MorvaneError.h"
#include "support/ExportTestSupport.h"
#include "tools/ToolLocator.h"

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

INSTANTIATE_TEST_SUITE_P(BothModes, JoinedExportTest,
                         ::testing::Values(ExportMode::lossless, ExportMode::precise));

TEST(JoinedExportRefusalTest, LoudnessLevellingIsRefusedBeforeAnythingIsMade) {
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    JoinedExportRequest request;
    request.executable = *ToolLocator::locateMediaTools().ffmpeg;
    request.input = wideSource(3);
    request.output = folder.filePath(QStringLiteral("joined.mp4"));
    request.plan =
        JoinedExportPlan::make(std::vector{segment(0, 1)}, ExportMode::precise, {}, 640, 360, true);
    EXPECT_THROW(waitForTask(FragmentExporter::exportJoined(request, CancellationToken::create())),
                 FragmentExportError);
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane-")).isEmpty());
}

} // namespace
