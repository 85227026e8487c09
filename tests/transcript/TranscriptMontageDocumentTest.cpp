/*
 * Builds documents from timed cues and an IN–OUT range and checks the text, the tokens laid over
 * it and the issue set when the input cannot be used in full. Words and long silences become
 * tokens in reading order, and each token keeps its time span and its position in the text.
 * Lookups by text range, text position or time lead back to the tokens. Words that cannot be cut
 * stay visible but locked with a reason, and they start no pause.
 */
#include "transcript/TranscriptMontageDocument.h"

#include "TranscriptTrackFixture.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::pauseID;
using test::timedCue;
using test::timedTrack;
using test::wordID;
using Kind = TranscriptMontageToken::Kind;

const QString untimed =
    QStringLiteral("Нужны распознанные таймкоды слов. Повторите распознавание речи.");
const QString crossesBoundary =
    QStringLiteral("Слово пересекает границу IN–OUT. Расширьте диапазон перед удалением.");
const QString tooLong =
    QStringLiteral("Для монтажа по тексту выберите более короткий диапазон IN–OUT.");

QString label(const char* seconds) {
    // The parts are joined by no-break spaces, unlike the ordinary space that separates tokens in
    // the text.
    return QStringLiteral("\u23F8\u00A0") + QString::fromUtf8(seconds) + QStringLiteral("\u00A0с");
}

TEST(TranscriptMontageDocument, ASilenceOfHalfASecondBetweenTrustedWordsIsAPauseChip) {
    struct Case {
        double gap;
        bool pause;
    };
    // The half-second limit has a tolerance of about a nanosecond: the first gap is 0.5 ns short
    // and still makes a pause, the second is 1.5 ns short and does not.
    for (const Case& c : {Case{0.4999999995, true}, Case{0.4999999985, false}, Case{0.75, true}}) {
        const SubtitleCue cue = timedCue(
            {{QStringLiteral("раз"), 1.0, 1.2}, {QStringLiteral("два"), 1.2 + c.gap, 2.0}});
        const QUuid context = QUuid::createUuid();
        const TranscriptMontageDocument document(timedTrack({cue}, 0, 10), 0, 10, context);
        SCOPED_TRACE(c.gap);
        EXPECT_FALSE(document.issue);
        EXPECT_EQ(document.contextID, context);
        if (!c.pause) {
            EXPECT_EQ(document.text, QStringLiteral("раз два"));
            EXPECT_TRUE(document.pauses().empty());
            continue;
        }
        ASSERT_EQ(document.tokens.size(), 3u);
        const TranscriptMontageToken& pause = document.tokens[1];
        EXPECT_EQ(pause.id, pauseID(cue, 0));
        EXPECT_TRUE(pause.isEditable);
        EXPECT_DOUBLE_EQ(pause.start, 1.2);
        EXPECT_DOUBLE_EQ(pause.end, 1.2 + c.gap);
        // The label follows an ordinary space; the next word follows the label's own space.
        EXPECT_EQ(document.text.mid(pause.range.location, pause.range.length), pause.text);
        EXPECT_EQ(document.text.at(pause.range.location - 1), QLatin1Char(' '));
        EXPECT_EQ(document.tokens[2].range.location, pause.range.location + pause.range.length + 1);
        // The label rounds to three decimals, so the gap of 0.4999999995 reads 0,500.
        if (c.gap == 0.75)
            EXPECT_EQ(pause.text, label("0,750"));
        else
            EXPECT_EQ(pause.text, label("0,500"));
    }
}

TEST(TranscriptMontageDocument, AWordCrossingInIsClippedLockedAndStartsNoPause) {
    const SubtitleCue cue = timedCue({{QStringLiteral("через"), 0.8, 1.4},
                                      {QStringLiteral("границу"), 2.5, 3.0},
                                      {QStringLiteral("дальше"), 3.0, 3.5}});
    // IN cuts 0.8–1.4 to 1.0–1.4 and OUT cuts 3.0–3.5 to 3.0–3.2; both words are locked because
    // part of each lies outside the range.
    const TranscriptMontageDocument document(timedTrack({cue}, 0, 10), 1.0, 3.2, std::nullopt);
    ASSERT_EQ(document.tokens.size(), 3u) << document.text.toStdString();
    const TranscriptMontageToken& first = document.tokens[0];
    EXPECT_DOUBLE_EQ(first.start, 1.0);
    EXPECT_DOUBLE_EQ(first.end, 1.4);
    EXPECT_FALSE(first.isEditable);
    EXPECT_EQ(first.unavailableReason, crossesBoundary);
    // 1.1 s of silence after an untrusted word: no chip.
    EXPECT_EQ(document.tokens[1].kind(), Kind::word);
    EXPECT_TRUE(document.tokens[1].isEditable);
    EXPECT_DOUBLE_EQ(document.tokens[2].end, 3.2);
    EXPECT_EQ(document.tokens[2].unavailableReason, crossesBoundary);
}

