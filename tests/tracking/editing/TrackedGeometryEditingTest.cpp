/*
 * Tests that tracked texts, blur regions and foreground masks stay on their subject when the main
 * track, the 9:16 plan or the zooms change. Most tests build items against the canvas the editor
 * has at that moment, store them in the shared model, trigger an edit and compare the stored lists
 * with the expected ones; others call the static functions of TrackedGeometryEditing with canvases
 * of their own. A canvas is read from the current state of the model, so it has to be taken before
 * an edit to describe the old geometry and again afterwards to describe the new one. Listeners and
 * snapshots come after the set-up stores, so that they show just what the tested step does.
 */
#include "TrackedGeometryFixture.h"

#include "audio/VideoAudioClip.h"
#include "document/ClipSegment.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "media/VideoMediaOverlay.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedEffect.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace morvane {
namespace {

using test::TrackedGeometryFixture;

// Adds the cut used by the re-timing tests and the means to compare where an item is drawn before
// and after it. Items are compared by drawn box rather than by samples, because an edit may shift
// times and projection together and still leave the picture the same.
class TrackedGeometryTest : public TrackedGeometryFixture {
protected:
    // Removes everything before `at`: the rest moves `at` seconds earlier.
    void removeBefore(double at) {
        // A failed ASSERT leaves this helper but not the test that called it, so callers check the
        // stored lists again before they index into them.
        ASSERT_TRUE(test::waitUntil([&] { return !model.isBusy(); }));
        model.storeCurrentTime(at);
        ASSERT_TRUE(model.baseTrack().canRemoveBaseLeftToPlayhead());
        model.baseTrack().removeBaseLeftToPlayhead();
        // The montage of the fixture lasts 6 seconds, so a cut at 1 has to leave about 5; the
        // tolerance of 0.05 allows for a cut that does not fall exactly on the requested time.
        ASSERT_NEAR(model.duration(), 6 - at, 0.05);
    }

