#include "SubtitleCueFixture.h"
#include "subtitles/SubtitleTrack.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace morvane;

namespace {

SubtitleCue cue(double start, double end, const QString& text,
                std::optional<std::vector<SubtitleWord>> words = std::nullopt) {
    return test::subtitleCue(start, end, text, std::move(words));
}

SubtitleTrack track(double start, double end, std::vector<SubtitleCue> cues) {
    SubtitleTrack value;
    value.start = start;
    value.end = end;
    value.language = QStringLiteral("ru");
    value.cues = CowVector<SubtitleCue>(std::move(cues));
    return value;
}

std::vector<std::pair<double, double>> spans(const std::vector<SubtitleCue>& cues) {
    std::vector<std::pair<double, double>> result;
    for (const SubtitleCue& line : cues)
        result.emplace_back(line.start, line.end);
    return result;
}

SubtitleTypography oneBlock() {
    return SubtitleTypography::assembly(1);
}

TEST(SubtitleTrackOperations, ResolvedPicksThePieceHoldingTheTime) {
    SubtitleTrack whole = track(0, 9, {});
    SubtitleTrack first = track(0, 5, {cue(1, 2, QStringLiteral("один"))});
    SubtitleTrack second = track(5, 9, {cue(6, 7, QStringLiteral("два"))});
    whole.timelineTracks = CowVector<SubtitleTrack>({first, second});

    EXPECT_EQ(whole.resolved(4.999), first);
    EXPECT_EQ(whole.resolved(5), second);
    EXPECT_EQ(whole.resolved(9), std::nullopt);
    EXPECT_EQ(whole.resolved(-1), std::nullopt);

    // Without pieces the track applies everywhere, even outside its own range.
    EXPECT_EQ(first.resolved(50), first);
}

TEST(SubtitleTrackOperations, ClippedCutsLinesToTheRangeAndCarriesDisplayWords) {
    const std::vector<SubtitleWord> words{{8, 9, "а"}, {9.5, 11, "б"}};
    const SubtitleTrack value =
        track(0, 30,
              {cue(8, 11, QStringLiteral("а б"), words), cue(12, 13, QStringLiteral("в")),
               cue(19, 25, QStringLiteral("гг д")), cue(20, 22, QStringLiteral("е"))});

    const std::vector<SubtitleCue> result = value.clipped(10, 20);
    EXPECT_EQ(spans(result),
              (std::vector<std::pair<double, double>>{{10, 11}, {12, 13}, {19, 20}}));
    // Words are not cut to the range; ids and texts stay.
    EXPECT_EQ(result[0].words->vector(), words);
    EXPECT_EQ(result[0].id, value.cues[0].id);
    // A line without recognised words gets the estimate of its whole span, before clipping.
    EXPECT_EQ(result[2].words->vector(),
              (std::vector<SubtitleWord>{{19, 23, "гг"}, {23, 25, "д"}}));
    EXPECT_TRUE(value.clipped(30, 40).empty());
}

TEST(SubtitleTrackOperations, CueAtIsHalfOpen) {
    const SubtitleTrack value =
        track(0, 10,
              {cue(1, 2, QStringLiteral("а")), cue(2, 3, QStringLiteral("б")),
               cue(4, 5, QStringLiteral("в"))});
    EXPECT_EQ(value.cue(1)->text, "а");
    EXPECT_EQ(value.cue(2)->text, "б");    // a line's end is the next one's start
    EXPECT_EQ(value.cue(3), std::nullopt); // no line starts where this one ends
    EXPECT_EQ(value.cue(5), std::nullopt);
}

TEST(SubtitleTrackOperations, UpdateCueReordersAndPiecesWithTheSameLineFollow) {
    const SubtitleCue moved = cue(1, 2, QStringLiteral("раз"));
    const SubtitleCue next = cue(3, 4, QStringLiteral("два"));
    SubtitleTrack value = track(0, 10, {moved, next});
    SubtitleCue inPiece = cue(1, 2, QStringLiteral("раз"));
    SubtitleCue nearlyTheSame = cue(1, 2.0000001, QStringLiteral("раз"));
    SubtitleTrack matching = track(0, 5, {inPiece});
    SubtitleTrack differing = track(0, 5, {nearlyTheSame});
    value.timelineTracks = CowVector<SubtitleTrack>({matching, differing});

    value.updateCue(moved.id, [](SubtitleCue& line) { line.edit(QStringLiteral("три"), 3.5, 5); });

    ASSERT_EQ(value.cues.size(), 2U);
    EXPECT_EQ(value.cues[0].id, next.id);
    EXPECT_EQ(value.cues[1].id, moved.id);
    EXPECT_EQ(value.cues[1].text, "три");

    const SubtitleCue& followed = (*value.timelineTracks)[0].cues[0];
    EXPECT_EQ(followed.id, inPiece.id);
    EXPECT_EQ(followed.text, "три");
    EXPECT_EQ(followed.start, 3.5);
    EXPECT_EQ(followed.end, 5);
    EXPECT_EQ((*value.timelineTracks)[1].cues[0], nearlyTheSame);

    const SubtitleTrack before = value;
    value.updateCue(QUuid::createUuid(), [](SubtitleCue& line) { line.text = "x"; });
    EXPECT_EQ(value, before);
}

TEST(SubtitleTrackOperations, MapTypographyChangesOnlyLinesThatHaveIt) {
    SubtitleCue styled = cue(0, 1, QStringLiteral("а"));
    styled.typography = oneBlock();
    SubtitleCue plain = cue(1, 2, QStringLiteral("б"));
    SubtitleTrack value = track(0, 5, {styled, plain});
    SubtitleTrack piece = track(0, 5, {styled, plain});
    value.timelineTracks = CowVector<SubtitleTrack>({piece});

    std::vector<QString> seen;
    value.mapTypography([&](const SubtitleCue& line, SubtitleTypography& typography) {
        seen.push_back(line.text);
        typography.blocks.mutate()[0].behindObject = true;
    });

    EXPECT_EQ(seen, (std::vector<QString>{"а", "а"}));
    EXPECT_TRUE(value.cues[0].typography->blocks[0].behindObject);
    EXPECT_FALSE(value.cues[1].typography.has_value());
    EXPECT_TRUE((*value.timelineTracks)[0].cues[0].typography->blocks[0].behindObject);
    EXPECT_FALSE((*value.timelineTracks)[0].cues[1].typography.has_value());
}

TEST(SubtitleTrackOperations, SrtTimesRoundHalvesUpAndNeverWrapHours) {
    struct Case {
        double time;
        const char* written;
    };
    const Case cases[] = {
        {0.0005, "00:00:00,001"}, {0.0004999, "00:00:00,000"}, {59.9996, "00:01:00,000"},
        {3723.5, "01:02:03,500"}, {360000, "100:00:00,000"},   {0, "00:00:00,000"},
    };
    for (const Case& c : cases) {
        const SubtitleTrack value = track(0, 400000, {cue(c.time, c.time + 1, "а")});
        const QString text = value.srt(0, 400000);
        EXPECT_TRUE(text.contains(QStringLiteral("\n%1 --> ").arg(c.written)))
            << c.time << text.toStdString();
    }

    // Relative to the range start; a line starting before it is clipped to it.
    EXPECT_EQ(track(0, 20, {cue(12.3456, 14.0004, "а")}).srt(10, 20),
              "1\n00:00:02,346 --> 00:00:04,000\nа\n");
    EXPECT_EQ(track(0, 20, {cue(5, 11, "а")}).srt(10, 20), "1\n00:00:00,000 --> 00:00:01,000\nа\n");
}

TEST(SubtitleTrackOperations, SrtLayoutIsExactAndTextsAreTrimmed) {
    const SubtitleTrack value = track(
        0, 10, {cue(1, 2, QStringLiteral("  Привет\n")), cue(3, 4.5, QStringLiteral("два\nряда"))});
    EXPECT_EQ(value.srt(0, 10), QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nПривет\n"
                                               "\n"
                                               "2\n00:00:03,000 --> 00:00:04,500\nдва\nряда\n"));
    EXPECT_EQ(value.srt(5, 10), "");
}

