/*
 * Checks what the editor works out from the blur regions: which tracks fit the present canvas,
 * which masks are ready or need a review, what the preview draws, what a region is measured on and
 * what stops an export. Regions and media are put into the selection by storeRegions and
 * storeMedia, and the results are read afterwards. The canvas depends on the source file, the 9:16
 * plan, the zooms and the main track, so most tests change one of these and see which regions lose
 * their track. The last test counts how often the status is measured.
 */
#include "BlurEditingFixture.h"

#include "blur/render/BlurLayer.h"
#include "document/ClipSegment.h"
#include "editor/EditorTrackingCanvas.h"
#include "export/editing/ExportEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "tracking/TrackingCanvasContext.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::BlurEditingFixture;

// Adds a region on an inserted video that is both valid and ready, so that a test can spoil one
// condition at a time.
class VideoBlurStatusTest : public BlurEditingFixture {
protected:
    // An object region on `video`, anchored to its file as it is now, tracked and masked over
    // [1, 2).
    static VideoBlurRegion anchoredObjectRegion(const VideoMediaOverlay& video) {
        VideoBlurRegion r = region(VideoBlurMode::object);
        r.targetMediaID = video.id;
        // Taken from the file as it is on disk now. Replacing the file later, or moving the video
        // in time, makes the anchor stop matching and the track stale.
        r.mediaAnchor = BlurMaskStatus::currentAnchor(video);
        EXPECT_TRUE(r.mediaAnchor);
        r.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt}};
        addMasks(r, 1, 2);
        return r;
    }
};

