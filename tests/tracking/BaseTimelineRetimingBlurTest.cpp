/*
 * Carries blur regions, tracking projections and automatic zooms through edits of one ten-second
 * timeline and checks where each piece lands. The usual edit removes old 3 to 5, so times up to 3
 * stay, times from 5 on move back by 2, and the expected numbers follow from that shift. A test
 * builds its input in old time, removal() makes the edit, and a BaseTimelineRetiming function
 * returns the result in new time. The input itself stays unchanged, so rawBox() on it supplies the
 * expected boxes.
 */
#include "timeline/TimelineFixtures.h"

#include "timeline/ClockIdentity.h"
#include "tracking/BaseTimelineRetimingBlur.h"
#include "tracking/BaseTimelineRetimingProjection.h"
#include "tracking/BaseTimelineRetimingZooms.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const BaseTimeline tenSeconds = timeline(10, {sourceSpan(1, 0, 10)});

// The result is dereferenced unchecked, so pass only a range for which removing() yields an edit.
BaseTimelineEdit removal(double start, double end) {
    return *tenSeconds.removing(start, end);
}

// The fixed id lets a test tell the piece that keeps the region's identity from one that gets a
// new id. Tests with several regions overwrite it.
VideoBlurRegion region(double start, double end) {
    VideoBlurRegion r;
    r.id = fixedID(1);
    r.start = start;
    r.end = end;
    r.box = {0.1, 0.1, 0.2, 0.2};
    return r;
}

// Boundary keys get generated ids, so tests compare the times first and look at ids and boxes key
// by key.
std::vector<double> keyTimes(const VideoBlurRegion& r) {
    std::vector<double> times;
    for (const BlurManualKey& key : r.manualKeys)
        times.push_back(key.time);
    return times;
}

// The region's old parts 1 to 3 and 5 to 8 become 1 to 3 and 3 to 6. The first piece keeps the id
// and the second must get another, or two regions would share one.
TEST(BaseTimelineRetimingBlur, CutRegionKeepsFadeAnchorAndPinsItsBoxAtTheCut) {
    VideoBlurRegion r = region(1, 8);
    r.fadesIn = true;
    r.mediaAnchor = VideoBlurMediaAnchor{QStringLiteral("video"), 10};
    r.manualKeys = {BlurManualKey{fixedID(2), 2, {0.1, 0.1, 0.2, 0.2}},
                    BlurManualKey{fixedID(3), 7, {0.6, 0.5, 0.2, 0.2}}};

    const auto out = BaseTimelineRetiming::blurRegions({r}, removal(3, 5));
    ASSERT_EQ(out.size(), 2u);
    const VideoBlurRegion& a = out[0];
    const VideoBlurRegion& b = out[1];
    EXPECT_EQ(a.id, fixedID(1));
    EXPECT_NE(b.id, fixedID(1));
    EXPECT_EQ(std::pair(a.start, a.end), std::pair(1.0, 3.0));
    EXPECT_EQ(std::pair(b.start, b.end), std::pair(3.0, 6.0));
    // The fade stays at the region's old start, moved with each piece; the anchor's source
    // delta moves the other way.
    EXPECT_EQ(a.fadeStart, 1);
    // 1 - 2 = -1: a fade start may lie before its piece and even below zero. The second piece thus
    // begins 4 s after the fade start, just as old 5 did, and does not fade in again at the cut.
    EXPECT_EQ(b.fadeStart, -1);
    EXPECT_EQ(a.mediaAnchor->sourceDelta, 10);
    // Time plus delta is the same before and after: old 5 + 10 and new 3 + 12 both give 15.
    EXPECT_EQ(b.mediaAnchor->sourceDelta, 12);

    // First piece: key 2 kept, an end key at the cut with the box just before old 3 s.
    EXPECT_EQ(keyTimes(a), (std::vector<double>{2, 3}));
    EXPECT_EQ(a.manualKeys[0].id, fixedID(2));
    EXPECT_EQ(a.manualKeys[1].box, r.rawBox(3, true));
    // Second piece: a start key with the box at old 5 s, key 3 moved, an end key at the end.
    EXPECT_EQ(keyTimes(b), (std::vector<double>{3, 5, 6}));
    EXPECT_EQ(b.manualKeys[0].box, r.rawBox(5, false));
    // The box moves between the keys at 2 and 7, so the two sides of the cut hold different boxes.
    // Equal ones would mean the second piece started from the wrong side.
    EXPECT_NE(b.manualKeys[0].box, r.rawBox(3, true));
    EXPECT_EQ(b.manualKeys[1].id, fixedID(3));
    EXPECT_EQ(b.manualKeys[2].box, r.rawBox(8, true));
    // The added keys must not reuse the id of a key that came from the region.
    for (const auto& key : {a.manualKeys[1], b.manualKeys[0], b.manualKeys[2]}) {
        EXPECT_NE(key.id, fixedID(2));
        EXPECT_NE(key.id, fixedID(3));
    }
}

