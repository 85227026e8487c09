/*
 * Drives the blur tracking and mask jobs through a real editor model while scripted analyses stand
 * in for the tracker and the mask service. A test arranges regions, media and a playhead, issues a
 * command on the selected region, and then checks the request that reached the script, the stored
 * region, the undo count and the texts for the user. The hold flags of the script keep a job
 * pending, so a test can look at progress, change the document or cancel in the middle, and then
 * let the job go on. Successful jobs mostly go through one helper that also checks undo, redo and
 * the sync into the fragment. Refused, failed, cancelled and outdated jobs must leave the regions
 * as they were.
 */
#include "BlurEditingFixture.h"
#include "BlurJobsScript.h"
#include "reframe/VerticalReframe.h"

#include "blur/editing/VideoBlurEditing.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/TimelineFixtures.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace morvane {
namespace {

using Regions = std::vector<VideoBlurRegion>;
using test::waitUntil;

// Compared with the notice as a whole string, so a change of wording in the editor has to be
// repeated here.
const QString confidentNotice =
    QStringLiteral("Траектория готова. Проверьте размытие при воспроизведении.");

// The box spans 0.4 to 0.6 on both axes, which puts its centre at 0.5, 0.5. Tests that need the
// box and an old path to disagree set another box.
VideoBlurRegion regionOf(double start, double end, VideoBlurMode mode = VideoBlurMode::rectangle) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.box = {0.4, 0.4, 0.2, 0.2};
    region.mode = mode;
    return region;
}

// A real editor on a private copy of the minute fixture (so that a test may touch it) with its
// whole range kept as a fragment; the blur jobs run the scripted analyses.
class VideoBlurJobsTest : public ::testing::Test {
protected:
    // The scripted services go in last, after the file is loaded and the fragment added, so none
    // of that setup work runs on them. Every step depends on the one before: without the copied
    // file nothing loads, and without the fragment there is nothing for the regions to sync into.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::minute(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        settle();
        model.addSegment();
        settle();
        blur().services = script.services();
    }

    VideoBlurEditing& blur() { return model.componentRegistry().get<VideoBlurEditing>(); }
    // A failed ASSERT returns only from this helper, not from the test that called it. The failure
    // is recorded, and the caller runs on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    Regions regions() const {
        return model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    }
    // Reads the first fragment without a check, so it relies on the one that SetUp adds.
    Regions fragmentRegions() const { return model.segments.get()[0].blurRegions.vector(); }
    std::optional<TrackingCanvasState> canvas() { return blur().blurCanvasState(); }

    // The state a test starts from: these regions (the first selected) and media, synced into
    // the fragment, the playhead at `playhead`.
    void arrange(Regions list, double playhead, std::vector<VideoMediaOverlay> media = {}) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(media)));
        // The list is copied here, not moved, because the id of its first region is still read
        // from it below.
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(list));
        model.syncSelectedSegment();
        settle();
        // With an empty list the selection is left as it was, since there is no first region to
        // take an id from.
        if (!list.empty())
            blur().setSelectedBlurRegionID(list.front().id);
        model.playback().seek(playhead);
        settle();
    }

    // Looks at both flags, so it also covers a command that tracks first and then computes masks.
    // It says nothing about other work in the model; settle() waits for that.
    bool idle() {
        return waitUntil([&] { return !blur().isTrackingBlur && !blur().isAnalyzingBlurMask; });
    }
    // Runs a job to its end; the regions must then have changed as `expect` says, in one undo
    // step synced into the fragment, which undo and redo take back and bring again.
    void roundTrip(const std::function<void()>& command,
                   const std::function<void(const VideoBlurRegion&)>& expect) {
        // Both snapshots come before the command, because the command may itself wait, release
        // held jobs and let events run.
        const Regions before = regions();
        const std::size_t undos = model.undoCount();
        command();
        ASSERT_TRUE(idle());
        EXPECT_FALSE(model.alert->has_value())
            << model.alert->value_or(UserAlert({}, {})).message.toStdString();
        // Read only after idle(), when the job has stored its result. The size check that follows
        // protects front(), and it is the first region that a job is expected to change, because
        // arrange() selects that one.
        const Regions after = regions();
        ASSERT_EQ(after.size(), before.size());
        expect(after.front());
        EXPECT_EQ(model.undoCount(), undos + 1);
        EXPECT_EQ(fragmentRegions(), after) << "the fragment is synced";
        EXPECT_EQ(model.checkInvariants(), QStringList());
        // idle() covers only the two blur flags, so the wait for the rest of the model to finish
        // comes before each of undo and redo.
        settle();
        model.undo();
        EXPECT_EQ(regions(), before);
        settle();
        model.redo();
        EXPECT_EQ(regions(), after);
    }
    // Runs a command that must store nothing and show no alert.
    void expectNothingStored(const std::function<void()>& command, const char* why) {
        SCOPED_TRACE(why);
        const Regions before = regions();
        const std::size_t undos = model.undoCount();
        // A refused command starts no job, so the wait after it ends at once; a command that
        // wrongly started one would be followed to its end and its result noticed. Notices are not
        // checked here, because a refusal may set one, as the stale track in the mask tests does.
        command();
        ASSERT_TRUE(idle());
        EXPECT_EQ(regions(), before);
        EXPECT_EQ(model.undoCount(), undos);
        EXPECT_FALSE(model.alert->has_value());
    }
    // The ASSERT comes first because value() may only be read when an alert is present.
    void expectAlert(const QString& title, const QString& message) {
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert->value().title, title);
        EXPECT_EQ(model.alert->value().message, message);
    }

    // Declared before the model: its stand-ins serve the model's jobs to their end.
    test::BlurJobsScript script;
    // Members are destroyed in reverse order, so the folder with the copied source outlives the
    // model that has it open.
    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
};

