/*
 * Checks the path from webcam overlays to scenes and from scenes back to placed overlays.
 * sceneLayout cuts a time range at the edges of the webcam pieces and gives the resulting scenes
 * their panels. projected then puts one piece, at one moment, into the panel that shows its group,
 * and exportProjection does so for a list by splitting linked pieces at scene boundaries. A piece
 * and a panel belong together when they carry the same webcamGroupID, so the tests share a single
 * group id. Input that needs no layout, or would give too many scenes, comes back equal to what
 * went in.
 */
#include "media/VideoMediaSmartLayout.h"

#include "media/VideoMediaError.h"
#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The value differs between runs, so the tests rely on equality with it and not on its digits.
const QUuid group = QUuid::createUuid();

VideoMediaOverlay webcamPiece(double start, double end) {
    VideoMediaOverlay piece;
    piece.sourcePath = QStringLiteral("/tmp/webcam.mp4");
    piece.start = start;
    piece.end = end;
    piece.sourceDuration = 20;
    piece.webcamGroupID = group;
    return piece;
}

// The destination is in fractions of the canvas: a height of 0.35 covers 35 % of it.
SmartPanel cameraPanel(SubjectBox destination) {
    SmartPanel panel;
    panel.title = QStringLiteral("Камера");
    panel.destination = destination;
    panel.webcamGroupID = group;
    return panel;
}

TEST(VideoMediaSmartLayout, OnePieceCutsTheRangeIntoThreeScenes) {
    const SmartLayout empty;
    // The edges at 2 and 5 fall inside the range, which gives [0, 2), [2, 5) and [5, 10); the
    // camera shows in the middle one.
    const SmartLayout result =
        VideoMediaSmartLayout::sceneLayout(empty, {webcamPiece(2, 5)}, 0, 10);
    ASSERT_TRUE(result.scenes);
    const std::vector<SmartScene>& scenes = *result.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].start, 0);
    EXPECT_EQ(scenes[1].start, 2);
    EXPECT_EQ(scenes[2].start, 5);
    EXPECT_EQ(scenes[2].end, 10);
    for (const std::size_t hidden : {0u, 2u}) {
        ASSERT_EQ(scenes[hidden].panels.size(), 1u);
        EXPECT_EQ(scenes[hidden].panels[0].title, "Основной контент");
        EXPECT_EQ(scenes[hidden].panels[0].destination, (SubjectBox{0, 0, 1, 1}));
        EXPECT_EQ(scenes[hidden].note, "Без изображения камеры: основной контент. ");
    }
    ASSERT_EQ(scenes[1].panels.size(), 2u);
    // With no camera panel in the layout to follow, the camera gets the top 0.35 and the main
    // content the remaining 0.65. The camera comes first in the list.
    EXPECT_EQ(scenes[1].panels[0].title, "Вебкамера");
    EXPECT_EQ(scenes[1].panels[0].webcamGroupID, group);
    EXPECT_EQ(scenes[1].panels[0].destination, (SubjectBox{0, 0, 1, 0.35}));
    EXPECT_EQ(scenes[1].panels[1].destination, (SubjectBox{0, 0.35, 1, 0.65}));
    EXPECT_EQ(scenes[1].panels[1].id, scenes[0].panels[0].id) << "one main panel everywhere";
    for (const SmartScene& scene : scenes)
        EXPECT_TRUE(scene.needsReview);
    EXPECT_EQ(result.managedWebcamGroups, std::vector<QUuid>{group});
    // The layout's own panels are those of its first scene, here the main content alone, although
    // the camera shows later.
    EXPECT_EQ(result.panels, scenes[0].panels);
    EXPECT_TRUE(result.isValid());
}

