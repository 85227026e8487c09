/*
 * Checks the limits that decide whether a subtitle track may be accepted, from style and word
 * timing up to nested sub-tracks. Most tests are tables: a row applies one change to a known valid
 * object and names the expected verdict, so a failure points at a single rule. The helpers supply
 * that valid baseline, and neighbouring rows sit just inside and just outside a limit.
 * SubtitleTrack::isValid gathers the rules for style, cues, words, context and sub-tracks, which
 * is why several tests reach them through a track.
 */
#include "subtitles/SubtitleTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace morvane;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
// Both digests have the required 64 lowercase hex characters, the second as 16 characters repeated
// four times. They differ, so a mismatch can be tested without breaking the form.
const QString digestA = QString(64, QChar(u'a'));
const QString digestB = QStringLiteral("0123456789abcdef").repeated(4);

// Does no checking, so it also builds empty spans and blank texts for the failing rows.
SubtitleCue cue(double start, double end, const QString& text) {
    SubtitleCue value;
    value.start = start;
    value.end = end;
    value.text = text;
    return value;
}

// The span of 0 to 100 leaves room for the cues used below, and stream 1 matches the context built
// in the last test. Changing either affects the expected verdicts there.
SubtitleTrack track(std::vector<SubtitleCue> cues = {}) {
    SubtitleTrack value;
    value.start = 0;
    value.end = 100;
    value.audioStreamIndex = 1;
    value.language = QStringLiteral("ru");
    value.cues = CowVector<SubtitleCue>(std::move(cues));
    return value;
}

// Size must be above 0 and at most 10, position between 15 and 92, and the minimum word duration
// between 0 and 0.5. Colours are a fixed set of names compared with case, so "White" fails.
TEST(SubtitleValidity, StyleRanges) {
    struct Case {
        const char* name;
        std::function<void(SubtitleStyle&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"default", [](SubtitleStyle&) {}, true},
        {"size 10", [](SubtitleStyle& s) { s.size = 10; }, true},
        {"size 0.000001", [](SubtitleStyle& s) { s.size = 0.000001; }, true},
        {"size 10.0001", [](SubtitleStyle& s) { s.size = 10.0001; }, false},
        {"size 0", [](SubtitleStyle& s) { s.size = 0; }, false},
        {"size NaN", [](SubtitleStyle& s) { s.size = nan; }, false},
        {"position 92", [](SubtitleStyle& s) { s.position = 92; }, true},
        {"position 15", [](SubtitleStyle& s) { s.position = 15; }, true},
        {"position 14.9", [](SubtitleStyle& s) { s.position = 14.9; }, false},
        {"position 92.01", [](SubtitleStyle& s) { s.position = 92.01; }, false},
        {"colour yellow", [](SubtitleStyle& s) { s.color = QStringLiteral("yellow"); }, true},
        {"colour mint", [](SubtitleStyle& s) { s.color = QStringLiteral("mint"); }, true},
        {"colour White", [](SubtitleStyle& s) { s.color = QStringLiteral("White"); }, false},
        {"colour red", [](SubtitleStyle& s) { s.color = QStringLiteral("red"); }, false},
        {"minimum 0", [](SubtitleStyle& s) { s.wordMinimumDuration = 0; }, true},
        {"minimum 0.5", [](SubtitleStyle& s) { s.wordMinimumDuration = 0.5; }, true},
        {"minimum 0.51", [](SubtitleStyle& s) { s.wordMinimumDuration = 0.51; }, false},
        {"minimum -0.01", [](SubtitleStyle& s) { s.wordMinimumDuration = -0.01; }, false},
        {"width 1", [](SubtitleStyle& s) { s.widthFraction = 1; }, true},
        {"width 0", [](SubtitleStyle& s) { s.widthFraction = 0; }, false},
        {"width infinite", [](SubtitleStyle& s) { s.widthFraction = inf; }, false},
    };
    for (const Case& c : cases) {
        SubtitleStyle style;
        c.change(style);
        EXPECT_EQ(style.isValid(), c.valid) << c.name;
    }
}

