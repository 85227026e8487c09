/*
 * Checks the auto zoom model from its stored JSON up to the picture transform and the tracked
 * target. The small builders below make zooms, samples and tracking with valid defaults, and each
 * test changes just the fields it is about. Geometry validity comes first in the chain: a zoom
 * that fails it gets weight 0 and an identity transform, so the ramp and transform checks depend
 * on the limits tested further down. Viewport resolution then picks the area a zoom applies to
 * from the reframe plan. The tracking tests cover centre smoothing, review times, fit with the
 * plan and the stored source identities.
 */
#include "tracking/VideoAutoZoom.h"
#include "core/VideoMediaZoom.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace morvane;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
// The golden texts contain an id, so it has to be fixed here. Zooms otherwise start with an id of
// their own, which the list validity test relies on when it expects 128 fresh zooms to pass.
const QUuid fixedId = *Uuid::parse(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// Leaves the other fields at their defaults, which many expected numbers below rest on: centre
// 0.5, scale 2, ramp in 0.35 s, ramp out 0.45 s, full-frame scope.
VideoAutoZoom zoom(double start, double end) {
    VideoAutoZoom z;
    z.start = start;
    z.end = end;
    return z;
}

// The panel may be left empty on purpose, since two panel zooms without an id are one of the
// conflict cases.
VideoAutoZoom panelZoom(double start, double end, std::optional<QUuid> panel) {
    VideoAutoZoom z = zoom(start, end);
    z.scope = VideoAutoZoomScope::panel;
    z.panelID = panel;
    return z;
}

ReframeSample sample(double time, double x, double y, bool confident = true) {
    return {time, x, y, confident, std::nullopt};
}

// The box is centred at (0.5, 0.5). The region's span is passed separately from the zoom's, so a
// test can let the two drift apart.
VideoAutoZoomTracking tracking(std::vector<ReframeSample> samples, double start, double end) {
    VideoAutoZoomTracking t;
    t.region.start = start;
    t.region.end = end;
    t.region.box = {0.4, 0.4, 0.2, 0.2};
    t.region.samples = CowVector<ReframeSample>(std::move(samples));
    return t;
}

} // namespace

TEST(VideoAutoZoomTest, GoldenDocuments) {
    VideoAutoZoom minimal = zoom(1, 4);
    minimal.id = fixedId;
    // The comparison is on exact text, so it also pins the key order, whole numbers without a
    // decimal point, and that unset optional fields are left out rather than written as null.
    const std::string minimalJson =
        R"({"centerX":0.5,"centerY":0.5,"enabled":true,"end":4,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
        R"("rampIn":0.35,"rampOut":0.45,"scale":2,"scope":"fullFrame","start":1})";
    EXPECT_EQ(JsonWriter::write(minimal), minimalJson);
    EXPECT_EQ(decode<VideoAutoZoom>(parseJson(minimalJson)), minimal);
    // Scope may be absent on reading and then means full frame, although the writer puts it in.
    // Renaming or requiring the key would break reading of such documents.
    Json withoutScope = parseJson(minimalJson);
    withoutScope.erase("scope");
    EXPECT_EQ(decode<VideoAutoZoom>(withoutScope).scope, VideoAutoZoomScope::fullFrame);

    // Sets the optional fields too, so that a field dropped by either the writer or the reader
    // shows up. Using the built-in panel id also pins its value in the stored text.
    VideoAutoZoom full = panelZoom(1, 4, VideoAutoZoom::legacyBottomPanelID);
    full.id = fixedId;
    full.centerX = 0.25;
    full.scale = 3;
    full.enabled = false;
    full.viewport = SubjectBox{0, 0.5, 1, 0.5};
    full.envelopeStart = -2;
    full.envelopeEnd = 10.5;
    full.canvasViewport = SubjectBox{0.1, 0.1, 0.5, 0.5};
    VideoAutoZoomTilt tilt;
    tilt.direction = VideoAutoZoomTilt::Direction::up;
    tilt.degrees = 12;
    tilt.fillSpace = true;
    tilt.horizontalDegrees = -5;
    tilt.verticalDegrees = -12;
    tilt.pivotX = 0.25;
    tilt.pivotY = 0.75;
    full.tilt = tilt;
    const std::string fullJson =
        R"({"canvasViewport":{"height":0.5,"width":0.5,"x":0.1,"y":0.1},"centerX":0.25,"centerY":0.5,)"
        R"("enabled":false,"end":4,"envelopeEnd":10.5,"envelopeStart":-2,)"
        R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","panelID":"D0E9B990-3C7E-40F6-BD3F-000000000002",)"
        R"("rampIn":0.35,"rampOut":0.45,"scale":3,"scope":"panel","start":1,)"
        R"("tilt":{"degrees":12,"direction":"up","fillSpace":true,"horizontalDegrees":-5,"pivotX":0.25,)"
        R"("pivotY":0.75,"verticalDegrees":-12},"viewport":{"height":0.5,"width":1,"x":0,"y":0.5}})";
    EXPECT_EQ(JsonWriter::write(full), fullJson);
    EXPECT_EQ(decode<VideoAutoZoom>(parseJson(fullJson)), full);
}