// Every case of the status is one region in one list, so that each reads its answers alone.
TEST_F(VideoBlurStatusTest, EachRegionIsJudgedOnItsTrackItsMaskAndItsTarget) {
    const VideoMediaOverlay video = insertedVideo(1, 3);
    // The same file and span as the video, under an id of its own, so only the kind can rule it
    // out as a target.
    VideoMediaOverlay picture = insertedVideo(1, 3);
    picture.id = QUuid::createUuid();
    picture.kind = VideoMediaKind::image;
    storeMedia({video, picture});

    // The three flags say whether the region's id is expected in the status's sets of valid
    // projections, ready masks and masks to review. Review is rare and may be left out.
    struct Case {
        const char* name;
        VideoBlurRegion region;
        bool valid;
        bool ready;
        bool review = false;
    };
    std::vector<Case> cases;
    {
        // Nothing to draw: ready whatever its track says.
        VideoBlurRegion r = region(VideoBlurMode::object);
        r.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
        r.blurEnabled = false;
        cases.push_back({"no effect, tracked without a projection", r, false, true});
    }
    // Without a track nothing can go stale, so the region is valid, and a rectangle needs no mask,
    // so it is ready as well.
    cases.push_back({"plain rectangle", region(), true, true});
    cases.push_back({"tracked rectangle without masks", trackedRegion(), true, true});
    // The same track as in the case before, but an object needs masks over its range to be ready.
    // Validity and readiness are judged apart.
    cases.push_back(
        {"tracked object without masks", trackedRegion(VideoBlurMode::object), true, false});
    {
        VideoBlurRegion r = trackedRegion(VideoBlurMode::object);
        // The region lasts from 0 to 2, so masks up to 1 leave the second half open and it is not
        // ready.
        addMasks(r, 0, 1);
        cases.push_back({"tracked object masked over half its range", r, true, false});
        // The case above holds its own copy, so changing the region further does not touch it. A
        // mask to review does not take readiness away: all three flags are true here.
        addMasks(r, 0, 2, true);
        cases.push_back(
            {"tracked object masked over its range, one to review", r, true, true, true});
    }
    {
        VideoBlurRegion r = region(VideoBlurMode::object);
        // The masks cover the whole range, yet they belong to a picture that no projection ties to
        // the present canvas, so they do not count.
        addMasks(r, 0, 2);
        cases.push_back({"masks without a projection", r, false, false});
    }
    {
        VideoBlurRegion r = anchoredObjectRegion(video);
        // Its analysis range is the overlap with the video, [1, 2).
        cases.push_back({"on an inserted video, anchored and masked", r, true, true});
        // The anchor records how the file lies against the timeline. Half a second of difference
        // stands for a video that was moved after the tracking.
        r.mediaAnchor->sourceDelta += 0.5;
        cases.push_back({"on an inserted video moved in time", r, false, false});
        r.targetMediaID = picture.id;
        cases.push_back({"on a picture", r, false, false});
        r.targetMediaID = QUuid::createUuid();
        cases.push_back({"on a removed video", r, false, false});
    }
    {
        // No anchor is set. With no track there is nothing to tie to the file, so the region is
        // still valid.
        VideoBlurRegion r = region();
        r.targetMediaID = video.id;
        cases.push_back({"untracked on an inserted video", r, true, true});
    }

    std::vector<VideoBlurRegion> regions;
    for (Case& c : cases) {
        // Some cases are copies of one region and share its id. The sets are keyed by id, so
        // without a new one for each case their answers would run together.
        c.region.id = QUuid::createUuid();
        regions.push_back(c.region);
    }
    storeRegions(regions);

    const BlurMaskStatus& status = blur().blurMaskStatus();
    const CowVector<VideoBlurRegion> preview = blur().previewBlurRegions();
    ASSERT_EQ(preview.size(), regions.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        const QUuid& id = c.region.id;
        EXPECT_EQ(status.validProjectionIDs.contains(id), c.valid);
        EXPECT_EQ(status.maskReadyIDs.contains(id), c.ready);
        EXPECT_EQ(status.maskReviewIDs.contains(id), c.review);
        // The preview keeps the order and shows a region that does not fit at its base box.
        EXPECT_EQ(preview[index].id, id);
        if (c.valid) {
            // A valid region comes through whole, even an object whose masks are not ready: only
            // the validity of its track decides here.
            EXPECT_EQ(preview[index], c.region);
        } else {
            // All that was measured on another canvas is taken out, and the keys with it. The box,
            // the mode and the time stay, so the blur does not vanish from the preview.
            EXPECT_FALSE(preview[index].samples);
            EXPECT_FALSE(preview[index].trackingProjection);
            EXPECT_FALSE(preview[index].maskSamples);
            EXPECT_TRUE(preview[index].manualKeys.empty());
            EXPECT_EQ(preview[index].box, c.region.box);
            EXPECT_EQ(preview[index].mode, c.region.mode);
            EXPECT_EQ(preview[index].start, c.region.start);
        }
    }

    // The selected region's flags read the sets; an id not in the list selects nothing.
    blur().setSelectedBlurRegionID(cases[5].region.id);
    // Index 5, counted from 0, is the object masked over its range with one mask to review. A case
    // inserted before it would shift the index.
    EXPECT_EQ(blur().selectedBlurRegion()->id, cases[5].region.id);
    EXPECT_TRUE(blur().selectedBlurMaskReady());
    EXPECT_TRUE(blur().selectedBlurMaskNeedsReview());
    blur().setSelectedBlurRegionID(QUuid::createUuid());
    EXPECT_FALSE(blur().selectedBlurRegion());
    EXPECT_FALSE(blur().selectedBlurMaskReady());
    EXPECT_FALSE(blur().selectedBlurMaskNeedsReview());
}