    // Where a text's tracked box is drawn at a display time.
    static QRectF drawnBox(const VideoTextOverlay& text, double at) {
        // A function that returns a value cannot use ASSERT, so a missing box is recorded as a
        // failure and an empty rectangle goes back instead of reading an empty optional.
        const std::optional<SubjectBox> box = text.trackingROI(at);
        EXPECT_TRUE(box);
        return box ? QRectF(box->x, box->y, box->width, box->height) : QRectF();
    }
    // Unlike a text, which projects its own box, a region is evaluated in two steps here: its raw
    // box at the time, then that box through the region's projection at the same time.
    static QRectF drawnBox(const VideoBlurRegion& region, double at) {
        const SubjectBox raw = region.rawBox(at, false);
        EXPECT_TRUE(region.trackingProjection);
        // Needs a region that has a projection, since it is dereferenced here; the re-timing test
        // asserts this of the carried region before it calls.
        const std::optional<QRectF> box =
            region.trackingProjection->box(QRectF(raw.x, raw.y, raw.width, raw.height), at);
        EXPECT_TRUE(box);
        return box.value_or(QRectF());
    }
    static void expectNear(const QRectF& a, const QRectF& b) {
        EXPECT_NEAR(a.x(), b.x(), 1e-6);
        EXPECT_NEAR(a.y(), b.y(), 1e-6);
        EXPECT_NEAR(a.width(), b.width(), 1e-6);
        EXPECT_NEAR(a.height(), b.height(), 1e-6);
    }
};

// ---------------------------------------------------------------------------------------------
// Repeated ids

TEST_F(TrackedGeometryTest, RepeatedIdsOfEveryListAreRenewedInPlace) {
    // Indexes 2 and 4 repeat the ids of 0 and 1. The first holder of an id has to keep it, so 0, 1
    // and 3 stay as they are and the two later ones get new ids.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    const std::vector<QUuid> ids{a, b, a, c, b};
    // The item type travels as an empty type_identity value, so that the lambda deduces T from its
    // argument and one body serves all seven lists.
    const auto make = [&]<class T>(std::type_identity<T>) {
        std::vector<T> list;
        for (std::size_t index = 0; index < ids.size(); ++index) {
            T item;
            item.id = ids[index];
            // The start doubles as a mark of the original position: if an item were moved or
            // dropped, its start would no longer equal its index.
            item.start = static_cast<double>(index);
            list.push_back(item);
        }
        store(std::move(list));
    };
    const auto check = [&]<class T>(std::type_identity<T>, const char* name) {
        SCOPED_TRACE(name);
        const CowVector<T>& list = stored<T>();
        ASSERT_EQ(list.size(), 5u);
        for (std::size_t index = 0; index < list.size(); ++index)
            EXPECT_EQ(list[index].start, static_cast<double>(index));
        EXPECT_EQ(list[0].id, a);
        EXPECT_EQ(list[1].id, b);
        EXPECT_EQ(list[3].id, c);
        // Five distinct values mean that the new ids differ from a, b and c and also from each
        // other.
        const std::set<QUuid> distinct{list[0].id, list[1].id, list[2].id, list[3].id, list[4].id};
        EXPECT_EQ(distinct.size(), 5u);
        // A single null id would still count as distinct in the set, so both renewed ids are
        // checked for it separately.
        EXPECT_FALSE(list[2].id.isNull());
        EXPECT_FALSE(list[4].id.isNull());
    };
    make(std::type_identity<VideoBlurRegion>{});
    make(std::type_identity<VideoAutoZoom>{});
    make(std::type_identity<VideoSpeedEffect>{});
    make(std::type_identity<VideoTextOverlay>{});
    make(std::type_identity<VideoAudioClip>{});
    make(std::type_identity<VideoMediaOverlay>{});
    make(std::type_identity<VideoDynamicOverlay>{});

    // Registered after the lists were filled, so the record holds just the stores made by the
    // deduplication. The key arrives as a view and is copied into a string to outlive the
    // callback.
    std::vector<std::string> storedKeys;
    model.selectionValueStored.add(
        [&](std::string_view key, const EffectRecords&) { storedKeys.emplace_back(key); });
    geometry().deduplicateTimelineEffects();

    check(std::type_identity<VideoBlurRegion>{}, "blur regions");
    check(std::type_identity<VideoAutoZoom>{}, "auto zooms");
    check(std::type_identity<VideoSpeedEffect>{}, "speed effects");
    check(std::type_identity<VideoTextOverlay>{}, "texts");
    check(std::type_identity<VideoAudioClip>{}, "added audio");
    check(std::type_identity<VideoMediaOverlay>{}, "media");
    check(std::type_identity<VideoDynamicOverlay>{}, "dynamic overlays");
    // Each list is stored once, in this order (a store may make other features store theirs).
    const auto key = [](const auto& entry) { return std::string(entry.key); };
    const std::vector<std::string> order{
        key(FeatureTable::entry<VideoBlurRegion>()),
        key(FeatureTable::entry<VideoAutoZoom>()),
        key(FeatureTable::entry<VideoSpeedEffect>()),
        key(FeatureTable::entry<VideoTextOverlay>()),
        key(FeatureTable::entry<VideoAudioClip>()),
        key(FeatureTable::entry<VideoMediaOverlay>()),
        key(FeatureTable::entry<VideoDynamicOverlay>()),
    };
    // Looks for the keys as a subsequence: each search resumes behind the previous match, so
    // foreign stores in between are allowed, but a list stored ahead of its predecessor is not
    // found.
    auto next = storedKeys.begin();
    for (const std::string& each : order) {
        next = std::find(next, storedKeys.end(), each);
        ASSERT_NE(next, storedKeys.end()) << each << " in " << ::testing::PrintToString(storedKeys);
        ++next;
    }
}

// ---------------------------------------------------------------------------------------------
// Before a re-timing

TEST_F(TrackedGeometryTest, WithoutProbedMediaNothingIsStampedCarriedOrInvalidated) {
    // The canvas comes from the fixture's model, which has media, while the calls below go to a
    // second editor that was given none.
    const TrackingCanvasState canvas = textCanvas();
    EditorViewModel empty{test::editorOptions()};
    TrackedGeometryEditing& unprobed = empty.componentRegistry().get<TrackedGeometryEditing>();

    VideoTextOverlay stale = trackedText(canvas, 1, 3);
    // A signature that is not the one of this canvas. On an editor with media such a text loses
    // its signature; here it has to come back untouched, because there is no canvas to judge it
    // by.
    stale.trackingContextSignature = QString(64, u'0');
    const CowVector<VideoTextOverlay> texts{trackedText(canvas, 1, 3), stale};
    const CowVector<VideoBlurRegion> regions{box(1, 3), trackedRegion(canvas, 1, 3)};
    EXPECT_EQ(unprobed.preservingValidatedTextTracking(texts, std::nullopt, {}, std::nullopt),
              texts);
    EXPECT_EQ(unprobed.preservingValidatedBlurTracking(regions, std::nullopt, std::nullopt),
              regions);

    empty.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(), texts);
    empty.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(), regions);
    // Taken after both stores, so that any difference found below can come only from the two calls
    // that follow.
    const EffectRecords before = empty.selectionRecords.get();
    unprobed.restampRetimedTextTracking();
    unprobed.reprojectTrackingGeometry(halves(), {}, true);
    EXPECT_EQ(empty.selectionRecords.get(), before);
    EXPECT_FALSE(
        empty.componentRegistry().get<VideoTextEditing>().videoTextTrackingNotice->has_value());
}