// Both digests must be exactly 64 lowercase hex digits, and the stream index must lie between 0
// and 4096.
TEST(SubtitleValidity, WordTimingContextForm) {
    EXPECT_TRUE((SubtitleWordTimingContext{digestA, digestB, 0}).isValid());
    EXPECT_TRUE((SubtitleWordTimingContext{digestA, digestB, 4096}).isValid());
    EXPECT_FALSE((SubtitleWordTimingContext{digestA, digestB, 4097}).isValid());
    EXPECT_FALSE((SubtitleWordTimingContext{digestA, digestB, -1}).isValid());
    EXPECT_FALSE((SubtitleWordTimingContext{digestA.toUpper(), digestB, 1}).isValid());
    // One character short, then one too long, then the right length with a letter that is not a
    // hex digit: length and alphabet are separate conditions.
    EXPECT_FALSE((SubtitleWordTimingContext{digestA, digestB.left(63), 1}).isValid());
    EXPECT_FALSE((SubtitleWordTimingContext{digestA + u'a', digestB, 1}).isValid());
    EXPECT_FALSE((SubtitleWordTimingContext{digestA.left(63) + u'g', digestB, 1}).isValid());
}

// Words must match the text's whitespace-separated tokens one to one. Their starts may repeat but
// not go back, and spans may overlap but not be empty. A word may end slightly after the cue:
// 0.0009 passes and 0.002 does not.
TEST(SubtitleValidity, CueWords) {
    struct Case {
        const char* name;
        QString text;
        std::vector<SubtitleWord> words;
        bool valid;
    };
    // Two spaces in a row must not produce an empty token between the words.
    const QString two = QStringLiteral("раз  два");
    const Case cases[] = {
        {"no words", two, {}, true},
        {"tokens across two spaces", two, {{1, 1.5, "раз"}, {1.5, 2, "два"}}, true},
        {"one word with both texts", two, {{1, 2, "раз  два"}}, false},
        {"extra empty word", two, {{1, 1.5, "раз"}, {1.5, 2, "два"}, {1.9, 2, ""}}, false},
        {"wrong text", two, {{1, 1.5, "раз"}, {1.5, 2, "три"}}, false},
        {"end 0.0009 after the cue", two, {{1, 1.5, "раз"}, {1.5, 2.0009, "два"}}, true},
        {"end 0.002 after the cue", two, {{1, 1.5, "раз"}, {1.5, 2.002, "два"}}, false},
        {"start before the cue", two, {{0.99, 1.5, "раз"}, {1.5, 2, "два"}}, false},
        {"same starts", two, {{1, 1.5, "раз"}, {1, 2, "два"}}, true},
        {"overlapping words", two, {{1, 1.8, "раз"}, {1.5, 2, "два"}}, true},
        {"decreasing starts", two, {{1.5, 1.8, "раз"}, {1.2, 2, "два"}}, false},
        {"empty span", two, {{1, 1, "раз"}, {1.5, 2, "два"}}, false},
        {"NaN end", two, {{1, nan, "раз"}, {1.5, 2, "два"}}, false},
        {"tab and no-break space split tokens",
         QStringLiteral("а\tб\u00A0в"),
         {{1, 1.2, "а"}, {1.2, 1.4, "б"}, {1.4, 2, "в"}},
         true},
    };
    for (const Case& c : cases) {
        // The cue spans 1 to 2, well inside the track's 0 to 100, so the word list alone decides
        // the track's verdict and both checks must agree.
        SubtitleCue value = cue(1, 2, c.text);
        value.words = CowVector<SubtitleWord>(c.words);
        EXPECT_EQ(value.wordsAreValid(), c.valid) << c.name;
        EXPECT_EQ(track({value}).isValid(), c.valid) << c.name;
    }

    // An empty list counts as having no recognised words: it is valid although the text has two
    // tokens, and the display count falls back to those tokens.
    SubtitleCue empty = cue(1, 2, two);
    empty.words = CowVector<SubtitleWord>{};
    EXPECT_TRUE(empty.wordsAreValid());
    EXPECT_EQ(empty.displayWordCount(), 2);
}

// The cap is 2000 words. The joined text has about 4000 characters, more than a track accepts for
// a cue, so the words are checked on the cue directly.
TEST(SubtitleValidity, WordCap) {
    QStringList texts;
    std::vector<SubtitleWord> words;
    for (int i = 0; i < 2001; ++i) {
        texts << QStringLiteral("a");
        words.push_back({i * 0.01, i * 0.01 + 0.01, QStringLiteral("a")});
    }
    SubtitleCue over = cue(0, 30, texts.join(u' '));
    over.words = CowVector<SubtitleWord>(words);
    EXPECT_FALSE(over.wordsAreValid());
    // Text and words shrink together; otherwise the token count would differ and the second check
    // would fail for another reason.
    texts.removeLast();
    words.pop_back();
    SubtitleCue at = cue(0, 30, texts.join(u' '));
    at.words = CowVector<SubtitleWord>(words);
    EXPECT_TRUE(at.wordsAreValid());
}