// After each store the status is the whole list's measure, though only the regions that changed
// are measured again; those on an inserted video are asked again each time, as its file can be
// replaced under them.
TEST_F(VideoBlurStatusTest, AfterEachEditTheStatusIsTheWholeListsMeasure) {
    VideoMediaOverlay video = insertedVideo(1, 3);
    // The test replaces this file several times, so it works on a copy in its own folder and
    // leaves the shared one alone.
    const QString copied = folder.filePath(QStringLiteral("вставка.mp4"));
    ASSERT_TRUE(QFile::copy(video.sourcePath, copied));
    video.sourcePath = copied;
    storeMedia({video});

    VideoBlurRegion halfMasked = trackedRegion(VideoBlurMode::object);
    addMasks(halfMasked, 0, 1);
    // Made after the path was changed to the copy, since the anchor has to describe the file that
    // is replaced later.
    VideoBlurRegion onVideo = anchoredObjectRegion(video);
    VideoBlurRegion plain = region();

    // Measures the present list from nothing and compares it with the status the editor has kept
    // up step by step. A region overlooked by a partial update shows up as a difference.
    const auto expectWholeMeasure = [&](const char* step) {
        SCOPED_TRACE(step);
        const BlurMaskStatus whole = BlurMaskStatus::measure(
            blur().selectionBlurRegions().vector(), blur().blurCanvasState(),
            model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
            BlurMaskStatus::currentAnchor);
        EXPECT_EQ(blur().blurMaskStatus(), whole);
    };
    storeRegions({halfMasked, onVideo, plain});
    expectWholeMeasure("stored");
    // The first state holds both answers: an object masked over half its range, which is not
    // ready, and a region on the video whose track is valid. The steps below turn each of them
    // round.
    EXPECT_FALSE(blur().blurMaskStatus().maskReadyIDs.contains(halfMasked.id));
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(onVideo.id));

    VideoBlurRegion masked = halfMasked;
    addMasks(masked, 0, 2, true);
    storeRegions({masked, onVideo, plain});
    expectWholeMeasure("masked over the whole range");
    EXPECT_TRUE(blur().blurMaskStatus().maskReadyIDs.contains(masked.id));
    EXPECT_TRUE(blur().blurMaskStatus().maskReviewIDs.contains(masked.id));

    // A command on one region: the status is brought up to date for that region alone.
    VideoBlurRegion unmasked = masked;
    unmasked.clearMaskAnalysis();
    blur().updateBlurRegion(unmasked);
    expectWholeMeasure("one region's masks cleared by a command");
    EXPECT_FALSE(blur().blurMaskStatus().maskReadyIDs.contains(masked.id));

    // Another file under the inserted video, then a command on another region; anchored to it
    // again, and another file once more, then a list stored with another region changed: the
    // region on the video follows its file each time.
    const auto putUnderTheVideo = [&](const QString& file) {
        // QFile::copy does not overwrite, so the old file has to go first.
        ASSERT_TRUE(QFile::remove(copied));
        ASSERT_TRUE(QFile::copy(file, copied));
    };
    putUnderTheVideo(test::MediaFixtures::standard());
    // The change on disk alone does not touch the document. It is this command on the plain region
    // that updates the status, and the region on the video has to be asked again along with it.
    plain.box.x = 0.1;
    blur().updateBlurRegion(plain);
    expectWholeMeasure("the inserted video replaced, a command");
    EXPECT_FALSE(blur().blurMaskStatus().validProjectionIDs.contains(onVideo.id));
    // A new anchor for the file now in place makes the same track valid again, which gives the
    // next replacement something to spoil.
    onVideo.mediaAnchor = BlurMaskStatus::currentAnchor(video);
    storeRegions({unmasked, onVideo, plain});
    expectWholeMeasure("anchored to the new file");
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(onVideo.id));
    putUnderTheVideo(insertedVideo(1, 3).sourcePath);
    // Only the plain region differs from the list stored before, so a comparison of regions alone
    // would not reveal that the file under the video has changed.
    plain.box.x = 0.2;
    storeRegions({unmasked, onVideo, plain});
    expectWholeMeasure("the inserted video replaced, a store");
    EXPECT_FALSE(blur().blurMaskStatus().validProjectionIDs.contains(onVideo.id));
    // A command on the region on the video: without an effect it is ready however it fits.
    EXPECT_FALSE(blur().blurMaskStatus().maskReadyIDs.contains(onVideo.id));
    onVideo.blurEnabled = false;
    blur().updateBlurRegion(onVideo);
    expectWholeMeasure("a command on the region on the video");
    EXPECT_TRUE(blur().blurMaskStatus().maskReadyIDs.contains(onVideo.id));

    // The masked region returns here as ready and to be reviewed, so the checks after the next
    // store show that a removed region's id leaves both sets.
    storeRegions({plain, masked, onVideo});
    expectWholeMeasure("another order");
    storeRegions({plain, onVideo});
    expectWholeMeasure("one removed");
    EXPECT_FALSE(blur().blurMaskStatus().maskReadyIDs.contains(masked.id));
    EXPECT_FALSE(blur().blurMaskStatus().maskReviewIDs.contains(masked.id));
}