// Five regions go in and just the first may change. It gets a projection with the same canvas as
// anchor and target, which records the canvas its box refers to without moving it.
TEST_F(TrackedGeometryTest, OnlyUntrackedBoxesOnTheMainVideoGetTheIdentityProjection) {
    const TrackingCanvasState canvas = blurCanvas();
    VideoBlurRegion untracked = box(1, 3);
    VideoBlurRegion trackedWithout = trackedRegion(canvas, 1, 3);
    // Has a measured track but no record of the canvas it belongs to. It is handed back without a
    // projection instead of being assumed to fit the current canvas.
    trackedWithout.trackingProjection.reset();
    VideoBlurRegion onMedia = box(1, 3);
    onMedia.targetMediaID = QUuid::createUuid();
    VideoBlurRegion masked = box(1, 3);
    // Masks are enough to keep a box from being stamped, even though it differs from the first
    // region in nothing else that matters here.
    masked.maskSamples = CowVector<VideoBlurMaskSample>{{1, QByteArray("mask"), false},
                                                        {3, QByteArray("mask"), false}};
    const VideoBlurRegion tracked = trackedRegion(canvas, 1, 3);

    const CowVector<VideoBlurRegion> result = geometry().preservingValidatedBlurTracking(
        CowVector<VideoBlurRegion>{untracked, trackedWithout, onMedia, masked, tracked}, plan(),
        model.baseTimeline.get());
    ASSERT_EQ(result.size(), 5u);
    // The expected value is the input plus the one allowed change, so comparing whole regions also
    // shows that no other field was touched.
    VideoBlurRegion stamped = untracked;
    stamped.trackingProjection = TrackingProjection::make(canvas, canvas);
    EXPECT_EQ(result[0], stamped);
    EXPECT_EQ(result[1], trackedWithout);
    EXPECT_EQ(result[2], onMedia);
    EXPECT_EQ(result[3], masked);
    EXPECT_EQ(result[4], tracked);
}

// A text passes when its signature matches the current canvas and its projection, if it has one,
// leads there. The five inputs vary these two conditions one at a time.
TEST_F(TrackedGeometryTest, ATextKeepsItsValidationOnlyWhileItHoldsOnTheCurrentCanvas) {
    const TrackingCanvasState canvas = textCanvas();
    const VideoTextOverlay valid = trackedText(canvas, 1, 3);
    VideoTextOverlay firstTime = valid;
    // The signature still fits the current canvas, so the missing projection can be filled in with
    // the identity.
    firstTime.trackingProjection.reset();
    VideoTextOverlay otherSignature = valid;
    otherSignature.trackingContextSignature = QString(64, u'0');
    VideoTextOverlay otherTarget = valid;
    TrackingCanvasState halvesCanvas = canvas;
    halvesCanvas.plan = halves();
    // The signature still matches, but the projection leads to a canvas with another plan. That
    // mismatch alone is enough to invalidate the text.
    otherTarget.trackingProjection = TrackingProjection::make(canvas, halvesCanvas);
    VideoTextOverlay untracked;
    untracked.start = 1;
    untracked.end = 3;

    const CowVector<VideoTextOverlay> result = geometry().preservingValidatedTextTracking(
        CowVector<VideoTextOverlay>{valid, firstTime, otherSignature, otherTarget, untracked},
        plan(), stored<VideoAutoZoom>(), model.baseTimeline.get());
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[0], valid);
    VideoTextOverlay stamped = firstTime;
    stamped.trackingProjection = TrackingProjection::make(canvas, canvas);
    EXPECT_EQ(result[1], stamped);
    // Invalidated: only the signature goes, the measured track stays.
    for (const auto& [index, original] :
         {std::pair<std::size_t, VideoTextOverlay>{2, otherSignature}, {3, otherTarget}}) {
        SCOPED_TRACE(index);
        VideoTextOverlay expected = original;
        // Removing just the signature from the original and comparing the whole text shows that
        // samples and projection survive, even the projection that leads to the wrong canvas.
        expected.trackingContextSignature.reset();
        EXPECT_EQ(result[index], expected);
    }
    // Unlike an untracked blur box, an untracked text gets no projection.
    EXPECT_EQ(result[4], untracked);
}

// ---------------------------------------------------------------------------------------------
// After a re-timing