// Covers the track's own span and stream index, then the cues: inside the span, ordered, not
// overlapping, with unique ids and usable text. Small excesses are accepted, with a wider margin
// at the track's end (0.0009) than between cues (0.000005). Text is limited to 2000 characters as
// a reader sees them, not UTF-16 units, so 2000 accented letters made of 4000 units still pass.
TEST(SubtitleValidity, TrackRangesAndCues) {
    struct Case {
        const char* name;
        std::function<void(SubtitleTrack&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"plain", [](SubtitleTrack&) {}, true},
        {"no cues", [](SubtitleTrack& t) { t.cues = {}; }, true},
        {"negative start", [](SubtitleTrack& t) { t.start = -0.1; }, false},
        {"start at end", [](SubtitleTrack& t) { t.start = t.end; }, false},
        {"infinite end", [](SubtitleTrack& t) { t.end = inf; }, false},
        {"NaN start", [](SubtitleTrack& t) { t.start = nan; }, false},
        {"stream -1", [](SubtitleTrack& t) { t.audioStreamIndex = -1; }, false},
        {"stream 100000 without context", [](SubtitleTrack& t) { t.audioStreamIndex = 100000; },
         true},
        {"invalid style", [](SubtitleTrack& t) { t.style.size = 11; }, false},
        {"cue 0.0009 past the end", [](SubtitleTrack& t) { t.cues = {cue(0, 100.0009, "а")}; },
         true},
        {"cue 0.002 past the end", [](SubtitleTrack& t) { t.cues = {cue(0, 100.002, "а")}; },
         false},
        {"cue before the start",
         [](SubtitleTrack& t) {
             // The cue itself has a proper span; it fails because it begins 0.1 before the moved
             // track start.
             t.start = 5;
             t.cues = {cue(4.9, 6, "а")};
         },
         false},
        {"empty cue span", [](SubtitleTrack& t) { t.cues = {cue(3, 3, "а")}; }, false},
        {"overlap 0.000005",
         [](SubtitleTrack& t) {
             t.cues = {cue(0, 1.000005, "а"), cue(1, 2, "б")};
         },
         true},
        {"overlap 0.0001",
         [](SubtitleTrack& t) {
             t.cues = {cue(0, 1.0001, "а"), cue(1, 2, "б")};
         },
         false},
        {"out of order",
         [](SubtitleTrack& t) {
             // These cues do not overlap, so only their order is at fault.
             t.cues = {cue(2, 3, "а"), cue(0, 1, "б")};
         },
         false},
        {"duplicate ids",
         [](SubtitleTrack& t) {
             // The second cue lies after the first one (1 to 2), which leaves the shared id as the
             // only reason to refuse the track.
             SubtitleCue second = cue(2, 3, "б");
             second.id = t.cues[0].id;
             t.cues.push_back(second);
         },
         false},
        {"blank text", [](SubtitleTrack& t) { t.cues = {cue(0, 1, " \n\t\u3000")}; }, false},
        {"NUL in text",
         [](SubtitleTrack& t) { t.cues = {cue(0, 1, QStringLiteral("а") + QChar(u'\0'))}; }, false},
        {"2000 characters", [](SubtitleTrack& t) { t.cues = {cue(0, 1, QString(2000, u'ж'))}; },
         true},
        {"2001 characters", [](SubtitleTrack& t) { t.cues = {cue(0, 1, QString(2001, u'ж'))}; },
         false},
        {"2000 accented characters of 4000 units",
         [](SubtitleTrack& t) { t.cues = {cue(0, 1, QStringLiteral("е\u0301").repeated(2000))}; },
         true},
        {"1001 emoji of 2002 units",
         [](SubtitleTrack& t) { t.cues = {cue(0, 1, QStringLiteral("😀").repeated(1001))}; }, true},
    };
    for (const Case& c : cases) {
        SubtitleTrack value = track({cue(1, 2, QStringLiteral("Привет"))});
        c.change(value);
        EXPECT_EQ(value.isValid(), c.valid) << c.name;
    }
}

