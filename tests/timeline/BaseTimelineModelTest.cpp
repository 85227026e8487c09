/*
 * Checks the timeline value itself: its limits, its arithmetic between display and source time,
 * and the names of its spans. A timeline is an ordered list of spans taken from the source, from
 * another medium or from black. Display time comes from laying their lengths end to end from 0,
 * and the slices carry that layout. Mapping, clipping and the search for a source moment all
 * depend on it. The lookups answer times outside the timeline, and non-finite ones, with an empty
 * result.
 */
#include "TimelineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The two dots in the file name matter to the automatic names, and the missing flag to the
// comparison of media.
const BaseTimelineSource clip{"/Media/clip.final.mov", 8, std::nullopt};

TEST(BaseTimeline, IdentityTimeline) {
    const BaseTimeline t = BaseTimeline::identity(120);
    EXPECT_TRUE(t.isValid());
    EXPECT_TRUE(t.isIdentity());
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_FALSE(t.spans[0].id.isNull());
    const auto at = t.mapping(37.5);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->sourceTime, 37.5);

    // What counts is what plays, not how it is cut: two pieces that cover the source in order are
    // still the identity, and the same pieces swapped are not.
    EXPECT_TRUE(timeline(120, {sourceSpan(1, 0, 40), sourceSpan(2, 40, 120)}).isIdentity());
    EXPECT_FALSE(timeline(120, {sourceSpan(2, 40, 120), sourceSpan(1, 0, 40)}).isIdentity());
    EXPECT_FALSE(timeline(120, {sourceSpan(1, 0, 119)}).isIdentity());
    EXPECT_FALSE(timeline(120, {}).isIdentity()); // valid, but plays nothing
    EXPECT_TRUE(timeline(120, {}).isValid());
    // The total is 10 s, as long as the source, but part of it comes from another medium.
    EXPECT_FALSE(timeline(10, {mediaSpan(1, 0, 8, clip), sourceSpan(2, 8, 10)}).isIdentity());
}