TEST_F(TrackedGeometryTest,
       AMainTrackEditCarriesTracksToTheSameSourcePositionsAndUndoPutsThemBack) {
    // The plan has to be stored first: textCanvas() and blurCanvas() below then describe the
    // canvas with the halves, and the tracks are measured on it.
    storePlan(halves());
    const VideoTextOverlay text = trackedText(textCanvas(), 2, 5);
    const VideoBlurRegion region = trackedRegion(blurCanvas(), 2, 5);
    store<VideoTextOverlay>({text});
    store<VideoBlurRegion>({region});
    const EffectRecords before = model.selectionRecords.get();

    removeBefore(1);
    ASSERT_EQ(stored<VideoTextOverlay>().size(), 1u);
    ASSERT_EQ(stored<VideoBlurRegion>().size(), 1u);
    // These refer into the lists of the model, so they are read only up to the undo at the end,
    // which puts other lists in place.
    const VideoTextOverlay& moved = stored<VideoTextOverlay>()[0];
    const VideoBlurRegion& movedRegion = stored<VideoBlurRegion>()[0];
    EXPECT_NEAR(moved.start, 1, 1e-6);
    ASSERT_TRUE(moved.trackingProjection);
    // textCanvas() is evaluated again here, after the cut. The target therefore has to be the
    // canvas of the shortened montage and not the one on which the text was measured.
    EXPECT_EQ(moved.trackingProjection->target, textCanvas());
    EXPECT_EQ(moved.trackingContextSignature, trackingContext(textCanvas()));
    ASSERT_TRUE(movedRegion.trackingProjection);
    EXPECT_EQ(movedRegion.trackingProjection->target, blurCanvas());
    EXPECT_TRUE(texts().videoTextValidContextIDs().contains(moved.id));
    EXPECT_TRUE(blur().blurMaskStatus().validProjectionIDs.contains(movedRegion.id));
    // Drawn where they were drawn one second later before the edit.
    for (const double at : {1.0, 2.25, 3.9}) {
        // The items ran from 2 to 5 and now run from 1 to 4. The times 1.0, 2.25 and 3.9 are thus
        // compared with 2.0, 3.25 and 4.9 of the originals: the first instant, the middle and just
        // before the end.
        SCOPED_TRACE(at);
        expectNear(drawnBox(moved, at), drawnBox(text, at + 1));
        expectNear(drawnBox(movedRegion, at), drawnBox(region, at + 1));
    }
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());

    // The edit rebuilds the preview; undo waits for the editor to be idle.
    ASSERT_TRUE(test::waitUntil([&] { return !model.isBusy(); }));
    // A single undo has to take back the cut and the carried tracks together, which is why the
    // complete records are compared and not just the two lists.
    model.undo();
    EXPECT_EQ(model.selectionRecords.get(), before);
}

// Calls the static functions directly with two canvases that differ in one zoom, so the outcome
// depends on the geometry alone and not on an edit of the model.
TEST_F(TrackedGeometryTest, ARestampValidatesTextsThatHoldAndKeepsRegionsThatDoNot) {
    // The new canvas zooms into a band whose left edge at x = 0.2 crosses the box of a track
    // along x = 0.2 while the zoom acts: that box cannot be placed there.
    const TrackingCanvasState from = textCanvas();
    TrackingCanvasState to = from;
    VideoAutoZoom zoom;
    zoom.start = 2;
    zoom.end = 3;
    zoom.centerX = 0.45;
    // The band reaches from 0.2 to 0.7, with its middle at 0.45. A box centred on 0.2 is cut by
    // the left edge, while a track along 0.85 lies beyond the right one and can still be carried.
    zoom.canvasViewport = SubjectBox{0.2, 0, 0.5, 1};
    to.autoZooms = CowVector<VideoAutoZoom>{zoom};
    ASSERT_TRUE(to.isValid());

    // The ids are fixed once so that items built by separate calls of the lambdas below compare
    // equal as whole values.
    const QUuid textID = QUuid::createUuid();
    const QUuid regionID = QUuid::createUuid();
    const auto textAlong = [&](double x) {
        VideoTextOverlay text = trackedText(from, 1, 4);
        text.id = textID;
        // Each sample gets the same centre, so the track stands still horizontally and x alone
        // decides how it meets the edge of the band.
        for (ReframeSample& sample : text.trackingSamples->mutate())
            sample.centerX = x;
        return text;
    };
    const auto regionAlong = [&](double x) {
        VideoBlurRegion region = trackedRegion(from, 1, 4);
        region.id = regionID;
        for (ReframeSample& sample : region.samples->mutate())
            sample.centerX = x;
        return region;
    };

    // The playhead at 2.5 lies inside the zoom, which acts from 2 to 3, and inside both items.
    const CowVector<VideoTextOverlay> list = TrackedGeometryEditing::restampedTexts(
        CowVector<VideoTextOverlay>{textAlong(0.85), textAlong(0.2)}, to, 2.5);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].trackingProjection);
    EXPECT_EQ(list[0].trackingProjection->target, to);
    EXPECT_EQ(list[0].trackingContextSignature, trackingContext(to));
    // A text that cannot be placed keeps its samples and its old projection and loses the
    // signature, which marks it as no longer valid for the canvas.
    VideoTextOverlay lost = textAlong(0.2);
    lost.trackingContextSignature.reset();
    EXPECT_EQ(list[1], lost);

    const CowVector<VideoBlurRegion> regions = TrackedGeometryEditing::restampedRegions(
        CowVector<VideoBlurRegion>{regionAlong(0.85), regionAlong(0.2)}, to, 2.5);
    ASSERT_EQ(regions.size(), 2u);
    ASSERT_TRUE(regions[0].trackingProjection);
    EXPECT_EQ(regions[0].trackingProjection->target, to);
    // A region in the same situation comes back exactly as it was, including its projection to the
    // old canvas.
    EXPECT_EQ(regions[1], regionAlong(0.2));

    // Another clock or source is no canvas to carry a track into; a text without a signature
    // stays without one.
    TrackingCanvasState otherClock = to;
    otherClock.clockIdentity = QString(64, u'f');
    VideoTextOverlay unsigned_ = textAlong(0.85);
    unsigned_.trackingContextSignature = QString();
    const CowVector<VideoTextOverlay> refused = TrackedGeometryEditing::restampedTexts(
        CowVector<VideoTextOverlay>{textAlong(0.85)}, otherClock, 2.5);
    EXPECT_FALSE(refused[0].trackingContextSignature);
    // The refusal shows in the missing signature alone; the projection still leads to the canvas
    // it had before.
    EXPECT_EQ(refused[0].trackingProjection, textAlong(0.85).trackingProjection);
    EXPECT_FALSE(
        TrackedGeometryEditing::restampedTexts(CowVector<VideoTextOverlay>{unsigned_}, to, 2.5)[0]
            .trackingContextSignature);
    EXPECT_EQ(TrackedGeometryEditing::restampedRegions(
                  CowVector<VideoBlurRegion>{regionAlong(0.85)}, otherClock, 2.5)[0],
              regionAlong(0.85));
}