TEST(TranscriptMontageDocument, WithoutAWordTimingContextEveryWordShowsLockedAndNoPauseIsMade) {
    const SubtitleCue cue =
        timedCue({{QStringLiteral("один"), 1.0, 1.2}, {QStringLiteral("два"), 3.0, 3.5}});
    // The silence of 1.8 s is well over the limit, so only the absent word timings keep the chip
    // from appearing.
    const TranscriptMontageDocument document(timedTrack({cue}, 0, 10, 20, false), 0, 10,
                                             std::nullopt);
    EXPECT_EQ(document.text, QStringLiteral("один два"));
    ASSERT_EQ(document.tokens.size(), 2u);
    for (const TranscriptMontageToken& token : document.tokens) {
        EXPECT_FALSE(token.isEditable);
        EXPECT_EQ(token.unavailableReason, untimed);
    }
}

TEST(TranscriptMontageDocument, ASilenceAcrossLinesIsNamedAfterTheEarlierLineAndEndsItsLine) {
    const SubtitleCue first = timedCue({{QStringLiteral("конец"), 1.0, 1.5}});
    const SubtitleCue second = timedCue({{QStringLiteral("начало"), 2.5, 3.0}});
    const TranscriptMontageDocument document(timedTrack({first, second}, 0, 10), 0, 10,
                                             std::nullopt);
    // The label is followed by a line break instead of a space, so the chip closes the earlier
    // line.
    EXPECT_EQ(document.text,
              QStringLiteral("конец ") + label("1,000") + QStringLiteral("\nначало"));
    ASSERT_EQ(document.pauses().size(), 1u);
    EXPECT_EQ(document.pauses().front().id, pauseID(first, 0));
    EXPECT_EQ(document.tokens[2].id, wordID(second, 0));
}

TEST(TranscriptMontageDocument, AWordWithinThePreviousWordsSpanNeitherMakesNorMovesAPause) {
    // "b" lies inside "a": the silence after is measured from a's end (2.0), not b's (1.4).
    const SubtitleCue cue = timedCue({{QStringLiteral("a"), 1.0, 2.0},
                                      {QStringLiteral("b"), 1.2, 1.4},
                                      {QStringLiteral("c"), 2.3, 2.6}});
    // From 2.0 to 2.3 is 0.3 s, under the limit. Measured from 1.4 it would be 0.9 s and would
    // make a chip.
    const TranscriptMontageDocument document(timedTrack({cue}, 0, 10), 0, 10, std::nullopt);
    EXPECT_EQ(document.text, QStringLiteral("a b c"));
    EXPECT_TRUE(document.pauses().empty());
}