TEST(VideoAutoZoomTest, RequiredKeysAndTiltDefaults) {
    const Json document = zoom(1, 4);
    for (const char* key :
         {"id", "start", "end", "centerX", "centerY", "scale", "rampIn", "rampOut", "enabled"}) {
        // Starts from a fresh copy for each key, so a throw can be blamed on that one missing key,
        // which is named in the failure message.
        Json j = document;
        j.erase(key);
        EXPECT_THROW(decode<VideoAutoZoom>(j), JsonError) << key;
    }
    // An unknown scope must fail rather than fall back to full frame. Only a missing key gets the
    // default.
    Json badScope = document;
    badScope["scope"] = "canvas";
    EXPECT_THROW(decode<VideoAutoZoom>(badScope), JsonError);

    // Unlike the zoom, a tilt has no required keys: an empty object gives the default tilt.
    // Writing it back yields three keys, as the axes and the pivot stay out while unset.
    const VideoAutoZoomTilt tilt = decode<VideoAutoZoomTilt>(Json::object());
    EXPECT_EQ(tilt, VideoAutoZoomTilt{});
    EXPECT_EQ(tilt.direction, VideoAutoZoomTilt::Direction::right);
    EXPECT_EQ(tilt.degrees, 15);
    EXPECT_FALSE(tilt.fillSpace);
    EXPECT_EQ(JsonWriter::write(tilt), R"({"degrees":15,"direction":"right","fillSpace":false})");
    EXPECT_THROW(decode<VideoAutoZoomTilt>(parseJson(R"({"direction":"diagonal"})")), JsonError);
}