// Masks live in four places here: a text and a video of the selection, and a text and a video
// inside a fragment. Each has to be carried to the canvas of its own owner, so the test records
// which canvas every mask is offered.
TEST_F(TrackedGeometryTest, ARestampCarriesTheMasksOfTheSelectionAndOfEveryFragment) {
    std::map<QUuid, TrackingCanvasState> offered;
    // The function is copied out before it is replaced. The wrapper needs this copy to do the real
    // work; calling through the member would lead back to the wrapper itself.
    const ForegroundEditing::Reprojection real = foreground().reproject;
    foreground().reproject = [&](const VideoBlurRegion& region, const TrackingCanvasState& from,
                                 const TrackingCanvasState& to, double at) {
        // Keyed by the id of the mask's region; if a mask is offered more than one canvas, the
        // last one stays.
        offered[region.id] = to;
        return real(region, from, to, at);
    };
    // The selection: a text and an inserted video with masks.
    VideoTextOverlay text = trackedText(textCanvas(), 2, 5);
    text.foreground = mask(textCanvas(), 2, 5);
    VideoMediaOverlay video;
    video.sourcePath = test::MediaFixtures::standard();
    video.kind = VideoMediaKind::video;
    // Matches the range on the timeline, 5 - 2 = 3 seconds.
    video.sourceDuration = 3;
    video.sourceWidth = 320;
    video.sourceHeight = 240;
    video.start = 2;
    video.end = 5;
    video.foreground = mask(blurCanvas(), 2, 5);
    store<VideoTextOverlay>({text});
    store<VideoMediaOverlay>({video});

    // A fragment with its own plan, text and video.
    ClipSegment fragment;
    // The fragment begins behind the cut at 1, so it is moved as a whole and not shortened.
    fragment.start = 1.5;
    fragment.end = 5.5;
    fragment.verticalReframe = VerticalReframe::stacked(1.5, 5.5, 1920, 1080, 1080);
    // Built from the fragment's own plan and without zooms. Using textCanvas() here would measure
    // the fragment's items on the canvas of the selection instead.
    const std::optional<TrackingCanvasState> fragmentCanvas =
        trackingCanvasState(model, fragment.verticalReframe, {});
    ASSERT_TRUE(fragmentCanvas);
    VideoTextOverlay fragmentText = trackedText(*fragmentCanvas, 2, 5);
    fragmentText.foreground = mask(*fragmentCanvas, 2, 5);
    VideoMediaOverlay fragmentVideo = video;
    fragmentVideo.id = QUuid::createUuid();
    // Replaces the mask that was copied along with the video. The copy would carry the same region
    // id and so share one entry in `offered` with the selection's video.
    fragmentVideo.foreground = mask(*fragmentCanvas, 2, 5);
    fragment.videoTexts = CowVector<VideoTextOverlay>{fragmentText};
    fragment.videoMedia = CowVector<VideoMediaOverlay>{fragmentVideo};
    model.storeSegments(CowVector<ClipSegment>{fragment});

    removeBefore(1);
    // Every mask is expressed in the canvas its object has now: the selection's objects on the
    // selection's canvas, the fragment's on the fragment's plan, both on the new montage.
    const auto target = [](const std::optional<VideoForegroundMask>& carried) {
        // Records a failure by itself, so that a mask without a projection cannot slip through a
        // comparison of empty results.
        EXPECT_TRUE(carried && carried->region.trackingProjection);
        return carried && carried->region.trackingProjection
                   ? std::optional(carried->region.trackingProjection->target)
                   : std::nullopt;
    };
    ASSERT_EQ(stored<VideoTextOverlay>().size(), 1u);
    ASSERT_EQ(stored<VideoMediaOverlay>().size(), 1u);
    EXPECT_EQ(target(stored<VideoTextOverlay>()[0].foreground),
              foreground().foregroundCanvas(VideoForegroundTarget::text(text.id)));
    EXPECT_EQ(target(stored<VideoMediaOverlay>()[0].foreground),
              foreground().foregroundCanvas(VideoForegroundTarget::media(video.id)));
    ASSERT_EQ(model.segments->size(), 1u);
    const ClipSegment& edited = model.segments.get()[0];
    ASSERT_EQ(edited.videoTexts.size(), 1u);
    ASSERT_EQ(edited.videoMedia.size(), 1u);
    const VideoTextOverlay& movedText = edited.videoTexts[0];
    const VideoMediaOverlay& movedVideo = edited.videoMedia[0];
    // A fragment's masks are offered its own canvas: its plan (re-timed with it), its media,
    // the text's zooms. (A mask measured through a plan whose extent changed stays as it was.)
    EXPECT_EQ(offered[fragmentText.foreground->region.id],
              foreground().makeForegroundCanvas(edited.verticalReframe, edited.autoZooms,
                                                edited.videoMedia, movedText.start, movedText.end));
    // The video's canvas is made without zooms, whereas the text's takes those of the fragment.
    // Both use the object's range after the move.
    EXPECT_EQ(offered[fragmentVideo.foreground->region.id],
              foreground().makeForegroundCanvas(edited.verticalReframe, {}, edited.videoMedia,
                                                movedVideo.start, movedVideo.end));
    // The fragment's tracked text is validated for its own canvas on the new montage.
    const std::optional<TrackingCanvasState> textCanvas =
        trackingCanvasState(model, edited.verticalReframe, edited.autoZooms);
    // In this scope `textCanvas` is the fragment's canvas and hides the fixture's method of the
    // same name.
    ASSERT_TRUE(textCanvas && movedText.trackingProjection);
    EXPECT_EQ(movedText.trackingProjection->target, *textCanvas);
    EXPECT_EQ(movedText.trackingContextSignature, trackingContext(*textCanvas));
}

