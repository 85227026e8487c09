// The object tracker on tracks of the hand-marked evaluation set (tests/data/tracks): the targets
// of every track, asserted on walkers crossed by others, hidden behind the lamp post's sign,
// small and far, gone at the recording's jump and out of the picture, and on a dragged window.
// bench/TrackerAccuracyBench prints the figures of every track.
#include "support/TrackEvaluation.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
namespace tracks = morvane::evaluation::tracks;

namespace {

class TrackEvaluationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TrackEvaluationTest, MeetsTheTargets) {
    const tracks::Track track =
        tracks::load(QString::fromUtf8(GetParam()), test::MediaFixtures::folder());
    const tracks::Run run = tracks::follow(track, VideoBlurTrackingService());
    const tracks::Score score = tracks::score(track, run.samples);
    EXPECT_GE(score.within, tracks::leastShareWithin)
        << "centres within 0.03 of the width (90th percentile " << score.p90Error << ")";
    EXPECT_GE(score.confident, tracks::leastShareConfident)
        << "confident where the subject is seen";
    if (score.unsure) {
        EXPECT_GE(*score.unsure, tracks::leastShareUnsure)
            << "not confident where it is hidden or gone";
    }
    EXPECT_EQ(score.astray, 0) << "confident samples on something else";
    for (const double seconds : score.refinding)
        EXPECT_LE(seconds, tracks::longestRefinding) << "found again after an occlusion";
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackEvaluationTest,
                         ::testing::Values("vtest-red-jacket", "vtest-couple-woman",
                                           "vtest-far-walker", "vtest-jump-cut",
                                           "screencast-window"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The woman in the red jacket is hidden behind a man crossing in front of her and then behind
// the sign on the lamp post (frames 474 to 479): the samples are not confident while she is, she
// is found again within a second, and no confident sample is on the man (farther from her than
// the astray distance, a tenth of the width).
TEST(TrackEvaluationTest, TheRedJacketIsUnsureBehindTheManAndTheSignAndFoundAgainAfter) {
    const tracks::Track track =
        tracks::load(QStringLiteral("vtest-red-jacket"), test::MediaFixtures::folder());
    const tracks::Run run = tracks::follow(track, VideoBlurTrackingService());
    int hidden = 0;
    for (const tracks::Mark& mark : track.marks) {
        const ReframeSample* sample = tracks::sampleAt(track, run.samples, mark);
        ASSERT_TRUE(sample) << mark.frame;
        if (mark.seen == tracks::Mark::Seen::hidden) {
            ++hidden;
            EXPECT_FALSE(sample->confident) << "hidden at " << mark.frame;
        }
        if (mark.seen == tracks::Mark::Seen::visible && sample->confident) {
            const QPointF centre = track.subjectAt(track.time(mark))->center();
            EXPECT_LE(std::hypot(sample->centerX - centre.x(), (sample->centerY - centre.y()) *
                                                                   track.size.height() /
                                                                   track.size.width()),
                      tracks::astrayDistance)
                << "sure at " << mark.frame;
        }
    }
    EXPECT_EQ(hidden, 6);
    const tracks::Score score = tracks::score(track, run.samples);
    ASSERT_EQ(score.refinding.size(), 1u);
    EXPECT_LE(score.refinding.front(), tracks::longestRefinding);
}

} // namespace
