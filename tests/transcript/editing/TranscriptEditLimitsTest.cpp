#include "transcript/editing/TranscriptEditLimits.h"

#include "document/EditorTestValues.h"
#include "document/FeatureTestRecords.h"
#include "editor/EditState.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// One fragment over the whole track that holds the records.
EditState holding(const EffectRecords& records) {
    ClipSegment segment;
    static_cast<EffectRecords&>(segment) = records;
    segment.start = 0;
    segment.end = 20;
    EditState state;
    state.core.segments = {segment};
    return state;
}

TEST(TranscriptEditLimits, ACutIsRefusedForTheRecordsItLeavesInvalidButNotForTheDucking) {
    const BaseTimelineEdit edit = *BaseTimeline::identity(20).removing(9, 10);
    EffectRecords plain;
    EXPECT_TRUE(TranscriptEditLimits::fits(edit, holding(plain)));

    // A ducking that listens to the primary soundtrack cannot duck it, yet a cut keeps it.
    VideoAudioDucking ducking = test::fullDucking();
    ducking.source = VideoAudioDuckingSource::primaryMix();
    ASSERT_TRUE(ducking.isValid());
    ASSERT_FALSE(ducking.isValidForPrimaryMix());
    EffectRecords ducked;
    ducked.primaryAudioDucking = ducking;
    EXPECT_TRUE(TranscriptEditLimits::fits(edit, holding(ducked)));

    // An overlay wider than the frame is refused.
    VideoDynamicOverlay wide = test::plainFeatures().videoDynamics.front();
    wide.width = 2;
    EffectRecords tooWide;
    tooWide.videoDynamics = {wide};
    EXPECT_FALSE(TranscriptEditLimits::fits(edit, holding(tooWide)));
}

} // namespace
} // namespace morvane
