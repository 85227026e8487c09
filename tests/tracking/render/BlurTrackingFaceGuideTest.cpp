#include "tracking/render/BlurTrackingFaceGuide.h"
#include "tracking/render/TrackingScenes.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

const QSize frameSize(480, 270);
const QRectF selection(0.3, 0.2, 0.3, 0.5);
const QRectF face(0.38, 0.25, 0.14, 0.2);

// A detector that finds `faces` on every frame.
test::ScriptedFaces detectorOf(std::vector<QRectF> faces) {
    test::ScriptedFaces detector;
    detector.faces = [faces](int) { return faces; };
    return detector;
}

std::optional<BlurTrackingFaceGuide> guideOf(const std::vector<QRectF>& faces) {
    test::ScriptedFaces detector = detectorOf(faces);
    const QImage frame = test::sceneWith(frameSize, faces);
    return BlurTrackingFaceGuide::make(detector, frame, BlurTrackingPlane::of(frame), selection);
}

} // namespace

TEST(BlurTrackingFaceGuide, IsMadeOnlyForOneFaceThatFillsEnoughOfTheSelection) {
    const struct {
        const char* what;
        std::vector<QRectF> faces;
        bool guided;
    } cases[] = {
        {"one face", {face}, true},
        {"one face and one outside", {face, QRectF(0.75, 0.3, 0.14, 0.2)}, true},
        {"two faces", {face, QRectF(0.38, 0.48, 0.14, 0.2)}, false},
        // 12.25 % of the selection's area at 35 % of each side, and 10 % of it.
        {"35 % of each side", {QRectF(0.35, 0.3, 0.105, 0.175)}, true},
        {"10 % of the area", {QRectF(0.35, 0.3, 0.105, 0.1428)}, false},
        {"95 % inside", {face.translated(0.3 - face.x() - 0.007, 0)}, true},
        {"85 % inside", {face.translated(0.3 - face.x() - 0.021, 0)}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guideOf(c.faces).has_value(), c.guided) << c.what;
}

TEST(BlurTrackingFaceGuide, RecentresTheSelectionOnTheFaceFoundAgain) {
    auto guide = guideOf({face});
    ASSERT_TRUE(guide);
    const QPointF offset = selection.center() - face.center();
    EXPECT_EQ(guide->offset, offset);

    // Half a second later the face has moved 0.15 (the limit is then 0.22).
    const QRectF moved = face.translated(0.15, 0.02);
    test::ScriptedFaces detector = detectorOf({moved});
    const QImage frame = test::sceneWith(frameSize, {moved});
    const auto box =
        guide->locate(detector, frame, BlurTrackingPlane::of(frame), selection.size(), 0.5);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->center().x(), moved.center().x() + offset.x(), 1e-12);
    EXPECT_NEAR(box->center().y(), moved.center().y() + offset.y(), 1e-12);
    EXPECT_EQ(box->size(), selection.size());
    EXPECT_EQ(guide->face, moved);

    // A face of another look there is not the same face.
    test::ScriptedFaces elsewhere = detectorOf({moved.translated(0.05, 0)});
    const QImage flat = test::sceneWith(frameSize, {});
    EXPECT_FALSE(
        guide->locate(elsewhere, flat, BlurTrackingPlane::of(flat), selection.size(), 1.0 / 30));
}

TEST(BlurTrackingFaceGuide, RefusesAJumpOntoAFaceSeenElsewhereBefore) {
    // A second face 0.075 above, mostly outside the selection: more than half the face's
    // smaller side away, within the move limit of one frame.
    const QRectF other = face.translated(0, -0.075);
    for (const bool seenBefore : {true, false}) {
        auto guide = guideOf(seenBefore ? std::vector{face, other} : std::vector{face});
        ASSERT_TRUE(guide);
        const BlurTrackingFaceGuide before = *guide;
        // The tracked face is gone; only the other one shows.
        test::ScriptedFaces detector = detectorOf({other});
        const QImage frame = test::sceneWith(frameSize, {other});
        const auto box = guide->locate(detector, frame, BlurTrackingPlane::of(frame),
                                       selection.size(), 1.0 / 30);
        EXPECT_EQ(box.has_value(), !seenBefore);
        if (seenBefore) {
            EXPECT_EQ(guide->face, before.face);
            EXPECT_EQ(guide->visibleFaces, before.visibleFaces);
            EXPECT_EQ(guide->appearance.values, before.appearance.values);
        }
    }
}
