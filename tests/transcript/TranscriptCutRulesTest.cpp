/*
 * Checks how a selection of word and pause identities becomes a cut. Documents are built from
 * timed cues, given identities taken from those cues, and the ranges, counts and edited timeline
 * that come back are compared. Refused cuts arrive as TranscriptMontageError, and their message is
 * compared with the exact text, an empty string meaning that nothing was thrown. Hand-marked cuts
 * follow their own path: a suggested range, validation of the marked one, and a deletion that
 * records which words went.
 */
#include "transcript/TranscriptMontageDocument.h"

#include "TranscriptTrackFixture.h"
#include "transcript/TranscriptMontageError.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using test::pauseID;
using test::timedCue;
using test::timedTrack;
using test::wordID;
using Selection = TranscriptMontageDocument::Selection;
using Ranges = std::vector<BaseTimelineRange>;

const BaseTimeline timeline = BaseTimeline::identity(20);

// The refusal's message; empty when the call succeeds.
QString refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const TranscriptMontageError& error) {
        return error.message();
    }
    return {};
}

// "раз" 1.0–1.5, pause, "два" 2.5–3.0, "три" 3.0–3.4, "четыре" 3.4–4.0, pause, "пять" 5.2–6.0
class TranscriptCutRules : public ::testing::Test {
protected:
    // A pause is identified by the word before it, so this cue has pause 0 (1.5–2.5) and pause 3
    // (4.0–5.2); the words from 2.5 to 4.0 touch and leave none between them. The cue is declared
    // first because the document is initialised from it.
    SubtitleCue cue = timedCue({{QStringLiteral("раз"), 1.0, 1.5},
                                {QStringLiteral("два"), 2.5, 3.0},
                                {QStringLiteral("три"), 3.0, 3.4},
                                {QStringLiteral("четыре"), 3.4, 4.0},
                                {QStringLiteral("пять"), 5.2, 6.0}});
    TranscriptMontageDocument document{timedTrack({cue}, 0, 20), 0, 20, QUuid::createUuid()};
};

