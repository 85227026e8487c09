/*
 * Checks, without drawing anything, what a subtitle line shows at a given moment. The tests follow
 * the steps in order: word times are taken from the line or estimated from its text, lengthened to
 * a minimum, then picked by time to give the shown text, the highlighted range and the animation
 * times. The pop pose turns those animation times into scale, offset and opacity. Lines and styles
 * are plain values built anew in each test, so the tests don't depend on each other. Text ranges
 * are counted in UTF-16 units, as QString does.
 */
#include "SubtitleCueFixture.h"
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitlePopPose.h"
#include "subtitles/SubtitleRenderFrame.h"

#include <gtest/gtest.h>

#include <optional>

using namespace morvane;

namespace {

// Without words the line has no word list, and its word times are estimated from the text.
SubtitleCue cue(double start, double end, const QString& text,
                std::optional<std::vector<SubtitleWord>> words = std::nullopt) {
    return test::subtitleCue(start, end, text, std::move(words));
}

// The springs and the minimum time are all set here, so the expected times below do not depend on
// the style's defaults.
SubtitleStyle wordMode(bool spring, bool exitSpring, double minimum = 0.2) {
    SubtitleStyle style;
    style.displayMode = SubtitleDisplayMode::word;
    style.wordSpring = spring;
    style.wordExitSpring = exitSpring;
    style.wordMinimumDuration = minimum;
    return style;
}

// The sizes are compared first, and fatally, because the loop indexes both lists. That ends only
// this helper; the calling test goes on.
void expectWords(const CowVector<SubtitleWord>& actual, const std::vector<SubtitleWord>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-12) << i;
        EXPECT_NEAR(actual[i].end, expected[i].end, 1e-12) << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
    }
}

// 3 s are shared by six letters, half a second each: one letter until 10.5, four until 12.5, one
// until 13. Spaces and tabs separate words and take no time.
TEST(SubtitleDisplay, EstimateSpreadsTheLineOverTokensByLength) {
    const SubtitleCue line = cue(10, 13, QStringLiteral(" а  мама\tя "));
    EXPECT_EQ(line.displayWords().vector(),
              (std::vector<SubtitleWord>{{10, 10.5, "а"}, {10.5, 12.5, "мама"}, {12.5, 13, "я"}}));
    EXPECT_FALSE(line.hasRecognizedWords());
    EXPECT_TRUE(cue(0, 1, QStringLiteral(" \n ")).displayWords().empty());

    // Weights are user-perceived characters: an accented letter and an emoji weigh one each.
    expectWords(cue(0, 2, QStringLiteral("е\u0301 😀")).displayWords(),
                {{0, 1, "е\u0301"}, {1, 2, "😀"}});
}

TEST(SubtitleDisplay, RecognisedWordsAreReturnedUnchangedEvenWhenEstimated) {
    const std::vector<SubtitleWord> words{{1, 1.2, "да"}, {1.4, 1.9, "нет"}};
    SubtitleCue line = cue(1, 2, QStringLiteral("да нет"), words);
    EXPECT_TRUE(line.hasRecognizedWords());
    // The stored list itself is handed out, sharing its storage, not a copy.
    EXPECT_TRUE(line.displayWords().sharesStorageWith(*line.words));
    // The flag only changes whether the words count as recognised. The stored times are still used
    // and no new estimate is made.
    line.wordTimingEstimated = true;
    EXPECT_FALSE(line.hasRecognizedWords());
    EXPECT_EQ(line.displayWords().vector(), words);
    line.wordTimingEstimated = false;
    EXPECT_TRUE(line.hasRecognizedWords());
    // A word list that is present but empty does not count as recognised words.
    line.words = CowVector<SubtitleWord>{};
    EXPECT_FALSE(line.hasRecognizedWords());
}

// A word stays active after its own end until the next one starts: 1.7 lies in the gap after the
// second word, 2.9 after the last. The line's end is exclusive, so 3.0 has no active word.
TEST(SubtitleDisplay, ActiveWordIsTheLastStartedOne) {
    const SubtitleCue line =
        cue(1, 3, QStringLiteral("а б в"), {{{1.0, 1.2, "а"}, {1.5, 1.6, "б"}, {2.0, 2.1, "в"}}});
    EXPECT_EQ(line.activeWord(1.7), 1u);
    EXPECT_EQ(line.activeWord(2.9), 2u);
    EXPECT_EQ(line.activeWord(3.0), std::nullopt);
    EXPECT_EQ(line.activeWord(0.99), std::nullopt);
    // 1.1 is inside the line but before its first word, so nothing is active yet.
    const SubtitleCue late = cue(1, 3, QStringLiteral("а б"), {{{1.2, 1.5, "а"}, {2, 2.5, "б"}}});
    EXPECT_EQ(late.activeWord(1.1), std::nullopt);
}