// The order matters because stores and the context refresh are seen by other features as they
// happen. All of them go into one log, so their relative places can be compared.
TEST_F(TrackedGeometryTest, AMainTrackEditStoresTheCarriedListsInTheirOrder) {
    VideoTextOverlay masked = trackedText(textCanvas(), 2, 5);
    masked.foreground = mask(textCanvas(), 2, 5);
    store<VideoTextOverlay>({trackedText(textCanvas(), 2, 5), masked});
    store<VideoBlurRegion>({trackedRegion(blurCanvas(), 2, 5)});
    model.storeCurrentTime(1);

    std::vector<std::string> log;
    // Other keys are left out of the log, so that stores by unrelated features cannot break up the
    // expected sequence.
    const std::set<std::string_view> watched{
        FeatureTable::entry<VideoTextOverlay>().key, FeatureTable::entry<VideoBlurRegion>().key,
        FeatureTable::entry<VideoMediaOverlay>().key, FeatureTable::entry<SubtitleTrack>().key};
    model.selectionValueStored.add([&](std::string_view key, const EffectRecords&) {
        if (watched.contains(key))
            log.emplace_back(key);
    });
    model.refreshVideoTextTrackingContext.add([&] { log.emplace_back("context"); });
    model.baseTrack().removeBaseLeftToPlayhead();

    const std::string texts(FeatureTable::entry<VideoTextOverlay>().key);
    const std::string regions(FeatureTable::entry<VideoBlurRegion>().key);
    const std::string media(FeatureTable::entry<VideoMediaOverlay>().key);
    const std::string subtitles(FeatureTable::entry<SubtitleTrack>().key);
    // The re-stamp comes last: the texts' tracks, the regions' tracks, the subtitle masks, the
    // texts' masks, the media's masks, then the text context is measured again.
    const std::vector<std::string> restamp{texts, regions, subtitles, texts, media, "context"};
    // Only the tail is compared, since the edit stores lists of its own before the re-stamp. The
    // size check comes first because stepping back further than the log is long would leave its
    // range.
    ASSERT_GE(log.size(), restamp.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(restamp.size()),
                                       log.end()),
              restamp)
        << ::testing::PrintToString(log);
}

// ---------------------------------------------------------------------------------------------
// A change of the 9:16 plan or of the zooms

TEST_F(TrackedGeometryTest, AZoomChangeCarriesTextsButNeverMovesBlurRegions) {
    const VideoTextOverlay text = trackedText(textCanvas(), 1, 4);
    const VideoBlurRegion region = trackedRegion(blurCanvas(), 1, 4);
    store<VideoTextOverlay>({text});
    store<VideoBlurRegion>({region});
    const TrackingCanvasState before = textCanvas();

    VideoAutoZoom zoom;
    // The zoom acts from 4.5 to 5.5, after both items have ended at 4. It changes the canvas as a
    // whole without touching the time in which they are visible.
    zoom.start = 4.5;
    zoom.end = 5.5;
    store<VideoAutoZoom>({zoom});

    const TrackingCanvasState after = textCanvas();
    // Guards the test itself: if the zoom left the canvas unchanged, the checks below would pass
    // without anything having been carried.
    ASSERT_FALSE(after == before);
    const VideoTextOverlay& carried = stored<VideoTextOverlay>()[0];
    ASSERT_TRUE(carried.trackingProjection);
    EXPECT_EQ(carried.trackingProjection->target, after);
    EXPECT_EQ(carried.trackingContextSignature, trackingContext(after));
    // The region still has the projection it was stored with, so the zoom store did not even
    // re-stamp it.
    EXPECT_EQ(stored<VideoBlurRegion>()[0], region);
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());
    EXPECT_FALSE(blur().blurTrackingNotice->has_value());
}