// ---------------------------------------------------------------------------------------------
// Tracking from the playhead

TEST_F(VideoBlurJobsTest, TrackingIsRefusedWhereNothingCanBeTracked) {
    // Each region here runs from 0 to 10 and would be long enough to track; what differs is the
    // target. One points at an overlay that is a still image, one at an id that no overlay has,
    // and one covers the full frame.
    VideoMediaOverlay picture = test::BlurEditingFixture::insertedVideo(0, 10);
    picture.kind = VideoMediaKind::image;
    VideoBlurRegion onPicture = regionOf(0, 10);
    onPicture.targetMediaID = picture.id;
    VideoBlurRegion onMissing = regionOf(0, 10);
    onMissing.targetMediaID = QUuid::createUuid();
    VideoBlurRegion fullFrame = regionOf(0, 10);
    fullFrame.usesFullFrame = true;
    fullFrame.box = VideoBlurRegion::fullFrameBox;
    struct Case {
        const char* why;
        VideoBlurRegion region;
        double playhead;
        std::vector<VideoMediaOverlay> media;
    };
    // In the first case 10 - 9.95 leaves only 0.05 s to track. The missing video comes from the
    // empty media list, and the picture is passed along only in the case that targets it.
    const std::vector<Case> cases = {
        {"less than 0.1 s after the playhead", regionOf(0, 10), 9.95, {}},
        {"the playhead past the end: a frame before it", regionOf(0, 10), 20, {}},
        {"a region on a picture", onPicture, 2, {picture}},
        {"a region on a video that is gone", onMissing, 2, {}},
        {"the full frame", fullFrame, 2, {}},
    };
    // arrange() replaces both the regions and the media, so no case sees what the one before it
    // stored.
    for (const Case& c : cases) {
        arrange({c.region}, c.playhead, c.media);
        expectNothingStored([&] { blur().trackSelectedBlurRegion(); }, c.why);
    }
    // Checked once after the loop: the script collects requests, so an empty list proves that none
    // of the cases got as far as the tracker.
    EXPECT_TRUE(script.trackRequests().empty());
}