TEST(BaseTimeline, ValidityRules) {
    const QString name160(160, u'я');
    struct Case {
        const char* what;
        BaseTimeline timeline;
        bool valid;
    };
    // Ends may pass the source or the medium by 5e-7 but not by 1e-5, while black has no
    // tolerance: the next double above the cap fails. Name length counts visible characters: 159
    // letters plus an e with a combining accent are 161 code units but 160 characters. A name that
    // is present but empty is invalid, unlike no name. In the last row each span is allowed and
    // only the sum is too long.
    const Case cases[] = {
        {"plain", timeline(120, {sourceSpan(1, 0, 120)}), true},
        {"source duration 0", timeline(0, {}), false},
        {"source duration NaN", timeline(nan, {}), false},
        {"source duration infinite", timeline(inf, {}), false},
        {"source duration at its cap", timeline(31536000, {}), true},
        {"source duration past its cap", timeline(31536000.001, {}), false},
        {"duplicate ids", timeline(120, {sourceSpan(1, 0, 10), sourceSpan(1, 10, 20)}), false},
        {"reversed span", timeline(120, {sourceSpan(1, 5, 4)}), false},
        {"empty span", timeline(120, {sourceSpan(1, 5, 5)}), false},
        {"negative start", timeline(120, {sourceSpan(1, -1, 4)}), false},
        {"NaN end", timeline(120, {sourceSpan(1, 0, nan)}), false},
        {"source end within tolerance", timeline(120, {sourceSpan(1, 0, 120.0000005)}), true},
        {"source end past tolerance", timeline(120, {sourceSpan(1, 0, 120.00001)}), false},
        {"medium end within tolerance", timeline(120, {mediaSpan(1, 0, 8.0000005, clip)}), true},
        {"medium end past tolerance", timeline(120, {mediaSpan(1, 0, 8.00001, clip)}), false},
        {"black at its cap", timeline(120, {blackSpan(1, 31536000)}), true},
        {"black past its cap", timeline(120, {blackSpan(1, std::nextafter(31536000.0, inf))}),
         false},
        {"black with a source", timeline(120, {BaseTimelineSpan{fixedID(1), 0, 1, true, clip}}),
         false},
        {"invalid source", timeline(120, {mediaSpan(1, 0, 1, {"relative.mov", 8})}), false},
        {"source of zero length", timeline(120, {mediaSpan(1, 0, 1, {"/a.mov", 0})}), false},
        {"name of 160", timeline(120, {sourceSpan(1, 0, 1, name160)}), true},
        {"name of 161", timeline(120, {sourceSpan(1, 0, 1, name160 + u'я')}), false},
        // One character of two scalars still counts once.
        {"name of 160 clusters",
         timeline(120, {sourceSpan(1, 0, 1, QString(159, u'a') + QStringLiteral("e\u0301"))}),
         true},
        {"empty name", timeline(120, {sourceSpan(1, 0, 1, QString())}), false},
        {"name with a line break", timeline(120, {sourceSpan(1, 0, 1, "a\nb")}), false},
        {"name with U+2028", timeline(120, {sourceSpan(1, 0, 1, QStringLiteral("a\u2028b"))}),
         false},
        {"name with U+0085", timeline(120, {sourceSpan(1, 0, 1, QStringLiteral("a\u0085b"))}),
         false},
        {"total past its cap", timeline(120, {blackSpan(1, 31536000), sourceSpan(2, 0, 1)}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.timeline.isValid(), c.valid) << c.what;

    std::vector<BaseTimelineSpan> spans;
    for (int i = 0; i < 4096; ++i)
        spans.push_back(sourceSpan(i + 1, 0, 0.01));
    EXPECT_TRUE((BaseTimeline{60, spans}.isValid()));
    // Id 5000 is not among 1 to 4,096, so the extra span breaks only the limit on the count.
    spans.push_back(sourceSpan(5000, 0, 0.01));
    EXPECT_FALSE((BaseTimeline{60, spans}.isValid()));

    // The slash and 8,191 letters make 8,192 characters, the longest path accepted.
    const QString longPath = u'/' + QString(8191, u'p');
    EXPECT_TRUE((BaseTimelineSource{longPath, 1}.isValid()));
    EXPECT_FALSE((BaseTimelineSource{longPath + u'p', 1}.isValid()));
}

TEST(BaseTimeline, LoadCheckAgainstTheProbedDuration) {
    const BaseTimeline t = BaseTimeline::identity(120);
    // Against a measured duration the allowance is about a millisecond: 0.0009 passes, 0.0011 does
    // not.
    EXPECT_TRUE(t.isValid(120.0009));
    EXPECT_FALSE(t.isValid(120.0011));
    EXPECT_FALSE(t.isValid(nan));
}

TEST(BaseTimeline, SlicesAndMapping) {
    // The lengths 40, 5 and 70 put the spans at display 0–40, 40–45 and 45–115.
    const BaseTimeline t =
        timeline(120, {sourceSpan(1, 0, 40), blackSpan(2, 5), sourceSpan(3, 50, 120)});
    const auto slices = t.slices();
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[1].displayStart, 40);
    EXPECT_EQ(slices[1].displayEnd, 45);
    EXPECT_EQ(slices[2].spanIndex, 2);
    // 50 is 5 s past this slice's display start of 45, and its source starts at 50: 50 + 5 = 55.
    EXPECT_EQ(slices[2].sourceTime(50), 55);

    struct Case {
        double at;
        int spanID; // 0: no result
        double sourceTime;
    };
    // A boundary belongs to the span that starts there: 40 is the start of the black, not source
    // 40. The end at 115 is the exception, as no span follows it. The next double above it has no
    // result.
    const Case cases[] = {
        {0, 1, 0},
        {-0.0, 1, 0},
        {39.5, 1, 39.5},
        {40, 2, 0},
        {44, 2, 4},
        {45, 3, 50},
        {115, 3, 120}, // the very end: the end of the last span
        {std::nextafter(115.0, inf), 0, 0},
        {-1, 0, 0},
        {nan, 0, 0},
        {inf, 0, 0},
    };
    for (const Case& c : cases) {
        const auto location = t.mapping(c.at);
        if (c.spanID == 0) {
            EXPECT_FALSE(location) << c.at;
            continue;
        }
        ASSERT_TRUE(location) << c.at;
        EXPECT_EQ(location->slice.spanID, fixedID(c.spanID)) << c.at;
        EXPECT_EQ(location->sourceTime, c.sourceTime) << c.at;
        EXPECT_EQ(location->displayTime, c.at) << c.at;
    }
    // Without spans even time 0 has no place.
    EXPECT_FALSE(timeline(120, {}).mapping(0));
    // The repeated id makes the timeline invalid, so nothing is mapped although 1 lies inside the
    // first span.
    EXPECT_FALSE(timeline(120, {sourceSpan(1, 0, 10), sourceSpan(1, 10, 20)}).mapping(1));
}

TEST(BaseTimeline, DisplayTimesOfASourceMoment) {
    // 0–10, then 5–10 again (duplicated), then a black span and a medium.
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10), sourceSpan(2, 5, 10),
                                         blackSpan(3, 2), mediaSpan(4, 0, 8, clip)});
    // The second span starts at source 5 and display 10, so source 6 shows again at 10 + 1 = 11.
    // The medium also runs through its own 6 s, but that is not a moment of the source.
    const auto twice = t.displayTimes(6);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].displayTime, 6);
    EXPECT_EQ(twice[1].displayTime, 11);
    EXPECT_EQ(twice[1].slice.spanID, fixedID(2));
    EXPECT_EQ(twice[1].sourceTime, 6);

    // A moment that was cut out occurs nowhere; black and media spans never match.
    const BaseTimeline cut = timeline(10, {sourceSpan(1, 0, 4), sourceSpan(2, 6, 10)});
    EXPECT_TRUE(cut.displayTimes(5).empty());
    // A span does not include its end, and the next one starts at 6, so source 4 is never shown.
    EXPECT_EQ(cut.displayTimes(4).size(), 0u);
    EXPECT_EQ(cut.displayTimes(6).at(0).displayTime, 4);
    EXPECT_TRUE(timeline(10, {blackSpan(1, 10), mediaSpan(2, 0, 8, clip)}).displayTimes(1).empty());
    EXPECT_TRUE(t.displayTimes(nan).empty());
}