// The minimum is 0.2 s. The first word grows to 0.2, which pushes the second to 0.2 to 0.4. The
// last would run from 0.9 to 1.1, past the line's end at 1, so it moves back to 0.8.
TEST(SubtitleDisplay, PresentationWordsKeepTheMinimumTime) {
    const SubtitleCue line =
        cue(0, 1, QStringLiteral("а б в"), {{{0, 0.05, "а"}, {0.05, 0.1, "б"}, {0.9, 0.95, "в"}}});
    expectWords(line.presentationWords(wordMode(true, false)),
                {{0, 0.2, "а"}, {0.2, 0.4, "б"}, {0.8, 1.0, "в"}});

    // Six words at 0.2 s need 1.2 s and the line has 0.3 s. The minimum can't be met, so the words
    // keep their own times.
    std::vector<SubtitleWord> six;
    for (int i = 0; i < 6; ++i)
        six.push_back({i * 0.05, i * 0.05 + 0.05, QString(QChar(u'а' + i))});
    const SubtitleCue dense = cue(0, 0.3, QStringLiteral("а б в г д е"), six);
    expectWords(dense.presentationWords(wordMode(true, false)), six);

    // The minimum concerns word mode only; in sentence mode even 0.5 s changes nothing.
    SubtitleStyle sentence = wordMode(true, false, 0.5);
    sentence.displayMode = SubtitleDisplayMode::sentence;
    EXPECT_EQ(line.presentationWords(sentence), line.displayWords());
}

// The emoji takes two units and the comma belongs to its word, so the first range is 2 plus 5. The
// no-break space at 7 separates words like a plain one, and the second word starts at 8. An index
// below zero or past the last word gives no range.
TEST(SubtitleDisplay, WordRangesAreRunsOfNonSpaceCharacters) {
    const SubtitleCue line = cue(0, 1, QStringLiteral("  😀да,\u00A0нет \n ок"));
    EXPECT_EQ(line.wordRange(0), (SubtitleTextRange{2, 5}));
    EXPECT_EQ(line.wordRange(1), (SubtitleTextRange{8, 3}));
    EXPECT_EQ(line.wordRange(2), (SubtitleTextRange{14, 2}));
    EXPECT_EQ(line.wordRange(3), std::nullopt);
    EXPECT_EQ(line.wordRange(-1), std::nullopt);
}

TEST(SubtitleDisplay, SentenceModeShowsTheLineAndHighlightsTheSpokenWord) {
    // The double space is deliberate: it moves the second word to 5 and the third to 9, and the
    // shown text must keep it.
    const SubtitleCue line = cue(1, 3, QStringLiteral("раз  два три"),
                                 {{{1.0, 1.4, "раз"}, {1.5, 1.9, "два"}, {2.0, 2.5, "три"}}});
    SubtitleStyle style;
    EXPECT_EQ(line.displayContent(1.6, style),
              (SubtitleDisplayContent{QStringLiteral("раз  два три"), std::nullopt, std::nullopt,
                                      std::nullopt}));
    style.highlightWords = true;
    EXPECT_EQ(line.displayContent(1.6, style).highlightedRange, (SubtitleTextRange{5, 3}));
    // The last word ended at 2.5 but stays highlighted until the line itself ends.
    EXPECT_EQ(line.displayContent(2.99, style).highlightedRange, (SubtitleTextRange{9, 3}));
    // Outside the line, and at its exclusive end, the content equals a default one: no text at
    // all.
    EXPECT_EQ(line.displayContent(3.0, style), SubtitleDisplayContent{});
    EXPECT_EQ(line.displayContent(0.5, style), SubtitleDisplayContent{});
}

