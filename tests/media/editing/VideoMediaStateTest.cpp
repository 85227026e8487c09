/*
 * Checks the state kept around media overlays: which one is selected and being edited, when block
 * mode is allowed, what a removal takes along, and what follows a store of the list. Selection is
 * shared with the rest of the timeline, so selecting an item of another kind ends media editing.
 * Stores set off a chain of hooks, and the tests register their own callbacks there to record
 * order and number. Overlays, blur regions and zooms are written as selection values and read back
 * the same way.
 */
#include "MediaEditingFixture.h"

#include "blur/editing/VideoBlurEditing.h"
#include "editor/EditorTestOptions.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using test::waitUntil;

class VideoMediaStateTest : public test::MediaEditingFixture {
protected:
    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    void storeBlur(std::vector<VideoBlurRegion> regions) {
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(std::move(regions)));
    }
    // Just stores the list, without syncing the fragment or waiting, so the tests of the reaction
    // see what a single store sets off by itself.
    void storeMedia(Overlays list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }
};

// ---------------------------------------------------------------------------------------------
// Selection and the derived overlays

TEST_F(VideoMediaStateTest, TheSelectedOverlayIsTheTimelineSelectionOfKindMedia) {
    const QUuid group = QUuid::createUuid();
    const VideoMediaOverlay overlay = picture(10, 14);
    const VideoMediaOverlay piece = webcamPiece(group, 0, 3);
    arrange({overlay, piece});
    media().setSelectedVideoMediaID(overlay.id);
    EXPECT_EQ(media().selectedVideoMedia(), overlay);
    EXPECT_EQ(media().selectedOrdinaryVideoMedia(), overlay);
    media().setSelectedVideoMediaID(piece.id);
    EXPECT_EQ(media().selectedVideoMedia(), piece);
    EXPECT_FALSE(media().selectedOrdinaryVideoMedia()) << "a webcam piece is no ordinary overlay";
    // The overlay's own id, but under the kind for blur: the id alone must not count as a media
    // selection.
    model.setSelectedTimelineID(overlay.id, Kind::blur);
    EXPECT_FALSE(media().selectedVideoMediaID()) << "a blur item is selected";
    EXPECT_FALSE(media().selectedVideoMedia());
    // Looking the id up in the list has to come back empty instead of giving some other overlay.
    media().setSelectedVideoMediaID(QUuid::createUuid());
    EXPECT_FALSE(media().selectedVideoMedia()) << "an id no overlay carries";
}

TEST_F(VideoMediaStateTest, SelectingOpensTheOverlayAndBringsThePlayheadToIt) {
    VideoMediaOverlay hidden = picture(20, 24);
    hidden.enabled = false;
    const VideoMediaOverlay shown = picture(10, 30);
    arrange({shown, hidden});
    model.transport().scrub(25);
    ASSERT_TRUE(waitUntil([&] { return model.currentTime == 25; }));
    const std::size_t undos = model.undoCount();
    // The playhead at 25 lies within 10 to 30, so it has no reason to move. The disabled overlay
    // isn't shown at any time, so selecting it goes to its start at 20.
    media().selectVideoMedia(shown.id);
    EXPECT_EQ(media().selectedVideoMediaID(), shown.id);
    EXPECT_TRUE(media().isEditingVideoMedia);
    EXPECT_EQ(model.activeInspectorKey, InspectorSection::media);
    EXPECT_EQ(model.currentTime, 25) << "shown at the playhead: it stays";
    media().selectVideoMedia(hidden.id);
    EXPECT_EQ(model.currentTime, 20) << "never shown: the playhead goes to its start";
    EXPECT_EQ(model.undoCount(), undos) << "selecting is no edit";

    // Leaving the media section or selecting another kind ends editing on the preview.
    model.showInspectorSection(InspectorSection::blur);
    EXPECT_FALSE(media().isEditingVideoMedia);
    media().selectVideoMedia(shown.id);
    // Puts a gesture in progress first, so the selection of a text item has both editing and
    // adjusting to end.
    media().beginVideoMediaAdjustment(true);
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::text);
    EXPECT_FALSE(media().isEditingVideoMedia);
    EXPECT_FALSE(media().isAdjustingVideoMedia) << "the gesture ends with it";
    expectSound();
}

