/*
 * Feeds VideoAudioPlayerMix::build a table of inputs and reads back the volumes of three tracks
 * half a second in. Tracks 1 and 2 are listed as the base's own, while 9 is added audio and absent
 * from that list. Each row also says whether the result must equal a default-constructed mix, and
 * SCOPED_TRACE puts the row's name into a failure.
 */
#include "audio/editing/VideoAudioPlayerMix.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Mix times are whole ticks, so second / 2 is exactly 35,280,000.
constexpr std::int64_t second = 70'560'000;

// The added audio's mix as the live preview makes it: the source's sound track 2 at full volume,
// and a track of added audio (9) faded in.
av::AudioMix addedMix() {
    av::AudioMix mix;
    mix.setVolume(2, 1, 0);
    // The ramp rises from 0 to 1 over one second, so half a second in it reads 0.5.
    mix.setVolumeRamp(9, 0, 1, 0, second);
    return mix;
}

TEST(VideoAudioPlayerMix, BaseTracksAreSilencedOrKeptAsTheMixSays) {
    struct Case {
        const char* name;
        VideoAudioPlayerMix::Input input;
        // Volumes at 0.5 s of tracks 1, 2 and 9.
        float one, two, nine;
        // An empty mix reads as 1 for these tracks, so volumes alone would not show that no mix
        // was made.
        bool noMix;
    };
    const std::vector<Case> cases{
        {"a file, nothing muted and no added audio: no mix at all",
         {{}, {1, 2}, false, {}, false},
         1,
         1,
         1,
         true},
        {"a file muted: its tracks at 0 from the start",
         {{}, {1, 2}, false, {}, true},
         0,
         0,
         1,
         false},
        {"a composition sounds only the chosen stream",
         {{}, {1, 2}, true, 2, false},
         0,
         1,
         1,
         false},
        {"a composition without a chosen stream is silent",
         {{}, {1, 2}, true, {}, false},
         0,
         0,
         1,
         false},
        {"the added mix passes through for the chosen stream and added tracks",
         {addedMix(), {1, 2}, true, 2, false},
         0,
         1,
         0.5,
         false},
        {"muted or in the primary soundtrack: the source is silent, added audio is not",
         {addedMix(), {1, 2}, true, 2, true},
         0,
         0,
         0.5,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const av::AudioMix mix = VideoAudioPlayerMix::build(c.input);
        EXPECT_EQ(mix == av::AudioMix{}, c.noMix);
        EXPECT_FLOAT_EQ(mix.volume(1, second / 2), c.one);
        EXPECT_FLOAT_EQ(mix.volume(2, second / 2), c.two);
        EXPECT_FLOAT_EQ(mix.volume(9, second / 2), c.nine);
        EXPECT_FLOAT_EQ(mix.volume(1, 0), c.one) << "from time zero";
    }
}

} // namespace
} // namespace morvane
