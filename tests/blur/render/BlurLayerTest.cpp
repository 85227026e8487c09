/*
 * Checks that a blur layer draws its regions at the times handed over in the frame context,
 * reports when it has work to do, and compares its settings by value. Each test takes regions from
 * `blurRegion`, which have blur off, switches on what it needs and passes them through
 * `BlurLayer::make`. The drawing test uses `VideoBlurRenderer::image` as its reference.
 */
#include "blur/render/BlurLayer.h"

#include "BlurRenderSupport.h"
#include "blur/render/VideoBlurPreview.h"
#include "blur/render/VideoBlurRenderer.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

TEST(BlurLayer, DrawsItsRegionsAtTheFramesTimes) {
    VideoBlurRegion region = blurRegion();
    region.start = 1;
    region.end = 3;
    region.exposure = 1;
    const auto layer = BlurLayer::make(CowVector<VideoBlurRegion>({region}));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->stage(), EffectStage::blur);
    EXPECT_TRUE(layer->wantsEffects());
    EXPECT_TRUE(layer->needsComposition());
    const QImage frame = greyFrame();
    EffectFrame context;
    // Frame time 9 lies outside the region's 1 to 3 and the region has no object time yet, so the
    // frame comes back unchanged.
    context.time = 9;
    EXPECT_EQ(layer->render(frame, context), frame);
    context.objectTimes[region.id] = 2;
    // The frame time is still 9: the entry under the region's id puts it at 2 s, inside its range.
    const QImage drawn = layer->render(frame, context);
    EXPECT_EQ(drawn, VideoBlurRenderer::image(frame, {&region, 1}, 2, 1));
    EXPECT_NE(drawn, frame);
    // The preview's one pass draws the stage the same, still or played.
    EXPECT_EQ(VideoBlurPreview::image(frame, {layer}, context), drawn);
}

TEST(BlurLayer, WantsEffectsWhileAnEnabledRegionHasOne) {
    EXPECT_FALSE(BlurLayer::make({}));
    VideoBlurRegion plain = blurRegion();
    VideoBlurRegion disabled = blurRegion();
    disabled.exposure = 1;
    disabled.enabled = false;
    const auto layer = BlurLayer::make(CowVector<VideoBlurRegion>({plain, disabled}));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->wantsEffects());
    EXPECT_FALSE(layer->needsComposition());
}

TEST(BlurLayer, ComparesItsRegionsAndLeavesMediaRegionsOut) {
    VideoBlurRegion onFrame = blurRegion();
    onFrame.blurEnabled = true;
    VideoBlurRegion onMedia = blurRegion();
    onMedia.blurEnabled = true;
    onMedia.targetMediaID = QUuid::createUuid();
    const CowVector<VideoBlurRegion> plain({onFrame});
    EXPECT_TRUE(BlurLayer::onFrame(plain).sharesStorageWith(plain));
    const CowVector<VideoBlurRegion> mixed({onMedia, onFrame});
    const CowVector<VideoBlurRegion> kept = BlurLayer::onFrame(mixed);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, onFrame.id);

    const auto a = BlurLayer::make(plain);
    EXPECT_TRUE(a->sameSettings(*BlurLayer::make(plain)));
    // `kept` holds an equal region in other storage, so the match must come from the values.
    EXPECT_TRUE(a->sameSettings(*BlurLayer::make(kept)));
    VideoBlurRegion moved = onFrame;
    moved.box.x = 0.3;
    EXPECT_FALSE(a->sameSettings(*BlurLayer::make(CowVector<VideoBlurRegion>({moved}))));
}