TEST(VideoAutoZoomTest, TiltAxes) {
    VideoAutoZoomTilt tilt;
    // Direction and degrees are derived from the stronger axis, and a tie goes to the horizontal
    // one. With (-10, 10) both are 10 strong, so the result is left by 10.
    tilt.setAxes(-10, 10);
    EXPECT_EQ(tilt.direction, VideoAutoZoomTilt::Direction::left);
    EXPECT_EQ(tilt.degrees, 10);
    tilt.setAxes(0, 0);
    EXPECT_EQ(tilt.direction, VideoAutoZoomTilt::Direction::right);
    EXPECT_EQ(tilt.degrees, 0);
    EXPECT_FALSE(tilt.hasRotation());
    // Here the vertical axis wins, 20 against 3, and its minus sign means up. The resolved getters
    // still return both exact axis values, so the weaker one is not lost.
    tilt.setAxes(3, -20);
    EXPECT_EQ(tilt.direction, VideoAutoZoomTilt::Direction::up);
    EXPECT_EQ(tilt.resolvedHorizontalDegrees(), 3);
    EXPECT_EQ(tilt.resolvedVerticalDegrees(), -20);

    // With no axes stored, the getters work them out from direction and degrees: down by 8 gives 0
    // horizontally and +8 vertically. An unset pivot resolves to the middle.
    VideoAutoZoomTilt single;
    single.direction = VideoAutoZoomTilt::Direction::down;
    single.degrees = 8;
    EXPECT_EQ(single.resolvedHorizontalDegrees(), 0);
    EXPECT_EQ(single.resolvedVerticalDegrees(), 8);
    EXPECT_EQ(single.resolvedPivot(), QPointF(0.5, 0.5));

    // Applies one change to a default tilt, so a rejected value is the sole reason for the result.
    const auto valid = [](auto change) {
        VideoAutoZoomTilt t;
        change(t);
        return t.isValid();
    };
    // The limit of 30 is inclusive. Degrees is a size and may not be negative, while the two axes
    // carry a sign and run from -30 to 30.
    EXPECT_TRUE(valid([](VideoAutoZoomTilt& t) { t.degrees = 30; }));
    EXPECT_FALSE(valid([](VideoAutoZoomTilt& t) { t.degrees = 30.5; }));
    EXPECT_FALSE(valid([](VideoAutoZoomTilt& t) { t.degrees = -1; }));
    EXPECT_TRUE(valid([](VideoAutoZoomTilt& t) { t.horizontalDegrees = -30; }));
    EXPECT_FALSE(valid([](VideoAutoZoomTilt& t) { t.verticalDegrees = 30.1; }));
    EXPECT_FALSE(valid([](VideoAutoZoomTilt& t) { t.pivotX = notANumber; }));
    EXPECT_FALSE(valid([](VideoAutoZoomTilt& t) { t.pivotY = 1.01; }));
}

TEST(VideoAutoZoomTest, WeightFollowsTheRamps) {
    const VideoAutoZoom z = zoom(1, 4);
    // The span is half-open: nothing before 1 and nothing from 4 on. In between, the weight is
    // full from 1 + 0.35 to 4 - 0.45, and half way up the ramp at 1.175 it is 0.5.
    EXPECT_EQ(z.weight(0.999), 0);
    EXPECT_EQ(z.weight(4), 0);
    EXPECT_EQ(z.weight(1.35), 1);
    EXPECT_EQ(z.weight(3.55), 1);
    EXPECT_DOUBLE_EQ(z.weight(1.175), 0.5);
    EXPECT_EQ(z.weight(notANumber), 0);

    // Ramps that do not fit shrink together: 0.21875 s in, 0.28125 s out.
    const VideoAutoZoom shortZoom = zoom(0, 0.5);
    // The default ramps need 0.35 + 0.45 = 0.8 s but have 0.5 s, so both are scaled by 0.5 / 0.8 =
    // 0.625. They meet at 0.21875, the one instant with full weight, and the weight is already
    // falling at 0.22.
    EXPECT_DOUBLE_EQ(shortZoom.weight(0.21875), 1);
    EXPECT_LT(shortZoom.weight(0.2), 1);
    EXPECT_LT(shortZoom.weight(0.22), 1);
    // 0.140625 is half of the shortened ramp out, so the weight there is one half.
    EXPECT_NEAR(shortZoom.weight(0.5 - 0.140625), 0.5, 1e-12);

    // A piece of a cut zoom keeps the ramps of the whole.
    VideoAutoZoom piece = zoom(4, 6);
    piece.rampIn = piece.rampOut = 1;
    piece.envelopeStart = 0;
    piece.envelopeEnd = 10;
    // The envelope 0 to 10 with 1 s ramps is full from 1 to 9, so the piece from 4 to 6 starts and
    // stays at full weight. Its own end still cuts it off at 6.
    EXPECT_EQ(piece.weight(4), 1);
    EXPECT_EQ(piece.weight(5.999), 1);
    EXPECT_EQ(piece.weight(6), 0);

    VideoAutoZoom disabled = z;
    disabled.enabled = false;
    EXPECT_EQ(disabled.weight(2), 0);
    // A scale of 5 is above the limit of 4. The zoom then has no effect at all, rather than being
    // clamped to the nearest valid scale.
    VideoAutoZoom unrenderable = z;
    unrenderable.scale = 5;
    EXPECT_EQ(unrenderable.weight(2), 0);
    EXPECT_EQ(unrenderable.transform(2), VideoAutoZoom::Transform{});
}