TEST_F(VideoMediaStateTest, BlockModeIsAllowedOnPortraitSourcesOrAVerticalSelection) {
    struct Case {
        const char* size;
        bool allowed;
    };
    // Portrait means higher than wide: the square source is refused like the wide one.
    const Case cases[] = {{"1080x1920", true}, {"1920x1080", false}, {"1080x1080", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QString source = test::MediaFixtures::make(
            QStringLiteral("media-block-%1.mp4").arg(QLatin1String(c.size)),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=gray:size=%1:rate=5:duration=1").arg(QLatin1String(c.size)),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        EditorViewModel editor{test::editorOptions()};
        ASSERT_TRUE(test::openAndLoad(editor, source));
        VideoMediaEditing& component = editor.componentRegistry().get<VideoMediaEditing>();
        EXPECT_EQ(component.allowsMediaBlock(), c.allowed);
        const VideoMediaOverlay overlay = picture(0, 1);
        // The fixture's helpers work on `model`, while each case needs an editor of its own with
        // another source, so the list is stored by hand.
        editor.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                   CowVector<VideoMediaOverlay>{overlay});
        ASSERT_TRUE(waitUntil([&] { return !editor.isBusy(); }));
        component.setVideoMediaMode(overlay.id, VideoMediaMode::block);
        const VideoMediaOverlay after =
            editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>())[0];
        EXPECT_EQ(after.mode, c.allowed ? VideoMediaMode::block : VideoMediaMode::pip);
        if (c.allowed) {
            // Block takes the bottom strip over the full width: 0.7 from the top plus 0.3 high
            // reaches 1.
            EXPECT_EQ(after.viewport, (SubjectBox{0, 0.7, 1, 0.3}));
            EXPECT_FALSE(after.canvasViewport);
        }
    }
    // An editor with no video opened. Storing a vertical plan is then enough, so either condition
    // allows the mode by itself.
    EditorViewModel empty{test::editorOptions()};
    VideoMediaEditing& component = empty.componentRegistry().get<VideoMediaEditing>();
    EXPECT_FALSE(component.allowsMediaBlock()) << "no source";
    empty.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 10, 1920, 1080));
    EXPECT_TRUE(component.allowsMediaBlock()) << "a vertical selection";
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(VideoMediaStateTest, RemovingTakesTheBlurThatFollowsTheOverlayAndTheSelection) {
    const VideoMediaOverlay overlay = video(50, 58);
    const VideoMediaOverlay other = picture(10, 14);
    arrange({overlay, other});
    VideoBlurRegion following;
    following.start = 50;
    following.end = 52;
    following.box = {0.4, 0.4, 0.2, 0.2};
    following.targetMediaID = overlay.id;
    // The same time and box, with an id of its own and no target. As the two regions cover the
    // same moment and place, the test shows that removal goes by targetMediaID and not by overlap.
    VideoBlurRegion onFrame = following;
    onFrame.id = QUuid::createUuid();
    onFrame.targetMediaID = std::nullopt;
    storeBlur({following, onFrame});
    model.syncSelectedSegment();
    media().selectVideoMedia(overlay.id);
    settle();
    // Counted once the editor has settled. Overlay and linked region go in one step, and the
    // single undo below has to bring back both lists.
    const std::size_t undos = model.undoCount();
    media().removeVideoMedia(overlay.id);
    EXPECT_EQ(overlays(), Overlays{other});
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_FALSE(media().selectedVideoMediaID());
    EXPECT_FALSE(media().isEditingVideoMedia);
    const CowVector<VideoBlurRegion>& regions =
        model.selectionValue(FeatureTable::entry<VideoBlurRegion>());
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].id, onFrame.id);
    EXPECT_EQ(fragmentOverlays(), Overlays{other});
    expectSound();
    settle();
    model.undo();
    EXPECT_EQ(overlays(), (Overlays{overlay, other}));
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).size(), 2u);
    expectSound();
}

TEST_F(VideoMediaStateTest, DeleteRemovesAnOverlayAndHandsAWebcamPieceOn) {
    const QUuid group = QUuid::createUuid();
    const VideoMediaOverlay overlay = picture(10, 14);
    const VideoMediaOverlay piece = webcamPiece(group, 0, 3);
    arrange({overlay, piece});
    media().selectVideoMedia(piece.id);
    // With no handler set the removal reports false, so the caller can tell that nothing was
    // taken.
    media().removeWebcamPiece = nullptr;
    EXPECT_FALSE(model.baseTrack().removeSelectedTimelineItem()) << "nobody takes the piece";
    std::vector<QUuid> handed;
    // The handler just records the id. That both overlays are still there afterwards shows that
    // the removal leaves a webcam piece's list entry to whoever takes it.
    media().removeWebcamPiece = [&](const QUuid& id) { handed.push_back(id); };
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    EXPECT_EQ(handed, std::vector{piece.id});
    EXPECT_EQ(overlays().size(), 2u);
    media().selectVideoMedia(overlay.id);
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    EXPECT_EQ(overlays(), Overlays{piece});
}

