#include "subtitles/SubtitleError.h"
#include "subtitles/SubtitleTranscriber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvane;

namespace {

SubtitleTrack parse(const std::string& json, double start = 10, double end = 20) {
    return SubtitleTranscriber::parseJSON(QByteArray::fromStdString(json), start, end, 3,
                                          QStringLiteral("ru"));
}

QString failure(const std::string& json) {
    try {
        parse(json);
    } catch (const SubtitleError& error) {
        return error.message();
    }
    return {};
}

std::string phrase(const std::string& text, const std::string& from, const std::string& to,
                   const std::string& words = "") {
    return R"({"text": ")" + text + R"(", "offsets": {"from": )" + from + R"(, "to": )" + to + "}" +
           (words.empty() ? "" : R"(, "words": )" + words) + "}";
}

std::string result(const std::vector<std::string>& phrases, const std::string& timing = "") {
    std::string list;
    for (const std::string& item : phrases)
        list += (list.empty() ? "" : ",") + item;
    return R"({"transcription": [)" + list + "]" +
           (timing.empty() ? "" : R"(, "word_timing": ")" + timing + "\"") + "}";
}

TEST(SubtitleResultParsing, PhrasesBecomeCuesPlacedInsideTheRange) {
    const SubtitleTrack track = parse(result({
        phrase("  Раз два\\n", "0", "2000"),
        phrase("три", "1500.5", "3000"),   // overlaps: starts where the first one ends
        phrase("четыре", "2500", "2900"),  // nothing left after the previous one: dropped
        phrase("пять", "9500", "12000"),   // cut at the range end
        phrase("шесть", "10000", "11000"), // starts at the range end: dropped
    }));
    ASSERT_EQ(track.cues.size(), 3U);
    EXPECT_EQ(track.cues[0].start, 10);
    EXPECT_EQ(track.cues[0].end, 12);
    EXPECT_EQ(track.cues[0].text, "Раз два");
    EXPECT_EQ(track.cues[1].start, 12);
    EXPECT_EQ(track.cues[1].end, 13);
    EXPECT_EQ(track.cues[2].start, 19.5);
    EXPECT_EQ(track.cues[2].end, 20);
    EXPECT_FALSE(track.cues[0].words.has_value());
    EXPECT_FALSE(track.cues[0].wordTimingEstimated.has_value());

    EXPECT_EQ(track.start, 10);
    EXPECT_EQ(track.end, 20);
    EXPECT_EQ(track.audioStreamIndex, 3);
    EXPECT_EQ(track.language, "ru");
    EXPECT_TRUE(track.burnIn);
    EXPECT_EQ(track.style, SubtitleStyle());
    EXPECT_FALSE(track.timelineTracks.has_value());
    EXPECT_FALSE(track.wordTimingContext.has_value());
    EXPECT_NE(track.cues[0].id, track.cues[1].id);

    // Times are not rounded; a range from 0 starts a cue exactly at its start.
    EXPECT_EQ(parse(result({phrase("а", "0", "333.3")}), 0, 1).cues[0].end, 0.3333);
    EXPECT_EQ(parse(result({phrase("а", "0", "500")}), 0, 1).cues[0].start, 0);
}

TEST(SubtitleResultParsing, MalformedPhrasesAreSkipped) {
    const SubtitleTrack track = parse(result({
        R"({"text": "нет отрезка"})",
        R"({"text": "отрезок не объект", "offsets": [0, 100]})",
        R"({"text": "нет начала", "offsets": {"to": 100}})",
        R"({"text": "начало текстом", "offsets": {"from": "0", "to": 100}})",
        R"({"text": 5, "offsets": {"from": 0, "to": 100}})",
        phrase("  ", "0", "100"),
        phrase("есть", "200", "300"),
    }));
    ASSERT_EQ(track.cues.size(), 1U);
    EXPECT_EQ(track.cues[0].text, "есть");
}