// A spring lasts 0.25 s. With both on, the 0.3 s word leaves 0.15 s for each, and the reported
// time is stretched back to the full spring: 0.1 * 0.25 / 0.15 = 5/30. With one spring on a 1 s
// word the time is reported as it is.
TEST(SubtitleDisplay, WordModeAnimationPhases) {
    struct Case {
        const char* name;
        std::vector<SubtitleWord> words;
        bool spring;
        bool exitSpring;
        double time;
        std::optional<double> elapsed;
        std::optional<double> remaining;
    };
    const std::vector<SubtitleWord> long1{{1.0, 2.0, "слово"}};
    const std::vector<SubtitleWord> short1{{1.0, 1.3, "слово"}};
    const Case cases[] = {
        {"entry only, early", long1, true, false, 1.1, 0.1, std::nullopt},
        {"entry only, settled", long1, true, false, 1.26, std::nullopt, std::nullopt},
        {"both, entry", short1, true, true, 1.1, 5.0 / 30, std::nullopt},
        {"both, exit", short1, true, true, 1.2, std::nullopt, 5.0 / 30},
        {"exit only", long1, false, true, 1.9, std::nullopt, 0.1},
        {"no springs", long1, false, false, 1.01, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const SubtitleCue line = cue(1, 2, QStringLiteral("слово"), c.words);
        const SubtitleDisplayContent content =
            line.displayContent(c.time, wordMode(c.spring, c.exitSpring));
        EXPECT_EQ(content.text, QStringLiteral("слово")) << c.name;
        // Presence is compared on its own, so that a value missing on one side fails here and is
        // not dereferenced below.
        EXPECT_EQ(content.animationElapsed.has_value(), c.elapsed.has_value()) << c.name;
        if (content.animationElapsed && c.elapsed) {
            EXPECT_NEAR(*content.animationElapsed, *c.elapsed, 1e-12) << c.name;
        }
        EXPECT_EQ(content.animationRemaining.has_value(), c.remaining.has_value()) << c.name;
        if (content.animationRemaining && c.remaining) {
            EXPECT_NEAR(*content.animationRemaining, *c.remaining, 1e-12) << c.name;
        }
    }
}

// The highlight covers the whole shown word, 4 units for an emoji and two letters. At 3 s, between
// the words, nothing is shown, unlike sentence mode, which keeps the line on screen.
TEST(SubtitleDisplay, WordModeHighlightsTheWholeWordAndShowsNothingInGaps) {
    const SubtitleCue line =
        cue(0, 10, QStringLiteral("😀да нет"), {{{0, 1, "😀да"}, {5, 6, "нет"}}});
    SubtitleStyle style = wordMode(false, false);
    style.highlightWords = true;
    const SubtitleDisplayContent first = line.displayContent(0.5, style);
    EXPECT_EQ(first.text, QStringLiteral("😀да"));
    EXPECT_EQ(first.highlightedRange, (SubtitleTextRange{0, 4}));
    EXPECT_EQ(line.displayContent(3, style), SubtitleDisplayContent{});
    EXPECT_EQ(line.displayContent(5.5, style).text, QStringLiteral("нет"));
}

TEST(SubtitleDisplay, PopPose) {
    const SubtitlePopPose entering = SubtitlePopPose::at(0.0, std::nullopt);
    EXPECT_NEAR(entering.scale, 0.55, 1e-12);
    EXPECT_NEAR(entering.offset, -0.3, 1e-12);
    EXPECT_EQ(entering.opacity, 1);
    // At 0.25 s the entry is over, and the pose equals the resting one exactly, not just nearly.
    EXPECT_EQ(SubtitlePopPose::at(0.25, std::nullopt), SubtitlePopPose());
    EXPECT_EQ(SubtitlePopPose::at(std::nullopt, std::nullopt), SubtitlePopPose());
    const SubtitlePopPose leaving = SubtitlePopPose::at(std::nullopt, 0.0);
    EXPECT_NEAR(leaving.scale, 0.55, 1e-12);
    EXPECT_NEAR(leaving.offset, -0.3, 1e-12);
    EXPECT_EQ(leaving.opacity, 0);
    // The exit also fades: half opaque 0.04 s before the end, and still 0 when the remaining time
    // has gone negative.
    EXPECT_NEAR(SubtitlePopPose::at(std::nullopt, 0.04).opacity, 0.5, 1e-12);
    EXPECT_EQ(SubtitlePopPose::at(std::nullopt, 1.0).opacity, 1);
    EXPECT_EQ(SubtitlePopPose::at(std::nullopt, -0.1).opacity, 0);
    // When both springs act at once, their scales multiply and their offsets add up.
    const SubtitlePopPose both = SubtitlePopPose::at(0.0, 0.0);
    EXPECT_NEAR(both.scale, 0.55 * 0.55, 1e-12);
    EXPECT_NEAR(both.offset, -0.6, 1e-12);
}

// Each change is made to a copy that is otherwise equal, so an inequality can only come from that
// one field.
TEST(SubtitleDisplay, RenderFramesCompareEveryField) {
    const SubtitleCue line = cue(0, 2, QStringLiteral("да"));
    SubtitleRenderFrame frame{line.displayContent(1, SubtitleStyle()), SubtitleStyle(), 1920, 1080,
                              SubtitleTypographyFrame{{VideoTextOverlay()}, 1, 1}};
    SubtitleRenderFrame other = frame;
    EXPECT_EQ(frame, other);
    other.typography->time = 1.5;
    EXPECT_NE(frame, other);
    // Restores the time, so that the text alone differs in the next check.
    other = frame;
    other.typography->overlays.front().text = QStringLiteral("нет");
    EXPECT_NE(frame, other);
    // A frame without typography must differ from one that has it.
    other.typography.reset();
    EXPECT_NE(frame, other);
}

} // namespace