TEST_F(VideoBlurJobsTest, APlayheadBeforeTheRangeTracksFromItsStartWithTheTrackersArguments) {
    const VideoBlurRegion region = regionOf(5, 8);
    // The playhead at 2 lies before the region's 5 to 8, so the expected starting time is the
    // later of the two, 5.
    arrange({region}, 2);
    roundTrip([&] { blur().trackSelectedBlurRegion(); },
              [&](const VideoBlurRegion& stored) {
                  ASSERT_TRUE(stored.samples);
                  ASSERT_EQ(stored.samples->size(), 2u);
                  EXPECT_DOUBLE_EQ((*stored.samples)[0].time, 5);
                  EXPECT_FALSE((*stored.samples)[0].incomingCenter) << "no path to jump from";
                  ASSERT_TRUE(stored.trackingProjection);
                  EXPECT_EQ(*stored.trackingProjection,
                            TrackingProjection::make(*canvas(), *canvas()));
                  EXPECT_EQ(stored.start, 5);
                  EXPECT_EQ(stored.end, 8);
              });
    ASSERT_EQ(script.trackRequests().size(), 1u);
    // roundTrip() also undoes and redoes, yet exactly one request is expected: redo brings back
    // the stored result without tracking again.
    const ObjectTracker::Request request = script.trackRequests()[0];
    EXPECT_EQ(request.url, source);
    EXPECT_DOUBLE_EQ(request.from, 5);
    EXPECT_EQ(request.region.start, 5);
    EXPECT_EQ(request.region.end, 8);
    EXPECT_NE(request.region.id, region.id) << "a fresh seed region";
    EXPECT_NEAR(request.region.box.x, region.box.x, 1e-9);
    EXPECT_NEAR(request.region.box.width, region.box.width, 1e-9);
    EXPECT_EQ(request.region.strength, VideoBlurRegion().strength);
    EXPECT_EQ(request.analysisFrameRate, 30);
    EXPECT_EQ(request.maximumDimension, 960);
    EXPECT_FALSE(request.cameraFraming);
    EXPECT_FALSE(request.preservesSourceTiming);
    EXPECT_EQ(request.sourceDelta, 0);
    EXPECT_TRUE(request.autoZooms.empty());
    EXPECT_FALSE(request.baseLayouts);
    EXPECT_EQ(request.sourceWidth, model.mediaInfo->value().width);
    // These are read after the undo and redo in roundTrip(), so the notice, the progress and the
    // text have to outlast both.
    EXPECT_EQ(blur().blurTrackingNotice.get(), confidentNotice);
    EXPECT_EQ(model.progress, 1);
    EXPECT_EQ(model.operationText, QStringLiteral("Отслеживание размытия готово"));
}

TEST_F(VideoBlurJobsTest, TheOldPathBeforeThePlayheadIsKeptAndTheNewTrackJumpsThere) {
    // The box is centred at 0.2, 0.2, away from the old path, which is at 0.4, 0.3 at 4 s. A seed
    // taken from the box instead of the path would therefore show up in the checks on the new
    // first sample.
    VideoBlurRegion region = regionOf(0, 10);
    region.box = {0.1, 0.1, 0.2, 0.2};
    std::vector<ReframeSample> old;
    for (int second = 0; second <= 10; ++second)
        old.push_back({double(second), 0.2 + 0.05 * second, 0.3, true, std::nullopt});
    region.samples = CowVector<ReframeSample>(old);
    // Made from the current canvas on both sides, which keeps the old path valid. With another
    // canvas it would count as stale and be dropped, as in the next test.
    region.trackingProjection = TrackingProjection::make(*canvas(), *canvas());
    arrange({region}, 4);
    roundTrip([&] { blur().trackSelectedBlurRegion(); },
              [&](const VideoBlurRegion& stored) {
                  ASSERT_TRUE(stored.samples);
                  const std::vector<ReframeSample>& samples = stored.samples->vector();
                  // Four old samples, at 0, 1, 2 and 3 s, plus two new ones at 4 and 10 s. The old
                  // samples from 4 s onwards are replaced, including the one exactly at the
                  // playhead.
                  ASSERT_EQ(samples.size(), 6u);
                  for (int second = 0; second < 4; ++second)
                      EXPECT_EQ(samples[second], old[second]);
                  EXPECT_DOUBLE_EQ(samples[4].time, 4);
                  // Where the old path was just before 4 s: on its way from 3 s to 4 s.
                  ASSERT_TRUE(samples[4].incomingCenter);
                  // The old path moves 0.05 a second from 0.2, so it reaches 0.2 + 0.05 * 4 = 0.4
                  // at the playhead. The new sample there keeps this as the point the old path
                  // arrives at, so the kept part does not bend towards the new track.
                  EXPECT_NEAR(samples[4].incomingCenter->x, 0.4, 1e-6);
                  EXPECT_NEAR(samples[4].incomingCenter->y, 0.3, 1e-6);
                  // The seed box is the old path's box at 4 s.
                  EXPECT_NEAR(samples[4].centerX, 0.4, 1e-6);
                  EXPECT_DOUBLE_EQ(samples[5].time, 10);
              });
}

