/*
 * Checks the chain from the standard list of preview layers to drawn pixels. An editor model
 * supplies a renderer registry, which turns the selection's records into preview layers, and
 * fragmentRenderers turns that same registry into per-fragment draw functions for the export. Each
 * test builds its own model and records, so they share no state and may run in any order.
 */
#include "editor/assembly/StandardPreviewLayers.h"

#include "EditorTestOptions.h"
#include "blur/render/BlurLayer.h"
#include "document/FeatureTable.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace morvane;

TEST(StandardPreviewLayers, ListsTheStagesInTheirOrder) {
    const std::vector<PreviewLayerEntry> layers = standardPreviewLayers();
    // Stops the test on a wrong size, as the indexing below would otherwise read past the end.
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[0].stage, EffectStage::layout);
    EXPECT_EQ(layers[1].stage, EffectStage::blur);
    EXPECT_EQ(layers[2].stage, EffectStage::media);
    EXPECT_EQ(layers[3].stage, EffectStage::zoom);
    EXPECT_EQ(layers[4].stage, EffectStage::text);
    EXPECT_EQ(layers[5].stage, EffectStage::dynamic);
    for (const PreviewLayerEntry& layer : layers)
        EXPECT_TRUE(layer.provider);
}

TEST(StandardPreviewLayers, TheEditorsPreviewDrawsTheSelectionsFrameRegions) {
    EditorViewModel model(test::editorOptions());
    const EffectRendererRegistry& renderers = model.playback().effectRenderers();
    EXPECT_TRUE(renderers.contains(EffectStage::layout));
    EXPECT_TRUE(renderers.contains(EffectStage::blur));
    // Registered stages alone yield no layers: the new selection has no records to draw.
    EXPECT_TRUE(renderers.layers(model).empty());

    VideoBlurRegion onFrame;
    onFrame.start = 0;
    onFrame.end = 5;
    onFrame.box = {0.1, 0.1, 0.3, 0.3};
    // The copy gets its own id, so the final comparison can tell the two regions apart. It is
    // stored first, so taking just the first record would fail the test.
    VideoBlurRegion onMedia = onFrame;
    onMedia.id = QUuid::createUuid();
    onMedia.targetMediaID = QUuid::createUuid();
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>({onMedia, onFrame}));
    const EffectLayers layers = renderers.layers(model);
    ASSERT_EQ(layers.size(), 1u);
    const auto* blur = dynamic_cast<const BlurLayer*>(layers[0].get());
    ASSERT_TRUE(blur);
    ASSERT_EQ(blur->regions().size(), 1u);
    EXPECT_EQ(blur->regions()[0].id, onFrame.id);
}

TEST(StandardPreviewLayers, TheExportDrawsAFragmentWithTheRegistrysLayersOfItsOwnRecords) {
    EditorViewModel model(test::editorOptions());
    const VideoSpeedExport::Renderers renderers =
        fragmentRenderers(model.playback().effectRenderers());
    // Nothing to draw: no renderer, so that the frames go on undrawn.
    EXPECT_FALSE(renderers(ClipSegment()));

    // The fragment's own region is drawn, not the live selection's (which has none).
    ClipSegment fragment;
    fragment.end = 5;
    VideoBlurRegion region;
    region.start = 0;
    region.end = 5;
    region.box = {0.25, 0.25, 0.5, 0.5};
    fragment.blurRegions = CowVector<VideoBlurRegion>({region});
    const VideoSpeedExport::FrameRenderer draw = renderers(fragment);
    ASSERT_TRUE(draw);
    QImage frame(64, 64, QImage::Format_RGBA8888);
    // Neighbouring pixels alternate, so any mixing changes a pixel's colour; on a flat picture a
    // blur would leave no trace.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            frame.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    EffectFrame context;
    context.time = 1;
    const QImage drawn = draw(frame, context);
    // The box covers pixels 16 to 48 of 64 on both axes: (2, 2) lies outside it and (32, 32)
    // inside.
    EXPECT_EQ(drawn.pixelColor(2, 2), frame.pixelColor(2, 2));
    EXPECT_NE(drawn.pixelColor(32, 32), frame.pixelColor(32, 32));
}

TEST(StandardPreviewLayers, TheExportOfACropPlanDrawsItsWindowAsTheWholePicture) {
    EditorViewModel model(test::editorOptions());
    const VideoSpeedExport::Renderers renderers =
        fragmentRenderers(model.playback().effectRenderers());
    // A 1080 × 1920 plan whose 594 × 1056 window stands at the left edge of a 1920 × 1080
    // source: red left of x 400, blue right of it.
    ClipSegment fragment;
    fragment.end = 5;
    VerticalReframe plan = VerticalReframe::stacked(0, 5, 1920, 1080, 1080);
    plan.stackedLayout.reset();
    plan.samples = CowVector<ReframeSample>(
        {{0, 0, 0.5, true, std::nullopt}, {5, 0, 0.5, true, std::nullopt}});
    // The window is held at the left edge and centred vertically: (1080 − 1056) / 2 = 12.
    ASSERT_EQ(plan.cropRect(1), QRectF(0, 12, 594, 1056));
    fragment.verticalReframe = plan;
    const VideoSpeedExport::FrameRenderer draw = renderers(fragment);
    ASSERT_TRUE(draw);
    QImage frame(1920, 1080, QImage::Format_RGBA8888);
    frame.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the frame is read.
    QPainter(&frame).fillRect(0, 0, 400, 1080, Qt::red);
    EffectFrame context;
    context.time = 1;
    context.sourceSize = QSize(1920, 1080);
    context.rendersFinalCanvas = true;
    const QImage drawn = draw(frame, context);
    ASSERT_EQ(drawn.size(), QSize(1080, 1920));
    // The window is enlarged 1080 / 594 times, which puts the colour edge at 400 · 1080 / 594 ≈
    // 727, between the two probes. Squeezing the whole source into the width would put it at 225
    // and make this pixel blue.
    EXPECT_EQ(QColor(drawn.pixel(600, 960)), QColor(Qt::red));
    EXPECT_EQ(QColor(drawn.pixel(850, 960)), QColor(Qt::blue));
}
