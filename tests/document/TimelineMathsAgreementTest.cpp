// The indexed timeline maths against the plain scans they replace, on random tables: every answer
// must be the very same double.

#include "document/DocumentRules.h"
#include "timeline/BaseTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

using namespace morvane;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The scans, as they were: every map for every time.
double scannedMappedTime(const BaseTimelineEdit& edit, double time, bool preferPrevious) {
    const double newDuration = edit.after.duration();
    if (!std::isfinite(time) || edit.after.spans.empty() || !(newDuration > 0))
        return 0;
    double result = 0;
    const std::vector<double> images = edit.mappedTimes(time, preferPrevious);
    const std::vector<BaseTimelineTimeMap>& maps = edit.mappings();
    if (!images.empty()) {
        result = images.front();
    } else if (!maps.empty()) {
        double bestDistance = std::abs(time - maps.front().oldStart);
        result = maps.front().newStart;
        const auto offer = [&](double distance, double value) {
            if (distance < bestDistance || (distance == bestDistance && value < result)) {
                bestDistance = distance;
                result = value;
            }
        };
        for (const BaseTimelineTimeMap& map : maps) {
            offer(std::abs(time - map.oldStart), map.newStart);
            offer(std::abs(time - map.oldEnd), map.newEnd);
        }
    }
    return std::clamp(result, 0.0, newDuration);
}

std::vector<double> scannedDisplayKeyframes(const std::vector<double>& sourceKeyframes,
                                            const std::optional<BaseTimeline>& timeline) {
    if (!timeline)
        return sourceKeyframes;
    if (std::any_of(timeline->spans.begin(), timeline->spans.end(),
                    [](const BaseTimelineSpan& span) { return span.source.has_value(); }))
        return {};
    std::vector<double> times;
    for (double sourceTime : sourceKeyframes)
        for (const BaseTimelineLocation& location : timeline->displayTimes(sourceTime))
            times.push_back(location.displayTime);
    std::stable_sort(times.begin(), times.end());
    return times;
}

class RandomTables {
public:
    explicit RandomTables(unsigned seed) : random(seed) {}

    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Mostly quarter seconds, so that pieces touch, repeat and share edges; now and then any
    // time at all.
    double time(double from, double to) {
        if (chance(0.8))
            return from + 0.25 * below(int((to - from) / 0.25) + 1);
        return std::uniform_real_distribution<double>(from, to)(random);
    }

    // Kept pieces of a 10 s timeline laid end to end in shuffled order, some of zero length,
    // some repeating others, some starting a hair after another's end (far times cannot tell
    // the two edges apart), with gaps where another medium was placed between them.
    BaseTimelineEdit edit() {
        std::vector<BaseTimelineTimeMap> maps;
        const int count = below(12);
        double position = chance(0.2) ? time(0, 2) : 0;
        for (int i = 0; i < count; ++i) {
            const double start = !maps.empty() && chance(0.15)
                                     ? std::nextafter(maps.back().oldEnd, inf)
                                     : time(0, 10);
            const double length = chance(0.15) ? 0 : time(0, 3);
            const double end = std::min(start + length, 10.0);
            maps.push_back({QUuid::createUuid(), QUuid::createUuid(), start, end, position,
                            position + (end - start)});
            position += end - start;
            if (chance(0.2))
                position += time(0, 2);
        }
        std::shuffle(maps.begin(), maps.end(), random);
        BaseTimeline after{10, {}};
        // The new timeline may end before, at or after the last piece, or hold nothing.
        if (!chance(0.1))
            after.spans.push_back(
                {QUuid::createUuid(), 0, chance(0.7) ? std::max(position, 0.25) : time(0.25, 12)});
        return BaseTimelineEdit(BaseTimeline::identity(10), after, std::move(maps));
    }