TEST_F(VideoBlurJobsTest, AStaleTrackLosesSamplesKeysProjectionAndMaskFirst) {
    VideoBlurRegion region = regionOf(0, 10, VideoBlurMode::rectangle);
    region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                              {10, 0.6, 0.5, true, std::nullopt}};
    // Doubling the source width makes a projection that no longer matches the current canvas, and
    // that alone makes the track stale. The old sample at 0 lies before the playhead at 5 and
    // would have been kept otherwise, so two stored samples starting at 5 prove that the old path
    // went first.
    TrackingCanvasState other = *canvas();
    other.sourceWidth *= 2;
    region.trackingProjection = TrackingProjection::make(other, other);
    region.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 6, {0.1, 0.1, 0.2, 0.2}}};
    arrange({region}, 5);
    roundTrip([&] { blur().trackSelectedBlurRegion(); },
              [&](const VideoBlurRegion& stored) {
                  ASSERT_TRUE(stored.samples);
                  ASSERT_EQ(stored.samples->size(), 2u);
                  EXPECT_DOUBLE_EQ((*stored.samples)[0].time, 5);
                  EXPECT_FALSE((*stored.samples)[0].incomingCenter);
                  EXPECT_TRUE(stored.manualKeys.empty());
                  EXPECT_EQ(*stored.trackingProjection,
                            TrackingProjection::make(*canvas(), *canvas()));
                  EXPECT_FALSE(stored.maskSamples);
              });
}

TEST_F(VideoBlurJobsTest, ARegionOnAnInsertedVideoIsTrackedWhereTheVideoShowsOnItsOwnFrames) {
    VideoMediaOverlay video = test::BlurEditingFixture::insertedVideo(2, 6);
    // The source time is the timeline time plus the delta, and the delta is offset minus start: 1
    // - 2 = -1. Timeline second 2, where the video appears, is thus second 1 of its file.
    video.sourceOffset = 1;
    VideoBlurRegion region = regionOf(0, 10);
    region.targetMediaID = video.id;
    arrange({region}, 0, {video});
    roundTrip([&] { blur().trackSelectedBlurRegion(); },
              [&](const VideoBlurRegion& stored) {
                  // The request is cut to the 2 to 6 s in which the video is visible, but the
                  // stored region keeps its own 0 to 10. Narrowing it would change the user's
                  // range as a side effect of tracking.
                  EXPECT_EQ(stored.start, 0);
                  EXPECT_EQ(stored.end, 10);
                  ASSERT_TRUE(stored.mediaAnchor);
                  EXPECT_DOUBLE_EQ(stored.mediaAnchor->sourceDelta, -1);
                  // A region on an inserted video is tied to that video's file by its anchor, so
                  // it carries no projection of the main canvas.
                  EXPECT_FALSE(stored.trackingProjection);
                  EXPECT_DOUBLE_EQ((*stored.samples)[0].time, 2);
              });
    const ObjectTracker::Request request = script.trackRequests().at(0);
    EXPECT_EQ(request.url, video.sourcePath);
    EXPECT_EQ(request.region.start, 2);
    EXPECT_EQ(request.region.end, 6);
    EXPECT_DOUBLE_EQ(request.from, 2);
    EXPECT_TRUE(request.preservesSourceTiming);
    EXPECT_DOUBLE_EQ(request.sourceDelta, -1);
    EXPECT_FALSE(request.plan);
    EXPECT_EQ(request.sourceWidth, 160);
}