TEST(VideoAutoZoomTest, TransformKeepsThePictureCovered) {
    VideoAutoZoom z = zoom(0, 10);
    z.centerX = 0.1;
    // Centring on 0.1 at scale 2 would need an offset of 0.5 - 0.2 = 0.3, which uncovers the left
    // edge, so it is held at 0.
    EXPECT_EQ(z.transform(5).x, 0);
    EXPECT_EQ(z.transform(5).scale, 2);
    z.centerX = 0.9;
    // On the other side, 0.5 - 1.8 = -1.3 is held at 1 - 2 = -1, the furthest the doubled picture
    // can move and still reach the right edge.
    EXPECT_EQ(z.transform(5).x, -1);

    // At weight 0.5, scale 3, centre 0.5: s′ = 2 and x = 0.5 × (0.5 − 1.5).
    VideoAutoZoom half = zoom(1, 4);
    half.scale = 3;
    const VideoAutoZoom::Transform t = half.transform(1.175);
    EXPECT_DOUBLE_EQ(t.scale, 2);
    EXPECT_DOUBLE_EQ(t.x, -0.5);
    EXPECT_DOUBLE_EQ(t.y, -0.5);
}

TEST(VideoAutoZoomTest, ConflictsAndListValidity) {
    // Touching spans do not conflict because the end is exclusive, so zooms can follow each other
    // without a gap.
    EXPECT_FALSE(zoom(0, 2).conflicts(zoom(2, 4)));
    EXPECT_TRUE(zoom(0, 2).conflicts(zoom(1.999, 3)));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // A full-frame zoom clashes with any overlapping panel zoom. Two panel zooms clash only if
    // their panel ids are equal, and two missing ids count as equal.
    EXPECT_TRUE(zoom(0, 2).conflicts(panelZoom(1, 3, a)));
    EXPECT_FALSE(panelZoom(0, 2, a).conflicts(panelZoom(1, 3, b)));
    EXPECT_TRUE(panelZoom(0, 2, a).conflicts(panelZoom(1, 3, a)));
    EXPECT_TRUE(panelZoom(0, 2, std::nullopt).conflicts(panelZoom(1, 3, std::nullopt)));
    EXPECT_FALSE(panelZoom(0, 2, std::nullopt).conflicts(panelZoom(1, 3, a)));
    VideoAutoZoom off = zoom(1, 3);
    off.enabled = false;
    EXPECT_FALSE(zoom(0, 2).conflicts(off));

    std::vector<VideoAutoZoom> list;
    // These zooms touch end to end, so the list holds no conflict and its length of 128 is what is
    // being tested. The next one starts at 200, clear of them all, so that the size limit alone
    // can reject it.
    for (int i = 0; i < 128; ++i)
        list.push_back(zoom(i, i + 1));
    EXPECT_TRUE(VideoAutoZoom::valid(list));
    list.push_back(zoom(200, 201));
    EXPECT_FALSE(VideoAutoZoom::valid(list));
    // Back to two valid zooms, so the copied id is the only thing wrong.
    list.resize(2);
    list[1].id = list[0].id;
    EXPECT_FALSE(VideoAutoZoom::valid(list));
    EXPECT_FALSE(VideoAutoZoom::valid(std::vector{zoom(0, 2), zoom(1, 3)}));
    // The disabled zoom overlaps the first from 1 to 2, yet the list passes, in line with the
    // conflict rule above.
    EXPECT_TRUE(VideoAutoZoom::valid(std::vector{zoom(0, 2), off}));
}