TEST_F(TranscriptCutRules, SelectionsBecomeSortedMergedRanges) {
    struct Case {
        const char* what;
        Selection selected;
        Ranges ranges;
        std::int64_t words;
        std::int64_t pauses;
    };
    const Case cases[] = {
        {"two words with an unselected pause between: one range, the pause goes with them",
         {wordID(cue, 0), wordID(cue, 1)},
         {{1.0, 3.0}},
         2,
         1},
        {"a pause and the word after it touch and merge",
         {pauseID(cue, 0), wordID(cue, 1)},
         {{1.5, 3.0}},
         1,
         1},
        {"two words separated by an unselected word: two ranges",
         {wordID(cue, 1), wordID(cue, 3)},
         {{2.5, 3.0}, {3.4, 4.0}},
         2,
         0},
        {"a pause alone", {pauseID(cue, 3)}, {{4.0, 5.2}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(document.removalRanges(c.selected), c.ranges);
        const TranscriptMontageDeletion deletion = document.deletion(c.selected, timeline);
        EXPECT_EQ(deletion.removedRanges, c.ranges);
        EXPECT_EQ(deletion.removedWordCount, c.words);
        EXPECT_EQ(deletion.removedPauseCount, c.pauses);
        EXPECT_FALSE(deletion.usesManualBoundaries());
        // The expected length is summed from the ranges: {2.5, 3.0} and {3.4, 4.0} give 0.5 + 0.6
        // = 1.1 s, which leaves 18.9 s of the 20 s timeline.
        double removed = 0;
        for (const BaseTimelineRange& range : c.ranges)
            removed += range.end - range.start;
        EXPECT_NEAR(deletion.duration(), removed, 1e-12);
        EXPECT_NEAR(deletion.edit.after.duration(), 20 - removed, 1e-9);
    }
}

TEST_F(TranscriptCutRules, AnUnselectedNeighbourOverlappingTheCutAsksForHandMarking) {
    const QString neighbours = QStringLiteral(
        "Таймкоды соседних слов пересекаются. Разметьте границы выбранного участка вручную.");
    struct Case {
        double overlap;
        bool refused;
    };
    // With 0.002 the second word starts at 1.498, so cutting the first up to 1.5 would take 2 ms
    // of a word that was not selected. An overlap of 1e-10 is tolerated and counts as touching.
    for (const Case c : {Case{0.002, true}, Case{1e-10, false}}) {
        const SubtitleCue line = timedCue(
            {{QStringLiteral("да"), 1.0, 1.5}, {QStringLiteral("нет"), 1.5 - c.overlap, 2.0}});
        const TranscriptMontageDocument overlapping(timedTrack({line}, 0, 20), 0, 20, std::nullopt);
        SCOPED_TRACE(c.overlap);
        EXPECT_EQ(refusal([&] { overlapping.removalRanges({wordID(line, 0)}); }),
                  c.refused ? neighbours : QString());
    }
}

TEST_F(TranscriptCutRules, RefusalsNameTheirReason) {
    const SubtitleCue other = timedCue({{QStringLiteral("чужое"), 1.0, 1.5}});
    const TranscriptMontageDocument clipped(timedTrack({cue}, 0, 20), 1.2, 20, std::nullopt);
    // A range of zero length gives the document an issue, and a later cut is refused with that
    // same text.
    const TranscriptMontageDocument invalid(timedTrack({cue}, 0, 20), 3, 3, std::nullopt);
    // The montage the words were recognised on differs from the one being cut.
    const BaseTimeline edited = timeline.removing(10, 12)->after;
    // Removing 10–12 leaves 18 s, so a document ending at 17 still fits and the length check
    // cannot answer in place of the montage check.
    const TranscriptMontageDocument shorter(timedTrack({cue}, 0, 20), 0, 17, std::nullopt);

    struct Case {
        const char* what;
        std::function<void()> call;
        QString message;
    };
    const Case cases[] = {
        {"empty selection", [&] { document.removalRanges({}); },
         QStringLiteral("Выделите слова или паузы, которые нужно удалить.")},
        {"one identity not in the document",
         [&] {
             // The first word is valid, yet one unknown identity refuses the whole selection
             // rather than cutting the part that is known.
             document.removalRanges({wordID(cue, 0), wordID(other, 0)});
         },
         QStringLiteral("Расшифровка изменилась. Выберите слова или паузы заново.")},
        {"a locked word", [&] { clipped.removalRanges({wordID(cue, 0)}); },
         QStringLiteral("Слово пересекает границу IN–OUT. Расширьте диапазон перед удалением.")},
        {"a document with an issue", [&] { invalid.removalRanges({wordID(cue, 0)}); },
         *invalid.issue},
        {"a document longer than the timeline",
         [&] { document.deletion({wordID(cue, 0)}, BaseTimeline::identity(19)); },
         QStringLiteral("Таймлайн изменился. Выберите слова или паузы заново.")},
        {"another montage", [&] { shorter.deletion({wordID(cue, 0)}, edited); },
         QStringLiteral("Монтаж изменился после распознавания. Повторите распознавание речи.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.call), c.message);
    }
}

TEST_F(TranscriptCutRules, ACutAtEitherEndOfTheTrackKeepsNothingOnThatSide) {
    // The three words fill 0–20 without a gap, so cutting the first or the last leaves a single
    // kept piece.
    const SubtitleCue line = timedCue({{QStringLiteral("в"), 0.0, 0.5},
                                       {QStringLiteral("середине"), 0.5, 19.5},
                                       {QStringLiteral("конец"), 19.5, 20.0}});
    const TranscriptMontageDocument whole(timedTrack({line}, 0, 20), 0, 20, std::nullopt);

    const TranscriptMontageDeletion head = whole.deletion({wordID(line, 0)}, timeline);
    ASSERT_EQ(head.edit.mappings().size(), 1u);
    EXPECT_DOUBLE_EQ(head.edit.mappings().front().oldStart, 0.5);
    EXPECT_DOUBLE_EQ(head.edit.mappings().front().newStart, 0);

    const TranscriptMontageDeletion tail = whole.deletion({wordID(line, 2)}, timeline);
    ASSERT_EQ(tail.edit.mappings().size(), 1u);
    EXPECT_DOUBLE_EQ(tail.edit.mappings().front().oldEnd, 19.5);
    EXPECT_DOUBLE_EQ(tail.edit.after.duration(), 19.5);
}

TEST_F(TranscriptCutRules, ShorteningKeepsEqualSilenceOnBothSides) {
    // The pause after "пять"… is 4.0–5.2: 1.2 s.
    const auto pause = pauseID(cue, 3);
    const QString outOfRange =
        QStringLiteral("Оставьте длительность от нуля до текущей длины паузы.");
    struct Case {
        double retained;
        std::optional<BaseTimelineRange> removed;
    };
    // Taken from the document because 5.2 - 4.0 in doubles need not equal the literal 1.2, and the
    // case at exactly this length must be refused.
    const double whole = document.pauses().back().duration();
    // Keeping 0.2 s of 1.2 s removes 1.0 s from the middle: 0.1 s stays on each side, giving
    // 4.1–5.1. Zero, signed or not, removes the whole pause. Keeping the full length would cut
    // nothing, so it is refused like longer, negative and NaN values.
    const Case cases[] = {
        {0.2, BaseTimelineRange{4.1, 5.1}},  {0.0, BaseTimelineRange{4.0, 5.2}},
        {-0.0, BaseTimelineRange{4.0, 5.2}}, {whole, std::nullopt},
        {whole + 0.1, std::nullopt},         {-0.1, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retained);
        if (!c.removed) {
            EXPECT_EQ(refusal([&] { document.shortening(pause, c.retained, timeline); }),
                      outOfRange);
            continue;
        }
        const TranscriptMontageDeletion deletion = document.shortening(pause, c.retained, timeline);
        ASSERT_EQ(deletion.removedRanges.size(), 1u);
        EXPECT_NEAR(deletion.removedRanges[0].start, c.removed->start, 1e-12);
        EXPECT_NEAR(deletion.removedRanges[0].end, c.removed->end, 1e-12);
        EXPECT_EQ(deletion.removedWordCount, 0);
        EXPECT_EQ(deletion.removedPauseCount, 1);
    }
    // A word's identity is refused even when its index is that of a real pause.
    EXPECT_EQ(refusal([&] { document.shortening(wordID(cue, 3), 0.2, timeline); }),
              QStringLiteral("Пауза изменилась. Выберите её заново."));
}

TEST_F(TranscriptCutRules, AHandMarkedRangeSnapsToInAndOutAndMustTouchTheWords) {
    const TranscriptMontageDocument range(timedTrack({cue}, 0, 20), 0.9, 6.0, std::nullopt);
    const Selection words{wordID(cue, 0), wordID(cue, 1)};
    // The suggestion runs from the first word's start to the last word's end and takes in the
    // pause between them.
    EXPECT_EQ(range.manualBoundarySuggestion(words), (BaseTimelineRange{1.0, 3.0}));

    struct Case {
        BaseTimelineRange marked;
        std::optional<BaseTimelineRange> accepted;
    };
    // A mark within about half a millisecond of IN or OUT snaps to it: 0.9004 is 0.4 ms away and
    // becomes 0.9, while 0.9006 stays. 2.0–1.5 is reversed, and 0.5 is too far before IN to snap.
    const Case cases[] = {
        {{0.9004, 2.0}, BaseTimelineRange{0.9, 2.0}},
        {{0.9006, 2.0}, BaseTimelineRange{0.9006, 2.0}},
        {{2.0, 5.9996}, BaseTimelineRange{2.0, 6.0}},
        {{3.0, 4.0}, std::nullopt}, // touches the words only at their end
        {{2.0, 1.5}, std::nullopt},
        {{0.5, 2.0}, std::nullopt}, // before IN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.marked.start << "…" << c.marked.end);
        if (c.accepted)
            EXPECT_EQ(range.validatedManualRange(words, c.marked), *c.accepted);
        else
            EXPECT_EQ(refusal([&] { range.validatedManualRange(words, c.marked); }),
                      QStringLiteral("Укажите начало раньше конца внутри IN–OUT. Интервал должен "
                                     "пересекать выбранные слова."));
    }
    // Words 0 and 2 skip word 1, so they are not one continuous stretch; the pause without a word
    // below gets the same refusal.
    EXPECT_EQ(refusal([&] {
                  range.manualBoundarySuggestion({wordID(cue, 0), wordID(cue, 2)});
              }),
              QStringLiteral("Для ручной разметки выберите один непрерывный участок слов."));
    EXPECT_EQ(refusal([&] { range.manualBoundarySuggestion({pauseID(cue, 0)}); }),
              QStringLiteral("Для ручной разметки выберите один непрерывный участок слов."));
}

TEST_F(TranscriptCutRules, AHandMarkedCutOverALockedBoundaryWordRemovesTheSelectedWords) {
    // IN inside "раз": the word is locked, yet it can be marked by hand.
    const TranscriptMontageDocument range(timedTrack({cue}, 0, 20), 1.2, 20, std::nullopt);
    const Selection words{wordID(cue, 0), wordID(cue, 1)};
    // The suggestion starts at IN, 1.2, not at the word's own start of 1.0, so it lies inside the
    // allowed range.
    EXPECT_EQ(range.manualBoundarySuggestion(words), (BaseTimelineRange{1.2, 3.0}));

    // The marked end, 2.9, stops 0.1 s before the second word does, yet that word is still counted
    // as removed.
    const TranscriptMontageDeletion deletion = range.manualDeletion(words, {1.2, 2.9}, timeline);
    EXPECT_TRUE(deletion.usesManualBoundaries());
    EXPECT_EQ(deletion.removedRanges, (Ranges{{1.2, 2.9}}));
    EXPECT_EQ(deletion.removedWordCount, 2);
    EXPECT_EQ(deletion.removedPauseCount, 0); // no chip follows a locked word
    // A marked range need not match word edges, so the deletion also names the removed words by
    // cue and index.
    ASSERT_EQ(deletion.manualWordRemovals.size(), 1u);
    EXPECT_EQ(deletion.manualWordRemovals[0].cue, cue);
    EXPECT_EQ(deletion.manualWordRemovals[0].indices, (std::set<std::int64_t>{0, 1}));
}

} // namespace
} // namespace morvane