    // Every edge of every piece, just before and after it, and times inside, between and far
    // outside the pieces.
    std::vector<double> times(const BaseTimelineEdit& edit) {
        std::vector<double> list = {-0.0, 0, -1, 12, 1e6, -1e6, 1e300, -1e300, inf, -inf, nan};
        for (const BaseTimelineTimeMap& map : edit.mappings())
            for (double edge : {map.oldStart, map.oldEnd})
                list.insert(list.end(),
                            {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf)});
        for (int i = 0; i < 20; ++i)
            list.push_back(time(-1, 11));
        return list;
    }

    // Spans over a 10 s source: touching runs, repeated material, black filler; now and then an
    // inserted medium or an empty span (an invalid timeline).
    BaseTimeline timeline() {
        std::vector<BaseTimelineSpan> spans;
        const int count = below(10);
        for (int i = 0; i < count; ++i) {
            const QUuid id = QUuid::createUuid();
            if (chance(0.1)) {
                spans.push_back({id, 0, time(0.25, 3), true});
                continue;
            }
            // Touching the previous span's end half of the time.
            const double start = !spans.empty() && chance(0.5) && spans.back().sourceEnd < 10 &&
                                         !spans.back().isBlack
                                     ? spans.back().sourceEnd
                                     : time(0, 9.75);
            const double end = std::min(start + time(0.25, 4), 10.0);
            spans.push_back({id, start, end});
        }
        if (!spans.empty() && chance(0.03)) {
            BaseTimelineSpan& emptied = spans[std::size_t(below(int(spans.size())))];
            emptied.sourceEnd = emptied.sourceStart;
        }
        if (!spans.empty() && chance(0.03))
            spans.back().source = BaseTimelineSource{QStringLiteral("/media/inserted.mov"), 10};
        return {10, CowVector<BaseTimelineSpan>(std::move(spans))};
    }

    // Unsorted key frames with repeats: on span edges, inside spans, outside every span.
    std::vector<double> keyframes(const BaseTimeline& timeline) {
        std::vector<double> list;
        for (const BaseTimelineSpan& span : timeline.spans)
            if (chance(0.5))
                list.insert(list.end(), {span.sourceStart, span.sourceEnd,
                                         std::nextafter(span.sourceEnd, -inf)});
        const int count = below(25);
        for (int i = 0; i < count; ++i)
            list.push_back(time(-1, 11));
        if (chance(0.2))
            list.insert(list.end(), {nan, inf, -inf, -0.0});
        std::shuffle(list.begin(), list.end(), random);
        return list;
    }

private:
    std::mt19937 random;
};

TEST(TimelineMathsAgreement, MappedTimeAnswersAsTheScanOfEveryMap) {
    RandomTables tables(20231214);
    for (int table = 0; table < 2000; ++table) {
        const BaseTimelineEdit edit = tables.edit();
        for (double time : tables.times(edit))
            for (bool preferPrevious : {false, true})
                ASSERT_EQ(edit.mappedTime(time, preferPrevious),
                          scannedMappedTime(edit, time, preferPrevious))
                    << "table " << table << ", time " << time << ", preferPrevious "
                    << preferPrevious;
    }
}

TEST(TimelineMathsAgreement, AnEditWhoseNewTimelineChangesClampsToIt) {
    const BaseTimeline tenSeconds = BaseTimeline::identity(10);
    BaseTimelineEdit edit = *tenSeconds.removing(5, 7); // 0–5 → 0–5, 7–10 → 5–8
    EXPECT_EQ(edit.mappedTime(9, false), 7);
    edit.after.spans.mutate().back().sourceEnd = 8; // the new timeline now lasts 6 s
    EXPECT_EQ(edit.mappedTime(9, false), 6);
    edit.after = tenSeconds;
    EXPECT_EQ(edit.mappedTime(9, false), 7);
    edit.after.spans.clear();
    EXPECT_EQ(edit.mappedTime(9, false), 0);
}

TEST(TimelineMathsAgreement, DisplayKeyframesAreThoseOfEveryKeyframeOnItsOwn) {
    RandomTables tables(77);
    int placed = 0;
    int invalid = 0;
    for (int table = 0; table < 3000; ++table) {
        const std::optional<BaseTimeline> timeline = tables.timeline();
        const std::vector<double> keyframes = tables.keyframes(*timeline);
        const std::vector<double> expected = scannedDisplayKeyframes(keyframes, timeline);
        ASSERT_EQ(DocumentRules::displayKeyframes(keyframes, timeline), expected)
            << "table " << table;
        placed += int(expected.size());
        invalid += !timeline->isValid();
    }
    // The tables reach every path: key frames placed, and invalid timelines.
    EXPECT_GT(placed, 10000);
    EXPECT_GT(invalid, 10);
    const std::vector<double> some = {3, 1, 2};
    EXPECT_EQ(DocumentRules::displayKeyframes(some, std::nullopt), some);
}

} // namespace