TEST(VideoAutoZoomTest, GeometryLimits) {
    // Builds a valid ten-second zoom and applies one change, so each line below tests a single
    // limit.
    const auto with = [](auto change) {
        VideoAutoZoom z = zoom(0, 10);
        change(z);
        return z.hasRenderableGeometry();
    };
    EXPECT_TRUE(with([](VideoAutoZoom&) {}));
    EXPECT_TRUE(with([](VideoAutoZoom& z) { z.end = 31536000; }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.end = 31536000.5; }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.start = z.end; }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.centerX = 1.01; }));
    EXPECT_TRUE(with([](VideoAutoZoom& z) { z.scale = 4; }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.scale = 0.99; }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.rampIn = 0.0009; }));
    // One ramp may not outlast the zoom, here 10.5 s against 10 s. That differs from two ramps
    // whose sum is too long, which are accepted and shortened.
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.rampOut = 10.5; }));
    // Panel scope without a panel id has no area to apply to.
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.scope = VideoAutoZoomScope::panel; }));
    // This box reaches 1.00001, too far past the edge, while the canvas box below ends at
    // 1.0000005 and passes as rounding noise.
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.viewport = SubjectBox{0.5, 0, 0.50001, 1}; }));
    EXPECT_TRUE(with([](VideoAutoZoom& z) {
        z.canvasViewport = SubjectBox{0.5, 0, 0.5000005, 1};
    }));
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.envelopeStart = notANumber; }));
    EXPECT_TRUE(with([](VideoAutoZoom& z) { z.envelopeStart = -31536000; }));
    // The envelope may start before zero, but it may not end before the zoom does.
    EXPECT_FALSE(with([](VideoAutoZoom& z) { z.envelopeEnd = -1; }));
    EXPECT_FALSE(
        with([](VideoAutoZoom& z) { z.tilt = VideoAutoZoomTilt{}, z.tilt->degrees = 31; }));
}

TEST(VideoAutoZoomTest, ViewportResolution) {
    EXPECT_EQ(zoom(0, 5).resolvedViewport(1, std::nullopt), (SubjectBox{0, 0, 1, 1}));
    EXPECT_FALSE(zoom(0, 5).resolvedViewport(notANumber, std::nullopt));

    const VerticalReframe plan = VerticalReframe::stacked(0, 10, 1920, 1080);
    const VideoAutoZoom top = panelZoom(0, 5, VideoAutoZoom::legacyTopPanelID);
    EXPECT_EQ(top.resolvedViewport(1, plan), (SubjectBox{0, 0, 1, 0.5}));
    // Time 10 is the plan's last instant and still resolves, although the zoom itself ends at 5.
    // The lookup asks where the panel is in the plan, not whether the zoom is active.
    EXPECT_EQ(panelZoom(0, 5, VideoAutoZoom::legacyBottomPanelID).resolvedViewport(10, plan),
              (SubjectBox{0, 0.5, 1, 0.5}));
    // There is no fallback to the whole frame: an unknown panel, a time outside the plan or a
    // missing plan gives no viewport.
    EXPECT_FALSE(panelZoom(0, 5, QUuid::createUuid()).resolvedViewport(1, plan));
    EXPECT_FALSE(top.resolvedViewport(10.001, plan));
    EXPECT_FALSE(top.resolvedViewport(1, std::nullopt));

    SmartPanel panel;
    panel.destination = {0, 0.25, 1, 0.75};
    StackedLayout layout;
    // Once the plan has a smart layout, panels are found by the ids in that layout, so the
    // built-in top panel id no longer resolves. The test needs the layout to keep the id of the
    // panel given to it.
    layout.smart = SmartLayout::make({panel});
    const VerticalReframe smartPlan = VerticalReframe::stacked(0, 10, 1920, 1080, 720, layout);
    EXPECT_EQ(panelZoom(0, 5, panel.id).resolvedViewport(2, smartPlan),
              (SubjectBox{0, 0.25, 1, 0.75}));
    EXPECT_FALSE(top.resolvedViewport(2, smartPlan));
}

