#include "timeline/TimelineFixtures.h"

#include "audio/BaseTimelineRetimingAudio.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

BaseTimelineEdit removal(double start, double end) {
    return *timeline(20, {sourceSpan(1, 0, 20)}).removing(start, end);
}

VideoAudioClip music() {
    VideoAudioClip clip;
    clip.id = fixedID(1);
    clip.sourcePath = QStringLiteral("/music.wav");
    clip.sourceDuration = 60;
    clip.sourceOffset = 10;
    clip.start = 4;
    clip.end = 12;
    clip.ducking.enabled = true;
    clip.ducking.interval = VideoAudioDuckingInterval{5, 7};
    return clip;
}

TEST(BaseTimelineRetimingAudio, CutFrontEntersTheFileLaterAndPiecesShareTheTrack) {
    // The first 2 s of the clip are removed: it starts 2 s later in its file, at 2 s.
    const auto front = BaseTimelineRetiming::audioClips({music()}, removal(2, 6));
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0].sourceOffset, 12);
    EXPECT_EQ(std::pair(front[0].start, front[0].end), std::pair(2.0, 8.0));
    EXPECT_EQ(front[0].trackID, fixedID(1));
    EXPECT_EQ(front[0].ducking.interval, (VideoAudioDuckingInterval{2, 3}));

    // Cut in the middle: both pieces on the clip's logical track; the second piece's ducking
    // interval lies outside it, so its ducking is off over the whole piece.
    const auto middle = BaseTimelineRetiming::audioClips({music()}, removal(8, 9));
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(middle[0].id, fixedID(1));
    EXPECT_NE(middle[1].id, fixedID(1));
    EXPECT_EQ(middle[0].trackID, fixedID(1));
    EXPECT_EQ(middle[1].trackID, fixedID(1));
    EXPECT_EQ(middle[1].sourceOffset, 15);
    EXPECT_TRUE(middle[0].ducking.enabled);
    EXPECT_FALSE(middle[1].ducking.enabled);
    EXPECT_EQ(middle[1].ducking.interval, (VideoAudioDuckingInterval{8, 11}));
}

} // namespace