TEST(BaseTimelineRetimingBlur, KeysAndFrameTimesAtThePieceBounds) {
    const struct {
        const char* name;
        std::vector<double> keys;
        double removeStart, removeEnd;
        // Expected key times of the piece from 0 to removeStart, which the edit does not move. In
        // the last case the only key is at 0, so the piece runs on past it and gets an end key at
        // 2.
        std::vector<double> firstPieceKeys;
    } cases[] = {
        // Wholly before the first key: neither boundary key.
        {"before the first key", {6}, 2, 3, {}},
        // Keys exactly on the piece's ends are kept, so no boundary key is added.
        {"keys on both ends", {0, 2}, 2, 3, {0, 2}},
        {"key at the start only", {0}, 2, 3, {0, 2}},
    };
    for (const auto& c : cases) {
        // The region fills the whole timeline, so every removal in the table leaves a piece on
        // both sides.
        VideoBlurRegion r = region(0, 10);
        for (double t : c.keys)
            r.manualKeys.push_back({QUuid::createUuid(), t, {0.1, 0.1, 0.2, 0.2}});
        const auto out =
            BaseTimelineRetiming::blurRegions({r}, removal(c.removeStart, c.removeEnd));
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_EQ(keyTimes(out[0]), c.firstPieceKeys) << c.name;
    }

    VideoBlurRegion r = region(1, 8);
    r.samples = CowVector<ReframeSample>{{1, 0.2, 0.2, true, std::nullopt},
                                         {8, 0.2, 0.2, true, std::nullopt}};
    // The second piece lists its own start, 3, then 5.5 and 7.5 moved to 3.5 and 5.5. 5 + 1e-9
    // would land almost on 3 and repeat it, and 8 is the piece's end.
    r.sourceFrameTimes = CowVector<double>{1, 5 + 1e-9, 5.5, 7.5, 8};
    const auto out = BaseTimelineRetiming::blurRegions({r}, removal(3, 5));
    ASSERT_EQ(out.size(), 2u);
    // A time at the piece start plus the tolerance, or at its end, is not carried.
    EXPECT_EQ(out[1].sourceFrameTimes->vector(), (std::vector<double>{3, 3.5, 5.5}));
    EXPECT_EQ(out[0].sourceFrameTimes->vector(), (std::vector<double>{1}));
}