// The cap is 30000 cues. One more fails, and removing it makes the same track valid.
TEST(SubtitleValidity, CueCap) {
    SubtitleTrack value = track();
    // The last of 30001 cues ends at 30.001, so this end keeps them all inside the track.
    value.end = 31;
    std::vector<SubtitleCue>& cues = value.cues.mutate();
    cues.reserve(30001);
    // Each cue starts where the previous one ends. Rounding may make the two sums differ minutely,
    // which the overlap tolerance absorbs.
    for (int i = 0; i < 30001; ++i)
        cues.push_back(cue(i * 0.001, i * 0.001 + 0.001, QStringLiteral("а")));
    EXPECT_FALSE(value.isValid());
    value.cues.mutate().pop_back();
    EXPECT_TRUE(value.isValid());
}

// A context must be well formed and name the same stream as its track. Once a track has a context,
// its sub-tracks must carry the same one; without it, sub-tracks need none.
TEST(SubtitleValidity, ContextAndSubTracks) {
    const SubtitleWordTimingContext context{digestA, digestB, 1};
    struct Case {
        const char* name;
        std::function<void(SubtitleTrack&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"matching context", [&](SubtitleTrack& t) { t.wordTimingContext = context; }, true},
        {"context of another stream",
         [&](SubtitleTrack& t) {
             t.wordTimingContext = context;
             t.wordTimingContext->audioStreamIndex = 2;
         },
         false},
        {"context stream 4097",
         [&](SubtitleTrack& t) {
             // Track and context agree on 4097 here, so the failure comes from the context's own
             // limit of 4096. A track without a context may use higher indexes.
             t.audioStreamIndex = 4097;
             t.wordTimingContext = context;
             t.wordTimingContext->audioStreamIndex = 4097;
         },
         false},
        {"upper-case identity",
         [&](SubtitleTrack& t) {
             t.wordTimingContext = context;
             t.wordTimingContext->clockIdentity = digestB.toUpper();
         },
         false},
        {"sub-tracks without context", [&](SubtitleTrack& t) { t.timelineTracks = {{track()}}; },
         true},
        {"sub-tracks sharing the context",
         [&](SubtitleTrack& t) {
             SubtitleTrack subTrack = track();
             subTrack.wordTimingContext = context;
             t.wordTimingContext = context;
             t.timelineTracks = {{subTrack}};
         },
         true},
        {"sub-track without the context",
         [&](SubtitleTrack& t) {
             t.wordTimingContext = context;
             t.timelineTracks = {{track()}};
         },
         false},
        {"sub-track with another clock",
         [&](SubtitleTrack& t) {
             SubtitleTrack subTrack = track();
             subTrack.wordTimingContext = context;
             // This digest is well formed but differs from the parent's, so equality is tested,
             // not form.
             subTrack.wordTimingContext->clockIdentity = digestA;
             t.wordTimingContext = context;
             t.timelineTracks = {{subTrack}};
         },
         false},
        {"sub-track of another stream",
         [&](SubtitleTrack& t) {
             SubtitleTrack subTrack = track();
             // The sub-track's context still equals the parent's, but its own stream is now 3, not
             // 1.
             subTrack.audioStreamIndex = 3;
             subTrack.wordTimingContext = context;
             t.wordTimingContext = context;
             t.timelineTracks = {{subTrack}};
         },
         false},
        {"invalid sub-track",
         [&](SubtitleTrack& t) {
             SubtitleTrack subTrack = track();
             // An end before the start makes the sub-track invalid on its own, and that
             // invalidates the parent too.
             subTrack.end = -1;
             t.timelineTracks = {{subTrack}};
         },
         false},
        {"nested sub-tracks",
         [&](SubtitleTrack& t) {
             SubtitleTrack subTrack = track();
             // Even an empty list counts as nesting: what matters is that the sub-track has the
             // list at all, so only one level is possible.
             subTrack.timelineTracks = CowVector<SubtitleTrack>{};
             t.timelineTracks = {{subTrack}};
         },
         false},
        {"4096 sub-tracks",
         [&](SubtitleTrack& t) {
             // Exactly at the limit of 4096 sub-tracks; the next row has one more and fails. The
             // identical copies, sharing one span, are accepted, so sub-tracks may overlap in
             // time.
             t.timelineTracks = CowVector<SubtitleTrack>(std::vector<SubtitleTrack>(4096, track()));
         },
         true},
        {"4097 sub-tracks",
         [&](SubtitleTrack& t) {
             t.timelineTracks = CowVector<SubtitleTrack>(std::vector<SubtitleTrack>(4097, track()));
         },
         false},
    };
    for (const Case& c : cases) {
        SubtitleTrack value = track({cue(1, 2, QStringLiteral("Привет"))});
        c.change(value);
        EXPECT_EQ(value.isValid(), c.valid) << c.name;
    }
}

} // namespace
