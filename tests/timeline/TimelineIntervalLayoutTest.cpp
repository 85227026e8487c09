/*
 * Packs bars with a start and an end into rows and checks which ids share a row. Tables of cases
 * run through `check`, which calls `pack` with one of two option sets: an exact one, and one that
 * tolerates tiny overlaps. A separate test feeds in bars whose times are not numbers.
 */
#include "TimelineFixtures.h"

#include "timeline/TimelineIntervalLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace morvane;
using namespace morvane::test;
namespace layout = morvane::TimelineIntervalLayout;

namespace {

struct Bar {
    QUuid id;
    double start;
    double end;
};

using Rows = std::vector<std::vector<QUuid>>;

Rows pack(const std::vector<Bar>& bars, layout::Options options) {
    return layout::rows(
        bars, [](const Bar& b) { return b.start; }, [](const Bar& b) { return b.end; }, options);
}

// The ids rise from A to C, which decides the order of equal bars when ids break ties.
const QUuid A = fixedID(1), B = fixedID(2), C = fixedID(3);

struct LayoutCase {
    const char* what;
    std::vector<Bar> bars;
    Rows rows;
};

void check(const std::vector<LayoutCase>& cases, layout::Options options) {
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(pack(c.bars, options), c.rows) << c.what;
        // The input order does not matter, except for equal bars without the id order.
        std::vector<Bar> reversed(c.bars.rbegin(), c.bars.rend());
        // Without the id order, equal bars follow their input order, so reversing the input would
        // rightly change the rows.
        if (options.idTieBreak) {
            EXPECT_EQ(pack(reversed, options), c.rows) << c.what << " (reversed)";
        }
    }
}

TEST(TimelineIntervalLayout, ExactRows) {
    // In the first-fit case C (1–3) overlaps A (0–2) and opens a second row; B starts at 2, where
    // A ends, and goes back to the first row.
    check(
        {
            {"no bars", {}, {}},
            {"touching bars", {{A, 0, 2}, {B, 2, 4}}, {{A, B}}},
            {"a 5e-7 s overlap", {{A, 0, 2}, {B, 2 - 5e-7, 4}}, {{A}, {B}}},
            {"equal bars, ids in reverse order", {{B, 1, 3}, {A, 1, 3}}, {{A}, {B}}},
            {"a long bar, then two short ones", {{A, 0, 5}, {B, 1, 2}, {C, 3, 4}}, {{A}, {B, C}}},
            {"first fit", {{A, 0, 2}, {B, 2, 4}, {C, 1, 3}}, {{A, B}, {C}}},
        },
        layout::exactRows);
}

TEST(TimelineIntervalLayout, MicrosecondSlackRows) {
    // The same 5e-7 s overlap that needs two rows under the exact options fits in one here, while
    // 2e-6 s exceeds the slack.
    check(
        {
            {"no bars", {}, {}},
            {"touching bars", {{A, 0, 2}, {B, 2, 4}}, {{A, B}}},
            {"a 5e-7 s overlap", {{A, 0, 2}, {B, 2 - 5e-7, 4}}, {{A, B}}},
            {"a 2e-6 s overlap", {{A, 0, 2}, {B, 2 - 2e-6, 4}}, {{A}, {B}}},
            // Equal bars keep their input order.
            {"equal bars, ids in reverse order", {{B, 1, 3}, {A, 1, 3}}, {{B}, {A}}},
            {"a long bar, then two short ones", {{A, 0, 5}, {B, 1, 2}, {C, 3, 4}}, {{A}, {B, C}}},
            {"clips 0–10, 5–15, 10–20", {{A, 0, 10}, {B, 5, 15}, {C, 10, 20}}, {{A, C}, {B}}},
        },
        layout::microsecondSlackRows);
}

TEST(TimelineIntervalLayout, NotANumberDoesNotBreakTheSort) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Bar> bars;
    // Every third start and every fifth end is NaN, and both are for i = 0, 15, 30, 45 and 60. NaN
    // compares false with everything, so a plain less-than would break the strict weak ordering
    // that `std::sort` requires.
    for (int i = 0; i < 64; ++i)
        bars.push_back({fixedID(i + 1), i % 3 == 0 ? nan : double(i), i % 5 == 0 ? nan : i + 1.0});
    const Rows rows = pack(bars, layout::exactRows);
    std::size_t placed = 0;
    for (const auto& row : rows)
        placed += row.size();
    // Checks just the number of bars placed; which rows they land in is left open.
    EXPECT_EQ(placed, bars.size());
}

} // namespace