TEST(SubtitleTrackOperations, SrtWithAClockFollowsTheRetimedOutput) {
    const SubtitleTrack value = track(0, 20, {cue(12, 14, "а")});
    const auto twiceAsFast = [](double source) { return source / 2; };
    EXPECT_EQ(value.srt(10, 20, twiceAsFast), "1\n00:00:01,000 --> 00:00:02,000\nа\n");
}

TEST(SubtitleTrackOperations, SrtInWordModeWritesOneEntryPerShownWord) {
    const std::vector<SubtitleWord> words{{0, 0.5, "раз"}, {1.0, 1.5, "два"}};
    SubtitleTrack value = track(
        0, 10, {cue(0, 2, QStringLiteral("раз два"), words), cue(3, 4, QStringLiteral("три"))});
    value.style.displayMode = SubtitleDisplayMode::word;

    // The pause between words stays empty; numbering runs on across lines.
    EXPECT_EQ(value.srt(0, 10), QStringLiteral("1\n00:00:00,000 --> 00:00:00,500\nраз\n\n"
                                               "2\n00:00:01,000 --> 00:00:01,500\nдва\n\n"
                                               "3\n00:00:03,000 --> 00:00:04,000\nтри\n"));
    EXPECT_TRUE(value.srt(0.25, 10).startsWith(
        QStringLiteral("1\n00:00:00,000 --> 00:00:00,250\nраз\n\n2\n00:00:00,750 --> ")));
}

} // namespace