TEST(VideoAutoZoomTest, FittedViewport) {
    const SubjectBox whole{0, 0, 1, 1};
    EXPECT_EQ(VideoAutoZoom::fittedViewport(whole, {1080, 1920}, {720, 1280}), whole);
    // A 16:9 picture in a 9:16 canvas fills the width. Its height is 1080 × 1080 / 1920 = 607.5 of
    // 1920 pixels, or 0.31640625, and half of the remaining 0.68359375 lies above it.
    const SubjectBox fitted = VideoAutoZoom::fittedViewport(whole, {1920, 1080}, {1080, 1920});
    EXPECT_DOUBLE_EQ(fitted.x, 0);
    EXPECT_DOUBLE_EQ(fitted.y, 0.341796875);
    EXPECT_DOUBLE_EQ(fitted.width, 1);
    EXPECT_DOUBLE_EQ(fitted.height, 0.31640625);
    // With no usable width there is no aspect ratio to fit, so the viewport comes back unchanged.
    EXPECT_EQ(VideoAutoZoom::fittedViewport(whole, {0, 1080}, {1080, 1920}), whole);
}

TEST(VideoAutoZoomTrackingTest, GeometryAndCompatibility) {
    VideoAutoZoom z = zoom(1, 3);
    // The region starts 0.0000005 s after the zoom, which is tolerated as rounding. The start of
    // 1.01 set below is a real mismatch.
    z.tracking = tracking({sample(1, 0.5, 0.5), sample(3, 0.5, 0.5)}, 1.0000005, 3);
    EXPECT_TRUE(z.tracking->hasRenderableGeometry());
    EXPECT_TRUE(z.hasRenderableGeometry());
    EXPECT_TRUE(z.isTrackingCompatible(std::nullopt));
    // The same tracking does not fit once a stacked plan is in use.
    EXPECT_FALSE(z.isTrackingCompatible(VerticalReframe::stacked(0, 10, 1920, 1080)));
    z.tracking->region.start = 1.01;
    EXPECT_FALSE(z.isTrackingCompatible(std::nullopt));
    z.tracking->region.start = 1;
    z.tracking->layoutInvalidated = true;
    EXPECT_FALSE(z.isTrackingCompatible(std::nullopt));
    z.tracking->layoutInvalidated = false;
    EXPECT_TRUE(z.isTrackingCompatible(std::nullopt));

    // The copies below start from the state restored above, so each one has a single fault.
    VideoAutoZoom objectMode = z;
    objectMode.tracking->region.mode = VideoBlurMode::object;
    EXPECT_FALSE(objectMode.tracking->hasRenderableGeometry());
    EXPECT_FALSE(objectMode.hasRenderableGeometry());
    VideoAutoZoom empty = z;
    empty.tracking->region.samples = CowVector<ReframeSample>{};
    EXPECT_FALSE(empty.hasRenderableGeometry());
    VideoAutoZoom target = z;
    target.tracking->targetX = 1;
    EXPECT_TRUE(target.tracking->hasRenderableGeometry());
    // The target gets no rounding allowance: even 0.0000001 beyond 1 is refused.
    target.tracking->targetX = 1.0000001;
    EXPECT_FALSE(target.tracking->hasRenderableGeometry());
}

