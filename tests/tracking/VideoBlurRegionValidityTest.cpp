/*
 * Checks which regions can be drawn and which are valid, mostly with tables of small changes to a
 * valid base region. check() applies a change to a copy of the base and compares
 * hasRenderableGeometry() and isValid() with the table, then asks isValidChangeOf() the same
 * question, so the full check and the check of a change must agree. The bases are a plain region,
 * a projected one, one with a long key list and one with masks. The last two tests cover whole
 * lists of regions, where ids must differ and limits apply to totals.
 */
#include "BlurTestSupport.h"
#include "CanvasTestSupport.h"

#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoBlurRegionCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace morvane {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The smallest valid region in these tests; the tables change one thing at a time from here, so a
// refusal points to that change.
VideoBlurRegion plain() {
    return {.start = 1, .end = 2, .box = {0.25, 0.25, 0.5, 0.5}};
}

// Sample i lies at i × step with its centre in the middle of the frame. The step must be above
// zero, as equal times are refused.
CowVector<ReframeSample> track(std::size_t count, double step = 0.01) {
    std::vector<ReframeSample> samples;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back({static_cast<double>(i) * step, 0.5, 0.5, true, std::nullopt});
    return samples;
}

// A region in object mode with two masks and a snapshot equal to its geometry.
VideoBlurRegion masked() {
    // The box snapshot has to equal the box, and no track, frame times, keys or selection are set,
    // so their snapshots can stay unset as well. MaskSnapshot breaks this match one part at a
    // time.
    VideoBlurRegion r = plain();
    r.mode = VideoBlurMode::object;
    r.maskSamples = CowVector<VideoBlurMaskSample>{{1, test::greyPng(8, 8), false},
                                                   {2, test::greyPng(8, 8), false}};
    r.maskBox = r.box;
    return r;
}

// One row of a table. Renderable is the weaker demand: a region may be drawable and still not
// valid, but no row expects a region that is valid and cannot be drawn.
struct Case {
    const char* name;
    std::function<void(VideoBlurRegion&)> change;
    bool renderable;
    bool valid;
};

// Each case is also checked as a change of the base, which shares the lists it leaves alone.
void check(const VideoBlurRegion& base, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        // A fresh copy for each row, so changes do not add up. Lists the change leaves alone still
        // share storage with the base, which is the situation isValidChangeOf() is tested in.
        VideoBlurRegion r = base;
        c.change(r);
        EXPECT_EQ(r.hasRenderableGeometry(), c.renderable) << c.name;
        EXPECT_EQ(r.isValid(), c.valid) << c.name;
        // The change check is compared just for a valid base, and its answer must then be the same
        // as that of the full check.
        if (base.isValid()) {
            EXPECT_EQ(isValidChangeOf(r, base), c.valid) << c.name << " (a change)";
        }
    }
}

// A region with a track that leaves the frame, frame times, keys and a name, projected onto the
// canvas it was measured in: valid only while it is projected.
VideoBlurRegion projected() {
    VideoBlurRegion r = plain();
    // The second centre, at (1.4, −0.2), lies outside the frame, and the second key reaches 0.9 +
    // 0.2 = 1.1. Both are accepted because of the projection set at the end.
    r.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt},
                                         {1.5, 1.4, -0.2, true, std::nullopt}};
    r.sourceFrameTimes = CowVector<double>{1, 1.5};
    r.manualKeys = {{QUuid::createUuid(), 1, {0.1, 0.1, 0.2, 0.2}},
                    {QUuid::createUuid(), 1.5, {0.9, 0.1, 0.2, 0.2}}};
    r.name = QStringLiteral("Номер машины");
    const TrackingCanvasState canvas = test::canvas();
    r.trackingProjection = TrackingProjection::make(canvas, canvas);
    return r;
}