// ---------------------------------------------------------------------------------------------
// The change reaction

TEST_F(VideoMediaStateTest, EveryStoreRunsTheReactionInOrderAndTheBlurStatusOnlyWhenNeeded) {
    std::vector<std::string> steps;
    model.invalidateForegroundCache.add([&] { steps.push_back("foreground"); });
    media().refreshBackgroundRemovalReadiness.add([&] { steps.push_back("removal"); });
    model.refreshBlurMaskStatus.add([&] { steps.push_back("blur"); });
    const VideoMediaOverlay overlay = picture(10, 14);
    storeMedia({overlay});
    EXPECT_EQ(steps, (std::vector<std::string>{"foreground", "removal"}))
        << "no region follows an overlay";
    VideoBlurRegion following;
    following.start = 10;
    following.end = 12;
    following.box = {0.4, 0.4, 0.2, 0.2};
    following.targetMediaID = overlay.id;
    storeBlur({following});
    // Drops what the earlier stores recorded, so the comparison sees a single store. Its list
    // equals the present one, and the reaction must not be skipped for that.
    steps.clear();
    storeMedia({overlay});
    EXPECT_EQ(steps, (std::vector<std::string>{"foreground", "removal", "blur"}))
        << "an equal list runs every step, the blur status once";
}

VideoAutoZoom trackedZoom(double start, double end) {
    VideoAutoZoom zoom;
    zoom.start = start;
    zoom.end = end;
    // An empty tracking record is made first, as the region is written through it. The region
    // covers the zoom's own time.
    zoom.tracking = VideoAutoZoomTracking{};
    zoom.tracking->region.start = start;
    zoom.tracking->region.end = end;
    zoom.tracking->region.box = {0.4, 0.4, 0.2, 0.2};
    return zoom;
}

TEST_F(VideoMediaStateTest, ABlockOverlayMarksTheTrackedZoomsItOverlapsOneStoreEach) {
    // Against a block at 5 to 8: one zoom ends where it starts, one lies inside, one overlaps but
    // is already marked, and one overlaps without tracking.
    VideoAutoZoom touching = trackedZoom(2, 5);
    VideoAutoZoom overlapped = trackedZoom(6, 7);
    VideoAutoZoom marked = trackedZoom(7.5, 9);
    marked.tracking->layoutInvalidated = true;
    VideoAutoZoom untracked = trackedZoom(6, 8);
    untracked.tracking = std::nullopt;
    const std::vector<VideoAutoZoom> zoomList{touching, overlapped, marked, untracked};
    model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                              CowVector<VideoAutoZoom>(zoomList));
    // Counts stores of the zoom list by key; stores of other features can arrive at the same hook
    // and must not be counted.
    int zoomStores = 0;
    model.selectionValueStored.add([&](std::string_view key, const EffectRecords&) {
        if (key == FeatureTable::entry<VideoAutoZoom>().key)
            ++zoomStores;
    });
    const auto invalidated = [&] {
        std::vector<bool> flags;
        // A zoom without tracking and one whose mark has no value both read as false, so the flags
        // line up with zoomList.
        for (const VideoAutoZoom& zoom : zooms().selectionAutoZooms())
            flags.push_back(zoom.tracking && zoom.tracking->layoutInvalidated.value_or(false));
        return flags;
    };
    VideoMediaOverlay block = picture(5, 8);
    block.mode = VideoMediaMode::block;
    block.viewport = SubjectBox{0, 0.7, 1, 0.3};
    {
        EditorViewModel::RestoringGuard restoring(model);
        storeMedia({block});
    }
    EXPECT_EQ(zoomStores, 0) << "nothing is marked while a state is put back";
    storeMedia({block});
    EXPECT_EQ(invalidated(), (std::vector<bool>{false, true, true, false}))
        << "2–5 s only touches 5–8 s; a zoom without tracking is never marked";
    EXPECT_EQ(zoomStores, 1) << "the marked zoom is not stored again";
    // Starting at 4.9 the block now overlaps the zoom from 2 to 5 by 0.1 s. That zoom is newly
    // marked, which costs one more store.
    block.start = 4.9;
    storeMedia({block});
    EXPECT_EQ(invalidated(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(zoomStores, 2);
}

} // namespace
} // namespace morvane