TEST(BaseTimelineRetimingBlur, MasksFollowTheGeometryOrGoWithoutCoverage) {
    VideoBlurRegion r = region(1, 8);
    // The mask geometry equals the region's own: the same box, and a key list that is set but
    // empty like manualKeys. Rectangle masks then keep following the geometry.
    r.maskBox = r.box;
    r.maskManualKeys = CowVector<BlurManualKey>{};
    // The review flag alternates, so it shows which old sample each re-timed one came from.
    r.maskSamples = CowVector<VideoBlurMaskSample>{{1, std::nullopt, false},
                                                   {4, std::nullopt, true},
                                                   {6, std::nullopt, false},
                                                   {8, std::nullopt, true}};
    const auto out = BaseTimelineRetiming::blurRegions({r}, removal(3, 5));
    ASSERT_EQ(out.size(), 2u);
    // Rectangle mode: re-timed at old 5 (the mask in force from 4), 6 and the closing 8.
    std::vector<std::pair<double, bool>> masks;
    for (const auto& m : *out[1].maskSamples)
        masks.push_back({m.time, m.needsReview});
    EXPECT_EQ(masks, (std::vector<std::pair<double, bool>>{{3, true}, {4, false}, {6, true}}));
    EXPECT_EQ(out[1].maskBox, out[1].box);
    EXPECT_EQ(out[1].maskManualKeys, out[1].manualKeys);

    // Object mode with masks that no longer match the box: the analysis goes.
    r.mode = VideoBlurMode::object;
    r.maskBox = SubjectBox{0.5, 0.5, 0.1, 0.1};
    // The selection is made equal on purpose, which leaves the box as the mismatch under test.
    r.maskObjectSelection = r.objectSelection;
    for (const VideoBlurRegion& piece : BaseTimelineRetiming::blurRegions({r}, removal(3, 5))) {
        EXPECT_FALSE(piece.maskSamples);
        EXPECT_FALSE(piece.maskBox);
        EXPECT_FALSE(piece.maskManualKeys);
    }
}

TEST(BaseTimelineRetimingBlur, RetargetFollowsSurvivingOverlaysOnly) {
    VideoBlurRegion main = region(0, 1);
    VideoBlurRegion kept = region(0, 1);
    kept.id = fixedID(2);
    kept.targetMediaID = fixedID(10);
    VideoBlurRegion orphan = region(0, 1);
    orphan.id = fixedID(3);
    orphan.targetMediaID = fixedID(11);
    // Only overlay 10 survives, as 20. The region without a target passes unchanged, the one on 10
    // is redirected, and the one on 11 is dropped because its overlay has no entry.
    const std::map<QUuid, QUuid> ids{{fixedID(10), fixedID(20)}};
    const auto out = BaseTimelineRetiming::retargetBlur({main, kept, orphan}, ids);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], main);
    EXPECT_EQ(out[1].id, fixedID(2));
    EXPECT_EQ(out[1].targetMediaID, fixedID(20));
}

TEST(BaseTimelineRetimingBlur, UntouchedRegionOnlyWritesItsFadeOut) {
    VideoBlurRegion r = region(1, 4);
    r.fadesIn = true;
    r.manualKeys = {BlurManualKey{fixedID(2), 2, {0.1, 0.1, 0.2, 0.2}}};
    const auto out = BaseTimelineRetiming::blurRegions({r}, removal(6, 7));
    ASSERT_EQ(out.size(), 1u);
    // Starting from a copy of the input makes the final comparison cover every compared field. The
    // id of the added key is taken from the output, since it is generated and cannot be predicted.
    VideoBlurRegion expected = r;
    // The removal lies after the region, so no time moves, but the implicit fade start is still
    // written out.
    expected.fadeStart = 1;
    // The piece ends after the first key: a key pins the box at the region's end.
    expected.manualKeys.push_back({out[0].manualKeys[1].id, 4, r.rawBox(4, true)});
    EXPECT_EQ(out[0], expected);
}

TrackingCanvasState canvas(const QString& clock) {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = clock;
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    return state;
}

