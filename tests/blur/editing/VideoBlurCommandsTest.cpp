/*
 * Runs the blur region commands against an editor model with one fragment and checks the regions,
 * the selection, the playhead, the undo count and the number of syncs afterwards. A test puts its
 * starting state in place with arrange, then passes one command to the round-trip helper, or to
 * the refusal helper when nothing may change. Regions are read back from two places, the selection
 * and the first fragment; inside a gesture the fragment waits, and the end of the gesture brings
 * the two together. The box tests build on the same fixture and add a region whose track is valid
 * on the present canvas.
 */
#include "blur/editing/VideoBlurEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/FragmentEditorTest.h"
#include "editor/SelectionRoundTrip.h"
#include "media/VideoMediaOverlay.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace morvane {

// Regions print as their project text.
void PrintTo(const VideoBlurRegion& region, std::ostream* out) {
    // GoogleTest finds PrintTo by argument-dependent lookup, so the function has to stand in the
    // named namespace; inside the unnamed one below it would not be found and failures would print
    // without the JSON.
    Json json;
    to_json(json, region);
    *out << json.dump();
}

namespace {

using Kind = TimelineSelection::Kind;
using Regions = std::vector<VideoBlurRegion>;
using test::waitUntil;

// About 0.0333 s. The time limits below are counted in it: a new region starts at least one frame
// before OUT, and keys merge within half of one.
constexpr double frame = 1.0 / 30;
// Every ordered comparison with it is false, so a check such as end < start lets it through; the
// commands have to refuse it by a test of its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Builds a region with a centred box: 0.4 + 0.2 / 2 = 0.5 on both axes. Everything else keeps its
// default, the id included, and since tests tell several of these regions apart by id, each new
// region has to come with an id of its own.
VideoBlurRegion regionOf(double start, double end) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.box = {0.4, 0.4, 0.2, 0.2};
    return region;
}

// An inserted media over [start, end); a video unless said otherwise.
VideoMediaOverlay mediaOf(double start, double end, VideoMediaKind kind = VideoMediaKind::video) {
    VideoMediaOverlay media;
    media.name = QStringLiteral("Вставка");
    media.sourcePath = test::MediaFixtures::minute();
    media.kind = kind;
    // A minute is longer than the longest stretch asked for in these tests, the 15 s of [15, 30),
    // so the source has enough material for each span.
    media.sourceDuration = 60;
    media.sourceWidth = 160;
    media.sourceHeight = 90;
    media.start = start;
    media.end = end;
    return media;
}

// Gives the tests short ways to reach the regions of the selection and of its fragment, and one
// way to start from a known state. The model, the syncs counter, settle and expectSound are
// inherited.
class VideoBlurCommandsTest : public test::FragmentEditorTest {
protected:
    VideoBlurEditing& blur() { return model.componentRegistry().get<VideoBlurEditing>(); }
    Regions regions() const {
        return model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    }
    // Returns the single region by value. A function with a result cannot use ASSERT, so an
    // unexpected empty list is reported and then answered with a default region, because front on
    // an empty vector is undefined.
    VideoBlurRegion only() const {
        const Regions list = regions();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? VideoBlurRegion{} : list.front();
    }
    // Reads fragment 0 without a check, so there must be at least one fragment when it is called.
    Regions fragmentRegions() const { return model.segments.get()[0].blurRegions.vector(); }

    // Puts regions (and media) into the selection and its fragment as the state a test starts
    // from.
    void arrange(Regions list, std::vector<VideoMediaOverlay> media = {}) {
        // The media go in before the regions, so that a region aimed at one of them finds its
        // target in the list as soon as it is stored.
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(media)));
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(std::move(list)));
        // Without this the fragment would still hold the regions of the state before, and
        // comparing it with the selection would say nothing about the command under test.
        model.syncSelectedSegment();
        // Inserted media rebuild the preview, which keeps the editor busy for a moment.
        settle();
        // Cleared last, after the sync and the settling, so that a test counts only the syncs its
        // own commands cause.
        syncs = 0;
    }

    void setRange(double in, double out) {
        model.storeInPoint(in);
        model.storeOutPoint(out);
    }
    void seek(double time) { model.playback().seek(time); }

    // The lambdas hold this, so the helper belongs to this fixture object and must not outlive it.
    // They read the lists anew on each call, which lets the helper compare the states around a
    // command.
    const test::SelectionRoundTrip<VideoBlurRegion> check{
        model, syncs, [this] { return regions(); }, [this] { return fragmentRegions(); },
        [this] { settle(); }};
};