TEST(VideoBlurRegionValidity, RangeBoxAndEffectValues) {
    // Most limits are tried on both sides. The largest end, 31536000, is itself allowed; strength
    // must be above 0 and at most 60, exposure lies in −4…4 and saturation in 0…2. A start of −0.0
    // passes because it compares equal to 0, and a fade start may be negative. NaN and infinity
    // are refused. In this table the two answers agree: a bad value here also stops the region
    // from being drawn.
    check(plain(),
          {
              {"plain", [](auto&) {}, true, true},
              {"start = end", [](auto& r) { r.start = r.end = 2; }, false, false},
              {"start < 0", [](auto& r) { r.start = -0.1; }, false, false},
              {"start −0", [](auto& r) { r.start = -0.0; }, true, true},
              {"end at the limit", [](auto& r) { r.end = 31536000; }, true, true},
              {"end past the limit", [](auto& r) { r.end = 31536000.5; }, false, false},
              {"infinite end", [](auto& r) { r.end = inf; }, false, false},
              {"NaN start", [](auto& r) { r.start = nan; }, false, false},
              {"box edge 1.0000005",
               [](auto& r) {
                   // The right edge is 0.5 + 0.5000005 = 1.0000005. Such a small overshoot, as
                   // rounding can leave, is still accepted.
                   r.box = {0.5, 0, 0.5000005, 1};
               },
               true, true},
              {"box edge 1.000002",
               [](auto& r) {
                   // The edge at 1.000002 is past the tolerance, although it is off by just two
                   // millionths.
                   r.box = {0.5, 0, 0.500002, 1};
               },
               false, false},
              {"box without width", [](auto& r) { r.box.width = 0; }, false, false},
              {"strength 0", [](auto& r) { r.strength = 0; }, false, false},
              {"strength 1e-6", [](auto& r) { r.strength = 0.000001; }, true, true},
              {"strength 60", [](auto& r) { r.strength = 60; }, true, true},
              {"strength 60.0001", [](auto& r) { r.strength = 60.0001; }, false, false},
              {"strength NaN", [](auto& r) { r.strength = nan; }, false, false},
              {"exposure −4", [](auto& r) { r.exposure = -4; }, true, true},
              {"exposure 4", [](auto& r) { r.exposure = 4; }, true, true},
              {"exposure 4.01", [](auto& r) { r.exposure = 4.01; }, false, false},
              {"saturation 0", [](auto& r) { r.saturation = 0; }, true, true},
              {"saturation 2", [](auto& r) { r.saturation = 2; }, true, true},
              {"saturation −0.1", [](auto& r) { r.saturation = -0.1; }, false, false},
              {"saturation 2.1", [](auto& r) { r.saturation = 2.1; }, false, false},
              {"saturation NaN", [](auto& r) { r.saturation = nan; }, false, false},
              {"fade start −5", [](auto& r) { r.fadeStart = -5; }, true, true},
              {"fade start −31,536,001", [](auto& r) { r.fadeStart = -31536001; }, false, false},
              {"fade start NaN", [](auto& r) { r.fadeStart = nan; }, false, false},
          });
}