TEST(VideoMediaSmartLayout, AnExistingCameraPanelKeepsItsSideAndAClampedHeight) {
    // First case: a camera at the bottom, from 0.7 to 1, stays there and the main panel takes 0 to
    // 0.7. Second case: a camera height of 0.9 is cut to 0.8, which leaves the main panel 0.2
    // below it.
    const struct {
        SubjectBox camera;
        SubjectBox expectedCamera;
        SubjectBox expectedMain;
    } cases[]{
        {{0, 0.7, 1, 0.3}, {0, 0.7, 1, 0.3}, {0, 0, 1, 0.7}},
        {{0, 0, 1, 0.9}, {0, 0, 1, 0.8}, {0, 0.8, 1, 0.2}},
    };
    for (const auto& each : cases) {
        SmartLayout layout;
        layout.panels = {cameraPanel(each.camera)};
        // The piece fills the whole range, so no cut falls inside and one scene results.
        const SmartLayout result =
            VideoMediaSmartLayout::sceneLayout(layout, {webcamPiece(0, 10)}, 0, 10);
        ASSERT_EQ(result.scenes->size(), 1u);
        const SmartScene& scene = result.scenes->front();
        // The scene takes over the existing panel with its id, even where the height is clamped.
        EXPECT_EQ(scene.panels[0].id, layout.panels[0].id);
        EXPECT_NEAR(scene.panels[0].destination.y, each.expectedCamera.y, 1e-12);
        EXPECT_NEAR(scene.panels[0].destination.height, each.expectedCamera.height, 1e-12);
        EXPECT_NEAR(scene.panels[1].destination.y, each.expectedMain.y, 1e-12);
        EXPECT_NEAR(scene.panels[1].destination.height, each.expectedMain.height, 1e-12);
    }
}

TEST(VideoMediaSmartLayout, HiddenPiecesRevealsAndRoundingNoise) {
    SmartLayout layout;
    layout.topFraction = 0.4;
    // A disabled piece counts as absent, so the layout comes back untouched.
    VideoMediaOverlay disabled = webcamPiece(2, 5);
    disabled.enabled = false;
    EXPECT_EQ(VideoMediaSmartLayout::sceneLayout(layout, {disabled}, 0, 10), layout);

    // Unlike a disabled piece, a hidden one still gives the layout a scene: one over the whole
    // range with a single panel.
    VideoMediaOverlay hidden = webcamPiece(2, 5);
    hidden.webcamImageHidden = true;
    const SmartLayout withHidden = VideoMediaSmartLayout::sceneLayout(layout, {hidden}, 0, 10);
    ASSERT_EQ(withHidden.scenes->size(), 1u) << "a hidden piece adds no cut";
    EXPECT_EQ(withHidden.scenes->front().panels.size(), 1u);

    // The raw edges are 0, 1e-15, 3, 4, 8 and 10. Unmerged, 1e-15 would close a first scene of
    // almost no length. The reveal from 3 to 4 adds the two cuts inside the piece.
    VideoMediaOverlay revealed = webcamPiece(1e-15, 8);
    revealed.webcamReveals = std::vector<WebcamReveal>{WebcamReveal{QUuid::createUuid(), 3, 4}};
    const SmartLayout cut = VideoMediaSmartLayout::sceneLayout(layout, {revealed}, 0, 10);
    std::vector<double> starts;
    for (const SmartScene& scene : *cut.scenes)
        starts.push_back(scene.start);
    EXPECT_EQ(starts, (std::vector<double>{0, 3, 4, 8})) << "noise at the start merges with it";
}

TEST(VideoMediaSmartLayout, MoreThanOneHundredTwentyEightScenesKeepTheLayout) {
    std::vector<VideoMediaOverlay> media;
    // Each piece adds two cuts; the first starts at the range's start.
    for (int i = 0; i < 65; ++i)
        media.push_back(webcamPiece(i * 2, 0.5 + i * 2));
    SmartLayout layout;
    layout.topFraction = 0.3;
    // 65 pieces would give 65 scenes with the camera and 65 gaps, the last from 128.5 to 200. That
    // makes 130, so the layout is returned as given.
    EXPECT_EQ(VideoMediaSmartLayout::sceneLayout(layout, media, 0, 200), layout);
    // 64 pieces give 64 + 64 = 128 scenes, which is still accepted.
    media.pop_back();
    EXPECT_EQ(VideoMediaSmartLayout::sceneLayout(layout, media, 0, 200).scenes->size(), 128u);
}

VerticalReframe layoutPlan(SmartLayout layout) {
    StackedLayout stacked;
    stacked.smart = std::move(layout);
    return VerticalReframe::stacked(0, 10, 1920, 1080, 720, stacked);
}