// ---------------------------------------------------------------------------------------------
// Adding

TEST_F(VideoBlurCommandsTest, ANewRegionGoesIntoInOutSelectedAndShown) {
    struct Case {
        const char* name;
        double in, out, playhead;
        double start, end;
        double shownAt;
    };
    // A range of 5 s is taken whole, one of 5.01 s is not: there the region starts at the
    // playhead, 2. The start is held one frame before OUT, so with OUT at 30 and the playhead at
    // 29.99 it becomes 30 − 1/30 ≈ 29.967. The playhead moves only if the new region does not show
    // there: 29.99 lies inside [29.967, 30) and stays, while 3 lies before [10, 12) and goes to
    // 10.
    const std::vector<Case> cases = {
        {"IN 0, OUT 5: the whole range, the playhead stays", 0, 5, 3, 0, 5, 3},
        {"OUT 5.01: at the playhead", 0, 5.01, 2, 2, 5.01, 2},
        {"the playhead after OUT − a frame", 10, 30, 29.99, 30 - frame, 30, 29.99},
        {"the playhead before the range: moved to the start", 10, 12, 3, 10, 12, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange({});
        setRange(c.in, c.out);
        seek(c.playhead);
        // Leaves the blur section before each case; otherwise the section opened by the case
        // before would let the check on the active section pass without the command doing
        // anything.
        model.showInspectorSection(InspectorSection::file);
        check.roundTrip([&] { blur().addBlurRegion(); },
                        [&](const Regions& after) {
                            // ASSERT leaves only this lambda, not the test. That is enough to keep
                            // after[0] from being read out of an empty list.
                            ASSERT_EQ(after.size(), 1u);
                            EXPECT_NEAR(after[0].start, c.start, 1e-9);
                            EXPECT_NEAR(after[0].end, c.end, 1e-9);
                            EXPECT_EQ(blur().selectedBlurRegionID(), after[0].id);
                            EXPECT_TRUE(blur().isEditingBlur);
                            EXPECT_EQ(model.activeInspectorKey, InspectorSection::blur);
                            EXPECT_NEAR(model.currentTime, c.shownAt, 1e-9);
                        });
    }
}

TEST_F(VideoBlurCommandsTest, AddingIsRefusedAt32RegionsForAudioOnlyAndForAnEmptyRange) {
    Regions full;
    // Fills the list to its limit with 32 regions of a second each, from [0, 1) to [31, 32).
    for (int i = 0; i < 32; ++i)
        full.push_back(regionOf(i, i + 1));
    arrange(full);
    // A range that would otherwise take a region, so the full list is the one reason left to
    // refuse.
    setRange(0, 10);
    check.expectRefused([&] { blur().addBlurRegion(); }, "the 33rd region");

    // Emptied again, so that the limit on the number of regions cannot be what refuses the next
    // two.
    arrange({});
    model.storeSelectionAudioOnly(true);
    check.expectRefused([&] { blur().addBlurRegion(); }, "an audio-only selection");
    // Put back before the last case, or the refusal there could still come from the audio-only
    // selection and not from the empty range.
    model.storeSelectionAudioOnly(false);

    setRange(4, 4);
    check.expectRefused([&] { blur().addBlurRegion(); }, "IN = OUT");
}

// ---------------------------------------------------------------------------------------------
// Values

TEST_F(VideoBlurCommandsTest, StrengthIsKeptWithin5To60) {
    const VideoBlurRegion region = regionOf(1, 3);
    for (const auto& [asked, stored] : std::vector<std::pair<double, double>>{{100, 60}, {1, 5}}) {
        arrange({region});
        check.roundTrip([&] { blur().setBlurStrength(region.id, asked); },
                        [&](const Regions& after) { EXPECT_EQ(after[0].strength, stored); });
    }
    arrange({region});
    check.expectRefused([&] { blur().setBlurStrength(region.id, nan); }, "not a number");
    check.expectRefused([&] { blur().setBlurStrength(QUuid::createUuid(), 30); }, "an unknown id");
    // regionOf sets no strength, so this leans on the default being 20. With another default the
    // call would be a real change and the refusal would fail.
    check.expectRefused([&] { blur().setBlurStrength(region.id, 20); }, "no change");
    check.roundTrip([&] { blur().setBlurEnabled(region.id, false); },
                    [&](const Regions& after) { EXPECT_FALSE(after[0].enabled); });
}

TEST_F(VideoBlurCommandsTest, ARangeIsCutToTheTimelineAndAnInvertedOneIsRefused) {
    const VideoBlurRegion region = regionOf(2, 6);
    arrange({region});
    // The start is cut from −1 to 0 while the end stays as asked: the range is shortened, not
    // shifted to keep its 4 s.
    check.roundTrip([&] { blur().setBlurRange(region.id, -1, 3); },
                    [&](const Regions& after) {
                        EXPECT_EQ(after[0].start, 0);
                        EXPECT_EQ(after[0].end, 3);
                    });
    arrange({region});
    // Only the end is cut here, to the length of the timeline. The start stays at 50, so the open
    // source has to be longer than 50 s and no longer than 90 s for this case to hold.
    check.roundTrip([&] { blur().setBlurRange(region.id, 50, 90); },
                    [&](const Regions& after) {
                        EXPECT_EQ(after[0].start, 50);
                        EXPECT_NEAR(after[0].end, model.duration(), 1e-9);
                    });
    arrange({region});
    // 4 is neither of the edges asked for below, so a playhead moved by a refused command would be
    // noticed.
    seek(4);
    // An inverted range is refused as a whole; the edges are not swapped to make 3 to 5.
    check.expectRefused([&] { blur().setBlurRange(region.id, 5, 3); }, "the end before the start");
    EXPECT_EQ(model.currentTime, 4) << "the playhead stays";
    check.expectRefused([&] { blur().setBlurRange(region.id, nan, 3); }, "not a number");
}

TEST_F(VideoBlurCommandsTest, AMoveCarriesTheFadeAndThePlayheadShowsTheMovedEdge) {
    VideoBlurRegion region = regionOf(2, 6);
    region.fadesIn = true;
    region.fadeStart = 3;
    arrange({region});
    // Both edges move by 2 s, from [2, 6) to [4, 8), so this is a move and the fade goes along
    // from 3 to 5, still 1 s after the region's start.
    check.roundTrip([&] { blur().setBlurRange(region.id, 4, 8); },
                    [&](const Regions& after) { EXPECT_EQ(after[0].fadeStart, 5); });
    arrange({region});
    check.roundTrip(
        [&] {
            // Only the end changes, so the fade stays at 3. The playhead goes to 8 − 1/60 ≈ 7.983
            // and not to 8, because the region is open at its end and would not show there. This
            // is checked inside the callback, directly after the command, before the helper goes
            // on.
            blur().setBlurRange(region.id, 2, 8);
            EXPECT_NEAR(model.currentTime, 8 - frame / 2, 1e-9) << "the frame before the new end";
        },
        [&](const Regions& after) { EXPECT_EQ(after[0].fadeStart, 3); });
    // Arranged afresh so that the start alone differs from [2, 6). The start belongs to the
    // region, so the playhead can go to exactly 2.5.
    arrange({region});
    blur().setBlurRange(region.id, 2.5, 6);
    EXPECT_NEAR(model.currentTime, 2.5, 1e-9) << "only the start moved";
}

TEST_F(VideoBlurCommandsTest, ANameIsTrimmedCutOrCleared) {
    VideoBlurRegion region = regionOf(1, 3);
    region.name = QStringLiteral("Номер");
    arrange({region});
    // Three spaces are trimmed to nothing, and a name with nothing left is removed, not stored as
    // an empty string.
    check.roundTrip([&] { blur().renameBlurRegion(region.id, QStringLiteral("   ")); },
                    [&](const Regions& after) { EXPECT_FALSE(after[0].name); });
    // The limit of 120 counts QString's UTF-16 units. This letter takes two bytes in UTF-8, so a
    // limit counted in bytes would leave 60 of them.
    check.roundTrip([&] { blur().renameBlurRegion(region.id, QString(200, u'ж')); },
                    [&](const Regions& after) { EXPECT_EQ(after[0].name, QString(120, u'ж')); });
}

// ---------------------------------------------------------------------------------------------
// Selecting and removing

TEST_F(VideoBlurCommandsTest, SelectingShowsTheRegionAndClearsTheNoticesOfAnother) {
    // A track without a projection is stale: a box set on it leaves the notice.
    VideoBlurRegion a = regionOf(1, 3);
    a.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt}};
    // Lies well away from the first region, so selecting it with the playhead at 2 has to move the
    // playhead.
    const VideoBlurRegion b = regionOf(10, 12);
    arrange({a, b});
    seek(2);
    blur().selectBlurRegion(a.id);
    EXPECT_EQ(model.currentTime, 2) << "shown at the playhead: it stays";
    EXPECT_TRUE(blur().isEditingBlur);
    blur().setBlurBox(a.id, {0.1, 0.1, 0.2, 0.2});
    ASSERT_TRUE(blur().blurTrackingNotice->has_value());
    // Counted after the box was set, so that only the two selections below are measured.
    const std::size_t undos = model.undoCount();
    blur().selectBlurRegion(a.id);
    EXPECT_TRUE(blur().blurTrackingNotice->has_value()) << "the same region keeps it";
    blur().selectBlurRegion(b.id);
    EXPECT_FALSE(blur().blurTrackingNotice->has_value());
    EXPECT_EQ(model.currentTime, 10) << "not shown at the playhead: moved to its start";
    EXPECT_EQ(model.undoCount(), undos) << "selecting is no step";
}