TEST(VideoBlurRegionValidity, TracksKeysNamesAndMedia) {
    const SubjectBox b{0.1, 0.1, 0.2, 0.2};
    // These faults leave the region drawable but not valid, so the first flag stays true
    // throughout. A name may have 160 letters as a reader counts them: the combined case pairs
    // each letter with an accent mark, which makes 320 UTF-16 units and still passes, while 161
    // plain letters do not. An empty track is allowed, but an empty list of frame times is not.
    check(
        plain(),
        {
            {"no frame times", [](auto& r) { r.sourceFrameTimes = CowVector<double>{}; }, true,
             false},
            {"equal frame times",
             [](auto& r) {
                 // Frame times have to rise strictly; two equal ones are enough for a refusal.
                 r.sourceFrameTimes = CowVector<double>{1, 1};
             },
             true, false},
            {"300,000 frame times",
             [](auto& r) {
                 // Times run from 0 to 299999, well below the time limit, so this row and the next
                 // differ in the count alone.
                 std::vector<double> t(300000);
                 for (std::size_t i = 0; i < t.size(); ++i)
                     t[i] = static_cast<double>(i);
                 r.sourceFrameTimes = CowVector<double>(t);
             },
             true, true},
            {"300,001 frame times",
             [](auto& r) {
                 std::vector<double> t(300001);
                 for (std::size_t i = 0; i < t.size(); ++i)
                     t[i] = static_cast<double>(i);
                 r.sourceFrameTimes = CowVector<double>(t);
             },
             true, false},
            {"frame time past the limit",
             [](auto& r) {
                 // The limit that holds for the end of a region holds for frame times too, even
                 // when their order is right.
                 r.sourceFrameTimes = CowVector<double>{1, 31536001};
             },
             true, false},
            {"160 Cyrillic letters", [](auto& r) { r.name = QString(160, u'я'); }, true, true},
            {"161 Cyrillic letters", [](auto& r) { r.name = QString(161, u'я'); }, true, false},
            {"160 combined letters",
             [](auto& r) { r.name = QString(160, u'е').replace(u'е', QStringLiteral("е\u0301")); },
             true, true},
            {"two keys, equal times",
             [b](auto& r) {
                 r.manualKeys = {{QUuid::createUuid(), 1, b}, {QUuid::createUuid(), 1, b}};
             },
             true, false},
            {"two keys, one id",
             [b](auto& r) {
                 // The times 1 and 2 are in order, so the shared id is the one thing wrong.
                 const QUuid id = QUuid::createUuid();
                 r.manualKeys = {{id, 1, b}, {id, 2, b}};
             },
             true, false},
            {"keys out of order",
             [b](auto& r) {
                 r.manualKeys = {{QUuid::createUuid(), 2, b}, {QUuid::createUuid(), 1, b}};
             },
             true, false},
            {"key outside the canvas",
             [](auto& r) {
                 // The right edge is at 0.9 + 0.2 = 1.1. projected() holds a key like this and is
                 // valid, so it is the lack of a projection that counts here.
                 r.manualKeys = {{QUuid::createUuid(), 1, {0.9, 0, 0.2, 0.2}}};
             },
             true, false},
            {"10,001 keys",
             [b](auto& r) {
                 auto& keys = r.manualKeys.mutate();
                 // The loop includes 10000 and so makes 10,001 keys. Their ids are new and their
                 // times rise, which leaves the number as the reason for the refusal.
                 for (int i = 0; i <= 10000; ++i)
                     keys.push_back({QUuid::createUuid(), i * 0.001, b});
             },
             true, false},
            {"anchor without target",
             [](auto& r) {
                 // An anchor says something about a target medium, so it is refused without one.
                 // The next row adds the target and is valid.
                 r.mediaAnchor = VideoBlurMediaAnchor{"a", 0};
             },
             true, false},
            {"target with anchor",
             [](auto& r) {
                 r.targetMediaID = QUuid::createUuid();
                 r.mediaAnchor = VideoBlurMediaAnchor{"a", 0};
             },
             true, true},
            {"target with an invalid anchor",
             [](auto& r) {
                 r.targetMediaID = QUuid::createUuid();
                 r.mediaAnchor = VideoBlurMediaAnchor{"", 0};
             },
             true, false},
            {"invalid selection", [](auto& r) { r.objectSelection = VideoObjectSelection{}; }, true,
             false},
            {"valid selection",
             [](auto& r) { r.objectSelection = VideoObjectSelection::rectangle(); }, true, true},
            {"empty track", [](auto& r) { r.samples = CowVector<ReframeSample>{}; }, true, true},
            {"300,000 samples", [](auto& r) { r.samples = track(300000); }, true, true},
            {"300,001 samples", [](auto& r) { r.samples = track(300001); }, true, false},
            {"centre outside without projection",
             [](auto& r) {
                 // Without a projection a centre must lie within the frame; the same centre passes
                 // when the region is projected.
                 r.samples = CowVector<ReframeSample>{{0, 1.5, -0.2, true, std::nullopt}};
             },
             true, false},
            {"incoming centre outside",
             [](auto& r) {
                 // The sample's own centre is fine. The incoming one is checked by itself and
                 // fails with x at 1.2.
                 r.samples =
                     CowVector<ReframeSample>{{0, 0.5, 0.5, true, ReframeSample::Center{1.2, 0}}};
             },
             true, false},
            {"samples with equal times",
             [](auto& r) {
                 r.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                      {0, 0.5, 0.5, true, std::nullopt}};
             },
             true, false},
            {"sample time NaN",
             [](auto& r) {
                 // NaN compares false with everything, so a check of the order alone could let it
                 // through. A single sample has no neighbour to be compared with at all.
                 r.samples = CowVector<ReframeSample>{{nan, 0.5, 0.5, true, std::nullopt}};
             },
             true, false},
        });
}