TEST(VideoAutoZoomTrackingTest, CentreSmoothingAndReviewTimes) {
    VideoAutoZoomTracking t =
        tracking({sample(0, 0.2, 0.5), sample(1, 0.4, 0.5), sample(2, 0.6, 0.5)}, 0, 3);
    const ReframeSample::Center raw = t.region.trackingCenter(1.5);
    const ReframeSample::Center smoothed = t.center(1.5);
    EXPECT_DOUBLE_EQ(smoothed.x, 0.5); // the two samples' centres, interpolated
    // Smoothing leaves the first and last sample where they were, so the tracked path keeps its
    // end points.
    EXPECT_EQ(t.center(0).x, t.region.trackingCenter(0).x);
    EXPECT_EQ(t.center(2).x, t.region.trackingCenter(2).x);
    auto jumping = t;
    // An incoming centre marks a jump, and smoothing across it would blur the cut. The plain
    // centre is used instead, half way from 0.4 to 0.5, so 0.45. Changing the copy's samples must
    // leave those of t alone, as t is checked again below.
    jumping.region.samples->mutate()[2].incomingCenter = ReframeSample::Center{0.5, 0.5};
    EXPECT_EQ(jumping.center(1.5), jumping.region.trackingCenter(1.5));
    t.smoothMotion = false;
    EXPECT_EQ(t.center(1.5), raw);

    VideoAutoZoomTracking review =
        tracking({sample(0, 0.5, 0.5), sample(1, 0.5, 0.5, false), sample(2, 0.5, 0.5)}, 0, 3);
    EXPECT_EQ(review.firstReviewTime(), 1);
    // The unsure sample at 1 counts until the next sample at 2. A window that opens inside that
    // stretch is answered with its own start, and one that opens at 2 finds nothing.
    EXPECT_EQ(review.reviewTime(1.5, 1.8), 1.5);
    EXPECT_FALSE(review.reviewTime(2, 3));
    VideoAutoZoomTracking last =
        tracking({sample(0, 0.5, 0.5), sample(1, 0.5, 0.5), sample(2, 0.5, 0.5, false)}, 0, 3);
    // An unsure last sample has no successor, so its stretch runs on to the end of the region.
    EXPECT_EQ(last.reviewTime(2.5, 2.9), 2.5);
    EXPECT_FALSE(tracking({}, 0, 3).firstReviewTime());
}

TEST(VideoAutoZoomTrackingTest, DocumentAndIdentities) {
    VideoAutoZoomTracking t = tracking({sample(0, 0.5, 0.5)}, 0, 3);
    const Json written = t;
    // The identity map is written even when empty, because the reader requires the key. The two
    // optional fields are left out while unset.
    EXPECT_EQ(written["importedSourceIdentities"], Json::object());
    EXPECT_FALSE(written.contains("analysisPlan"));
    EXPECT_FALSE(written.contains("layoutInvalidated"));
    EXPECT_EQ(decode<VideoAutoZoomTracking>(written), t);

    t.importedSourceIdentities[QStringLiteral("/видео/a.mov")] = QString(64, u'a');
    // An explicit false differs from an unset value and has to survive the round trip.
    t.layoutInvalidated = false;
    const Json full = t;
    EXPECT_EQ(full["importedSourceIdentities"]["/видео/a.mov"], std::string(64, 'a'));
    EXPECT_EQ(decode<VideoAutoZoomTracking>(full), t);

    for (const char* key :
         {"region", "targetX", "targetY", "smoothMotion", "importedSourceIdentities"}) {
        Json j = full;
        j.erase(key);
        EXPECT_THROW(decode<VideoAutoZoomTracking>(j), JsonError) << key;
    }
    Json wrongIdentity = full;
    wrongIdentity["importedSourceIdentities"]["/видео/a.mov"] = 12;
    // Caught by hand because the path inside the error matters: it must name the map entry at
    // fault, including its non-ASCII key.
    try {
        decode<VideoAutoZoomTracking>(wrongIdentity);
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "importedSourceIdentities./видео/a.mov");
    }
    Json listIdentities = full;
    listIdentities["importedSourceIdentities"] = Json::array();
    EXPECT_THROW(decode<VideoAutoZoomTracking>(listIdentities), JsonError);

    // The identity is the same but the path differs, so matching needs both to agree.
    std::map<QString, QString> moved{{QStringLiteral("/b.mov"), QString(64, u'a')}};
    EXPECT_TRUE(t.matchesImportedSources(t.importedSourceIdentities));
    EXPECT_FALSE(t.matchesImportedSources(moved));
}