TEST_F(VideoBlurCommandsTest, RemovingHandsTheSelectionOnAndTheLastOneEndsEditing) {
    const VideoBlurRegion a = regionOf(1, 3);
    const VideoBlurRegion b = regionOf(4, 6);
    const VideoBlurRegion c = regionOf(7, 9);
    arrange({a, b, c});
    blur().selectBlurRegion(b.id);
    // The middle of three is removed, and the selection goes to a, the region before it, not to c.
    check.roundTrip([&] { blur().removeBlurRegion(b.id); },
                    [&](const Regions& after) {
                        EXPECT_EQ(after, (Regions{a, c}));
                        EXPECT_EQ(blur().selectedBlurRegionID(), a.id);
                    });
    arrange({a});
    blur().selectBlurRegion(a.id);
    // Editing has to be on at this point; if it were off already, the check that removing the last
    // region ends it would prove nothing.
    ASSERT_TRUE(blur().isEditingBlur);
    check.roundTrip([&] { blur().removeBlurRegion(a.id); },
                    [&](const Regions& after) {
                        EXPECT_TRUE(after.empty());
                        EXPECT_FALSE(blur().isEditingBlur);
                        EXPECT_FALSE(blur().selectedBlurRegionID());
                    });
    check.expectRefused([&] { blur().removeBlurRegion(QUuid::createUuid()); }, "an unknown id");
}

