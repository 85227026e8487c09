/*
 * Checks how a webcam track relates to the overlays that show it on the timeline. The track's id
 * is the link: pieces picks the overlays whose webcamGroupID equals it, gaps measures what those
 * pieces leave uncovered, and overlay makes a new piece carrying the id and the track's settings.
 * The helpers build a fixed track and bare overlays, so a test states just the times and groups
 * that matter to it.
 */
#include "webcam/WebcamTrack.h"

#include "media/VideoMediaOverlay.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const QUuid trackID = *Uuid::parse("0F0F0F0F-0000-4000-8000-000000000001");
const QUuid otherID = *Uuid::parse("0F0F0F0F-0000-4000-8000-000000000002");

// Shape, sound source and the optional look settings stay at their defaults here, which the
// overlay tests rely on for the unplaced window.
WebcamTrack track() {
    return WebcamTrack{.id = trackID,
                       .sourcePath = QStringLiteral("/home/me/камера.take1.mov"),
                       .sourceDuration = 120,
                       .sourceWidth = 1280,
                       .sourceHeight = 720,
                       .sourceIdentity = QStringLiteral("id")};
}

// Belongs to the track unless told otherwise; std::nullopt makes an ordinary overlay with no
// recording behind it.
VideoMediaOverlay piece(double start, double end, std::optional<QUuid> group = trackID) {
    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::video;
    overlay.start = start;
    overlay.end = end;
    overlay.webcamGroupID = group;
    return overlay;
}

// Reduces the ranges to plain pairs, so the expected gaps in the table can be written as bare
// numbers and compared in one step.
std::vector<std::pair<double, double>> bounds(const std::vector<AudioReplacementRange>& ranges) {
    std::vector<std::pair<double, double>> result;
    for (const AudioReplacementRange& range : ranges)
        result.emplace_back(range.start, range.end);
    return result;
}

TEST(WebcamPieces, PiecesKeepTheTrackGroupSortedStably) {
    const VideoMediaOverlay late = piece(20, 30);
    const VideoMediaOverlay first = piece(5, 8);
    // Starts at 5 like the piece before it, so their order in the result can come only from the
    // order in the input.
    const VideoMediaOverlay second = piece(5, 9);
    const VideoMediaOverlay foreign = piece(0, 4, otherID);
    const VideoMediaOverlay ordinary = piece(1, 2, std::nullopt);
    const std::vector<VideoMediaOverlay> found =
        track().pieces({late, foreign, first, ordinary, second});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, first.id);
    EXPECT_EQ(found[1].id, second.id);
    EXPECT_EQ(found[2].id, late.id);
    // Overlays of another group or of none give an empty list, not an error.
    EXPECT_TRUE(track().pieces({foreign, ordinary}).empty());
}