TEST(TranscriptMontageDocument, RangesAreUtf16PositionsAndMapBackToTokens) {
    // "𝄞" is two UTF-16 units (four UTF-8 bytes).
    const SubtitleCue cue = timedCue({{QStringLiteral("𝄞ля"), 1.0, 1.5},
                                      {QStringLiteral("си"), 1.5, 2.0},
                                      {QStringLiteral("до"), 2.0, 2.5}});
    const TranscriptMontageDocument document(timedTrack({cue}, 0, 10), 0, 10, std::nullopt);
    ASSERT_EQ(document.text, QStringLiteral("𝄞ля си до"));
    // The first word takes units 0–3 and the space unit 4, so the second starts at 5; counting
    // code points would give 4 and counting UTF-8 bytes 9.
    EXPECT_EQ(document.tokens[1].range, (SubtitleTextRange{5, 2}));

    using Ids = TranscriptMontageDocument::Selection;
    struct Case {
        SubtitleTextRange range;
        Ids expected;
    };
    // The text has 10 units. A range picks each token it overlaps by at least one unit, so {3, 3}
    // over units 3–5 takes two words. A range that leaves the text is not trimmed to it but
    // selects nothing, as does one of zero length.
    const Case cases[] = {
        {{4, 1}, {}},                               // the separator only
        {{3, 3}, {wordID(cue, 0), wordID(cue, 1)}}, // last unit of one, first of next
        {{0, document.text.size()}, {wordID(cue, 0), wordID(cue, 1), wordID(cue, 2)}},
        {{1, document.text.size()}, {}}, // one unit past the end
        {{document.text.size(), 1}, {}},
        {{-1, 3}, {}},
        {{TranscriptMontageDocument::notFound, 1}, {}},
        {{2, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.location << "+" << c.range.length);
        EXPECT_EQ(document.tokenIDs(c.range), c.expected);
    }

    // The argument is a text position, not a token index: 0 and 3 are the first and last units of
    // the first word, 4 is the space after it.
    EXPECT_EQ(document.token(0)->id, wordID(cue, 0));
    EXPECT_EQ(document.token(3)->id, wordID(cue, 0));
    EXPECT_FALSE(document.token(4));
    EXPECT_FALSE(document.token(-1));
    EXPECT_FALSE(document.token(document.text.size()));

    EXPECT_EQ(document.activeToken(1.2)->id, wordID(cue, 0));
    // At a token's end the next one is under the time; at the last end nothing is.
    EXPECT_EQ(document.activeToken(1.5)->id, wordID(cue, 1));
    EXPECT_FALSE(document.activeToken(2.5));
    EXPECT_FALSE(document.activeToken(std::nan("")));
}

TEST(TranscriptMontageDocument, AnInvalidTrackOrSelectionGivesTheTimingsIssue) {
    const SubtitleTrack track = timedTrack({timedCue({{QStringLiteral("x"), 1.0, 1.5}})}, 0, 10);
    SubtitleTrack broken = track;
    broken.end = -1;
    const QString issue =
        QStringLiteral("В расшифровке некорректные таймкоды. Повторите распознавание.");
    // An empty range, a negative start, an infinite end and a sound range over a broken track lead
    // to the same issue, so the range and the track are both checked.
    for (const auto& [t, start, end] :
         {std::tuple{track, 2.0, 2.0}, std::tuple{track, -1.0, 2.0},
          std::tuple{track, 0.0, double(INFINITY)}, std::tuple{broken, 0.0, 5.0}}) {
        const TranscriptMontageDocument document(t, start, end, std::nullopt);
        EXPECT_EQ(document.issue, issue);
        EXPECT_TRUE(document.tokens.empty());
        EXPECT_TRUE(document.text.isEmpty());
    }
    // Nothing in the range is no failure.
    const TranscriptMontageDocument empty(track, 5, 6, std::nullopt);
    EXPECT_FALSE(empty.issue);
    EXPECT_TRUE(empty.tokens.empty());
}

TEST(TranscriptMontageDocument, TheHundredThousandthTokenFitsAndOneMoreSetsTheSizeIssue) {
    // 100 lines of 1000 one-letter words (a line holds at most 2000 characters), each word
    // 1 ms long and touching the next.
    const auto build = [](int extraWords) {
        // t runs on from line to line, so words touch across lines as well and no pause adds to
        // the token count. A line of 1000 letters and 999 spaces is 1999 characters, just within
        // the limit, and 100,000 words fill 100 of the 200 s.
        std::vector<SubtitleCue> cues;
        double t = 0;
        const int lines = 100 + (extraWords > 0 ? 1 : 0);
        for (int line = 0; line < lines; ++line) {
            const int count = line < 100 ? 1000 : extraWords;
            std::vector<test::TimedWord> words;
            for (int i = 0; i < count; ++i, t += 0.001)
                words.push_back({QStringLiteral("a"), t, t + 0.001});
            cues.push_back(timedCue(words));
        }
        return timedTrack(std::move(cues), 0, 200, 200);
    };
    const TranscriptMontageDocument full(build(0), 0, 200, std::nullopt);
    EXPECT_FALSE(full.issue);
    EXPECT_EQ(full.tokens.size(), 100000u);

    const TranscriptMontageDocument over(build(1), 0, 200, std::nullopt);
    EXPECT_EQ(over.issue, tooLong);
    // What was built before the limit stays.
    EXPECT_EQ(over.tokens.size(), 100000u);
    // Equal text also means the line break before the refused word is not left hanging at the end.
    EXPECT_EQ(over.text, full.text);
}

} // namespace
} // namespace morvane