TEST_F(VideoBlurCommandsTest, TheDeleteKeyOnTheTimelineRemovesTheSelectedRegion) {
    const VideoBlurRegion a = regionOf(1, 3);
    arrange({a});
    blur().selectBlurRegion(a.id);
    // Uses the general command for whatever is selected on the timeline, not the blur command
    // itself, and so covers the way from the selected id to the region's removal.
    check.roundTrip([&] { EXPECT_TRUE(model.commands().removeSelectedTimelineItem()); },
                    [&](const Regions& after) { EXPECT_TRUE(after.empty()); });
}

TEST_F(VideoBlurCommandsTest, RemovingAMediaRemovesItsRegionsWithoutAStepOfItsOwn) {
    const VideoMediaOverlay video = mediaOf(20, 30);
    VideoBlurRegion onVideo = regionOf(21, 23);
    onVideo.targetMediaID = video.id;
    const VideoBlurRegion onMain = regionOf(1, 3);
    arrange({onVideo, onMain}, {video});
    // Selects the region that is about to go. In contrast to a removal by command, the selection
    // is not handed on to the region that is left: it ends, and editing with it.
    blur().selectBlurRegion(onVideo.id);
    const std::size_t undos = model.undoCount();
    // The call changes the selection's list and nothing else: no undo step and no sync. Within the
    // removal of a media a step of its own would cost the user a second undo.
    blur().removeBlurCorrections(video.id);
    EXPECT_EQ(regions(), Regions{onMain});
    EXPECT_EQ(model.undoCount(), undos);
    EXPECT_EQ(syncs, 0);
    EXPECT_FALSE(blur().selectedBlurRegionID());
    EXPECT_FALSE(blur().isEditingBlur);
    expectSound();
}