TEST(BaseTimelineRetimingProjection, ForeignClockUnmovedEditAndMiddleRemoval) {
    const auto clockOf = [](const BaseTimeline& t) {
        return TrackingReprojection::clockIdentity(t, t.sourceDuration);
    };
    const BaseTimelineEdit cut = removal(3, 5);
    const QString before = clockOf(cut.before);
    const TrackingProjection projection = TrackingProjection::make(canvas(before), canvas(before));
    ASSERT_TRUE(projection.isValid());

    // This clock is not that of the timeline before the edit, so the projection cannot be re-timed
    // and none comes back.
    const TrackingProjection foreign =
        TrackingProjection::make(canvas(QString(64, u'b')), canvas(QString(64, u'b')));
    EXPECT_FALSE(BaseTimelineRetiming::retimedProjection(foreign, cut));

    // A split moves no material, so the projection must come back equal, clock included.
    const auto split = tenSeconds.splitting(4, 0.1);
    ASSERT_TRUE(split);
    EXPECT_EQ(BaseTimelineRetiming::retimedProjection(projection, *split), projection);

    const auto moved = BaseTimelineRetiming::retimedProjection(projection, cut);
    ASSERT_TRUE(moved);
    // The target moves to the new clock while the anchor stays on the old one; the anchor time
    // maps bridge the two.
    EXPECT_EQ(moved->target.clockIdentity, clockOf(cut.after));
    EXPECT_EQ(moved->anchor, projection.anchor);
    ASSERT_TRUE(moved->anchorTimeMaps);
    // Each map holds a new start, a new end and the anchor time at that start: new 4 falls in the
    // second map and gives 5 + (4 - 3) = 6.
    EXPECT_EQ(moved->anchorTimeMaps->vector(),
              (std::vector<TrackingAnchorTimeMap>{{0, 3, 0}, {3, 8, 5}}));

    // Maps that already exist are cut with the edit and joined where they continue.
    const TrackingProjection mapped = TrackingProjection::make(
        canvas(before), canvas(before), std::nullopt, std::nullopt, std::nullopt,
        CowVector<TrackingAnchorTimeMap>{{0, 2, 10}, {2, 10, 12}});
    // Both old maps add 10 to the time, so the part before the cut joins into one map although it
    // crosses 2. The part after it starts at 12 + (5 - 2) = 15.
    const auto remapped = BaseTimelineRetiming::retimedProjection(mapped, cut);
    ASSERT_TRUE(remapped);
    EXPECT_EQ(remapped->anchorTimeMaps->vector(),
              (std::vector<TrackingAnchorTimeMap>{{0, 3, 10}, {3, 8, 15}}));
}

TEST(BaseTimelineRetimingZooms, PiecesKeepTheEnvelopeAndTrackingFollows) {
    VideoAutoZoom zoom;
    zoom.id = fixedID(1);
    zoom.start = 1;
    zoom.end = 8;
    VideoAutoZoom tracked = zoom;
    tracked.id = fixedID(2);
    VideoAutoZoomTracking tracking;
    tracking.region = region(1, 2); // only in the first piece
    tracking.importedSourceIdentities = {{QStringLiteral("/gone.mov"), QString(64, u'c')}};
    tracked.tracking = tracking;

    const auto out = BaseTimelineRetiming::autoZooms({zoom, tracked}, removal(3, 5));
    // Two pieces for each zoom, in input order: 0 and 1 from the plain zoom, 2 and 3 from the
    // tracked one.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id, fixedID(1));
    EXPECT_NE(out[1].id, fixedID(1));
    EXPECT_EQ(std::pair(*out[0].envelopeStart, *out[0].envelopeEnd), std::pair(1.0, 8.0));
    // The old envelope 1 to 8 moves back by 2 as a whole and is not clipped to the piece, so the
    // zoom carries on across the cut instead of easing in again.
    EXPECT_EQ(std::pair(*out[1].envelopeStart, *out[1].envelopeEnd), std::pair(-1.0, 6.0));
    ASSERT_TRUE(out[2].tracking);
    EXPECT_EQ(out[2].tracking->region.end, 2);
    EXPECT_TRUE(out[2].tracking->importedSourceIdentities.empty());
    // This piece covers old 5 to 8, where the tracked region of old 1 to 2 has no part.
    EXPECT_FALSE(out[3].tracking);
}

} // namespace