TEST_F(VideoBlurStatusTest, AnotherPlanOrAnEditedMainTrackStripsAProjectedTrackInThePreview) {
    const VideoBlurRegion tracked = trackedRegion();
    const VideoBlurRegion plain = region();
    storeRegions({tracked, plain});
    const auto previewed = [&] {
        // Reads the regions from the blur layer among the effect layers, not from the editing
        // object, so the way to the renderer is covered too. If there is no such layer the list is
        // empty, and the checks on its size fail.
        const EffectLayers layers = model.playback().effectRenderers().layers(model);
        for (const auto& layer : layers)
            if (const auto* drawn = dynamic_cast<const BlurLayer*>(layer.get()))
                return drawn->regions();
        return CowVector<VideoBlurRegion>();
    };
    ASSERT_EQ(previewed().size(), 2u);
    EXPECT_EQ(previewed()[0], tracked);

    const auto expectStripped = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_FALSE(blur().blurMaskStatus().validProjectionIDs.contains(tracked.id));
        // The plain region has no track, so no change of the canvas can make it stale; it has to
        // come through unchanged beside the stripped one.
        EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(plain.id));
        const CowVector<VideoBlurRegion> drawn = previewed();
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].id, tracked.id);
        EXPECT_FALSE(drawn[0].samples);
        EXPECT_FALSE(drawn[0].trackingProjection);
        EXPECT_EQ(drawn[1], plain);
    };

    // The plans come in as a stored state does (undo, a project read), which carries no track
    // over: a user's change of the plan would carry the region into it.
    {
        // The guard lasts to the end of the block, so the checks after it run with the restoring
        // over.
        const EditorViewModel::RestoringGuard restoring(model);
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                  VerticalReframe::stacked(0, 3, 320, 240, 720));
    }
    expectStripped("a 9:16 plan");
    {
        const EditorViewModel::RestoringGuard restoring(model);
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::nullopt);
    }
    // The stored region kept its projection all along and only the preview was stripped. Once the
    // canvas is the old one again, the track is valid without being measured anew.
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(tracked.id));

    // removing gives back an edit and changes nothing by itself; the cut takes effect when its
    // result is stored. The half second taken out lies inside the tracked region's range.
    const std::optional<BaseTimelineEdit> cut = model.baseTimeline.get()->removing(1, 1.5);
    ASSERT_TRUE(cut);
    model.storeBaseTimeline(cut->after);
    expectStripped("a cut in the main track");
}

TEST(VideoBlurStatusWithoutSource, ATrackedRegionIsNotValidWithoutMediaFacts) {
    // A model in which no source is opened, so there is no canvas to compare a projection with.
    EditorViewModel model(test::editorOptions());
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();
    EXPECT_FALSE(trackingCanvasState(model, std::nullopt, {}));
    VideoBlurRegion tracked = test::BlurEditingFixture::region();
    tracked.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    TrackingCanvasState canvas;
    // Filled in by hand, as there is no source to read a canvas from. With both identities and the
    // size set, the region does carry a projection, and only the lack of a present canvas makes it
    // invalid.
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = 320;
    canvas.sourceHeight = 240;
    tracked.trackingProjection = TrackingProjection::make(canvas, canvas);
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>({tracked}));
    // With no canvas to check against, the answer is not valid, and the preview drops the
    // projection as it does for a stale track.
    EXPECT_TRUE(blur.blurMaskStatus().validProjectionIDs.empty());
    EXPECT_FALSE(blur.previewBlurRegions()[0].trackingProjection);
}

