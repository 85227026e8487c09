#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "document/FeatureTestRecords.h"
#include "timeline/TimelineFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace morvane;
using namespace morvane::test;

namespace {

// Keyframes every 2 s: a fragment from 3 s copied from a keyframe starts at 2 s.
const std::vector<double> everyTwoSeconds{0, 2, 4, 6, 8, 10, 12, 14, 16};

ClipSegment range(double start, double end) {
    ClipSegment segment;
    segment.start = start;
    segment.end = end;
    return segment;
}

} // namespace

// Every feature of a fragment, alone: its records inside the range start the export exactly at
// IN in either mode; outside it they leave a lossless export at the keyframe, except the
// features that act on the whole fragment wherever their record lies.
TEST(ExportStart, EachFeatureStartsTheExportAtInWhereItsRecordsActOnTheRange) {
    const ProjectFeatureState features = plainFeatures();
    const std::set<std::string> wholeFragment{"speedEffects", "verticalReframe"};
    struct Case {
        double start, end;
        bool inside;
    };
    const Case cases[] = {{3, 4, true}, {13, 14, false}};
    std::set<std::string> seen;
    FeatureTable::forEachInFragment([&](const auto& entry) {
        seen.insert(entry.key);
        for (const Case& c : cases) {
            ClipSegment segment = range(c.start, c.end);
            entry.fragment(segment) = entry.fragment(features);
            const bool exact = c.inside || wholeFragment.contains(entry.key);
            EXPECT_EQ(DocumentRules::exportStart(segment, std::nullopt, ExportMode::lossless,
                                                 everyTwoSeconds),
                      exact ? c.start : c.start - 1)
                << entry.key << " over " << c.start << "–" << c.end;
            EXPECT_EQ(DocumentRules::exportStart(segment, std::nullopt, ExportMode::precise,
                                                 everyTwoSeconds),
                      c.start)
                << entry.key;
        }
    });
    EXPECT_EQ(seen.size(), 10u);
}

// A picture that a sound-only export does not carry leaves it where its sound rules put it;
// added sound still acts on it.
TEST(ExportStart, ASoundOnlyFragmentAlwaysStartsAtIn) {
    const ProjectFeatureState features = plainFeatures();
    ClipSegment segment = range(3, 4);
    segment.audioOnly = true;
    segment.videoTexts = features.videoTexts;
    EXPECT_FALSE(FeatureTable::anyActsOnExport(segment));
    segment.audioClips = features.audioClips;
    EXPECT_TRUE(FeatureTable::anyActsOnExport(segment));
    EXPECT_EQ(DocumentRules::exportStart(range(3, 4), std::nullopt, ExportMode::lossless,
                                         everyTwoSeconds),
              2);
    segment.audioClips = {};
    EXPECT_EQ(
        DocumentRules::exportStart(segment, std::nullopt, ExportMode::lossless, everyTwoSeconds),
        3);
}

TEST(ExportStart, WithoutRecordsTheFlagsTheMainTrackAndTheKeyframesDecide) {
    const BaseTimeline identity = BaseTimeline::identity(20);
    const BaseTimeline edited = timeline(20, {sourceSpan(1, 10, 20), sourceSpan(2, 0, 10)});
    struct Case {
        const char* what;
        ClipSegment segment;
        std::optional<BaseTimeline> timeline;
        std::vector<double> keyframes;
        double start;
    };
    ClipSegment muted = range(3, 4);
    muted.originalAudioMuted = true;
    ClipSegment soundOnly = range(3, 4);
    soundOnly.audioOnly = true;
    const Case cases[] = {
        {"plain", range(3, 4), std::nullopt, everyTwoSeconds, 2},
        {"unedited main track", range(3, 4), identity, everyTwoSeconds, 2},
        {"edited main track", range(3, 4), edited, everyTwoSeconds, 3},
        {"muted", muted, std::nullopt, everyTwoSeconds, 3},
        {"sound only", soundOnly, std::nullopt, everyTwoSeconds, 3},
        {"IN on a keyframe", range(4, 5), std::nullopt, everyTwoSeconds, 4},
        {"a keyframe a hair after IN", range(4, 5), std::nullopt, {0, 4.0000005}, 4.0000005},
        {"no keyframe yet", range(3, 4), std::nullopt, {}, 0},
        {"only later keyframes", range(3, 4), std::nullopt, {5, 7}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            DocumentRules::exportStart(c.segment, c.timeline, ExportMode::lossless, c.keyframes),
            c.start)
            << c.what;
        EXPECT_EQ(
            DocumentRules::exportStart(c.segment, c.timeline, ExportMode::precise, c.keyframes),
            c.segment.start)
            << c.what;
    }
}

// The feature that names the mode is the first of the table, in its order, whose records act on
// the fragment: taking each one away hands the mode to the next line that acts.
TEST(ExportStart, TheFirstFeatureOfTheTableThatActsNamesTheMode) {
    const ProjectFeatureState features = plainFeatures();
    ClipSegment segment = range(3, 4);
    std::vector<std::string> order;
    FeatureTable::forEachInFragment([&](const auto& entry) {
        entry.fragment(segment) = entry.fragment(features);
        order.push_back(entry.key);
    });
    for (const std::string& key : order) {
        const FeatureTableEntry* first = FeatureTable::firstActingOnExport(segment);
        ASSERT_NE(first, nullptr) << key;
        EXPECT_EQ(first->key(), key);
        EXPECT_TRUE(FeatureTable::anyActsOnExport(segment));
        FeatureTable::forEachInFragment([&](const auto& entry) {
            if (entry.key == key)
                entry.fragment(segment) = {};
        });
    }
    EXPECT_EQ(FeatureTable::firstActingOnExport(segment), nullptr);
    EXPECT_FALSE(FeatureTable::anyActsOnExport(segment));
}

// The length of an exported file runs on the fragment's speed clock, from wherever the export
// starts to the fragment's end.
TEST(ExportStart, TheExportedLengthRunsOnTheSpeedClock) {
    VideoSpeedEffect twice;
    twice.start = 6;
    twice.end = 11;
    twice.rate = 2;
    VideoSpeedEffect slower = twice;
    slower.rate = 0.5;
    VideoSpeedEffect off = twice;
    off.enabled = false;
    VideoSpeedEffect pastTheEnd = twice;
    pastTheEnd.end = 20;
    struct Case {
        const char* what;
        std::vector<VideoSpeedEffect> effects;
        double start;
        double length;
    };
    const Case cases[] = {
        {"no effect", {}, 2, 9.263},
        {"from a key frame before the fragment", {}, 1.5, 9.763},
        {"twice as fast over 6–11 s", {twice}, 2, 4 + 2.5 + 0.263},
        {"half as fast", {slower}, 2, 4 + 10 + 0.263},
        {"a switched-off effect", {off}, 2, 9.263},
        {"an effect reaching past the fragment", {pastTheEnd}, 2, 4 + 5.263 / 2},
        {"starting inside the effect", {twice}, 8, 1.5 + 0.263},
        {"a start at the end", {twice}, 11.263, 0},
        {"a start past the end", {twice}, 12, 0},
    };
    for (const Case& c : cases) {
        ClipSegment segment = range(2, 11.263);
        segment.speedEffects = c.effects;
        EXPECT_NEAR(DocumentRules::exportedLength(segment, c.start), c.length, 1e-9) << c.what;
    }
}