TEST(SubtitleResultParsing, WordsAreKeptOnlyWhenEveryOneFitsThePhrase) {
    const std::string good = R"([{"start": 0.1, "end": 0.4, "text": "Раз"},
                                 {"start": 0.5, "end": 0.9, "text": " два\n"}])";
    struct Case {
        const char* name;
        std::string words;
        bool kept;
    };
    std::string many = "[";
    for (int i = 0; i < 2001; ++i)
        many += std::string(i ? "," : "") + R"({"start": 0.1, "end": 0.2, "text": "а"})";
    many += "]";
    const Case cases[] = {
        {"fitting words", good, true},
        {"integer seconds", R"([{"start": 0, "end": 1, "text": "Раз"},
                                {"start": 1, "end": 2, "text": "два"}])",
         true},
        {"empty list", "[]", false},
        {"2001 words", many, false},
        {"a blank inside a word", R"([{"start": 0.1, "end": 0.4, "text": "Р аз"},
                                      {"start": 0.5, "end": 0.9, "text": "два"}])",
         false},
        {"a start before the previous one", R"([{"start": 0.5, "end": 0.6, "text": "Раз"},
                                                {"start": 0.4, "end": 0.9, "text": "два"}])",
         false},
        {"an empty span", R"([{"start": 0.5, "end": 0.5, "text": "Раз"},
                              {"start": 0.6, "end": 0.9, "text": "два"}])",
         false},
        {"past the phrase's end", R"([{"start": 0.1, "end": 0.4, "text": "Раз"},
                                      {"start": 0.5, "end": 2.1, "text": "два"}])",
         false},
        {"tokens that differ from the text", R"([{"start": 0.1, "end": 0.9, "text": "Раз"}])",
         false},
        {"a word that is not text", R"([{"start": 0.1, "end": 0.4, "text": 1},
                                        {"start": 0.5, "end": 0.9, "text": "два"}])",
         false},
    };
    for (const Case& c : cases) {
        const SubtitleTrack track =
            parse(result({phrase("Раз два", "0", "2000", c.words)}, "gigaam-token-frames-v1"));
        ASSERT_EQ(track.cues.size(), 1U) << c.name;
        const SubtitleCue& cue = track.cues[0];
        EXPECT_EQ(cue.text, "Раз два") << c.name;
        if (c.kept) {
            ASSERT_TRUE(cue.words.has_value()) << c.name;
            EXPECT_EQ(cue.words->size(), 2U) << c.name;
            EXPECT_FALSE(cue.wordTimingEstimated.has_value()) << c.name;
            EXPECT_EQ(cue.wordTimingSource, SubtitleWordTimingSource::gigaAMTokenFramesV1)
                << c.name;
        } else {
            EXPECT_FALSE(cue.words.has_value()) << c.name;
            EXPECT_EQ(cue.wordTimingEstimated, true) << c.name;
            EXPECT_FALSE(cue.wordTimingSource.has_value()) << c.name;
        }
    }

    // Word times are seconds from the range start, clamped into the cue.
    const SubtitleCue cue = parse(result({phrase("Раз два", "0", "2000", good)})).cues[0];
    EXPECT_EQ(cue.words->vector(),
              (std::vector<SubtitleWord>{{10.1, 10.4, "Раз"}, {10.5, 10.9, "два"}}));
    // Without the token-frame mark the words carry no source.
    EXPECT_FALSE(cue.wordTimingSource.has_value());
    // Words that are not objects leave the cue without words and without an estimate mark.
    const SubtitleCue plain = parse(result({phrase("Раз", "0", "2000", "[1, 2]")})).cues[0];
    EXPECT_FALSE(plain.words.has_value());
    EXPECT_FALSE(plain.wordTimingEstimated.has_value());
}

TEST(SubtitleResultParsing, APhrasePushedLaterThanItsStartLosesItsWords) {
    const std::string words = R"([{"start": 1.0, "end": 1.5, "text": "два"}])";
    const SubtitleTrack track = parse(result({
        phrase("раз", "0", "1200"),
        phrase("два", "1000", "2000", words), // pushed from 11.0 to 11.2
        phrase("три", "1999.5", "3000", R"([{"start": 2.1, "end": 2.5, "text": "три"}])"),
    }));
    ASSERT_EQ(track.cues.size(), 3U);
    EXPECT_EQ(track.cues[1].start, 11.2);
    EXPECT_FALSE(track.cues[1].words.has_value());
    EXPECT_EQ(track.cues[1].wordTimingEstimated, true);
    // Half a millisecond later is within the tolerance.
    EXPECT_TRUE(track.cues[2].words.has_value());
}

TEST(SubtitleResultParsing, UnsupportedShapesAndInvalidTracksFail) {
    const QString unsupported =
        QStringLiteral("Модель распознавания речи вернула неподдерживаемый результат.");
    const QString invalid = QStringLiteral("Некорректные таймкоды субтитров.");
    EXPECT_EQ(failure(R"({"transcription": 5})"), unsupported);
    EXPECT_EQ(failure(R"([])"), unsupported);
    EXPECT_EQ(failure(R"({"text": "нет списка"})"), unsupported);
    EXPECT_EQ(failure(R"({"transcription": [1]})"), unsupported);
    EXPECT_EQ(failure(result({phrase(std::string(2001, 'a'), "0", "100")})), invalid);
    EXPECT_EQ(failure(result({phrase("a\\u0000b", "0", "100")})), invalid);
    EXPECT_EQ(failure(result({phrase(std::string(2000, 'a'), "0", "100")})), QString());

    // An empty transcription is a track without cues; the caller says no speech was found.
    EXPECT_TRUE(parse(result({})).cues.empty());
    // Text that is not JSON keeps the parser's own error.
    EXPECT_THROW(parse("{"), Json::parse_error);
}

} // namespace
