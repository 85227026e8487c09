/*
 * Pins down how blocks divide a cue's words, when a block is shown, and how both survive merging,
 * remapping and text edits. The builders at the top turn word ranges and show times into blocks,
 * wrap them in a typography and supply a cue with four timed words; the tests alter these values
 * and compare ranges, ids or whole objects. Cases run from validity through intervals, default
 * assembly, merging and remapping to SubtitleCue::edit, whose expected blocks follow the remapping
 * rules. Cue and word times are absolute, while a block's showFrom and showUntil count from the
 * cue's start.
 */
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace morvane;

namespace {

// Fixed ids let a test tell a block that kept its identity from one that was given a new id. The
// parse result is dereferenced at once, so the literals must stay well-formed UUIDs.
const QUuid idA = *Uuid::parse(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid idB = *Uuid::parse(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));
const QUuid idC = *Uuid::parse(QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003"));
const QUuid idD = *Uuid::parse(QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004"));

// Sets only the range, timing and show times, so style fields keep their defaults and two calls
// with equal arguments compare equal. The range is half-open: {0, 2} covers words 0 and 1. Nothing
// is checked here, which lets tests build empty, negative or oversized ranges.
SubtitleBlock block(QUuid id, std::int64_t lower, std::int64_t upper,
                    SubtitleBlockTiming timing = SubtitleBlockTiming::phraseEnd,
                    double showFrom = 0, double showUntil = 0) {
    SubtitleBlock value;
    value.id = id;
    value.words = {lower, upper};
    value.timing = timing;
    value.showFrom = showFrom;
    value.showUntil = showUntil;
    return value;
}

// Leaves the foreground unset, so a test that marks a block as behindObject has to add a mask
// before the typography can be valid.
SubtitleTypography typography(std::vector<SubtitleBlock> blocks) {
    return SubtitleTypography{CowVector<SubtitleBlock>(std::move(blocks)), std::nullopt};
}

// The default result must pass isValid, because the tiling test relies on it to show that a later
// failure comes from the field it changes. Passing false switches the region off without touching
// its shape or span.
VideoForegroundMask subject(bool enabled = true) {
    VideoForegroundMask mask;
    mask.region.start = 0;
    mask.region.end = 100;
    mask.region.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    mask.region.mode = VideoBlurMode::object;
    mask.region.enabled = enabled;
    return mask;
}

// A line [10, 14) whose display words are [10, 10.5), [10.5, 11), [11, 12), [12, 13).
SubtitleCue fourWordLine() {
    SubtitleCue cue;
    cue.start = 10;
    // The cue ends one second after its last word, so speech timing (up to 13) and phraseEnd
    // timing (up to 14) give different ends even for the last block.
    cue.end = 14;
    cue.text = QStringLiteral("раз два три четыре");
    cue.words = CowVector<SubtitleWord>{{10, 10.5, QStringLiteral("раз")},
                                        {10.5, 11, QStringLiteral("два")},
                                        {11, 12, QStringLiteral("три")},
                                        {12, 13, QStringLiteral("четыре")}};
    return cue;
}

// Keeps only the word ranges, so results can be compared even where remapping has created blocks
// with unpredictable ids.
std::vector<SubtitleBlock::WordRange> ranges(const SubtitleTypography& value) {
    std::vector<SubtitleBlock::WordRange> result;
    for (const SubtitleBlock& b : value.blocks)
        result.push_back(b.words);
    return result;
}

// Static storage lets the captureless lambdas in the case table read this value.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each row changes one aspect of a block that is valid for a duration of 4, so a wrong result
// points at that rule. The limits shown are inclusive for centres (0 and 1), width 1 and font size
// 400, while zero width is refused.
TEST(SubtitleTypographyRules, BlockValidity) {
    struct Case {
        const char* name;
        std::function<void(SubtitleBlock&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"plain", [](SubtitleBlock&) {}, true},
        {"empty words",
         [](SubtitleBlock& b) {
             b.words = {2, 2};
         },
         false},
        {"centre at the corners",
         [](SubtitleBlock& b) {
             b.centerX = 0;
             b.centerY = 1;
         },
         true},
        {"centre past 1", [](SubtitleBlock& b) { b.centerX = 1.0001; }, false},
        {"centre NaN", [](SubtitleBlock& b) { b.centerY = nan; }, false},
        {"width 1", [](SubtitleBlock& b) { b.width = 1; }, true},
        {"width 0", [](SubtitleBlock& b) { b.width = 0; }, false},
        {"font 400", [](SubtitleBlock& b) { b.fontSize = 400; }, true},
        {"font 400.5", [](SubtitleBlock& b) { b.fontSize = 400.5; }, false},
        {"colour out of range",
         [](SubtitleBlock& b) {
             b.color = VideoRGBA{1.5, 0, 0, 1};
         },
         false},
        {"colour white", [](SubtitleBlock& b) { b.color = VideoRGBA::white; }, true},
        {"show until the duration",
         [](SubtitleBlock& b) {
             b.timing = SubtitleBlockTiming::speech;
             // A tiny excess over the duration is tolerated: 4.000001 passes, while 4.00001 in the
             // next row does not.
             b.showUntil = 4.000001;
         },
         true},
        {"show 0.00001 past the duration, speech timing",
         [](SubtitleBlock& b) {
             // Speech timing takes its interval from the words, yet the stored show times must
             // still fit the duration.
             b.timing = SubtitleBlockTiming::speech;
             b.showUntil = 4.00001;
         },
         false},
        {"negative show from", [](SubtitleBlock& b) { b.showFrom = -0.1; }, false},
        {"show from after until",
         [](SubtitleBlock& b) {
             // Both values lie within the duration of 4, so only their order makes the block
             // invalid.
             b.showFrom = 2;
             b.showUntil = 1;
         },
         false},
        {"NaN show until", [](SubtitleBlock& b) { b.showUntil = nan; }, false},
    };
    for (const Case& c : cases) {
        SubtitleBlock value = block(idA, 0, 2);
        c.change(value);
        EXPECT_EQ(value.isValid(4), c.valid) << c.name;
    }
}

// The arguments of isValid are the word count and the duration. For five words the blocks must
// start at 0, meet without gap or overlap, be non-empty, end exactly at 5 and have distinct ids.
TEST(SubtitleTypographyRules, BlocksMustTileTheWords) {
    ASSERT_TRUE(subject().isValid());
    struct Case {
        const char* name;
        std::vector<SubtitleBlock> blocks;
        bool valid;
    };
    const Case cases[] = {
        {"two blocks", {block(idA, 0, 2), block(idB, 2, 5)}, true},
        {"one block", {block(idA, 0, 5)}, true},
        {"gap", {block(idA, 0, 2), block(idB, 3, 5)}, false},
        {"overlap", {block(idA, 0, 3), block(idB, 2, 5)}, false},
        {"empty last block", {block(idA, 0, 5), block(idB, 5, 5)}, false},
        {"not starting at 0", {block(idA, 1, 5)}, false},
        {"short of the end", {block(idA, 0, 4)}, false},
        {"past the end", {block(idA, 0, 6)}, false},
        {"no blocks", {}, false},
        {"repeated id", {block(idA, 0, 2), block(idA, 2, 5)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typography(c.blocks).isValid(5, 4), c.valid) << c.name;

    SubtitleTypography behind = typography({block(idA, 0, 2), block(idB, 2, 5)});
    // A block behind the object needs a mask to be hidden by, so this flag alone makes the
    // typography invalid until a foreground is set.
    behind.blocks.mutate()[1].behindObject = true;
    EXPECT_FALSE(behind.isValid(5, 4));
    behind.foreground = subject();
    EXPECT_TRUE(behind.isValid(5, 4));
    // The typography also checks the mask itself: the same blocks fail once its outline width is
    // out of range.
    behind.foreground->outlineWidth = 31;
    EXPECT_FALSE(behind.isValid(5, 4));

    std::vector<SubtitleBlock> many;
    // One-word blocks tile 129 words perfectly, so the block limit is the only rule broken.
    // Dropping the last block and testing against 128 words lands exactly on that limit.
    for (int i = 0; i < 129; ++i)
        many.push_back(SubtitleBlock::made({i, i + 1}));
    EXPECT_FALSE(typography(many).isValid(129, 4));
    many.pop_back();
    EXPECT_TRUE(typography(many).isValid(128, 4));
}

// The track compares the last block's end with the number of display words of the cue. The cue is
// copied into the track, so it has to be assigned again after each change.
TEST(SubtitleTypographyRules, TrackValidityChecksTypographyAgainstDisplayWords) {
    SubtitleCue cue = fourWordLine();
    cue.typography = typography({block(idA, 0, 1), block(idB, 1, 4)});
    SubtitleTrack track;
    track.end = 20;
    track.cues = {cue};
    EXPECT_TRUE(track.isValid());
    // Without recognised words the tokens count, here also four.
    cue.words.reset();
    track.cues = {cue};
    EXPECT_TRUE(track.isValid());
    // Three tokens now face blocks that still reach word 4, so the tiling no longer fits and the
    // whole track becomes invalid.
    cue.text = QStringLiteral("раз два три");
    track.cues = {cue};
    EXPECT_FALSE(track.isValid());
}

TEST(SubtitleTypographyRules, Intervals) {
    const SubtitleCue cue = fourWordLine();
    const CowVector<SubtitleWord> words = cue.displayWords();
    // Words 1 and 2 are covered: speech runs from the start of word 1 (10.5) to the end of word 2
    // (12).
    EXPECT_EQ(block(idA, 1, 3, SubtitleBlockTiming::speech).interval(cue, words),
              (SubtitleTimeRange{10.5, 12}));
    // Same start, but the end is the cue's end, not that of the block's last word.
    EXPECT_EQ(block(idA, 1, 3, SubtitleBlockTiming::phraseEnd).interval(cue, words),
              (SubtitleTimeRange{10.5, 14}));
    // Custom times are added to the cue start: 10 + 1 = 11, and 10 + 5 = 15 is cut to the cue end,
    // 14.
    EXPECT_EQ(block(idA, 1, 3, SubtitleBlockTiming::custom, 1, 5).interval(cue, words),
              (SubtitleTimeRange{11, 14}));
    // A range that leaves the four words yields an empty interval at the cue start instead of
    // reading past the list; the negative lower bound below is treated alike.
    EXPECT_EQ(block(idA, 2, 8, SubtitleBlockTiming::speech).interval(cue, words),
              (SubtitleTimeRange{10, 10}));
    EXPECT_EQ(block(idA, -1, 2, SubtitleBlockTiming::phraseEnd).interval(cue, words),
              (SubtitleTimeRange{10, 10}));
    // An empty range inside the list collapses to the start of the word it points at, here word 2
    // at 11.
    EXPECT_EQ(block(idA, 2, 2, SubtitleBlockTiming::speech).interval(cue, words),
              (SubtitleTimeRange{11, 11}));
    // Both ends lie past the cue (15 and 16) and are clamped to 14, leaving an empty interval, not
    // a reversed one.
    EXPECT_EQ(block(idA, 0, 1, SubtitleBlockTiming::custom, 5, 6).interval(cue, words),
              (SubtitleTimeRange{14, 14}));
}

// Words per block is the word count divided by 128, rounded up, and the last block takes the
// remainder. For 129 words that is 2 per block: 64 full blocks and one with a single word. For 300
// it is 3, giving 100 blocks.
TEST(SubtitleTypographyRules, Assembly) {
    struct Case {
        std::int64_t words;
        std::size_t blocks;
        std::int64_t firstSize;
        std::int64_t lastSize;
    };
    const Case cases[] = {{300, 100, 3, 3}, {128, 128, 1, 1}, {129, 65, 2, 1}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const SubtitleTypography value = SubtitleTypography::assembly(c.words);
        ASSERT_EQ(value.blocks.size(), c.blocks) << c.words;
        EXPECT_EQ(value.blocks.front().words.upper - value.blocks.front().words.lower, c.firstSize);
        EXPECT_EQ(value.blocks.back().words.upper - value.blocks.back().words.lower, c.lastSize);
        EXPECT_TRUE(value.isValid(c.words, 1)) << c.words;
        EXPECT_FALSE(value.foreground);
        const SubtitleBlock& first = value.blocks.front();
        EXPECT_EQ(first.timing, SubtitleBlockTiming::phraseEnd);
        // Assembled blocks carry no overrides of their own, so no optional style field may be set.
        EXPECT_FALSE(first.centerX || first.centerY || first.width || first.fontSize ||
                     first.color || first.animation || first.behindObject);
        EXPECT_FALSE(first.id.isNull());
    }
    EXPECT_TRUE(SubtitleTypography::assembly(0).blocks.empty());
    EXPECT_TRUE(SubtitleTypography::assembly(-5).blocks.empty());
    // The extreme count guards the arithmetic: 128 blocks of 2^56 words would end at 2^63, one
    // past the largest value, so the last upper bound has to stop at the word count without
    // overflowing.
    const auto huge = SubtitleTypography::assembly(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.blocks.size(), 128u);
    EXPECT_EQ(huge.blocks.back().words.upper, std::numeric_limits<std::int64_t>::max());
}

// Returns the inclusive positions of the first and last chosen block. At least two ids are needed,
// all must exist, and they must be neighbours: idB with idD skips idC and gives nothing.
TEST(SubtitleTypographyRules, MergeRange) {
    const SubtitleTypography value =
        typography({block(idA, 0, 1), block(idB, 1, 2), block(idC, 2, 3), block(idD, 3, 4)});
    EXPECT_EQ(value.mergeRange({idB, idC}), (SubtitleTypography::BlockPositions{1, 2}));
    EXPECT_EQ(value.mergeRange({idA, idB, idC, idD}), (SubtitleTypography::BlockPositions{0, 3}));
    EXPECT_EQ(value.mergeRange({idB, idD}), std::nullopt);
    EXPECT_EQ(value.mergeRange({idB}), std::nullopt);
    EXPECT_EQ(value.mergeRange({idB, QUuid::createUuid()}), std::nullopt);
    EXPECT_EQ(value.mergeRange({}), std::nullopt);
}

// Merging writes the joined block in place of the first and returns its id. The cue is needed to
// work out when blocks without custom timing are shown.
TEST(SubtitleTypographyRules, MergeTakesTheHullOfTheShownIntervals) {
    SubtitleCue cue;
    cue.start = 0;
    cue.end = 4;
    cue.text = QStringLiteral("а б в г");
    cue.words = CowVector<SubtitleWord>{{0, 1, QStringLiteral("а")},
                                        {1, 2, QStringLiteral("б")},
                                        {2, 3, QStringLiteral("в")},
                                        {3, 4, QStringLiteral("г")}};

    // Shown from 0.5 to 1.5, while the second block speaks from 2 to 4. The hull is 0.5 to 4, so
    // only showUntil and the word range change; id, colour, size and custom timing come from this
    // block.
    SubtitleBlock first = block(idA, 0, 2, SubtitleBlockTiming::custom, 0.5, 1.5);
    first.color = VideoRGBA{1, 0, 0, 1};
    first.fontSize = 80;
    SubtitleTypography value = typography({first, block(idB, 2, 4, SubtitleBlockTiming::speech)});
    EXPECT_EQ(value.merge({idA, idB}, cue), idA);
    SubtitleBlock expected = first;
    expected.words = {0, 4};
    expected.showUntil = 4;
    EXPECT_EQ(value.blocks.vector(), std::vector<SubtitleBlock>{expected});

    // Two speech blocks stay a speech block with untouched show times, because the joined word
    // range already gives the right interval. The third block is empty and not selected, and must
    // be left alone.
    SubtitleTypography speech = typography({block(idA, 0, 2, SubtitleBlockTiming::speech),
                                            block(idB, 2, 4, SubtitleBlockTiming::speech),
                                            block(idC, 4, 4, SubtitleBlockTiming::speech)});
    EXPECT_EQ(speech.merge({idA, idB}, cue), idA);
    ASSERT_EQ(speech.blocks.size(), 2u);
    EXPECT_EQ(speech.blocks[0], block(idA, 0, 4, SubtitleBlockTiming::speech));
    EXPECT_EQ(speech.blocks[1].id, idC);

    // A failed merge must leave the typography exactly as it was, so the whole value is compared.
    const SubtitleTypography before = speech;
    EXPECT_EQ(speech.merge({idA, idD}, cue), std::nullopt);
    EXPECT_EQ(speech, before);
}

// The map holds, for each new word, the index of the old word it came from, or nothing for a new
// word. The other arguments are the new duration, a scale for show times and an amount subtracted
// from them. Consecutive new words with the same old owner form one block.
TEST(SubtitleTypographyRules, Remapping) {
    SubtitleBlock a = block(idA, 0, 2, SubtitleBlockTiming::custom, 0.5, 1.0);
    a.fontSize = 50;
    const SubtitleBlock b = block(idB, 2, 3);
    SubtitleTypography value = typography({a, b});
    value.foreground = subject();
    using Map = SubtitleTypography::IndexMap;

    // New word 2 has no source, so it gets its own block with a fresh id and phraseEnd timing, and
    // block b moves from {2, 3} to {3, 4}.
    const auto inserted = value.remapping(Map{0, 1, std::nullopt, 2}, 4, 1, 0);
    ASSERT_TRUE(inserted);
    ASSERT_EQ(inserted->blocks.size(), 3u);
    EXPECT_EQ(inserted->blocks[0], a);
    EXPECT_NE(inserted->blocks[1].id, idA);
    EXPECT_NE(inserted->blocks[1].id, idB);
    EXPECT_EQ(inserted->blocks[1].words, (SubtitleBlock::WordRange{2, 3}));
    EXPECT_EQ(inserted->blocks[1].timing, SubtitleBlockTiming::phraseEnd);
    EXPECT_EQ(inserted->blocks[2], block(idB, 3, 4));
    EXPECT_EQ(inserted->foreground, value.foreground);

    // Swapping the last two words puts b's word between those of a. The first piece of a keeps its
    // id; the second needs a new one, since ids must be unique, but copies everything else.
    const auto moved = value.remapping(Map{0, 2, 1}, 4, 1, 0);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->blocks.size(), 3u);
    EXPECT_EQ(moved->blocks[0].id, idA);
    EXPECT_EQ(moved->blocks[0].words, (SubtitleBlock::WordRange{0, 1}));
    EXPECT_EQ(moved->blocks[1].id, idB);
    EXPECT_EQ(moved->blocks[1].words, (SubtitleBlock::WordRange{1, 2}));
    SubtitleBlock copy = moved->blocks[2];
    EXPECT_NE(copy.id, idA);
    copy.id = idA;
    copy.words = a.words;
    EXPECT_EQ(copy, a);
    EXPECT_TRUE(moved->isValid(3, 4));

    const auto scaled = value.remapping(Map{0, 1, 2}, 4, 2, 0);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->blocks[0].showFrom, 1.0);
    EXPECT_EQ(scaled->blocks[0].showUntil, 2.0);
    // 0.5 - 0.75 is negative and becomes 0, while 1.0 - 0.75 leaves 0.25.
    const auto shifted = value.remapping(Map{0, 1, 2}, 4, 1, 0.75);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->blocks[0].showFrom, 0.0);
    EXPECT_EQ(shifted->blocks[0].showUntil, 0.25);
    // Only the end passes the new duration of 0.6, so 0.5 stays and 1.0 is cut.
    const auto clamped = value.remapping(Map{0, 1, 2}, 0.6, 1, 0);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->blocks[0].showFrom, 0.5);
    EXPECT_EQ(clamped->blocks[0].showUntil, 0.6);

    // With no words, or a duration that is zero or NaN, no valid typography exists and nothing is
    // returned.
    EXPECT_EQ(value.remapping(Map{}, 4, 1, 0), std::nullopt);
    EXPECT_EQ(value.remapping(Map{0, 1, 2}, 0, 1, 0), std::nullopt);
    EXPECT_EQ(value.remapping(Map{0, 1, 2}, nan, 1, 0), std::nullopt);
}

TEST(SubtitleTypographyRules, RemappingPastTheBlockLimitFallsBackToAssembly) {
    SubtitleTypography value = typography({block(idA, 0, 1), block(idB, 1, 2)});
    value.foreground = subject();
    // Alternating old words split the two blocks into 200 subTracks.
    SubtitleTypography::IndexMap map;
    for (int k = 0; k < 200; ++k)
        map.push_back(k % 2);
    // 200 pieces exceed the limit of 128, so the blocks are rebuilt by assembly: 200 / 128 rounds
    // up to 2 words each, hence 100 blocks. Old styling and the mask are lost on this path.
    const auto result = value.remapping(map, 4, 1, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->blocks.size(), 100u);
    EXPECT_FALSE(result->foreground);
    EXPECT_TRUE(result->isValid(200, 4));

    // A stored block with an absurd range owns only the words the map can name.
    SubtitleTypography absurd =
        typography({block(idA, 0, std::numeric_limits<std::int64_t>::max())});
    const auto cheap = absurd.remapping({0, 1}, 4, 1, 0);
    ASSERT_TRUE(cheap);
    EXPECT_EQ(ranges(*cheap), (std::vector<SubtitleBlock::WordRange>{{0, 2}}));
}

// The mask and the behindObject flags must go together, because a flag left behind would make the
// typography invalid.
TEST(SubtitleTypographyRules, RemoveForeground) {
    SubtitleTypography value = typography({block(idA, 0, 1), block(idB, 1, 2)});
    value.foreground = subject();
    value.blocks.mutate()[1].behindObject = true;
    value.removeForeground();
    EXPECT_FALSE(value.foreground);
    EXPECT_FALSE(value.blocks[1].behindObject);
    EXPECT_TRUE(value.isValid(2, 1));
}

// With the word count unchanged, edit swaps only the text of the third word. Its times, the timing
// source and the blocks stay, and the surrounding whitespace is trimmed.
TEST(SubtitleTypographyRules, EditReplacingAWordKeepsBlocksAndWordTimes) {
    SubtitleCue cue = fourWordLine();
    cue.wordTimingEstimated = false;
    cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    cue.typography = typography({block(idA, 0, 2), block(idB, 2, 4)});
    const QUuid id = cue.id;
    cue.edit(QStringLiteral(" раз два пять четыре\n"), 10, 14);
    EXPECT_EQ(cue.id, id);
    EXPECT_EQ(cue.text, QStringLiteral("раз два пять четыре"));
    ASSERT_TRUE(cue.words);
    EXPECT_EQ((*cue.words)[2], (SubtitleWord{11, 12, QStringLiteral("пять")}));
    EXPECT_EQ(cue.wordTimingEstimated, false);
    EXPECT_EQ(cue.wordTimingSource, SubtitleWordTimingSource::gigaAMTokenFramesV1);
    ASSERT_TRUE(cue.typography);
    EXPECT_EQ(ranges(*cue.typography), (std::vector<SubtitleBlock::WordRange>{{0, 2}, {2, 4}}));
    EXPECT_EQ(cue.typography->blocks[0].id, idA);
    EXPECT_EQ(cue.typography->blocks[1].id, idB);
}

TEST(SubtitleTypographyRules, EditStretchingTheTimesScalesWordsAndShowTimes) {
    SubtitleCue cue;
    cue.start = 10;
    cue.end = 12;
    cue.text = QStringLiteral("а б");
    cue.words =
        CowVector<SubtitleWord>{{10, 10.5, QStringLiteral("а")}, {11, 12, QStringLiteral("б")}};
    cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    cue.typography = typography({block(idA, 0, 1, SubtitleBlockTiming::custom, 0.5, 1.5),
                                 block(idB, 1, 2, SubtitleBlockTiming::custom, 1.5, 2.0)});
    cue.edit(cue.text, 10, 14);
    EXPECT_EQ(cue.words->vector(), (std::vector<SubtitleWord>{{10, 11, QStringLiteral("а")},
                                                              {12, 14, QStringLiteral("б")}}));
    EXPECT_EQ(cue.wordTimingEstimated, true);
    EXPECT_FALSE(cue.wordTimingSource);
    ASSERT_TRUE(cue.typography);
    EXPECT_EQ(cue.typography->blocks[0].showFrom, 1);
    EXPECT_EQ(cue.typography->blocks[0].showUntil, 3);
    EXPECT_EQ(cue.typography->blocks[1].showFrom, 3);
    EXPECT_EQ(cue.typography->blocks[1].showUntil, 4);

    // Shrinking clamps the show times to the new duration.
    cue.edit(cue.text, 10, 11);
    // The duration drops from 4 to 1, so 3 and 4 are multiplied by 0.25.
    EXPECT_EQ(cue.typography->blocks[1].showFrom, 0.75);
    EXPECT_EQ(cue.typography->blocks[1].showUntil, 1);
}

// An extra word has no recognised time, so the whole word list is dropped and display words come
// from the text. Blocks follow their old words: the first keeps {0, 2}, the new word gets its own
// block and the last shifts to {3, 5}.
TEST(SubtitleTypographyRules, EditInsertingAWordDropsWordsAndFollowsOldWords) {
    SubtitleCue cue = fourWordLine();
    cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    cue.typography = typography({block(idA, 0, 2), block(idB, 2, 4)});
    cue.edit(QStringLiteral("раз два новое три четыре"), 10, 14);
    EXPECT_FALSE(cue.words);
    EXPECT_EQ(cue.wordTimingEstimated, true);
    EXPECT_FALSE(cue.wordTimingSource);
    ASSERT_TRUE(cue.typography);
    EXPECT_EQ(ranges(*cue.typography),
              (std::vector<SubtitleBlock::WordRange>{{0, 2}, {2, 3}, {3, 5}}));
    EXPECT_EQ(cue.typography->blocks[0].id, idA);
    EXPECT_NE(cue.typography->blocks[1].id, idA);
    EXPECT_NE(cue.typography->blocks[1].id, idB);
    EXPECT_EQ(cue.typography->blocks[2].id, idB);

    // Removing words: the remaining ones keep their blocks.
    cue.edit(QStringLiteral("два четыре"), 10, 14);
    // Only old words 1 and 4 remain, one from the first block and one from the last; the block of
    // the inserted word disappears with it.
    ASSERT_TRUE(cue.typography);
    EXPECT_EQ(ranges(*cue.typography), (std::vector<SubtitleBlock::WordRange>{{0, 1}, {1, 2}}));
    EXPECT_EQ(cue.typography->blocks[0].id, idA);
    EXPECT_EQ(cue.typography->blocks[1].id, idB);

    // No words left: no typography can be made.
    cue.edit(QStringLiteral("  "), 10, 14);
    EXPECT_FALSE(cue.typography);
    EXPECT_EQ(cue.text, QString());
}

// Whole-value equality proves that words, ids, show times, mask and flags all survive. The text is
// padded with a no-break space in front, so trimming must cover more than plain spaces.
TEST(SubtitleTypographyRules, EditWithTheSameTextAndTimesOnlyTrims) {
    SubtitleCue cue = fourWordLine();
    cue.typography = typography({block(idA, 0, 1, SubtitleBlockTiming::custom, 0.5, 3),
                                 block(idB, 1, 4, SubtitleBlockTiming::speech)});
    cue.typography->foreground = subject();
    cue.typography->blocks.mutate()[1].behindObject = true;
    SubtitleCue expected = cue;
    cue.text = QStringLiteral("\u00A0") + cue.text + QStringLiteral(" \n");
    cue.edit(cue.text, 10, 14);
    EXPECT_EQ(cue, expected);
}

// The text has 100001 words. The expected count is that of assembly: 100001 / 128 rounds up to 782
// words a block, which makes 128 blocks.
TEST(SubtitleTypographyRules, EditOfAHugeTextStaysCheap) {
    SubtitleCue cue = fourWordLine();
    cue.typography = typography({block(idA, 0, 4)});
    cue.edit(QStringLiteral("x ").repeated(100000) + QStringLiteral("раз"), 10, 14);
    ASSERT_TRUE(cue.typography);
    EXPECT_EQ(cue.typography->blocks.size(), 128u);
}

// The result is the hull of the intervals of blocks behind the object, cut to the requested range.
// It needs an enabled mask as well as at least one such block.
TEST(SubtitleTypographyRules, ForegroundRange) {
    SubtitleCue cue = fourWordLine();
    cue.typography = typography({block(idA, 0, 2, SubtitleBlockTiming::speech),
                                 block(idB, 2, 3, SubtitleBlockTiming::speech),
                                 block(idC, 3, 4, SubtitleBlockTiming::speech)});
    EXPECT_EQ(cue.foregroundRange(0, 20), std::nullopt);
    cue.typography->foreground = subject();
    EXPECT_EQ(cue.foregroundRange(0, 20), std::nullopt);
    cue.typography->blocks.mutate()[1].behindObject = true;
    // The middle block speaks from 11 to 12, so a request from 11.5 cuts its start. The request
    // ending at 11 only touches it and yields nothing.
    EXPECT_EQ(cue.foregroundRange(11.5, 20), (SubtitleTimeRange{11.5, 12}));
    EXPECT_EQ(cue.foregroundRange(0, 11), std::nullopt);
    EXPECT_EQ(cue.foregroundRange(14, 20), std::nullopt);
    cue.typography->blocks.mutate()[2].behindObject = true;
    // With the last block (12 to 13) also behind the object, the two intervals join into 11 to 13.
    EXPECT_EQ(cue.foregroundRange(0, 20), (SubtitleTimeRange{11, 13}));
    cue.typography->foreground = subject(false);
    EXPECT_EQ(cue.foregroundRange(0, 20), std::nullopt);
}

} // namespace