// ---------------------------------------------------------------------------------------------
// Mode and full frame

TEST_F(VideoBlurCommandsTest, ARectangleOverTheFullFrameIsNeverInverted) {
    VideoBlurRegion region = regionOf(1, 3);
    region.mode = VideoBlurMode::text;
    region.usesFullFrame = true;
    region.inverted = true;
    arrange({region});
    // The inverse of a rectangle that covers the whole frame is empty, so the change to a
    // rectangle clears the flag. An object's area comes from its mask, and its inverse still means
    // something, so the flag stays there.
    check.roundTrip([&] { blur().setBlurMode(region.id, VideoBlurMode::rectangle); },
                    [&](const Regions& after) {
                        EXPECT_EQ(after[0].mode, VideoBlurMode::rectangle);
                        EXPECT_FALSE(after[0].inverted);
                    });
    // Brings back the text mode and the inverted flag, both changed by the round trip above.
    arrange({region});
    check.roundTrip([&] { blur().setBlurMode(region.id, VideoBlurMode::object); },
                    [&](const Regions& after) { EXPECT_TRUE(after[0].inverted); });
    check.expectRefused([&] { blur().setBlurMode(region.id, VideoBlurMode::object); }, "no change");
}

TEST_F(VideoBlurCommandsTest, TheFullFrameDropsTrackKeysAndMaskAndEndsEditing) {
    VideoBlurRegion region = regionOf(1, 3);
    region.mode = VideoBlurMode::object;
    region.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 2, {0.1, 0.1, 0.2, 0.2}}};
    arrange({region});
    blur().selectBlurRegion(region.id);
    ASSERT_TRUE(blur().isEditingBlur);
    // A full frame has no box to drag or to key, so the keys go and editing on the preview ends,
    // although the region was selected for it.
    check.roundTrip([&] { blur().setBlurFullFrame(region.id, true); },
                    [&](const Regions& after) {
                        EXPECT_TRUE(after[0].usesFullFrame);
                        EXPECT_TRUE(after[0].manualKeys.empty());
                        EXPECT_FALSE(blur().isEditingBlur);
                    });
    // Starts from the state the first round trip left, not from a new one, and so shows the way
    // back: with a box to drag again, editing resumes.
    check.roundTrip([&] { blur().setBlurFullFrame(region.id, false); },
                    [&](const Regions& after) {
                        EXPECT_FALSE(after[0].usesFullFrame);
                        EXPECT_TRUE(blur().isEditingBlur);
                    });
}

// ---------------------------------------------------------------------------------------------
// Targets

TEST_F(VideoBlurCommandsTest, RetargetingFitsTheRangeToTheVideoAndDropsTheFade) {
    VideoBlurRegion region = regionOf(10, 20);
    region.fadesIn = true;
    // Lies before the new start in each case below, 15 or 40, so a fade that was kept would begin
    // outside its region.
    region.fadeStart = 12;
    struct Case {
        double mediaStart, mediaEnd, start, end;
    };
    // The region is [10, 20). On a video over [15, 30) it keeps the overlap, 15 to 20. The other
    // two videos do not meet it, so it is put at their start: 40 to 50 is its full 10 s, and 40 to
    // 45 is all that the shorter video has.
    for (const Case& c : std::vector<Case>{{15, 30, 15, 20}, {40, 50, 40, 50}, {40, 45, 40, 45}}) {
        SCOPED_TRACE(c.mediaStart);
        const VideoMediaOverlay video = mediaOf(c.mediaStart, c.mediaEnd);
        arrange({region}, {video});
        ASSERT_EQ(blur().blurVideoTargets().size(), 1u);
        check.roundTrip([&] { blur().setBlurTarget(region.id, video.id); },
                        [&](const Regions& after) {
                            EXPECT_EQ(after[0].targetMediaID, video.id);
                            EXPECT_EQ(after[0].start, c.start);
                            EXPECT_EQ(after[0].end, c.end);
                            EXPECT_FALSE(after[0].fadeStart);
                            EXPECT_FALSE(blur().isEditingBlur);
                        });
    }
}