TEST(VideoMediaSmartLayout, AProjectedPieceFillsItsPanelsBlockWithThePanelsCrop) {
    VideoMediaOverlay piece = webcamPiece(0, 10);
    piece.sourceWidth = 1280;
    piece.sourceHeight = 720;
    piece.sourceCrop = SubjectBox{0.5, 0.5, 0.5, 0.5};
    piece.cornerRadius = 0.1;
    SmartPanel camera = cameraPanel({0, 0, 1, 0.4});
    SmartPanel content;
    content.destination = {0, 0.4, 1, 0.6};
    const VerticalReframe plan = layoutPlan(SmartLayout::make({camera, content}));

    const VideoMediaOverlay placed = VideoMediaSmartLayout::projected(piece, plan, 5, 720, 1280);
    EXPECT_EQ(placed.mode, VideoMediaMode::pip);
    // The block spans 0 to 0.4 of the height, hence the centre at 0.2. On the 720 × 1280 canvas it
    // measures 720 × 512, so the ratio is 1.40625 and not the 16:9 of the piece.
    EXPECT_DOUBLE_EQ(placed.centerX, 0.5);
    EXPECT_DOUBLE_EQ(placed.centerY, 0.2);
    EXPECT_DOUBLE_EQ(placed.width, 1);
    EXPECT_DOUBLE_EQ(*placed.aspectRatioOverride, 720.0 / (0.4 * 1280));
    // The piece's own radius of 0.1 is dropped, so the picture fills the block up to its corners.
    EXPECT_EQ(placed.cornerRadius, 0);
    ASSERT_TRUE(placed.sourceCrop);
    // Following the piece's crop, the panel shows a part of its lower right quarter.
    EXPECT_GE(placed.sourceCrop->x, 0.5 - 1e-9);
    EXPECT_GE(placed.sourceCrop->y, 0.5 - 1e-9);
    EXPECT_LE(placed.sourceCrop->x + placed.sourceCrop->width, 1 + 1e-9);

    // A panel that no longer follows the piece keeps its own crop.
    camera.followsWebcamCrop = false;
    camera.source = {0, 0, 0.5, 0.5};
    // The panel's crop is the upper left quarter, so its right edge stays at 0.5 or before. The
    // piece's crop would start at 0.5, which is how the check tells the two apart.
    const VideoMediaOverlay own = VideoMediaSmartLayout::projected(
        piece, layoutPlan(SmartLayout::make({camera, content})), 5, 720, 1280);
    EXPECT_LE(own.sourceCrop->x + own.sourceCrop->width, 0.5 + 1e-9);

    // Managed but not shown at that time: hidden. Outside the plan or another overlay: as is.
    SmartLayout managed = SmartLayout::make({content});
    // This layout has no camera panel, so the list of managed groups is what ties the piece to it.
    managed.managedWebcamGroups = std::vector<QUuid>{group};
    EXPECT_EQ(VideoMediaSmartLayout::projected(piece, layoutPlan(managed), 5, 720, 1280)
                  .webcamImageHidden,
              true);
    // Time 10 is the plan's end, which no longer belongs to the plan.
    EXPECT_EQ(VideoMediaSmartLayout::projected(piece, plan, 10, 720, 1280), piece);
    VideoMediaOverlay picture = piece;
    picture.webcamGroupID.reset();
    EXPECT_EQ(VideoMediaSmartLayout::projected(picture, plan, 5, 720, 1280), picture);
}

TEST(VideoMediaSmartLayout, PartIdsAreDigestsOfThePieceAndItsBounds) {
    // Pins the digest of a null id with the bounds 0 and 1. A change in what goes into the digest
    // would give the same parts other ids, which the comparisons below cannot notice.
    EXPECT_EQ(VideoMediaSmartLayout::variantID(QUuid(), 0, 1),
              QUuid(QStringLiteral("7045634C-D43D-C3B5-36F7-5FED79B3800A")));
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(VideoMediaSmartLayout::variantID(id, 2, 3),
              VideoMediaSmartLayout::variantID(id, 2, 3));
    EXPECT_NE(VideoMediaSmartLayout::variantID(id, 2, 3),
              VideoMediaSmartLayout::variantID(id, 2, 3.5));
}

