#include "editor/assembly/StandardPreviewLayers.h"

#include "EditorTestOptions.h"
#include "blur/render/BlurLayer.h"
#include "document/FeatureTable.h"
#include "playback/editing/PlaybackEditing.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(StandardPreviewLayers, ListsTheStagesInTheirOrder) {
    const std::vector<PreviewLayerEntry> layers = standardPreviewLayers();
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
    EXPECT_TRUE(renderers.layers(model).empty());

    VideoBlurRegion onFrame;
    onFrame.start = 0;
    onFrame.end = 5;
    onFrame.box = {0.1, 0.1, 0.3, 0.3};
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