// ---------------------------------------------------------------------------------------------
// The canvas of the open source

TEST_F(VideoBlurStatusTest, TheCanvasStateFollowsThePlanTheZoomsAndTheSourcesIdentity) {
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 2;
    zoom.scale = 2;
    const std::optional<TrackingCanvasState> zoomed =
        trackingCanvasState(model, std::nullopt, {&zoom, 1});
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->sourceIdentity, model.trackingSourceIdentity());
    EXPECT_EQ(zoomed->sourceWidth, 320);
    EXPECT_EQ(zoomed->sourceHeight, 240);

    // The viewport of a zoom does not enter the canvas state: the two are equal, so a change of it
    // would not make a track stale.
    VideoAutoZoom framed = zoom;
    framed.viewport = SubjectBox{0.1, 0.1, 0.5, 0.5};
    EXPECT_EQ(trackingCanvasState(model, std::nullopt, {&framed, 1}), zoomed);

    // The scale, the time of a zoom and the 9:16 plan do enter it. Each is changed alone against
    // the same zoom, and the context derived from the state has to differ as well.
    VideoAutoZoom stronger = zoom;
    stronger.scale = 3;
    VideoAutoZoom later = zoom;
    later.start = 0.5;
    const std::optional<TrackingCanvasState> others[] = {
        trackingCanvasState(model, std::nullopt, {&stronger, 1}),
        trackingCanvasState(model, std::nullopt, {&later, 1}),
        trackingCanvasState(model, VerticalReframe::stacked(0, 3, 320, 240, 720), {&zoom, 1}),
    };
    for (const auto& other : others) {
        ASSERT_TRUE(other);
        EXPECT_NE(*other, *zoomed);
        EXPECT_NE(trackingContext(*other), trackingContext(*zoomed));
    }

    // A source that can no longer be identified has no canvas.
    ASSERT_TRUE(QFile::remove(source));
    // The model holds the identity it read before, so it is told to look at the file again. With
    // the file gone the identity is empty, and no canvas can be made.
    model.refreshTrackingSourceIdentity();
    EXPECT_TRUE(model.trackingSourceIdentity().isEmpty());
    EXPECT_FALSE(trackingCanvasState(model, std::nullopt, {}));
}

// ---------------------------------------------------------------------------------------------
// What a region is measured on

class VideoBlurAnalysisInputTest : public BlurEditingFixture {};

TEST_F(VideoBlurAnalysisInputTest, TheRangeIsWhereTheTargetVideoIsOnScreen) {
    const VideoMediaOverlay video = insertedVideo(4, 14);
    VideoMediaOverlay picture = insertedVideo(4, 14);
    picture.id = QUuid::createUuid();
    picture.kind = VideoMediaKind::image;
    // The picture comes first in the list with the same span, so the target has to be found by its
    // id and not by its place or its time.
    storeMedia({picture, video});

    VideoBlurRegion onVideo = region();
    onVideo.start = 2;
    onVideo.end = 10;
    onVideo.targetMediaID = video.id;
    // The region's [2, 10) and the video's [4, 14) share [4, 10). The region from 15 to 20 starts
    // after the video has ended, so it has no range, and on the main video the whole [2, 10)
    // counts.
    EXPECT_EQ(blur().blurAnalysisRange(onVideo), (BaseTimelineRange{4, 10}));
    VideoBlurRegion outside = onVideo;
    outside.start = 15;
    outside.end = 20;
    EXPECT_FALSE(blur().blurAnalysisRange(outside));
    VideoBlurRegion onMain = onVideo;
    onMain.targetMediaID.reset();
    EXPECT_EQ(blur().blurAnalysisRange(onMain), (BaseTimelineRange{2, 10}));

    for (const QUuid& target : {picture.id, QUuid::createUuid()}) {
        VideoBlurRegion r = onVideo;
        r.targetMediaID = target;
        EXPECT_FALSE(blur().blurAnalysisRange(r));
        EXPECT_FALSE(blur().blurAnalysisInput(r));
    }

    const std::optional<BlurAnalysisInput> input = blur().blurAnalysisInput(onVideo);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->url, video.sourcePath);
    EXPECT_FALSE(input->plan);
    ASSERT_TRUE(input->anchor);
    // The video starts at 4 on the timeline and its file at 0, so 4 is taken off to get from one
    // to the other: second 6 of the timeline is second 2 of the file.
    EXPECT_EQ(input->anchor->sourceDelta, -4);
    EXPECT_EQ(input->canvas.sourceIdentity, input->anchor->sourceIdentity);
    // The inserted file's own width, where the main source has 320: the canvas describes the file
    // the region is measured on.
    EXPECT_EQ(input->canvas.sourceWidth, 160);
    EXPECT_TRUE(input->canvas.isValid());
    EXPECT_NE(input->canvas.clockIdentity,
              blur().blurCanvasState()->clockIdentity); // its own 10 s clock
}