TEST_F(TrackedGeometryTest, AStoreOfAnEqualPlanMovesNoTrackButPassesTheMasksOn) {
    storePlan(halves());
    VideoTextOverlay text = trackedText(textCanvas(), 1, 4);
    text.foreground = mask(textCanvas(), 1, 4);
    store<VideoTextOverlay>({text});
    store<VideoBlurRegion>({trackedRegion(blurCanvas(), 1, 4)});
    const EffectRecords before = model.selectionRecords.get();

    int textStores = 0;
    model.selectionValueStored.add([&](std::string_view key, const EffectRecords&) {
        // The comparison adds 1 for the texts' key and 0 for any other.
        textStores += key == FeatureTable::entry<VideoTextOverlay>().key;
    });
    storePlan(halves());
    // The values are unchanged and yet the texts are stored once: the tracks are skipped for an
    // equal plan, while the pass over the masks still writes its list back.
    EXPECT_EQ(model.selectionRecords.get(), before);
    EXPECT_EQ(textStores, 1);
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());
}

TEST_F(TrackedGeometryTest, APlanChangeCarriesTracksAndKeepsWhatItCannotCarry) {
    // Both canvases are kept from before the plan change, since the same calls return the new
    // geometry afterwards.
    const TrackingCanvasState oldText = textCanvas();
    const TrackingCanvasState oldBlur = blurCanvas();
    const VideoTextOverlay tracked = trackedText(oldText, 1, 4);
    VideoTextOverlay firstTime = tracked;
    // A matching signature suffices to carry a text: without a projection, the old canvas becomes
    // its anchor, so it ends up with the same anchor and target as the first one.
    firstTime.trackingProjection.reset();
    const VideoBlurRegion region = trackedRegion(oldBlur, 1, 4);
    VideoBlurRegion fullFrame = region;
    fullFrame.usesFullFrame = true;
    VideoBlurRegion onMedia = box(1, 4);
    onMedia.targetMediaID = QUuid::createUuid();
    store<VideoTextOverlay>({tracked, firstTime});
    store<VideoBlurRegion>({region, fullFrame, onMedia});
    model.storeCurrentTime(2);

    storePlan(halves());
    const CowVector<VideoTextOverlay>& list = stored<VideoTextOverlay>();
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(list[index].trackingProjection);
        // The samples stay as measured, so the anchor remains the old canvas and just the target
        // moves to the new one.
        EXPECT_EQ(list[index].trackingProjection->anchor, oldText);
        EXPECT_EQ(list[index].trackingProjection->target, textCanvas());
        EXPECT_EQ(list[index].trackingContextSignature, trackingContext(textCanvas()));
        // Both stay on their object: where the old canvas showed it, now seen through the halves.
        for (const double at : {1.0, 2.5, 3.9}) {
            // The expected point is derived independently of the drawn box: the centre of the
            // original raw box is sent through the carried projection and has to meet the centre
            // of what the text draws.
            const std::optional<SubjectBox> raw = tracked.trackingRawROI(at);
            ASSERT_TRUE(raw);
            const std::optional<QPointF> expected = TrackingReprojection::point(
                QPointF(raw->x + raw->width / 2, raw->y + raw->height / 2),
                *list[index].trackingProjection, at);
            const std::optional<SubjectBox> drawn = list[index].trackingROI(at);
            ASSERT_TRUE(expected && drawn);
            EXPECT_NEAR(drawn->x + drawn->width / 2, expected->x(), 1e-4);
            EXPECT_NEAR(drawn->y + drawn->height / 2, expected->y(), 1e-4);
        }
    }
    const CowVector<VideoBlurRegion>& regions = stored<VideoBlurRegion>();
    ASSERT_TRUE(regions[0].trackingProjection);
    EXPECT_EQ(regions[0].trackingProjection->target, blurCanvas());
    EXPECT_EQ(regions[1], fullFrame);
    EXPECT_EQ(regions[2], onMedia);
    // The full-frame region and the one on an inserted medium were left alone, but they do not
    // count as lost, so no notice appears.
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());
    EXPECT_FALSE(blur().blurTrackingNotice->has_value());
}