TEST_F(VideoBlurCommandsTest, OnlyAnInsertedVideoThatIsNoWebcamPieceIsATarget) {
    const VideoBlurRegion region = regionOf(10, 20);
    // Picture, webcam piece and video share the span [10, 20), which is also the region's, so a
    // difference in time cannot be what rules the first two out.
    const VideoMediaOverlay picture = mediaOf(10, 20, VideoMediaKind::image);
    VideoMediaOverlay piece = mediaOf(10, 20);
    piece.webcamGroupID = QUuid::createUuid();
    const VideoMediaOverlay video = mediaOf(10, 20);
    arrange({region}, {picture, piece, video});
    const std::vector<VideoMediaOverlay> targets = blur().blurVideoTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, video.id);
    // The last entry differs from the others: no id stands for the main video, where the region
    // already is, so it is turned down for changing nothing and not for being a bad target.
    for (const auto& [id, why] : std::vector<std::pair<std::optional<QUuid>, const char*>>{
             {picture.id, "a picture"},
             {piece.id, "a webcam piece"},
             {QUuid::createUuid(), "an unknown id"},
             {std::nullopt, "the same target"}}) {
        SCOPED_TRACE(why);
        const Regions before = regions();
        const std::size_t undos = model.undoCount();
        blur().setBlurTarget(region.id, id);
        EXPECT_EQ(regions(), before);
        EXPECT_EQ(model.undoCount(), undos);
    }
}

TEST_F(VideoBlurCommandsTest, BackOnTheMainVideoTheRangeAndFadeStay) {
    const VideoMediaOverlay video = mediaOf(15, 30);
    // Lies inside the video's span. Going back to the main video needs no fitting, so range and
    // fade are left as they are, whereas a change to an inserted video drops the fade.
    VideoBlurRegion region = regionOf(15, 20);
    region.fadesIn = true;
    region.fadeStart = 16;
    region.targetMediaID = video.id;
    arrange({region}, {video});
    check.roundTrip([&] { blur().setBlurTarget(region.id, std::nullopt); },
                    [&](const Regions& after) {
                        EXPECT_FALSE(after[0].targetMediaID);
                        EXPECT_EQ(after[0].start, 15);
                        EXPECT_EQ(after[0].end, 20);
                        EXPECT_EQ(after[0].fadeStart, 16);
                        EXPECT_TRUE(blur().isEditingBlur);
                    });
}

// ---------------------------------------------------------------------------------------------
// Box and keys

class VideoBlurBoxTest : public VideoBlurCommandsTest {
protected:
    // A region over [1, 5) tracked in the blur canvas as it is now (the identity projection).
    VideoBlurRegion trackedRegion() {
        VideoBlurRegion region = regionOf(1, 5);
        region.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt},
                                                  {3, 0.6, 0.5, true, std::nullopt}};
        // The canvas is read at the moment of the call. A plan or a main track changed after that
        // leaves the projection behind, and the track is then stale.
        const std::optional<TrackingCanvasState> canvas = blur().blurCanvasState();
        // EXPECT and not ASSERT, since the function returns a value. Without a canvas the region
        // comes back with samples but no projection, which counts as stale.
        EXPECT_TRUE(canvas);
        if (canvas)
            region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        return region;
    }
};

TEST_F(VideoBlurBoxTest, OneDragOfATrackedRegionRewritesTheKeyAtTheGesturesTime) {
    const VideoBlurRegion region = trackedRegion();
    arrange({region});
    // The rest depends on a valid track: on a stale one the box would become a static box and no
    // key would be written.
    ASSERT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(region.id));
    seek(2);
    blur().selectBlurRegion(region.id);
    const std::size_t undos = model.undoCount();
    blur().beginBlurAdjustment();
    // The last step is 49: the box ends at x = 0.1 + 49 × 0.01 = 0.59 and the playhead at 2 + 49 ×
    // 0.04 = 3.96. Still a single key is expected, at 2, where the gesture began, holding the last
    // box.
    for (int step = 0; step < 50; ++step) {
        // The playhead moving meanwhile keys nothing elsewhere.
        seek(2 + step * 0.04);
        blur().setBlurBox(region.id, {0.1 + step * 0.01, 0.2, 0.2, 0.2});
    }
    EXPECT_EQ(syncs, 0) << "nothing is synced inside the gesture";
    blur().endBlurAdjustment();
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(syncs, 1);
    const VideoBlurRegion after = only();
    ASSERT_EQ(after.manualKeys.size(), 1u);
    EXPECT_NEAR(after.manualKeys[0].time, 2, 1e-9);
    EXPECT_NEAR(after.manualKeys[0].box.x, 0.59, 1e-9);
    EXPECT_EQ(after.samples, region.samples) << "the track stays";
    EXPECT_EQ(fragmentRegions(), regions());
    expectSound();
    // One undo takes back all 50 steps, since the whole gesture is a single step.
    model.undo();
    EXPECT_EQ(regions(), Regions{region});
}