TEST(VideoBlurRegionValidity, ChangesThatKeepTheListsOfAProjectedRegion) {
    // The base has a track, frame times, keys and a name, and a row touches one or two of them.
    // The rest stay shared with the base, and a fault must be found in the part that changed.
    check(
        projected(),
        {
            {"projected", [](auto&) {}, true, true},
            {"box moved",
             [](auto& r) {
                 r.box = {0.3, 0.3, 0.5, 0.5};
             },
             true, true},
            {"projection dropped: the track leaves the frame",
             [](auto& r) {
                 // Dropping the projection puts the track and the second key outside what is
                 // allowed. The keys are cleared so that the track is the one cause left.
                 r.trackingProjection.reset();
                 r.manualKeys = {};
             },
             true, false},
            {"projection onto a canvas without identity",
             [](auto& r) { r.trackingProjection->target.sourceIdentity = QString(); }, true, false},
            {"keys swapped in time",
             [](auto& r) {
                 // Just the times change places; ids and boxes stay. The first key is then at 1.5
                 // and the second at 1, which breaks the order.
                 std::swap(r.manualKeys.mutate()[0].time, r.manualKeys.mutate()[1].time);
             },
             true, false},
            {"a key with the other's id",
             [](auto& r) { r.manualKeys.mutate()[1].id = r.manualKeys[0].id; }, true, false},
            {"a sample with the time of the one before",
             [](auto& r) { r.samples->mutate()[1].time = 1; }, true, false},
            {"a frame time repeated", [](auto& r) { r.sourceFrameTimes->mutate()[1] = 1; }, true,
             false},
            {"a name of 161 letters", [](auto& r) { r.name = QString(161, u'я'); }, true, false},
        });
}

// A change of a long key list, checked against the stored list around the keys it changes.
TEST(VideoBlurRegionValidity, ChangesOfALongKeyList) {
    VideoBlurRegion base = plain();
    std::vector<BlurManualKey> keys;
    // Key i lies at 1 + i × 0.02, so key 20 is at 1.40 between 1.38 and 1.42, and the last, key
    // 49, is at 1.98. The times in the rows below are chosen against these neighbours.
    for (int i = 0; i < 50; ++i)
        keys.push_back({QUuid::createUuid(), 1 + i * 0.02, {0.1, 0.1, 0.2, 0.2}});
    base.manualKeys = keys;
    // Makes a key with a new id, so an inserted key can fail just by its time unless the row also
    // changes the id.
    const auto key = [](double time) {
        return BlurManualKey{QUuid::createUuid(), time, {0.1, 0.1, 0.2, 0.2}};
    };
    // A moved time must stay between its neighbours: for key 20, 1.43 is past 1.42 and 1.37 is
    // before 1.38. The first key at 1.03 passes the second at 1.02, and the last at 1.95 falls
    // behind 1.96. These two have a neighbour on one side only, so they are tried separately.
    check(base,
          {
              {"a middle key's box moved",
               [](auto& r) {
                   r.manualKeys.mutate()[20].box = {0.3, 0.3, 0.2, 0.2};
               },
               true, true},
              {"a middle key after the next",
               [](auto& r) { r.manualKeys.mutate()[20].time = 1.43; }, true, false},
              {"a middle key before the one before",
               [](auto& r) { r.manualKeys.mutate()[20].time = 1.37; }, true, false},
              {"a middle key outside the frame",
               [](auto& r) {
                   // Reaches 1.1 across. There is no projection here, so a key outside the frame
                   // is refused in the middle of a long list as well.
                   r.manualKeys.mutate()[33].box = {0.9, 0.1, 0.2, 0.2};
               },
               true, false},
              {"a middle key with a far key's id",
               [](auto& r) { r.manualKeys.mutate()[20].id = r.manualKeys[45].id; }, true, false},
              {"the first key after the second",
               [](auto& r) { r.manualKeys.mutate()[0].time = 1.03; }, true, false},
              {"the last key before the one before",
               [](auto& r) { r.manualKeys.mutate()[49].time = 1.95; }, true, false},
              {"a key inserted in order",
               [&](auto& r) {
                   auto& list = r.manualKeys.mutate();
                   // The new key lands between key 29 at 1.58 and key 30 at 1.60, so 1.59 fits.
                   // The keys after it move up one place without having changed.
                   list.insert(list.begin() + 30, key(1.59));
               },
               true, true},
              {"a key inserted out of order",
               [&](auto& r) {
                   auto& list = r.manualKeys.mutate();
                   // At the same position 1.5 comes before the 1.58 of key 29.
                   list.insert(list.begin() + 30, key(1.5));
               },
               true, false},
              {"a key inserted with a far key's id",
               [&](auto& r) {
                   auto& list = r.manualKeys.mutate();
                   BlurManualKey copy = key(1.59);
                   // Key 3 is far from the insertion at 30. Looking at the neighbours is enough
                   // for the order of times but not for ids, which must differ across the whole
                   // list.
                   copy.id = list[3].id;
                   list.insert(list.begin() + 30, copy);
               },
               true, false},
              {"the first key removed",
               [](auto& r) {
                   auto& list = r.manualKeys.mutate();
                   // All remaining keys move down one place. A comparison by position would see
                   // each of them as changed, yet the list is still valid.
                   list.erase(list.begin());
               },
               true, true},
              {"two neighbours swapped",
               [](auto& r) {
                   auto& list = r.manualKeys.mutate();
                   // Whole keys change places, so the ids are still distinct, but 1.34 now stands
                   // before 1.32.
                   std::swap(list[16], list[17]);
               },
               true, false},
          });
}