TEST_F(VideoBlurJobsTest, WhatChangesDuringTrackingDropsItsResultSilently) {
    // The commands refuse while a job runs; these changes come as other parts of the editor
    // make them.
    const auto storeRegions = [&](Regions list) {
        // Writes to the model directly, without the blur commands, so the change lands even though
        // a job is running.
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(std::move(list)));
    };
    struct Case {
        const char* why;
        std::function<void()> change;
    };
    // The first two changes leave the tracked region itself untouched: one edits its neighbour,
    // the other only swaps the order. A result is therefore dropped on any difference in the list,
    // not just in the selected region.
    const std::vector<Case> cases = {
        {"another region changed",
         [&] {
             Regions list = regions();
             list[1].strength = 33;
             storeRegions(list);
         }},
        {"the list stored again as an equal copy of another region order",
         [&] {
             Regions list = regions();
             std::swap(list[0], list[1]);
             storeRegions(list);
         }},
        {"the source file touched",
         [&] {
             const auto path = std::filesystem::path(source.toStdString());
             // A whole hour is added, so the change is visible even on a file system that stores
             // times coarsely.
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::hours(1));
         }},
        {"another fragment selected", [&] { model.storeSelectedSegmentID(QUuid::createUuid()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        arrange({regionOf(0, 10), regionOf(2, 4)}, 1);
        // The script keeps requests from earlier cases, so the wait below compares with this count
        // instead of testing for an empty list.
        const std::size_t tracked = script.trackRequests().size();
        script.holdsTracking = true;
        blur().trackSelectedBlurRegion();
        ASSERT_TRUE(blur().isTrackingBlur);
        EXPECT_TRUE(model.isBusy());
        // The change must come after the tracker has been asked; made earlier, it would be part of
        // the state the job starts from and nothing would be outdated.
        ASSERT_TRUE(waitUntil([&] { return script.trackRequests().size() > tracked; }));
        c.change();
        // Taken after the change, so the later comparison shows only what the job itself did. In
        // the last case it is what the selection holds with an unknown fragment id.
        const Regions changed = regions();
        const std::size_t undos = model.undoCount();
        script.holdsTracking = false;
        ASSERT_TRUE(idle());
        // The job has ended by its flags, but a late store, alert or notice could still be queued,
        // so events run a little longer before the checks.
        test::runEventsFor(50);
        EXPECT_EQ(regions(), changed);
        EXPECT_EQ(model.undoCount(), undos);
        EXPECT_FALSE(model.alert->has_value());
        EXPECT_FALSE(blur().blurTrackingNotice->has_value());
        // The last case leaves an id selected that belongs to no fragment; this returns the
        // selection to the real one.
        model.storeSelectedSegmentID(model.segments.get()[0].id);
    }
}

TEST_F(VideoBlurJobsTest, TheNoticeNamesTheFirstUncertainTime) {
    arrange({regionOf(80, 90)}, 0);
    // The fourth value of a sample tells whether the tracker was sure of it. Only the middle one
    // is false, at 83.5 s, which is 1 min 23.5 s and appears as 00:01:23.500 in the notice.
    script.samples = [](const ObjectTracker::Request& request) {
        return std::vector<ReframeSample>{{request.from, 0.5, 0.5, true, std::nullopt},
                                          {83.5, 0.5, 0.5, false, std::nullopt},
                                          {90, 0.5, 0.5, true, std::nullopt}};
    };
    blur().trackSelectedBlurRegion();
    ASSERT_TRUE(idle());
    EXPECT_EQ(blur().blurTrackingNotice.get(),
              QStringLiteral("Есть участки неуверенного сопровождения с 00:01:23.500. Проверьте "
                             "их и при необходимости поправьте рамку: ручной ключ сохранит "
                             "остальную траекторию."));
}

TEST_F(VideoBlurJobsTest, AnObjectRegionsTrackingFillsMoreThanHalfTheBarAndItsMasksTheRest) {
    arrange({regionOf(0, 10, VideoBlurMode::object)}, 3);
    // Both phases are held before the command starts, so each can be examined while it waits. The
    // command lambda releases them one after the other and must release the masks last, or idle()
    // in roundTrip() would never see the job end.
    script.holdsTracking = true;
    script.holdsMasks = true;
    roundTrip(
        [&] {
            blur().trackSelectedBlurRegion();
            EXPECT_EQ(model.operationText, QStringLiteral("Отслеживаю область размытия…"));
            script.holdsTracking = false;
            ASSERT_TRUE(waitUntil([&] { return !script.maskRequests().empty(); }));
            test::runEventsFor(50);
            // Tracking is complete and the masks are held, so the bar rests exactly at the
            // boundary between the two phases.
            EXPECT_DOUBLE_EQ(model.progress, 0.55);
            EXPECT_EQ(model.operationText, QStringLiteral("Выделяю отслеженный объект…"));
            script.holdsMasks = false;
        },
        [&](const VideoBlurRegion& stored) {
            EXPECT_EQ(stored.maskSamples->size(), 2u);
            // Coverage is checked from 3, where the new path begins, while the mask request
            // further down still starts at 0, the start of the region.
            EXPECT_TRUE(stored.hasMaskCoverage(3, 10));
            EXPECT_DOUBLE_EQ((*stored.samples)[0].time, 3);
        });
    EXPECT_DOUBLE_EQ(model.progress, 1);
    EXPECT_EQ(blur().blurMaskNotice.get(),
              QStringLiteral("Путь и маска рассчитаны. Проверьте результат при воспроизведении."));
    const VideoBlurMaskAnalysisService::Request masked = script.maskRequests().at(0);
    EXPECT_EQ(masked.url, source);
    EXPECT_FALSE(masked.sourceClock);
    EXPECT_EQ(masked.region.start, 0) << "the analysis range of the main video";
    EXPECT_EQ(masked.region.samples->size(), 2u) << "the masks follow the new path";

    // A text region's masks to review.
    arrange({regionOf(0, 10, VideoBlurMode::text)}, 3);
    script.masks = [](const VideoBlurMaskAnalysisService::Request& request) {
        return test::BlurJobsScript::masked(request.region, request.region.start,
                                            request.region.end, true);
    };
    blur().trackSelectedBlurRegion();
    ASSERT_TRUE(waitUntil([&] { return !script.maskRequests().empty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(blur().blurMaskNotice.get(),
              QStringLiteral("В маске есть участки для проверки. Просмотрите весь интервал."));
}

TEST_F(VideoBlurJobsTest, TrackingFailuresShowTheirOwnTextAndKeepTheRegions) {
    const QString title = QStringLiteral("Не удалось отследить область");
    struct Case {
        const char* why;
        VideoBlurMode mode;
        std::function<void()> script;
        QString message;
    };
    const std::vector<Case> cases = {
        {"the tracker fails", VideoBlurMode::rectangle,
         [&] {
             script.trackingFailure =
                 std::make_exception_ptr(MorvaneError(MorvaneError::Case::frameUnavailable));
         },
         MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription()},
        {"a point without a place in the canvas", VideoBlurMode::rectangle,
         [&] {
             script.samples = [](const ObjectTracker::Request& request) {
                 // A centre that is not a number cannot be placed in the canvas, so the tracker
                 // succeeds here and the failure arises only when its result is converted.
                 return std::vector<ReframeSample>{
                     {request.from, std::nan(""), 0.5, true, std::nullopt}};
             };
         },
         QStringLiteral("Объект показан в нескольких блоках или скрыт раскладкой. Выберите блок и "
                        "проверьте привязку.")},
        {"a mask after tracking fails: the path is not kept", VideoBlurMode::object,
         [&] {
             script.maskFailure = std::make_exception_ptr(
                 VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound));
         },
         VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound)
             .errorDescription()},
    };
    // Keeps the script's default path. The second case replaces it with an unusable one, and
    // without putting it back the third case would fail in tracking and never reach its masks.
    const auto samples = script.samples;
    for (const Case& c : cases) {
        arrange({regionOf(0, 10, c.mode)}, 2);
        // The alert of the previous case would otherwise still be there and could pass for the new
        // one.
        if (model.alert->has_value())
            model.dismissAlert(model.alert->value().id);
        script.samples = samples;
        script.trackingFailure = nullptr;
        script.maskFailure = nullptr;
        c.script();
        const Regions before = regions();
        blur().trackSelectedBlurRegion();
        ASSERT_TRUE(idle());
        SCOPED_TRACE(c.why);
        expectAlert(title, c.message);
        // Matters most for the mask failure: tracking had already succeeded by then, so a path
        // stored between the two phases would be caught here.
        EXPECT_EQ(regions(), before);
        EXPECT_FALSE(blur().isTrackingBlur);
    }
}

TEST_F(VideoBlurJobsTest, CancellingTrackingShowsNothingAndStoresNothing) {
    arrange({regionOf(0, 10)}, 2);
    script.holdsTracking = true;
    blur().trackSelectedBlurRegion();
    ASSERT_TRUE(waitUntil([&] { return !script.trackRequests().empty(); }));
    blur().cancelBlurTracking();
    // Both flags must be clear as soon as the cancel call returns, although the script is still
    // holding the tracker.
    EXPECT_FALSE(blur().isTrackingBlur);
    EXPECT_FALSE(model.isBusy());
    expectNothingStored([] {}, "after the job ended");
    test::runEventsFor(100);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(blur().blurTrackingNotice->has_value());
}

// ---------------------------------------------------------------------------------------------
// Mask analysis

TEST_F(VideoBlurJobsTest, ATextRegionOnTheMainVideoIsMaskedAtOnceWithTheCanvasProjection) {
    arrange({regionOf(1, 9, VideoBlurMode::text)}, 0);
    // Opens another inspector section first, so the later check proves that the command itself
    // switches to the blur section.
    model.showInspectorSection(InspectorSection::file);
    script.holdsMasks = true;
    roundTrip(
        [&] {
            blur().analyzeSelectedBlurMask();
            EXPECT_TRUE(blur().isAnalyzingBlurMask);
            EXPECT_EQ(model.operationText, QStringLiteral("Нахожу текст внутри области…"));
            EXPECT_EQ(model.activeInspectorKey, InspectorSection::blur);
            script.holdsMasks = false;
        },
        [&](const VideoBlurRegion& stored) {
            EXPECT_EQ(stored.start, 1);
            EXPECT_EQ(stored.end, 9);
            EXPECT_TRUE(stored.hasMaskCoverage(1, 9));
            EXPECT_EQ(*stored.trackingProjection, TrackingProjection::make(*canvas(), *canvas()));
        });
    EXPECT_EQ(blur().blurMaskNotice.get(),
              QStringLiteral("Маска рассчитана локально. Проверьте её на всём интервале."));
    EXPECT_EQ(model.operationText, QStringLiteral("Анализ маски завершён"));
    EXPECT_TRUE(blur().selectedBlurMaskReady());
    // A region without a path is masked directly from its box; the mask command does not track
    // first.
    EXPECT_TRUE(script.trackRequests().empty());
}

TEST_F(VideoBlurJobsTest, AnInsertedVideosRegionIsMaskedOverTheVideoOnlyWithItsNewAnchor) {
    VideoMediaOverlay video = test::BlurEditingFixture::insertedVideo(2, 6);
    VideoBlurRegion region = regionOf(0, 10, VideoBlurMode::object);
    region.targetMediaID = video.id;
    // Tracked on a file that has changed since.
    region.mediaAnchor = VideoBlurMediaAnchor{QString(64, u'a'), -2};
    // The anchor's delta of -2 equals the one expected in the request, so only the file identity
    // fails to match. That is enough to discard these samples, which the stored region must no
    // longer have.
    region.samples = CowVector<ReframeSample>{{2, 0.5, 0.5, true, std::nullopt},
                                              {6, 0.6, 0.5, true, std::nullopt}};
    arrange({region}, 0, {video});
    roundTrip([&] { blur().analyzeSelectedBlurMask(); },
              [&](const VideoBlurRegion& stored) {
                  EXPECT_EQ(stored.start, 0);
                  EXPECT_EQ(stored.end, 10);
                  EXPECT_FALSE(stored.samples);
                  ASSERT_TRUE(stored.mediaAnchor);
                  EXPECT_NE(stored.mediaAnchor->sourceIdentity, QString(64, u'a'));
                  EXPECT_TRUE(stored.hasMaskCoverage(2, 6));
              });
    const VideoBlurMaskAnalysisService::Request request = script.maskRequests().at(0);
    // Only the video's own 2 to 6 s are analysed, and coverage of that stretch suffices although
    // the region runs from 0 to 10.
    EXPECT_EQ(request.region.start, 2);
    EXPECT_EQ(request.region.end, 6);
    EXPECT_TRUE(request.sourceClock);
    EXPECT_DOUBLE_EQ(request.sourceDelta, -2);
}

TEST_F(VideoBlurJobsTest, MaskAnalysisIsRefusedOrDroppedWhereItsResultIsNotWanted) {
    // A rectangle has no mask.
    arrange({regionOf(0, 10)}, 0);
    expectNothingStored([&] { blur().analyzeSelectedBlurMask(); }, "a rectangle");
    EXPECT_TRUE(script.maskRequests().empty());

    // A stale main-video track asks to be tracked again first.
    VideoBlurRegion stale = regionOf(0, 10, VideoBlurMode::object);
    // Doubling the height makes the projection differ from the current canvas. A stale track on
    // the main video stops the mask command, whereas a stale one on an inserted video is dropped
    // and the analysis goes on.
    TrackingCanvasState other = *canvas();
    other.sourceHeight *= 2;
    stale.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    stale.trackingProjection = TrackingProjection::make(other, other);
    arrange({stale}, 0);
    expectNothingStored([&] { blur().analyzeSelectedBlurMask(); }, "a stale track");
    EXPECT_EQ(blur().blurTrackingNotice.get(),
              QStringLiteral("Сначала уточните область или пересчитайте её траекторию для "
                             "текущего кадра."));
    EXPECT_FALSE(blur().isAnalyzingBlurMask);
    EXPECT_TRUE(script.maskRequests().empty());

    // The list changed while the masks were computed.
    arrange({regionOf(0, 10, VideoBlurMode::object), regionOf(1, 2)}, 0);
    script.holdsMasks = true;
    blur().analyzeSelectedBlurMask();
    ASSERT_TRUE(waitUntil([&] { return !script.maskRequests().empty(); }));
    Regions list = regions();
    // The masked region is the first one; changing the second is enough to make the result
    // outdated, as with tracking.
    list[1].enabled = false;
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>(list));
    script.holdsMasks = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(regions(), list);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(blur().blurMaskNotice->has_value());
}

TEST_F(VideoBlurJobsTest, MaskProgressOnlyRisesAndStopsAtTheEnd) {
    arrange({regionOf(0, 10, VideoBlurMode::object)}, 0);
    // The second report falls below the first and the third exceeds 1, so both limits on the
    // progress value are tested.
    script.maskReports = {0.2, 0.1, 1.5};
    script.stepsMaskReports = true;
    blur().analyzeSelectedBlurMask();
    std::vector<double> seen;
    for (int report = 1; report <= 3; ++report) {
        // A handshake with the script: it makes a report and waits, the test lets events deliver
        // the progress and reads it, then acknowledges the report to allow the next. Without the
        // steps several reports could arrive before one reading.
        ASSERT_TRUE(waitUntil([&] { return script.maskReportsMade >= report; }));
        test::runEventsFor(50);
        seen.push_back(model.progress);
        script.maskReportsSeen = report;
    }
    ASSERT_TRUE(idle());
    // 0.1 comes after 0.2 and is ignored, so the bar stays at 0.2; 1.5 is cut to 1.
    EXPECT_EQ(seen, (std::vector<double>{0.2, 0.2, 1}));
}

TEST_F(VideoBlurJobsTest, MaskFailuresShowAnAlertAndCancellingShowsNothing) {
    const QString title = QStringLiteral("Не удалось рассчитать маску");
    arrange({regionOf(0, 10, VideoBlurMode::object)}, 0);
    const Regions before = regions();
    // Masks that leave part of the range uncovered.
    script.masks = [](const VideoBlurMaskAnalysisService::Request& request) {
        // The masks end at 5 while the region runs to 10, so the analysis itself succeeds and the
        // gap is found when its result is checked.
        return test::BlurJobsScript::masked(request.region, request.region.start, 5);
    };
    blur().analyzeSelectedBlurMask();
    ASSERT_TRUE(idle());
    expectAlert(title, QStringLiteral("Маска рассчитана не на всём интервале. Повторите расчёт "
                                      "или выберите более короткий участок."));
    EXPECT_EQ(regions(), before);
    EXPECT_FALSE(blur().blurMaskNotice->has_value());
    // Dismissed so that the next expectAlert() can only see the alert of the next run.
    model.dismissAlert(model.alert->value().id);

    // The analysis's own failure.
    script.maskFailure = std::make_exception_ptr(
        VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::rangeTooLong));
    blur().analyzeSelectedBlurMask();
    ASSERT_TRUE(idle());
    expectAlert(title, VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::rangeTooLong)
                           .errorDescription());
    EXPECT_EQ(regions(), before);
    model.dismissAlert(model.alert->value().id);

    // Cancelled while it runs.
    script.holdsMasks = true;
    blur().analyzeSelectedBlurMask();
    // The two runs above made one request each, so the third request marks the moment when this
    // run has reached the script and can be cancelled midway.
    ASSERT_TRUE(waitUntil([&] { return script.maskRequests().size() == 3; }));
    blur().cancelBlurMaskAnalysis();
    EXPECT_FALSE(blur().isAnalyzingBlurMask);
    EXPECT_FALSE(model.isBusy());
    test::runEventsFor(200);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(blur().blurMaskNotice->has_value());
    EXPECT_EQ(regions(), before);
}