TEST_F(VideoBlurBoxTest, AGestureThatChangesNothingKeepsItsStepButSyncsNothing) {
    const VideoBlurRegion region = regionOf(1, 3);
    arrange({region});
    blur().selectBlurRegion(region.id);
    const std::size_t undos = model.undoCount();
    blur().beginBlurAdjustment();
    blur().endBlurAdjustment();
    // The step counts even for an empty gesture. The sync does not happen, as the selection and
    // its fragment already agree.
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(syncs, 0);
}

TEST_F(VideoBlurBoxTest, SelectingAnotherKindEndsTheGestureAndEditing) {
    const VideoBlurRegion region = regionOf(1, 3);
    arrange({region});
    blur().selectBlurRegion(region.id);
    blur().beginBlurAdjustment();
    blur().setBlurBox(region.id, {0.1, 0.1, 0.3, 0.3});
    // The id belongs to no media. The change of kind is enough to end the gesture, and the box set
    // inside it must still reach the fragment, with one sync.
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::media);
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_FALSE(blur().isEditingBlur);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(fragmentRegions(), regions());
    expectSound();
}

TEST_F(VideoBlurBoxTest, AStaticBoxIsStoredAndAFullFrameIgnoresBoxes) {
    VideoBlurRegion region = regionOf(1, 3);
    arrange({region});
    const SubjectBox box{0.1, 0.1, 0.3, 0.3};
    check.roundTrip([&] { blur().setBlurBox(region.id, box); },
                    [&](const Regions& after) { EXPECT_EQ(after[0].box, box); });
    check.expectRefused([&] { blur().setBlurBox(region.id, box); }, "the same box");
    // The local copy still has the box from regionOf, which differs from the one asked for, so the
    // refusal comes from the full frame and not from an equal box.
    region.usesFullFrame = true;
    arrange({region});
    check.expectRefused([&] { blur().setBlurBox(region.id, box); }, "the full frame");
}

TEST_F(VideoBlurBoxTest, AStaticBoxUnderAProjectionIsStoredWhereTheProjectionShowsIt) {
    // A box measured in the plain picture, shown through a 9:16 layout of the source.
    const std::optional<TrackingCanvasState> plain = blur().blurCanvasState();
    ASSERT_TRUE(plain);
    // Stored while there are no regions yet, so there is nothing the change of plan could carry
    // over into the new canvas.
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 60, 160, 90, 720));
    const std::optional<TrackingCanvasState> laidOut = blur().blurCanvasState();
    ASSERT_TRUE(laidOut);
    ASSERT_NE(*plain, *laidOut);
    VideoBlurRegion region = regionOf(1, 5);
    // Leads from the plain canvas to the laid-out one, so the box as stored and the box as shown
    // have different coordinates.
    region.trackingProjection = TrackingReprojection::projection(
        *plain, *laidOut, QPointF(0.5, 0.5), 2, std::nullopt, std::nullopt, std::nullopt, true);
    arrange({region});
    ASSERT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(region.id));
    seek(2);
    const SubjectBox shown = region.boxAt(2);
    // A small drag from where the box is shown at 2 s: 0.02 to the right and 0.01 down, with the
    // size kept.
    const SubjectBox moved{shown.x + 0.02, shown.y + 0.01, shown.width, shown.height};
    check.roundTrip([&] { blur().setBlurBox(region.id, moved); },
                    [&](const Regions& after) {
                        // The command has to take the dragged box back through the projection
                        // before storing it. The proof is the way forward again: boxAt(2) has to
                        // give the dragged box, within 1e-6 for the rounding of both conversions.
                        EXPECT_NE(after[0].box, moved) << "stored in the measured canvas";
                        const SubjectBox now = after[0].boxAt(2);
                        EXPECT_NEAR(now.x, moved.x, 1e-6);
                        EXPECT_NEAR(now.y, moved.y, 1e-6);
                        EXPECT_NEAR(now.width, moved.width, 1e-6);
                        EXPECT_NEAR(now.height, moved.height, 1e-6);
                    });
}