TEST(BaseTimeline, IntersectionsClipSlicesToARange) {
    // The spans are shown at 0–10, 10–15 and 15–25.
    const BaseTimeline t =
        timeline(120, {sourceSpan(1, 10, 20), blackSpan(2, 5), sourceSpan(3, 50, 60)});
    const auto pieces = t.intersections(5, 13);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].displayStart, 5);
    EXPECT_EQ(pieces[0].displayEnd, 10);
    // Clipping moves the source bounds along with the display bounds: display 5 is 5 s into a span
    // that starts at source 10.
    EXPECT_EQ(pieces[0].sourceStart, 15);
    EXPECT_EQ(pieces[0].sourceEnd, 20);
    EXPECT_EQ(pieces[1].spanID, fixedID(2));
    EXPECT_EQ(pieces[1].sourceStart, 0);
    EXPECT_EQ(pieces[1].sourceEnd, 3);
    // The index is the position in the whole timeline, not in the list of pieces.
    EXPECT_EQ(pieces[1].spanIndex, 1);

    // A range that reaches past both ends is cut to 0–25.
    const auto clipped = t.intersections(-5, 500);
    ASSERT_EQ(clipped.size(), 3u);
    EXPECT_EQ(clipped.front().displayStart, 0);
    EXPECT_EQ(clipped.back().displayEnd, 25);

    EXPECT_TRUE(t.intersections(10, 10).empty());
    EXPECT_TRUE(t.intersections(12, 8).empty());
    EXPECT_TRUE(t.intersections(nan, 8).empty());
    // 25 is where the timeline ends, so nothing is left to intersect; 24.9 still catches the last
    // 0.1 s.
    EXPECT_TRUE(t.intersections(25, 30).empty());
    EXPECT_EQ(t.intersections(24.9, 30).size(), 1u);
}

