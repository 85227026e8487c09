/*
 * Pins the digest that `clockIdentity` returns for an optional base timeline and a duration. The
 * first test compares timelines that should or should not share an identity, partly against
 * literal digests, so a change in the encoding shows up even if it is consistent with itself. The
 * second test repeats calls around an in-place change and around different arguments. Both build
 * their spans with the helpers below.
 */
#include "timeline/ClockIdentity.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

BaseTimelineSpan span(double start, double end, bool black = false,
                      std::optional<BaseTimelineSource> source = std::nullopt) {
    // Span ids are random here, yet the tests expect fixed digests, so an id must not enter the
    // hash.
    return BaseTimelineSpan{QUuid::createUuid(), start,       end, black,
                            std::move(source),   std::nullopt};
}

BaseTimeline timelineOf(std::vector<BaseTimelineSpan> spans) {
    return BaseTimeline{12.5, CowVector<BaseTimelineSpan>(std::move(spans))};
}

TEST(TrackingReprojection, ClockIdentity) {
    using TrackingReprojection::clockIdentity;
    // sha256 of [{"black":false,"end":12.5,"start":0}]
    const QString whole = "f67e878e3124bfd32be3c2557e83b9fc8edb6928bea71762a472e0acf364691f";
    EXPECT_EQ(clockIdentity(std::nullopt, 12.5), whole);
    EXPECT_EQ(clockIdentity(BaseTimeline::identity(12.5), 12.5), whole);
    EXPECT_EQ(clockIdentity(timelineOf({span(0, 5), span(5, 12.5)}), 12.5), whole);
    // A jump of 5e-7 s between source spans still counts as continuous, while the 0.1 s jump in
    // the next check is a real cut.
    EXPECT_EQ(clockIdentity(timelineOf({span(0, 5), span(5.0000005, 12.5)}), 12.5), whole);
    EXPECT_NE(clockIdentity(timelineOf({span(0, 5), span(5.1, 12.5)}), 12.5), whole);
    // Black spans after the last source material leave the identity unchanged.
    EXPECT_EQ(clockIdentity(timelineOf({span(0, 12.5), span(0, 2, true), span(0, 1, true)}), 12.5),
              whole);

    // A black gap counts by its length; an inserted file by its path, duration and image flag.
    const BaseTimelineSource clip{"/media/clip.mov", 20, std::nullopt};
    EXPECT_EQ(clockIdentity(timelineOf({span(0, 5), span(3, 4, true), span(10, 11, true),
                                        span(10, 12.5, false, clip)}),
                            12.5),
              "f27717099883c1f1ea7374dff67b49b7e69d905bcf626be886062fb5a83efd1f");
    // The flag is false here and unset in `clip`. Neither marks an image, but the two must still
    // hash differently.
    const BaseTimelineSource still{"/media/clip.mov", 20, false};
    EXPECT_NE(clockIdentity(timelineOf({span(0, 5), span(10, 12.5, false, clip)}), 12.5),
              clockIdentity(timelineOf({span(0, 5), span(10, 12.5, false, still)}), 12.5));

    // What cannot be encoded hashes as no data.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clockIdentity(std::nullopt, nan),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Asked again after a change, it answers for the timeline as it is now.
TEST(TrackingReprojection, ClockIdentityFollowsTheTimelineAsItIsAskedFor) {
    using TrackingReprojection::clockIdentity;
    BaseTimeline timeline = timelineOf({span(0, 5), span(5, 12.5)});
    const QString whole = clockIdentity(timeline, 12.5);
    EXPECT_EQ(clockIdentity(timeline, 12.5), whole);
    // Moving the second span's source start from 5 to 6 skips a second of source. The same object
    // is asked again, so an answer remembered for it would be stale.
    timeline.spans.mutate()[1].sourceStart = 6;
    const QString cut = clockIdentity(timeline, 12.5);
    EXPECT_NE(cut, whole);
    EXPECT_EQ(cut, clockIdentity(timelineOf({span(0, 5), span(6, 12.5)}), 12.5));
    EXPECT_EQ(clockIdentity(std::nullopt, 12.5), whole);
    // A different duration is asked for between two identical calls, so a result kept from the
    // previous call must not be returned for other arguments.
    EXPECT_NE(clockIdentity(std::nullopt, 20), whole);
    EXPECT_EQ(clockIdentity(std::nullopt, 12.5), whole);
}

} // namespace