TEST(VideoBlurRegionValidity, MaskSnapshot) {
    const auto png = test::greyPng(8, 8);
    // While there are masks, the snapshot must match the geometry they were made for. The box is
    // compared exactly: a height one floating-point step above 0.5 is refused, with none of the
    // tolerance the frame edge has. One mask is too few, and a changed track, frame times,
    // selection or keys make the masks invalid, though the region can still be drawn.
    check(masked(),
          {
              {"masked", [](auto&) {}, true, true},
              {"one mask sample", [](auto& r) { r.maskSamples->mutate().pop_back(); }, true, false},
              {"1,801 mask samples",
               [&png](auto& r) {
                   // The count of 1,801 is the most allowed; the next row has one more. Times rise
                   // by 0.001 from 0, and all masks use the same PNG, so nothing else differs.
                   std::vector<VideoBlurMaskSample> masks;
                   for (int i = 0; i < 1801; ++i)
                       masks.push_back({i * 0.001, png, false});
                   r.maskSamples = CowVector<VideoBlurMaskSample>(masks);
               },
               true, true},
              {"1,802 mask samples",
               [&png](auto& r) {
                   std::vector<VideoBlurMaskSample> masks;
                   for (int i = 0; i < 1802; ++i)
                       masks.push_back({i * 0.001, png, false});
                   r.maskSamples = CowVector<VideoBlurMaskSample>(masks);
               },
               true, false},
              {"mask times not increasing", [](auto& r) { r.maskSamples->mutate()[1].time = 1; },
               true, false},
              {"invalid mask PNG",
               [](auto& r) { r.maskSamples->mutate()[1].png = QByteArray(40, 'x'); }, true, false},
              {"mask box off in the last digit",
               [](auto& r) { r.maskBox->height = std::nextafter(0.5, 1.0); }, true, false},
              {"mask box missing", [](auto& r) { r.maskBox.reset(); }, true, false},
              {"track changed after the masks",
               [](auto& r) { r.samples = CowVector<ReframeSample>{}; }, true, false},
              {"track and snapshot equal",
               [](auto& r) {
                   // The same list goes into the track and its snapshot. Setting the track alone,
                   // even to an empty list, is refused in the row above.
                   r.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt}};
                   r.maskTrackingSamples = r.samples;
               },
               true, true},
              {"frame times changed", [](auto& r) { r.sourceFrameTimes = CowVector<double>{1}; },
               true, false},
              {"selection changed",
               [](auto& r) { r.objectSelection = VideoObjectSelection::rectangle(); }, true, false},
              {"keys changed",
               [](auto& r) {
                   // The region now has a key while the snapshot holds none, so the masks no
                   // longer match. An empty key snapshot, as in the next row, counts the same as a
                   // missing one.
                   r.manualKeys = {{QUuid::createUuid(), 1, r.box}};
               },
               true, false},
              {"no key snapshot reads as empty",
               [](auto& r) { r.maskManualKeys = CowVector<BlurManualKey>{}; }, true, true},
              {"no masks, mask box left", [](auto& r) { r.maskSamples.reset(); }, true, false},
              {"no masks, nothing left",
               [](auto& r) {
                   // Masks and snapshot have to go together: removing the masks but leaving the
                   // box behind is refused in the row before.
                   r.maskSamples.reset();
                   r.maskBox.reset();
               },
               true, true},
              {"no masks, key snapshot left",
               [](auto& r) {
                   r.maskSamples.reset();
                   r.maskBox.reset();
                   // With no masks, even an empty key snapshot counts as something left over,
                   // though it is harmless while masks are there.
                   r.maskManualKeys = CowVector<BlurManualKey>{};
               },
               true, false},
          });
}