TEST(BaseTimeline, RenamingNormalisesTheName) {
    const BaseTimeline t =
        timeline(120, {sourceSpan(1, 0, 60, QStringLiteral("Старое")), sourceSpan(2, 60, 120)});
    struct Case {
        QString typed;
        std::optional<QString> stored;
    };
    // Each line break character becomes one space, so "\r\n" leaves two, and space at the ends is
    // dropped. If nothing remains, the name is removed rather than stored empty, because an empty
    // name would be invalid.
    const Case cases[] = {
        {QStringLiteral("a\nb"), QStringLiteral("a b")},
        {QStringLiteral("  Интервью \r\n"), QStringLiteral("Интервью")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("   "), std::nullopt},
        {QString(160, u'x'), QString(160, u'x')},
    };
    for (const Case& c : cases) {
        const auto renamed = t.renaming(fixedID(1), c.typed);
        ASSERT_TRUE(renamed) << c.typed.toStdString();
        EXPECT_EQ(renamed->spans[0].name, c.stored) << c.typed.toStdString();
        EXPECT_EQ(renamed->spans[1], t.spans[1]);
    }
    // A name that is too long is refused, not shortened.
    EXPECT_FALSE(t.renaming(fixedID(1), QString(161, u'x')));
    EXPECT_FALSE(t.renaming(fixedID(9), QStringLiteral("x")));
    // The id exists here, but a source duration of 0 makes the timeline invalid, and that is
    // refused first.
    EXPECT_FALSE(timeline(0, {sourceSpan(1, 0, 1)}).renaming(fixedID(1), QStringLiteral("x")));
}

TEST(BaseTimeline, SameMediaIgnoresNames) {
    const BaseTimeline t = timeline(120, {sourceSpan(1, 0, 60), mediaSpan(2, 0, 8, clip)});
    EXPECT_TRUE(t.hasSameMedia(t.renaming(fixedID(1), QStringLiteral("Имя"))));
    // A change of one millisecond in a source end is enough to count as different media.
    EXPECT_FALSE(t.hasSameMedia(t.trimming(fixedID(1), 0, 59.999)->after));
    EXPECT_FALSE(t.hasSameMedia(std::nullopt));
    // The spans are the same; the source duration alone differs.
    EXPECT_FALSE(t.hasSameMedia(timeline(120.5, {sourceSpan(1, 0, 60), mediaSpan(2, 0, 8, clip)})));
    // Path and length match the clip, but a flag set to false is not the same as no flag.
    const BaseTimelineSource image{"/Media/clip.final.mov", 8, false};
    EXPECT_FALSE(t.hasSameMedia(timeline(120, {sourceSpan(1, 0, 60), mediaSpan(2, 0, 8, image)})));
}

TEST(BaseTimeline, AutomaticNames) {
    const BaseTimeline t = timeline(
        120, {sourceSpan(1, 0, 10), sourceSpan(2, 10, 20, QStringLiteral("Моё")), blackSpan(3, 2),
              mediaSpan(4, 0, 8, clip), mediaSpan(5, 0, 1, {"/Media/noext", 1})});
    const auto slices = t.slices();
    // The number is the position among all spans, not among those of one kind, so the black span
    // below is 3.
    EXPECT_EQ(slices[0].displayName(), QStringLiteral("Видео 1"));
    EXPECT_EQ(slices[1].displayName(), QStringLiteral("Моё"));
    EXPECT_EQ(slices[2].displayName(), QStringLiteral("Фон 3"));
    // Only the last extension is dropped, so the inner dot stays.
    EXPECT_EQ(slices[3].displayName(), QStringLiteral("clip.final"));
    EXPECT_EQ(slices[4].displayName(), QStringLiteral("noext"));
}

TEST(BaseTimelineSource, EqualityAndHashCoverAllFields) {
    const BaseTimelineSource video{"/a.mov", 8};
    const BaseTimelineSource flagged{"/a.mov", 8, false};
    EXPECT_NE(video, flagged);
    // Unequal values may in general share a hash; this pair shows that the flag enters into it.
    EXPECT_NE(qHash(video), qHash(flagged));
    // 0.0 and -0.0 compare equal but differ in their bits. Equal values must hash alike, or a hash
    // table would miss a key it holds.
    EXPECT_EQ(qHash(BaseTimelineSource{"/a.mov", 0.0}), qHash(BaseTimelineSource{"/a.mov", -0.0}));
    EXPECT_EQ(video.url().toLocalFile(), QStringLiteral("/a.mov"));
}

} // namespace
