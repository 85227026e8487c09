#include "core/MorvaneError.h"
#include "document/FeatureTestRecords.h"
#include "editor/assembly/StandardExportStages.h"
#include "render/FragmentExporter.h"
#include "render/JoinedExportPlan.h"
#include "support/AwaitTask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace morvane;
using namespace morvane::test;

namespace {

// A list holding its one record twice, which no feature takes as valid.
template <class T> CowVector<T> twice(const CowVector<T>& list) {
    std::vector<T> records = list.vector();
    records.push_back(records.front());
    return CowVector<T>(std::move(records));
}

ClipSegment fragment(bool audioOnly) {
    ClipSegment segment;
    segment.name = QStringLiteral("Фрагмент");
    segment.start = 0;
    segment.end = 10;
    segment.audioOnly = audioOnly;
    return segment;
}

// Whether the joined plan refuses the one fragment as an invalid range.
bool joinRefuses(const ClipSegment& segment) {
    try {
        JoinedExportPlan::make(std::vector{segment}, ExportMode::precise, {}, 640, 360, false);
    } catch (const MorvaneError& error) {
        return error.errorCase() == MorvaneError::Case::invalidRange;
    }
    return false;
}

// Whether the fragment export refuses the records as an invalid range before it looks for its
// program (which is not there, so any other outcome is a different error).
bool fragmentExportRefuses(const EffectRecords& records, bool audioOnly) {
    QTemporaryDir folder;
    FragmentExportRequest request;
    request.stages = standardExportStages();
    static_cast<EffectRecords&>(request) = records;
    request.audioOnly = audioOnly;
    request.executable = QStringLiteral("/nonexistent/ffmpeg");
    request.input = folder.filePath(QStringLiteral("in.mp4"));
    request.output = folder.filePath(QStringLiteral("out.mp4"));
    request.startTime = 0;
    request.duration = 10;
    try {
        test::waitForTask(FragmentExporter::command(request, CancellationToken::create()));
    } catch (const MorvaneError& error) {
        return error.errorCase() == MorvaneError::Case::invalidRange;
    } catch (const std::exception&) {
    }
    return false;
}

TEST(ExportRecordChecks, EachExportRefusesTheInvalidRecordsItTakesAndNoOthers) {
    const ProjectFeatureState plain = plainFeatures();
    VideoSpeedEffect off = plain.speedEffects.front();
    off.enabled = false;
    // A region on an inserted video that the fragment does not hold shares an id with the
    // region on the frame.
    VideoBlurRegion onMedia = plain.blurRegions.front();
    onMedia.targetMediaID = QUuid::createUuid();

    struct Case {
        const char* name;
        std::function<void(EffectRecords&)> make;
        // Refused by the join with pictures, a sound-only join, the fragment export with
        // pictures and a sound-only fragment export.
        bool join, soundOnlyJoin, fragmentExport, soundOnlyFragmentExport;
    };
    const std::vector<Case> cases{
        {"inserted media", [&](EffectRecords& r) { r.videoMedia = twice(plain.videoMedia); }, true,
         false, true, true},
        {"dynamic overlays",
         [&](EffectRecords& r) { r.videoDynamics = twice(plain.videoDynamics); }, true, false, true,
         true},
        {"switched-off speed effects",
         [&](EffectRecords& r) { r.speedEffects = twice(CowVector<VideoSpeedEffect>{off}); }, true,
         true, false, false},
        {"zooms", [&](EffectRecords& r) { r.autoZooms = twice(plain.autoZooms); }, true, false,
         true, false},
        {"blur regions on the frame and on a video",
         [&](EffectRecords& r) {
             r.blurRegions = {plain.blurRegions.front(), onMedia};
         },
         true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSegment withPictures = fragment(false);
        c.make(withPictures);
        ClipSegment soundOnly = fragment(true);
        c.make(soundOnly);
        EXPECT_EQ(joinRefuses(withPictures), c.join);
        EXPECT_EQ(joinRefuses(soundOnly), c.soundOnlyJoin);
        EXPECT_EQ(fragmentExportRefuses(withPictures, false), c.fragmentExport);
        EXPECT_EQ(fragmentExportRefuses(soundOnly, true), c.soundOnlyFragmentExport);
    }
}

TEST(ExportRecordChecks, AnEnabledRegionThatChangesNothingStillMakesAJoinRender) {
    VideoBlurRegion region = plainFeatures().blurRegions.front();
    region.blurEnabled = false;
    ASSERT_FALSE(region.hasEffect());
    ClipSegment segment = fragment(false);
    segment.blurRegions = {region};
    const std::vector<double> keyframes{0, 2, 4};
    EXPECT_TRUE(JoinedExportPlan::needsRendering(segment));
    EXPECT_EQ(JoinedExportPlan::make(std::vector{segment}, ExportMode::lossless, keyframes, 640,
                                     360, false)
                  .mode,
              ExportMode::precise);
    region.enabled = false;
    segment.blurRegions = {region};
    EXPECT_FALSE(JoinedExportPlan::needsRendering(segment));
}

} // namespace