TEST_F(VideoBlurJobsTest, AMaskOnAnEditedMontageWaitsForItsAnalysisCopyAndThenRuns) {
    arrange({regionOf(0, 10, VideoBlurMode::text)}, 0);
    // The length is read before the timeline is replaced, because the second span has to run to
    // the end of the source. The region's 0 to 10 s lie before the cut at 20, so the cut does not
    // shift them.
    const double length = model.baseTimeline.get()->sourceDuration;
    // 20–30 s removed.
    model.storeBaseTimeline(
        test::timeline(length, {test::sourceSpan(1, 0, 20), test::sourceSpan(2, 30, length)}));
    settle();
    TimelineAnalysisEditing& analysis = model.timelineAnalysis();
    blur().analyzeSelectedBlurMask();
    EXPECT_FALSE(blur().isAnalyzingBlurMask) << "nothing starts before the copy exists";
    EXPECT_TRUE(analysis.isPreparingTimelineAnalysis);
    // The mask command is given only once. The analysis has to start by itself when the copy is
    // ready, and the request that arrives here is the proof.
    ASSERT_TRUE(waitUntil([&] { return !script.maskRequests().empty(); }));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(analysis.timelineAnalysisURL());
    // The masks are computed on the prepared copy and not on the source file, whose times no
    // longer match the timeline after the cut.
    EXPECT_EQ(script.maskRequests()[0].url, *analysis.timelineAnalysisURL());
    EXPECT_TRUE(regions()[0].hasMaskCoverage(0, 10));
    EXPECT_TRUE(blur().selectedBlurMaskReady());
}

} // namespace
} // namespace morvane
