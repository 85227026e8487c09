/*
 * Checks what the ducking timeline's functions return: spans cut to a range, a limit on the size
 * of the tables, spans retimed after an edit, fragments merged into one ducking, top-level edits
 * copied into the spans, and clip ids renamed. The tests share no state; each builds its inputs
 * with the small helpers here and in the shared values, then compares the results by value. Span
 * times are often compared alone through boundsOf, with the settings checked apart where they
 * matter. Where nullopt is expected, no ducking was given, none is left, or the result was
 * refused.
 */
#include "AudioTestValues.h"

#include "audio/VideoAudioDuckingTimeline.h"
#include "timeline/BaseTimeline.h"

#include <cmath>

using namespace morvane;
using namespace morvane::test;
namespace Timeline = VideoAudioDuckingTimeline;

namespace {

using Span = VideoAudioDuckingSpan;

// Fields not set here, such as source and release, keep their defaults, so equal arguments give
// equal settings. The retiming tests depend on this to tell spans that may join from spans that
// may not.
VideoAudioDuckingParameters settings(bool enabled, double attenuationDB = -12,
                                     std::optional<VideoAudioDuckingInterval> interval = {}) {
    VideoAudioDuckingParameters p;
    p.enabled = enabled;
    p.attenuationDB = attenuationDB;
    p.interval = interval;
    return p;
}

// Leaves the timeline unset, so the ducking's own fields describe everything it does. The
// attenuation keeps its default, which the merging test expects to be -12.
VideoAudioDucking enabledDucking(std::optional<VideoAudioDuckingInterval> interval = {}) {
    VideoAudioDucking ducking;
    ducking.enabled = true;
    ducking.interval = interval;
    return ducking;
}

// The defaulted comparison is exact, without a tolerance, so the expected bounds must be the very
// values the functions return.
struct Bounds {
    double start;
    double end;
    bool operator==(const Bounds&) const = default;
};

std::vector<Bounds> boundsOf(const std::vector<Span>& spans) {
    std::vector<Bounds> result;
    for (const auto& span : spans)
        result.push_back({span.start, span.end});
    return result;
}

TEST(VideoAudioDuckingTimeline, SpansOfADuckingOverARange) {
    struct Case {
        const char* name;
        VideoAudioDucking ducking;
        double start;
        double end;
        std::vector<Bounds> spans;
        std::vector<std::optional<VideoAudioDuckingInterval>> intervals;
    };
    // An interval of 7 to 20 over the range 5 to 9 is cut to 7 to 9; one of 10 to 20 does not meet
    // that range and gives no span. Touching spans stay apart here although their settings are
    // equal, unlike in retiming, which joins them.
    const std::vector<Case> cases = {
        {"no timeline or interval", enabledDucking(), 5, 9, {{5, 9}}, {std::nullopt}},
        {"interval reaching past the range",
         enabledDucking({{7, 20}}),
         5,
         9,
         {{7, 9}},
         {VideoAudioDuckingInterval{7, 9}}},
        {"interval after the range", enabledDucking({{10, 20}}), 5, 9, {}, {}},
        {"touching spans",
         withTimeline({{0, 4, settings(true)}, {4, 8, settings(true)}}),
         3,
         5,
         {{3, 4}, {4, 5}},
         {std::nullopt, std::nullopt}},
        {"span whose interval misses the range",
         withTimeline({{0, 8, settings(true, -12, VideoAudioDuckingInterval{6, 7})}}),
         1,
         5,
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto spans = Timeline::spans(c.ducking, c.start, c.end);
        EXPECT_EQ(boundsOf(spans), c.spans) << c.name;
        // The interval inside each span's configuration is cut along with the span, which the
        // bounds alone would not show.
        std::vector<std::optional<VideoAudioDuckingInterval>> intervals;
        for (const auto& span : spans)
            intervals.push_back(span.configuration.interval);
        EXPECT_EQ(intervals, c.intervals) << c.name;
    }
    // The single span carries the ducking's own settings.
    VideoAudioDucking ducking = enabledDucking();
    ducking.source = VideoAudioDuckingSource::originalStream(1);
    ducking.attenuationDB = -20;
    EXPECT_EQ(Timeline::spans(ducking, 5, 9).at(0).configuration,
              VideoAudioDuckingParameters::from(ducking));
}

TEST(VideoAudioDuckingTimeline, TableBudgetCountsTheDuckedClipsOnly) {
    const auto ducked = [](const QUuid& id, double start, double end) {
        VideoAudioClip clip = makeClip(id, start, end);
        clip.sourceDuration = end;
        clip.ducking.enabled = true;
        return clip;
    };
    // A clip that needs exactly the whole budget: 7,999,999 steps plus the first value.
    const double fullLength = 159'999.98;
    // Guards the arithmetic the cases stand on: 7,999,999 steps and one value make a budget of
    // 8,000,000, at 0.02 s a step. A clip of 160,000 s needs 8,000,001 values, one too many. If
    // the step or the budget changes, the test stops here instead of failing case by case.
    ASSERT_EQ(std::ceil(fullLength / Timeline::tableStep) + 1, Timeline::tableBudget);
    const VideoAudioClip full = ducked(clipA, 0, fullLength);

    VideoAudioClip disabled = ducked(clipB, 0, 10);
    disabled.enabled = false;
    VideoAudioClip duckingOff = ducked(clipB, 0, 10);
    duckingOff.ducking.enabled = false;
    // Its one span ends before the clip starts: one value.
    VideoAudioClip early = ducked(clipB, 10, 20);
    // Beside the full clip this single value brings the sum to 8,000,001, so a count that skipped
    // such a span would wrongly report the tables as bounded.
    early.ducking.timeline = CowVector<Span>{{0, 5, settings(true)}};

    std::vector<VideoAudioClip> hundredSeconds;
    // At 0.02 s a step, 100 s takes 5,000 steps and the first value. That makes 8,001,600 values
    // for 1,600 clips and 7,996,599 for 1,599, on either side of the budget.
    for (int i = 0; i < 1600; ++i)
        hundredSeconds.push_back(ducked(QUuid::createUuid(), 0, 100));
    // 1,599 clips of 5,001 values fit; 1,600 do not.
    const std::vector<VideoAudioClip> fitting(hundredSeconds.begin(), hundredSeconds.end() - 1);

    struct Case {
        const char* name;
        std::vector<VideoAudioClip> clips;
        bool bounded;
    };
    const std::vector<Case> cases = {
        {"no clips", {}, true},
        {"exactly the budget", {full}, true},
        {"a disabled clip counts nothing", {full, disabled}, true},
        {"ducking off counts nothing", {full, duckingOff}, true},
        {"a span before the clip counts one", {full, early}, false},
        {"160,000 s", {ducked(clipA, 0, 160'000)}, false},
        {"1,599 clips of 100 s", fitting, true},
        {"1,600 clips of 100 s", hundredSeconds, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Timeline::tablesAreBounded(c.clips), c.bounded) << c.name;
}

TEST(VideoAudioDuckingTimeline, RetimingFollowsTheKeptMaterial) {
    const BaseTimeline hundred = BaseTimeline::identity(100);
    // This cut falls inside the interval of 10 to 20 used below; the next one covers it entirely.
    const BaseTimelineEdit cutTwelveToFourteen = *hundred.removing(12, 14);
    const BaseTimelineEdit cutFiveToTwentyFive = *hundred.removing(5, 25);

    EXPECT_EQ(Timeline::retimed(std::nullopt, cutTwelveToFourteen), std::nullopt);
    VideoAudioDucking everywhere = enabledDucking();
    everywhere.source = VideoAudioDuckingSource::originalStream(0);
    // A ducking with neither interval nor timeline has no times to move, so it comes back
    // unchanged, with no timeline added.
    EXPECT_EQ(Timeline::retimed(everywhere, cutTwelveToFourteen), everywhere);

    // Of 10 to 20 the pieces 10 to 12 and 14 to 20 remain. The later one moves back by 2 to 12 to
    // 18, and the two join into 10 to 18. The input had an interval alone; the result also has a
    // timeline of one span, and both carry the new interval.
    const auto moved = Timeline::retimed(enabledDucking({{10, 20}}), cutTwelveToFourteen);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->enabled);
    EXPECT_EQ(moved->interval, (VideoAudioDuckingInterval{10, 18}));
    ASSERT_TRUE(moved->timeline);
    ASSERT_EQ(moved->timeline->size(), 1u);
    EXPECT_EQ(boundsOf(moved->timeline->vector()), (std::vector<Bounds>{{10, 18}}));
    EXPECT_EQ(moved->timeline->front().configuration.interval, (VideoAudioDuckingInterval{10, 18}));

    // Nothing of 10 to 20 is left, and the result is no ducking at all rather than one with an
    // empty timeline.
    EXPECT_EQ(Timeline::retimed(enabledDucking({{10, 20}}), cutFiveToTwentyFive), std::nullopt);

    // Spans that an edit leaves in place stay apart unless their settings are equal.
    const BaseTimelineEdit later = *hundred.removing(50, 60);
    // The spans touch at 5 but differ in their switch, so joining them would lose one of the two
    // settings.
    const auto different =
        Timeline::retimed(withTimeline({{0, 5, settings(true)}, {5, 9, settings(false)}}), later);
    ASSERT_TRUE(different);
    EXPECT_EQ(boundsOf(different->timeline->vector()), (std::vector<Bounds>{{0, 5}, {5, 9}}));
    EXPECT_EQ(different->interval, std::nullopt);
    const auto equal =
        Timeline::retimed(withTimeline({{0, 5, settings(true)}, {5, 9, settings(true)}}), later);
    ASSERT_TRUE(equal);
    EXPECT_EQ(boundsOf(equal->timeline->vector()), (std::vector<Bounds>{{0, 9}}));
}

TEST(VideoAudioDuckingTimeline, RetimingRefusesWhatNoPrimaryDuckingMayBe) {
    const BaseTimelineEdit edit = *BaseTimeline::identity(100).removing(50, 60);
    // A span of the primary soundtrack listening to itself.
    VideoAudioDuckingParameters selfListening = settings(true);
    // The span ends long before the cut at 50, so the edit itself would leave it alone; the
    // refusal comes from its source.
    selfListening.source = VideoAudioDuckingSource::primaryMix();
    EXPECT_EQ(Timeline::retimed(withTimeline({{0, 5, selfListening}}), edit), std::nullopt);
    // More than 4,096 pieces, none of which can join.
    std::vector<Span> many;
    // Each piece lasts 0.005 s and is followed by a gap of 0.005 s, so equal settings do not let
    // them join. The last one ends at 40.965, before the cut, so all 4,097 reach the limit check
    // and exceed it by one.
    for (int i = 0; i < 4097; ++i)
        many.push_back({i * 0.01, i * 0.01 + 0.005, settings(true)});
    EXPECT_EQ(Timeline::retimed(withTimeline(many), edit), std::nullopt);
}

TEST(VideoAudioDuckingTimeline, MergingFragmentsKeepsEachAtItsOwnTimes) {
    using Fragment = Timeline::Fragment;
    EXPECT_EQ(Timeline::merged({{0, 10, std::nullopt}, {30, 40, std::nullopt}}), std::nullopt);

    VideoAudioDucking second = enabledDucking();
    second.attenuationDB = -20;
    // The result's own settings come from the first fragment that has a ducking, here the middle
    // one, hence -20. Fragments without a ducking add no span, and 30 to 40 does not move to close
    // the gap.
    const auto merged = Timeline::merged(
        {Fragment{0, 10, std::nullopt}, Fragment{30, 40, second}, Fragment{50, 60, std::nullopt}});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->interval, std::nullopt);
    EXPECT_TRUE(merged->enabled);
    EXPECT_EQ(merged->attenuationDB, -20);
    EXPECT_EQ(boundsOf(merged->timeline->vector()), (std::vector<Bounds>{{30, 40}}));

    // One scoped fragment scopes the result; the representative is the first ducking.
    const auto scoped =
        Timeline::merged({Fragment{0, 10, enabledDucking({{2, 4}})}, Fragment{30, 40, second}});
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->interval, (VideoAudioDuckingInterval{2, 40}));
    EXPECT_EQ(scoped->attenuationDB, -12);
    EXPECT_EQ(boundsOf(scoped->timeline->vector()), (std::vector<Bounds>{{2, 4}, {30, 40}}));
}

TEST(VideoAudioDuckingTimeline, TopLevelEditsReachTheSpans) {
    // Two different attenuations show whether an edit overwrites the spans: both become -18 when
    // the attenuation is edited, and they stay -12 and -24 when another field is.
    VideoAudioDucking before =
        withTimeline({{0, 5, settings(true, -12)}, {5, 9, settings(true, -24)}});
    const auto attenuations = [](const VideoAudioDucking& ducking) {
        std::vector<double> values;
        for (const auto& span : *ducking.timeline)
            values.push_back(span.configuration.attenuationDB);
        return values;
    };

    VideoAudioDucking deeper = before;
    deeper.attenuationDB = -18;
    // The edited ducking comes first, the one before the edit second. The difference between the
    // two decides which fields are written into the spans.
    EXPECT_EQ(attenuations(Timeline::applyingParameters(deeper, before)),
              (std::vector<double>{-18, -18}));

    VideoAudioDucking slower = before;
    slower.release = 1;
    const auto released = Timeline::applyingParameters(slower, before);
    EXPECT_EQ(attenuations(released), (std::vector<double>{-12, -24}));
    EXPECT_EQ((*released.timeline)[1].configuration.release, 1);

    // The spans were edited as well: the edit is taken as it stands.
    VideoAudioDucking spansEdited = deeper;
    // Copying -18 down as well would overwrite the -30 that the same edit gave the span.
    spansEdited.timeline = CowVector<Span>{{0, 9, settings(true, -30)}};
    EXPECT_EQ(Timeline::applyingParameters(spansEdited, before), spansEdited);
    // Without an earlier ducking there is nothing to compare with, so the new one is returned as
    // given.
    EXPECT_EQ(Timeline::applyingParameters(deeper, std::nullopt), deeper);

    // A new side chain, also "none", replaces every span's.
    VideoAudioDucking withSource = before;
    withSource.source = VideoAudioDuckingSource::originalStream(2);
    const auto sourced = Timeline::applyingParameters(withSource, before);
    for (const auto& span : *sourced.timeline)
        EXPECT_EQ(span.configuration.source, VideoAudioDuckingSource::originalStream(2));
    // The roles are swapped: `before`, which has no source, is now the edited ducking, so the
    // change to no source has to reach the spans too.
    const auto sourceRemoved = Timeline::applyingParameters(before, sourced);
    for (const auto& span : *sourceRemoved.timeline)
        EXPECT_EQ(span.configuration.source, std::nullopt);

    // Switching on a ducking whose spans are all off switches them all on; otherwise no span
    // changes its switch.
    VideoAudioDucking allOff =
        withTimeline({{0, 5, settings(false)}, {5, 9, settings(false)}}, false);
    VideoAudioDucking switchedOn = allOff;
    switchedOn.enabled = true;
    const auto allOn = Timeline::applyingParameters(switchedOn, allOff);
    for (const auto& span : *allOn.timeline)
        EXPECT_TRUE(span.configuration.enabled);
    // One span is already on, so switching on the ducking must not turn on the second and lose the
    // pattern of on and off.
    VideoAudioDucking firstOn =
        withTimeline({{0, 5, settings(true)}, {5, 9, settings(false)}}, false);
    VideoAudioDucking firstOnSwitched = firstOn;
    firstOnSwitched.enabled = true;
    EXPECT_EQ(Timeline::applyingParameters(firstOnSwitched, firstOn).timeline, firstOn.timeline);
}

TEST(VideoAudioDuckingTimeline, RemappingRenamesClipSideChainsOnly) {
    const std::map<QUuid, QUuid> ids = {{clipA, clipB}};
    EXPECT_EQ(Timeline::remappingLegacySources(std::nullopt, ids), std::nullopt);

    const auto withSource = [](VideoAudioDuckingSource source) {
        VideoAudioDuckingParameters p = settings(true);
        p.source = source;
        return p;
    };
    const QUuid other = uuid("0D0D0D0D-0000-4000-8000-00000000000D");
    // The second span holds the same id as the first, but as a track, so a remapping that looked
    // at ids without their kind would rename it too. The id of the fourth is not in the map and
    // has to stay.
    VideoAudioDucking ducking =
        withTimeline({{0, 1, withSource(VideoAudioDuckingSource::audioClip(clipA))},
                      {1, 2, withSource(VideoAudioDuckingSource::track(clipA))},
                      {2, 3, withSource(VideoAudioDuckingSource::primaryMix())},
                      {3, 4, withSource(VideoAudioDuckingSource::audioClip(other))}});
    ducking.source = VideoAudioDuckingSource::audioClip(clipA);

    const auto renamed = Timeline::remappingLegacySources(ducking, ids);
    ASSERT_TRUE(renamed);
    // The ducking's own source is renamed along with those of its spans.
    EXPECT_EQ(renamed->source, VideoAudioDuckingSource::audioClip(clipB));
    std::vector<std::optional<VideoAudioDuckingSource>> sources;
    for (const auto& span : *renamed->timeline)
        sources.push_back(span.configuration.source);
    EXPECT_EQ(
        sources,
        (std::vector<std::optional<VideoAudioDuckingSource>>{
            VideoAudioDuckingSource::audioClip(clipB), VideoAudioDuckingSource::track(clipA),
            VideoAudioDuckingSource::primaryMix(), VideoAudioDuckingSource::audioClip(other)}));
}

} // namespace