TEST_F(VideoBlurBoxTest, AStaleTrackBecomesAStaticBoxWithTheNotice) {
    VideoBlurRegion region = regionOf(1, 5);
    region.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt}};
    region.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 2, {0.1, 0.1, 0.2, 0.2}}};
    arrange({region});
    ASSERT_FALSE(blur().blurMaskStatus().validProjectionIDs.contains(region.id));
    const SubjectBox box{0.1, 0.1, 0.3, 0.3};
    // A stale track cannot be placed on the present canvas, so a key on it would have no meaning.
    // Samples and keys both go, and the box asked for stands alone.
    check.roundTrip([&] { blur().setBlurBox(region.id, box); },
                    [&](const Regions& after) {
                        EXPECT_EQ(after[0].box, box);
                        EXPECT_FALSE(after[0].samples);
                        EXPECT_TRUE(after[0].manualKeys.empty());
                    });
    EXPECT_EQ(blur().blurTrackingNotice.get(), VideoBlurEditing::boxResetNotice);
}

TEST_F(VideoBlurBoxTest, AKeyWithinHalfAFrameReplacesTheOldOne) {
    const VideoBlurRegion region = trackedRegion();
    arrange({region});
    seek(2);
    check.roundTrip([&] { blur().addBlurManualKey(region.id); },
                    [&](const Regions& after) {
                        ASSERT_EQ(after[0].manualKeys.size(), 1u);
                        EXPECT_NEAR(after[0].manualKeys[0].time, 2, 1e-9);
                        EXPECT_EQ(blur().selectedBlurRegionID(), region.id);
                        EXPECT_TRUE(blur().isEditingBlur);
                    });
    // Used again after the key has been replaced, so the replacement has to keep both the id and
    // the time 2, where selecting the key leads later.
    const QUuid first = only().manualKeys[0].id;
    // A third of a frame, about 0.011 s, is within half a frame, about 0.017 s, so the box goes
    // into the key at 2. Two frames away, about 0.067 s, a second key is added.
    seek(2 + frame / 3);
    blur().setBlurBox(region.id, {0.2, 0.2, 0.2, 0.2});
    ASSERT_EQ(only().manualKeys.size(), 1u) << "replaced, not added";
    EXPECT_EQ(only().manualKeys[0].box, (SubjectBox{0.2, 0.2, 0.2, 0.2}));
    seek(2 + 2 * frame);
    blur().addBlurManualKey(region.id);
    ASSERT_EQ(only().manualKeys.size(), 2u);

    // Away from both keys, so the jump to the selected key can be seen.
    seek(4);
    blur().selectBlurManualKey(region.id, first);
    EXPECT_NEAR(model.currentTime, 2, 1e-9) << "the playhead goes to the key";
    check.roundTrip([&] { blur().removeBlurManualKey(region.id, first); },
                    [&](const Regions& after) { EXPECT_EQ(after[0].manualKeys.size(), 1u); });
    check.roundTrip([&] { blur().clearBlurManualKeys(region.id); },
                    [&](const Regions& after) {
                        EXPECT_TRUE(after[0].manualKeys.empty());
                        EXPECT_EQ(after[0].samples, region.samples) << "it follows its track again";
                    });
    check.expectRefused([&] { blur().clearBlurManualKeys(region.id); }, "no keys to clear");
    check.expectRefused([&] { blur().removeBlurManualKey(region.id, first); }, "a key not there");
}

// ---------------------------------------------------------------------------------------------
// Escape

TEST_F(VideoBlurCommandsTest, EscapeEndsEditingOnThePreviewAndTheGesture) {
    const VideoBlurRegion region = regionOf(1, 3);
    arrange({region});
    EXPECT_FALSE(model.commands().isEnabled(VideoBlurEditing::finishCommand));
    blur().selectBlurRegion(region.id);
    blur().beginBlurAdjustment();
    // Changed inside the gesture, so the fragment has not received it when the command runs. The
    // single sync counted below is the one that ends the gesture.
    blur().setBlurStrength(region.id, 40);
    ASSERT_TRUE(model.commands().isEnabled(VideoBlurEditing::finishCommand));
    model.commands().run(VideoBlurEditing::finishCommand);
    EXPECT_FALSE(blur().isEditingBlur);
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(blur().selectedBlurRegionID(), region.id) << "the region stays selected";
}

} // namespace
} // namespace morvane
