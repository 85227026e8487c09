/*
 * Stores one plain and one tracked text in an editor with no source open, and compares what the
 * preview list and its text layer make of them. The tracked text comes back as a still one: the
 * subject data is stripped and the base centre is brought into the frame, while the plain text
 * passes through unchanged. The renderers are asked before and after the store, so the layer can
 * be seen to come from the list.
 */
#include "text/editing/VideoTextEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(VideoTextEditing, ThePreviewShowsTrackedTextsStillAndWithoutSubjects) {
    EditorViewModel model{test::editorOptions()};
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    const EffectRendererRegistry& renderers = model.playback().effectRenderers();
    EXPECT_TRUE(texts.previewVideoTexts().empty());
    EXPECT_TRUE(renderers.layers(model).empty());

    VideoTextOverlay plain;
    plain.end = 5;
    VideoTextOverlay tracked = plain;
    // The copy of `plain` shares its id, so it needs one of its own.
    tracked.id = QUuid::createUuid();
    // Both coordinates lie outside the 0 to 1 frame, on opposite sides: the preview must bring 1.3
    // down to 1 and -0.2 up to 0.
    tracked.centerX = 1.3;
    tracked.centerY = -0.2;
    tracked.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    tracked.trackingSamples = CowVector<ReframeSample>{{0, 0.9, 0.9, true, std::nullopt}};
    tracked.foreground = VideoForegroundMask{};
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{plain, tracked});

    const CowVector<VideoTextOverlay> shown = texts.previewVideoTexts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.vector()[0], plain);
    const VideoTextOverlay& still = shown.vector()[1];
    EXPECT_EQ(still.id, tracked.id);
    EXPECT_EQ(still.centerX, 1);
    EXPECT_EQ(still.centerY, 0);
    EXPECT_FALSE(still.trackingBox);
    EXPECT_FALSE(still.trackingSamples);
    EXPECT_FALSE(still.foreground);
    // The sample at 0.9 no longer counts, so the centre at 2 s is the clamped base centre.
    EXPECT_EQ(still.center(2), QPointF(1, 0));

    // The preview's text stage draws that list.
    const EffectLayers layers = renderers.layers(model);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers.front()->stage(), EffectStage::text);
}

} // namespace
} // namespace morvane
