/*
 * Checks the map from inserted file paths to identity texts: how it is refreshed against a
 * timeline, and which part of it a time range gets. Both tests use the timeline from
 * withInsertedFiles, where a.mov appears twice and b.mov once. The first passes an identity
 * function that counts its calls and throws for b.mov, which shows both when it is asked and what
 * a failure leaves behind.
 */
#include "tracking/TrackedZoomImportedSources.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane {
namespace {

using TrackedZoomImportedSources::Identities;

BaseTimelineSource file(const char* path) {
    return {QString::fromUtf8(path), 100, std::nullopt};
}

// 0–2 source, 2–3 a.mov, 3–4 source, 4–5 a.mov again, 5–6 b.mov, 6–7 black.
BaseTimeline withInsertedFiles() {
    BaseTimeline timeline;
    timeline.sourceDuration = 10;
    const auto span = [](double start, double end, std::optional<BaseTimelineSource> source,
                         bool black = false) {
        return BaseTimelineSpan{QUuid::createUuid(), start,       end, black,
                                std::move(source),   std::nullopt};
    };
    // The numbers are times within each span's own source. The place on the timeline follows from
    // the order and the lengths, so span(10, 11) of a.mov, coming after two seconds of source,
    // plays at 2–3.
    timeline.spans = CowVector<BaseTimelineSpan>(std::vector<BaseTimelineSpan>{
        span(0, 2, std::nullopt), span(10, 11, file("/m/a.mov")), span(2, 3, std::nullopt),
        span(20, 21, file("/m/a.mov")), span(0, 1, file("/m/b.mov")),
        span(0, 1, std::nullopt, true)});
    return timeline;
}

TEST(TrackedZoomImportedSources, RefreshKeepsExactlyTheInsertedPathsAndComputesOnlyNewOnes) {
    int computed = 0;
    const auto identity = [&](const QString& path) {
        // Counting comes before the throw, so a failed attempt counts too. The number also goes
        // into the text, which tells a recomputed identity from a kept one.
        ++computed;
        if (path.endsWith(u"b.mov"))
            throw std::runtime_error("unreadable");
        return QStringLiteral("id-%1-%2").arg(path).arg(computed);
    };
    // One path the timeline no longer uses, which must go, and one it still uses, which must keep
    // its value.
    const Identities stale{{QStringLiteral("/m/gone.mov"), QStringLiteral("old")},
                           {QStringLiteral("/m/a.mov"), QStringLiteral("known")}};

    // Without force a known file keeps its identity; an unreadable one gets "".
    const Identities refreshed =
        TrackedZoomImportedSources::refreshed(stale, withInsertedFiles(), false, identity);
    EXPECT_EQ(refreshed, (Identities{{QStringLiteral("/m/a.mov"), QStringLiteral("known")},
                                     {QStringLiteral("/m/b.mov"), QString()}}));
    // Only b.mov was asked for, as a.mov was known.
    EXPECT_EQ(computed, 1);

    // Forced, every path is computed again.
    const Identities forced =
        TrackedZoomImportedSources::refreshed(refreshed, withInsertedFiles(), true, identity);
    // The 2 shows that a.mov was asked for first in this round, after the single call of the round
    // before.
    EXPECT_EQ(forced.at(QStringLiteral("/m/a.mov")), QStringLiteral("id-/m/a.mov-2"));
    // 1 + 2 = 3: a.mov is asked for once although two spans use it.
    EXPECT_EQ(computed, 3);

    // A track without inserted media, or none at all, clears the map.
    EXPECT_TRUE(
        TrackedZoomImportedSources::refreshed(forced, BaseTimeline::identity(10), false, identity)
            .empty());
    // Force changes nothing here, as there are no paths to compute.
    EXPECT_TRUE(
        TrackedZoomImportedSources::refreshed(forced, std::nullopt, true, identity).empty());
}

TEST(TrackedZoomImportedSources, RangeAnswersOverlappingInsertedSlicesOnce) {
    // b.mov is left out on purpose, to see what an inserted file without a known identity gives.
    const Identities known{{QStringLiteral("/m/a.mov"), QStringLiteral("A")}};
    const BaseTimeline timeline = withInsertedFiles();
    struct Case {
        double start, end;
        Identities expected;
    };
    const Case cases[] = {
        // Touching a.mov's end at 3 and b.mov's start at 5 includes neither.
        {3, 4, {}},
        {0, 2.5, {{QStringLiteral("/m/a.mov"), QStringLiteral("A")}}},
        // Two slices of a.mov give one entry; b.mov is unknown to the map.
        {2.5,
         5.5,
         {{QStringLiteral("/m/a.mov"), QStringLiteral("A")},
          {QStringLiteral("/m/b.mov"), QString()}}},
        {6, 7, {}},
    };
    // A path missing from the map is reported with an empty text, not dropped, so the caller can
    // still see that the file is in the range.
    for (const Case& c : cases)
        EXPECT_EQ(TrackedZoomImportedSources::inRange(known, timeline, c.start, c.end), c.expected)
            << c.start << "…" << c.end;
    // Without a timeline nothing counts as inserted, even though the map has an entry.
    EXPECT_TRUE(TrackedZoomImportedSources::inRange(known, std::nullopt, 0, 10).empty());
}

} // namespace
} // namespace morvane
