/*
 * Checks how the joins between neighbouring pieces are planned from the spare sound their
 * recordings have around each boundary, and how seconds become frames at 48 kHz. Each case gives
 * the pieces in order with the length of each piece's recording, and compares the whole plan.
 */
#include "audioreplace/AudioReplacementJoins.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using AudioReplacementJoins::Join;

struct Boundary {
    const char* name;
    // Recording, start and end on the time line, and start within the recording, the times in
    // seconds.
    std::vector<AudioReplacementPiece> pieces;
    // In frames, one for each piece, so a recording used twice is listed twice.
    std::vector<std::int64_t> sourceLengths;
    // Frames taken before the piece, frames taken after it, and the length of the join to the next
    // piece, which is 0 for the last one.
    std::vector<Join> joins;
};

const QUuid a = QUuid::createUuid();
const QUuid b = QUuid::createUuid();

TEST(AudioReplacementJoins, EachBoundaryTakesWhatBothSidesCanGive) {
    // A join is at most 480 frames, 10 ms, and takes from the incoming side first. With 0.005 s
    // before the incoming piece and 240 frames after the outgoing one, 240 + 240 fill it. A short
    // piece caps the joins on both its sides at a third of its frames: 300 gives 100, and 2 gives
    // 0.
    const Boundary cases[] = {
        {"the incoming recording has 10 ms before the boundary",
         {{a, 0, 1, 0}, {b, 1, 2, 0.01}},
         {48000, 96000},
         {{0, 0, 480}, {480, 0, 0}}},
        {"the incoming recording starts at the boundary, the outgoing one goes on",
         {{a, 0, 1, 0}, {b, 1, 2, 0}},
         {96000, 48000},
         {{0, 480, 480}, {0, 0, 0}}},
        {"5 ms on each side: the incoming side first",
         {{a, 0, 1, 0}, {b, 1, 2, 0.005}},
         {48000 + 240, 96000},
         {{0, 240, 480}, {240, 0, 0}}},
        {"no spare material on either side",
         {{a, 0, 1, 0}, {b, 1, 2, 0}},
         {48000, 48000},
         {{0, 0, 0}, {0, 0, 0}}},
        {"a piece of 300 frames allows a third of itself on both sides",
         {{a, 0, 1, 0}, {b, 1, 1 + 300.0 / 48000, 1}, {a, 1 + 300.0 / 48000, 2, 2}},
         {96000 * 2, 96000 * 2, 96000 * 2},
         {{0, 0, 100}, {100, 0, 100}, {100, 0, 0}}},
        {"a piece of 2 frames allows no join",
         {{a, 0, 1, 0}, {b, 1, 1 + 2.0 / 48000, 1}, {a, 1 + 2.0 / 48000, 2, 2}},
         {96000 * 2, 96000 * 2, 96000 * 2},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"a piece of no frames allows no join",
         {{a, 0, 1, 0}, {b, 1, 1, 1}, {a, 1, 2, 2}},
         {96000 * 2, 96000 * 2, 96000 * 2},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"one piece", {{a, 0, 1, 0}}, {96000}, {{0, 0, 0}}},
    };
    for (const Boundary& c : cases)
        EXPECT_EQ(AudioReplacementJoins::plan(c.pieces, c.sourceLengths), c.joins) << c.name;
}

// A day is 86400 * 48000 = 4147200000 frames, already beyond a signed 32-bit integer, and 365 days
// exceed an unsigned one too.
TEST(AudioReplacementJoins, FramesOfTheLongestTimesFitTheirType) {
    EXPECT_EQ(AudioReplacementJoins::frames(86400), 4147200000);
    EXPECT_EQ(AudioReplacementJoins::frames(31536000), 1513728000000);
}

} // namespace
} // namespace morvane