TEST(WebcamPieces, Gaps) {
    using Bounds = std::vector<std::pair<double, double>>;
    // A disabled piece keeps its place in the list but must count as uncovered time: with 0 to 10
    // enabled and this one off, a 30 s timeline has the gap 10 to 30.
    VideoMediaOverlay disabled = piece(10, 20);
    disabled.enabled = false;
    // Gaps come from walking the pieces by start with a cursor at the furthest end so far. Given
    // 0-10, 20-30 and 5-20, the walk goes 10, 20, 30, so a 40 s timeline has the single gap 30-40.
    // A shorter piece inside a longer one must not pull the cursor back.
    const struct {
        const char* what;
        std::vector<VideoMediaOverlay> overlays;
        double duration;
        Bounds gaps;
    } cases[] = {
        {"no pieces: the whole timeline", {}, 60, {{0, 60}}},
        {"a timeline within the threshold has no gap", {}, 0.0005, {}},
        {"half a millisecond between pieces is no gap",
         {piece(0, 10), piece(10.0005, 20)},
         60,
         {{20, 60}}},
        {"a piece before 0 leaves no leading gap", {piece(-5, 8)}, 60, {{8, 60}}},
        {"a piece past the end leaves no trailing gap",
         {piece(0, 50), piece(55, 70)},
         60,
         {{50, 55}}},
        {"duration 0", {piece(0, 10)}, 0, {}},
        {"duration not a number", {piece(0, 10)}, nan, {}},
        {"infinite duration", {piece(0, 10)}, std::numeric_limits<double>::infinity(), {}},
        {"a disabled piece is uncovered", {piece(0, 10), disabled}, 30, {{10, 30}}},
        {"overlapping pieces extend the cursor", {piece(0, 20), piece(5, 10)}, 30, {{20, 30}}},
        {"pieces out of order are walked by start",
         {piece(30, 40), piece(0, 10)},
         50,
         {{10, 30}, {40, 50}}},
        {"an early piece found late undoes the gap already seen",
         {piece(0, 10), piece(20, 30), piece(5, 20)},
         40,
         {{30, 40}}},
        {"other groups and ordinary overlays cover nothing",
         {piece(0, 10, otherID), piece(10, 20, std::nullopt)},
         20,
         {{0, 20}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bounds(track().gaps(c.overlays, c.duration)), c.gaps) << c.what;
}

TEST(WebcamPieces, OverlayTakesTheTrackSettings) {
    // The arguments are the start and end on the timeline, then the time in the camera file at
    // which the piece begins to play.
    const VideoMediaOverlay made = track().overlay(3, 9, 1.5);
    // The name is built from the file name without its last extension, so the inner dot survives.
    EXPECT_EQ(made.name, QStringLiteral("Вебкамера · камера.take1"));
    EXPECT_EQ(made.sourcePath, track().sourcePath);
    EXPECT_EQ(made.kind, VideoMediaKind::video);
    EXPECT_EQ(made.sourceDuration, 120);
    EXPECT_EQ(made.sourceWidth, 1280);
    EXPECT_EQ(made.sourceHeight, 720);
    EXPECT_EQ(made.sourceOffset, 1.5);
    EXPECT_EQ(made.start, 3);
    EXPECT_EQ(made.end, 9);
    EXPECT_EQ(made.mode, VideoMediaMode::pip);
    EXPECT_EQ(made.sourceZoom, 1);
    EXPECT_EQ(made.shadow, 0.5);
    EXPECT_EQ(made.entrance, VideoMediaEntrance::none);
    EXPECT_EQ(made.entranceDuration, 0.35);
    EXPECT_TRUE(made.enabled);
    EXPECT_EQ(made.webcamGroupID, trackID);
    EXPECT_EQ(made.webcamPresentation, WebcamPresentation::inset);
    // Settings the track leaves unset must stay unset on the piece, not become a stored default.
    EXPECT_FALSE(made.webcamReveals.has_value());
    EXPECT_FALSE(made.webcamImageHidden.has_value());
    EXPECT_FALSE(made.sourceCrop.has_value());
    // No window placed yet: the corner window, remembered as the inset to return to.
    EXPECT_EQ(made.centerX, 0.82);
    EXPECT_EQ(made.centerY, 0.78);
    EXPECT_EQ(made.width, 0.25);
    EXPECT_EQ(made.webcamInset, (WebcamInsetGeometry{0.82, 0.78, 0.25}));
    // Two calls with the same arguments still make two distinct pieces.
    EXPECT_NE(made.id, track().overlay(3, 9, 1.5).id);

    // With the optional settings present, the piece takes them over in place of the defaults, and
    // the window also becomes its remembered inset.
    WebcamTrack placed = track();
    placed.insetGeometry = WebcamInsetGeometry{0.2, 0.3, 0.4};
    placed.sourceZoom = 2.0;
    placed.sourceCrop = SubjectBox{0.1, 0.1, 0.5, 0.5};
    placed.imageHidden = true;
    const VideoMediaOverlay inPlace = placed.overlay(0, 1, 0);
    EXPECT_EQ(inPlace.centerX, 0.2);
    EXPECT_EQ(inPlace.centerY, 0.3);
    EXPECT_EQ(inPlace.width, 0.4);
    EXPECT_EQ(inPlace.webcamInset, placed.insetGeometry);
    EXPECT_EQ(inPlace.sourceZoom, 2);
    EXPECT_EQ(inPlace.sourceCrop, placed.sourceCrop);
    EXPECT_EQ(inPlace.webcamImageHidden, true);
    EXPECT_TRUE(inPlace.isValid());
}

TEST(WebcamPieces, OverlaySoundAndShape) {
    // Sound and shape are independent: the audio source decides only muted, the shape only the
    // aspect and radius. A circle is a window forced to 1:1 with radius 0.5; a rectangle keeps its
    // own aspect with radius 0.04.
    const struct {
        WebcamAudioSource audio;
        WebcamShape shape;
        bool muted;
        std::optional<double> aspect;
        double radius;
    } cases[] = {
        {WebcamAudioSource::camera, WebcamShape::circle, false, 1.0, 0.5},
        {WebcamAudioSource::screencast, WebcamShape::circle, true, 1.0, 0.5},
        {WebcamAudioSource::camera, WebcamShape::rectangle, false, std::nullopt, 0.04},
        {WebcamAudioSource::screencast, WebcamShape::rectangle, true, std::nullopt, 0.04},
    };
    for (const auto& c : cases) {
        WebcamTrack value = track();
        value.audioSource = c.audio;
        value.shape = c.shape;
        const VideoMediaOverlay made = value.overlay(0, 5, 0);
        EXPECT_EQ(made.muted, c.muted) << enumName(c.audio);
        EXPECT_EQ(made.aspectRatioOverride, c.aspect) << enumName(c.shape);
        EXPECT_EQ(made.cornerRadius, c.radius) << enumName(c.shape);
    }
}

} // namespace
} // namespace morvane