TEST_F(VideoBlurAnalysisInputTest, ATouchedSourceMakesAMainVideoInputStaleButNotAMediaOne) {
    const VideoMediaOverlay video = insertedVideo(0, 3);
    storeMedia({video});
    const VideoBlurRegion onMain = region();
    VideoBlurRegion onVideo = region();
    onVideo.targetMediaID = video.id;
    const std::optional<BlurAnalysisInput> mainInput = blur().blurAnalysisInput(onMain);
    const std::optional<BlurAnalysisInput> mediaInput = blur().blurAnalysisInput(onVideo);
    ASSERT_TRUE(mainInput);
    ASSERT_TRUE(mediaInput);
    EXPECT_EQ(mainInput->url, source);
    EXPECT_EQ(mainInput->canvas, *blur().blurCanvasState());
    EXPECT_FALSE(mainInput->anchor);
    // Both inputs hold as long as nothing has changed, so the refusals further down come from the
    // steps in between.
    EXPECT_TRUE(blur().stillUsesBlurInput(*mainInput, onMain));
    EXPECT_TRUE(blur().stillUsesBlurInput(*mediaInput, onVideo));
    // Measured on another input: the other region's.
    EXPECT_FALSE(blur().stillUsesBlurInput(*mediaInput, onMain));

    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Only the modification time changes, by two minutes; not a byte of the content does. That is
    // enough to make the input on the main video stale, while the inserted video is another file
    // and keeps its own.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(blur().stillUsesBlurInput(*mainInput, onMain));
    EXPECT_TRUE(blur().stillUsesBlurInput(*mediaInput, onVideo));

    // A 9:16 plan changes what the main video is measured on.
    model.refreshTrackingSourceIdentity();
    // After the refresh a new input on the touched file is current again, so the plan stored next
    // is the only thing that can make it stale.
    const std::optional<BlurAnalysisInput> fresh = blur().blurAnalysisInput(onMain);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(blur().stillUsesBlurInput(*fresh, onMain));
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 3, 320, 240, 720));
    EXPECT_FALSE(blur().stillUsesBlurInput(*fresh, onMain));
    ASSERT_TRUE(blur().blurAnalysisInput(onMain));
    EXPECT_TRUE(blur().blurAnalysisInput(onMain)->plan);
}

// ---------------------------------------------------------------------------------------------
// Export readiness

class VideoBlurReadinessTest : public BlurEditingFixture {};