TEST(VideoBlurRegionValidity, RegionLists) {
    // The vector is filled with copies of one region, so all would carry the same id. The loop
    // gives them ids of their own, and 32 regions is the largest list accepted.
    std::vector<VideoBlurRegion> regions(32, plain());
    for (auto& r : regions)
        r.id = QUuid::createUuid();
    EXPECT_TRUE(VideoBlurRegion::valid(regions));
    EXPECT_TRUE(VideoBlurRegion::valid({}));

    auto tooMany = regions;
    tooMany.push_back(plain());
    EXPECT_FALSE(VideoBlurRegion::valid(tooMany));

    auto twins = regions;
    twins[1].id = twins[0].id;
    EXPECT_FALSE(VideoBlurRegion::valid(twins));

    auto oneInvalid = regions;
    // One bad region, with strength 0, makes the whole list invalid, even from the middle.
    oneInvalid[5].strength = 0;
    EXPECT_FALSE(VideoBlurRegion::valid(oneInvalid));

    // 30 × 60,000 samples are allowed; 32 × 60,000 (1,920,000) are not.
    auto tracked = regions;
    // At 60,000 samples a region is far below its own limit of 300,000, so the refusal comes from
    // the total. All regions share this one list, and it is still counted once for each of them.
    const auto samples = track(60000, 0.0001);
    for (auto& r : tracked)
        r.samples = samples;
    EXPECT_FALSE(VideoBlurRegion::valid(tracked));
    // Drops two regions: 30 × 60,000 = 1,800,000 samples.
    tracked.resize(30);
    EXPECT_TRUE(VideoBlurRegion::valid(tracked));
}

TEST(VideoBlurRegionValidity, ListMaskBytesCap) {
    // Noise does not compress: a 500 × 500 mask is a PNG just under the per-mask cap.
    const QByteArray png = test::noisePng(500, 500);
    // If the noise mask were larger than one mask may be, the regions below would be invalid by
    // themselves and would say nothing about the list total.
    ASSERT_LE(png.size(), VideoBlurMaskSample::maximumPngBytes);
    // Whole-number division gives the most masks whose bytes still fit the list limit; one more
    // goes over it.
    const auto count = static_cast<int>(VideoBlurRegion::maximumListMaskBytes / png.size());
    // Starts from masked(), so the box snapshot already matches, and replaces its masks with the
    // given number at rising times. They share one PNG, yet its bytes count for each mask.
    const auto region = [&png](int masks) {
        VideoBlurRegion r = masked();
        std::vector<VideoBlurMaskSample> samples;
        for (int i = 0; i < masks; ++i)
            samples.push_back({1 + i * 0.001, png, false});
        r.maskSamples = CowVector<VideoBlurMaskSample>(samples);
        return r;
    };
    const VideoBlurRegion within = region(count);
    const VideoBlurRegion beyond = region(count + 1);
    // Both regions are valid on their own, the larger one too. The different answers below
    // therefore come from the limit on the bytes of a list, which applies even to a list of one
    // region.
    EXPECT_TRUE(within.isValid());
    EXPECT_TRUE(beyond.isValid());
    EXPECT_TRUE(VideoBlurRegion::valid(std::vector{within}));
    EXPECT_FALSE(VideoBlurRegion::valid(std::vector{beyond}));
}

} // namespace
} // namespace morvane