TEST_F(TrackedGeometryTest, WhatCannotBeCarriedUnambiguouslyStaysAndSaysSoOncePerFeature) {
    const VideoTextOverlay good = trackedText(textCanvas(), 1, 4);
    VideoTextOverlay unsigned_ = good;
    unsigned_.trackingContextSignature.reset();
    VideoTextOverlay otherCanvas = good;
    otherCanvas.trackingContextSignature = QString(64, u'0');
    VideoBlurRegion maskedOnly = box(1, 4);
    // A region in object mode with masks but no measured track; the plan change leaves it as it is
    // and raises the blur notice.
    maskedOnly.mode = VideoBlurMode::object;
    maskedOnly.maskSamples = CowVector<VideoBlurMaskSample>{{1, QByteArray("mask"), false},
                                                            {4, QByteArray("mask"), false}};
    store<VideoTextOverlay>({good, unsigned_, otherCanvas});
    store<VideoBlurRegion>({maskedOnly});

    storePlan(halves());
    const CowVector<VideoTextOverlay>& list = stored<VideoTextOverlay>();
    EXPECT_EQ(list[0].trackingContextSignature, trackingContext(textCanvas()));
    for (const auto& [index, original] :
         {std::pair<std::size_t, VideoTextOverlay>{1, unsigned_}, {2, otherCanvas}}) {
        SCOPED_TRACE(index);
        VideoTextOverlay expected = original;
        // For index 1 this changes nothing, as that text had no signature; index 2 loses the one
        // that belongs to another canvas.
        expected.trackingContextSignature.reset();
        EXPECT_EQ(list[index], expected);
    }
    EXPECT_EQ(stored<VideoBlurRegion>()[0], maskedOnly);
    // Two texts failed, yet there is one notice for the feature, the same text however many items
    // are affected.
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), TrackedGeometryEditing::textNotice);
    EXPECT_EQ(blur().blurTrackingNotice.get(), TrackedGeometryEditing::blurNotice);

    // A zoom change leaves the blur notice to the blur regions and carries no region.
    blur().showBlurTrackingNotice(std::nullopt);
    VideoAutoZoom zoom;
    zoom.start = 4.5;
    zoom.end = 5.5;
    store<VideoAutoZoom>({zoom});
    // The region still cannot be carried, so an empty notice shows that a zoom change does not
    // examine the blur regions at all.
    EXPECT_FALSE(blur().blurTrackingNotice->has_value());
    EXPECT_EQ(stored<VideoBlurRegion>()[0], maskedOnly);
}

TEST_F(TrackedGeometryTest, UndoAndRedoPutStoredStatesBackWithoutCarryingThemAgain) {
    const VideoTextOverlay text = trackedText(textCanvas(), 1, 4);
    store<VideoTextOverlay>({text});
    // Marks the state undo returns to, with the text still on its old canvas.
    model.recordEdit();
    storePlan(halves());
    const EffectRecords carried = model.selectionRecords.get();
    // Makes sure that the plan change did alter the text; otherwise the undo below would have
    // nothing to prove.
    ASSERT_NE(stored<VideoTextOverlay>()[0], text);

    model.undo();
    // Equality with the original shows that the stored value came back, rather than the carried
    // text being projected a second time.
    EXPECT_EQ(stored<VideoTextOverlay>()[0], text);
    model.redo();
    EXPECT_EQ(model.selectionRecords.get(), carried);
}

TEST_F(TrackedGeometryTest, APlayheadOutsideAnItemsRangeReExpressesItAtItsNearerEnd) {
    // The text crosses from the left half (the top panel) to the right half (the bottom one):
    // where it is re-expressed decides the panel it is pinned to.
    const TrackingCanvasState from = textCanvas();
    TrackingCanvasState to = from;
    to.plan = halves();
    VideoTextOverlay text = trackedText(from, 1, 4);
    // The jump at 2.5 puts the track at 0.2 for the first half of the range from 1 to 4 and at 0.8
    // for the second, one position in each half of the picture.
    for (ReframeSample& sample : text.trackingSamples->mutate())
        sample.centerX = sample.time < 2.5 ? 0.2 : 0.8;
    // Centred on 0.15 + 0.1 / 2 = 0.2, which agrees with the samples at the start.
    text.trackingBox = SubjectBox{0.15, 0.35, 0.1, 0.1};
    const CowVector<VideoTextOverlay> list{text};
    // Carries a fresh copy of the same text for each playhead and returns the panel it was pinned
    // to, or nothing if there is no projection.
    const auto panel = [&](double playhead) -> std::optional<QUuid> {
        const auto carried = TrackedGeometryEditing::carriedTexts(list, from, to, playhead);
        const std::optional<TrackingProjection>& projection = carried.list[0].trackingProjection;
        return projection ? projection->targetPanelID : std::nullopt;
    };
    // Both panels have to exist, because the comparisons with -5 and 100 below would also succeed
    // between two empty results.
    ASSERT_TRUE(panel(1));
    ASSERT_TRUE(panel(3.9));
    EXPECT_NE(panel(1), panel(3.9));
    // The playhead is limited to the range of the text: -5 counts as 1, and 100 as 4.
    EXPECT_EQ(panel(-5), panel(1)) << "before the text: its start";
    EXPECT_EQ(panel(100), panel(4)) << "after the text: its end";
}

} // namespace
} // namespace morvane