TEST(VideoMediaSmartLayout, ExportCutsLinkedPiecesAtSceneBoundaries) {
    VideoMediaOverlay piece = webcamPiece(1, 9);
    piece.kind = VideoMediaKind::video;
    piece.sourceWidth = 1280;
    piece.sourceHeight = 720;
    VideoMediaOverlay picture = piece;
    // The copy would otherwise share the piece's id, and the two overlays could not be told apart
    // in the result.
    picture.id = QUuid::createUuid();
    picture.webcamGroupID.reset();
    SmartPanel content;
    content.destination = {0, 0.35, 1, 0.65};
    SmartLayout layout = SmartLayout::make({cameraPanel({0, 0, 1, 0.35}), content});
    SmartPanel alone;
    alone.destination = {0, 0, 1, 1};
    // The camera shows in [0, 3) and [6, 10), not in between.
    layout.scenes = std::vector<SmartScene>{{.start = 0, .end = 3, .panels = layout.panels},
                                            {.start = 3, .end = 6, .panels = {alone}},
                                            {.start = 6, .end = 10, .panels = layout.panels}};
    layout.managedWebcamGroups = std::vector<QUuid>{group};
    const VerticalReframe plan = layoutPlan(layout);

    const VideoMediaSmartLayout::ExportProjection result =
        VideoMediaSmartLayout::exportProjection({piece, picture}, plan, 0, 10, 1080, 1920);
    // Three parts of the piece plus the picture, which is not cut.
    ASSERT_EQ(result.overlays.size(), 4u);
    const std::vector<std::pair<double, double>> bounds{{1, 3}, {3, 6}, {6, 9}};
    for (std::size_t k = 0; k < 3; ++k) {
        const VideoMediaOverlay& part = result.overlays[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(std::pair(part.start, part.end), bounds[k]);
        EXPECT_EQ(part.id,
                  VideoMediaSmartLayout::variantID(piece.id, bounds[k].first, bounds[k].second));
        EXPECT_EQ(result.originalIDs.at(part.id), piece.id);
        // The parts play the recording on without a gap: the piece starts at 1, so their offsets
        // grow by 0, 2 and 5.
        EXPECT_EQ(part.sourceOffset, piece.sourceOffset + bounds[k].first - 1);
    }
    // The panel (0, 0, 1, 0.35) of a 1080 × 1920 canvas.
    const VideoMediaOverlay& shown = result.overlays[0];
    EXPECT_EQ(shown.mode, VideoMediaMode::pip);
    EXPECT_FALSE(shown.viewport);
    EXPECT_DOUBLE_EQ(shown.centerX, 0.5);
    EXPECT_DOUBLE_EQ(shown.centerY, 0.175);
    EXPECT_DOUBLE_EQ(shown.width, 1);
    // The height is 0.35 × 1920 = 672 pixels, and the centre lies at half of 0.35.
    EXPECT_NEAR(*shown.aspectRatioOverride, 1080.0 / 672, 1e-12);
    EXPECT_EQ(shown.cornerRadius, 0);
    EXPECT_EQ(shown.shadow, 0);
    EXPECT_EQ(result.overlays[1].webcamImageHidden, true);
    EXPECT_NE(result.overlays[2].webcamImageHidden, true);
    EXPECT_EQ(result.overlays[3], picture);
    // The map lists the three parts and not the picture, which keeps its id.
    EXPECT_EQ(result.originalIDs.size(), 3u);

    // A plan that links no group changes nothing.
    const VideoMediaSmartLayout::ExportProjection unlinked =
        VideoMediaSmartLayout::exportProjection(
            {piece, picture}, layoutPlan(SmartLayout::make({content})), 0, 10, 1080, 1920);
    EXPECT_EQ(unlinked.overlays, (std::vector{piece, picture}));
    EXPECT_TRUE(unlinked.originalIDs.empty());
    // Nor does the absence of a plan.
    EXPECT_TRUE(VideoMediaSmartLayout::exportProjection({piece}, std::nullopt, 0, 10, 1080, 1920)
                    .originalIDs.empty());
}

} // namespace
} // namespace morvane