TEST_F(VideoBlurReadinessTest, AnUnmaskedObjectRegionInTheRangeStopsTheExport) {
    model.updateIn(0, false);
    model.updateOut(3, false);
    ExportEditing& exporting = model.exporting();
    // The export has to be possible before there are regions, or the refusal below could have
    // another cause.
    ASSERT_TRUE(exporting.canExport());

    VideoBlurRegion object = trackedRegion(VideoBlurMode::object);
    storeRegions({object});
    EXPECT_EQ(exporting.selectionReadinessIssue(), VideoBlurEditing::missingMaskIssue);
    EXPECT_FALSE(exporting.canExport());
    // The engine's refusal says what to do, naming the region as its list does, in the panel
    // and in the list of fragments.
    const QString recompute = QStringLiteral(
        "Маска области размытия «Область 1» не покрывает всё её время в этом фрагменте. "
        "Рассчитайте маску этой области заново в разделе «Объект и фон».");
    EXPECT_EQ(exporting.selectionEngineIssue(), recompute);
    EXPECT_EQ(exporting.segmentExportIssue(exporting.selectionExportSegment()), recompute);

    // An unconfirmed track anywhere in the list is reported before a missing mask.
    VideoBlurRegion unconfirmed = region();
    // Samples without a projection: a track with nothing to tell which canvas it was measured on.
    unconfirmed.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    storeRegions({object, unconfirmed});
    EXPECT_EQ(exporting.selectionReadinessIssue(), VideoBlurEditing::unconfirmedIssue);

    // Outside IN–OUT neither stops it; a masked object does not either.
    model.updateIn(2.5, false);
    // The range is now [2.5, 3), and both regions end at 2, so neither is part of the export.
    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);
    model.updateIn(0, false);
    addMasks(object, 0, 2);
    storeRegions({object});
    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);
    // Being ready is not the only condition: the engine may have an issue of its own, so the
    // expected answer is taken from it and not fixed to true.
    EXPECT_EQ(exporting.canExport(), !exporting.selectionEngineIssue());
    // Sound alone is exported without the picture's blur.
    storeRegions({trackedRegion(VideoBlurMode::object)});
    // The region stored just before has no masks and would stop an export with a picture, so the
    // missing issue is due to this switch.
    model.setSelectionAudioOnly(true);
    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// When the status is measured

class VideoBlurRefreshTest : public BlurEditingFixture {};

TEST_F(VideoBlurRefreshTest, TheStatusIsMeasuredOncePerStoreAndNeverOnThePlayheadsTick) {
    int refreshes = 0;
    // Added after the fixture is set up, so the measuring done while opening the source is not
    // counted.
    model.refreshBlurMaskStatus.add([&] { ++refreshes; });

    // Records the state with no regions and an uncut main track. The undo further down returns to
    // exactly this.
    model.recordEdit();
    storeRegions({trackedRegion()});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(blur().blurMaskStatus().validProjectionIDs.size(), 1u);

    refreshes = 0;
    const std::optional<BaseTimelineEdit> cut = model.baseTimeline.get()->removing(1, 1.5);
    ASSERT_TRUE(cut);
    model.storeBaseTimeline(cut->after);
    // The cut of the main track is a change of the canvas, so it brings one measure of its own,
    // after which the track no longer fits.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.empty());

    // Undo puts the regions and the main track back, and the status with them.
    refreshes = 0;
    model.undo();
    // An undo puts back several values, and each may ask for a measure, so at least one is
    // required and not an exact number.
    EXPECT_GE(refreshes, 1);
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.empty());
    EXPECT_TRUE(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).empty());

    // A fragment holding a tracked region, selected again.
    storeRegions({trackedRegion()});
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 1u);
    // Empties the selection, so the region seen after the fragment is selected can only have come
    // from the fragment.
    storeRegions({});
    refreshes = 0;
    model.selectSegment(model.segments.get()[0].id);
    EXPECT_GE(refreshes, 1);
    EXPECT_EQ(blur().blurMaskStatus().validProjectionIDs.size(), 1u);

    // A change of the media list matters only to a region on an inserted video.
    refreshes = 0;
    storeMedia({insertedVideo(0, 3)});
    // The one region in the list is on the main video, so a new inserted video cannot change its
    // status and nothing is measured.
    EXPECT_EQ(refreshes, 0);

    refreshes = 0;
    model.playback().togglePlaybackFromCursor();
    const double from = model.currentTime;
    // Lets the playhead run 0.3 s past its start, so that it has really moved before the count is
    // read; the wait gives up at its limit and fails the test.
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > from + 0.3; }, 10000));
    model.transport().pauseTransport();
    EXPECT_EQ(refreshes, 0);
}

} // namespace
} // namespace morvane
