#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "subtitles/SubtitleTrack.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace morvane;

namespace {

const QUuid cueId = *Uuid::parse(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid blockA = *Uuid::parse(QStringLiteral("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9"));
const QUuid blockB = *Uuid::parse(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
const QString digestA = QString(64, QChar(u'a'));
const QString digestB = QStringLiteral("0123456789abcdef").repeated(4);

const std::string defaultStyleText =
    R"({"background":false,"color":"white","displayMode":"sentence","highlightWords":false,)"
    R"("outline":true,"position":88,"size":5,"widthFraction":1,"wordExitSpring":false,)"
    R"("wordMinimumDuration":0.2,"wordSpring":true})";

template <class T> void expectGolden(const std::string& text, const T& expected) {
    EXPECT_EQ(decode<T>(parseJson(text)), expected) << text;
    EXPECT_EQ(JsonWriter::write(Json(expected)), text);
}

template <class T> std::string failurePath(const std::string& text) {
    try {
        decode<T>(parseJson(text));
    } catch (const JsonError& e) {
        return e.path().empty() ? "<document>" : e.path();
    }
    return "<no failure>";
}

TEST(SubtitleStoredForm, StyleWritesEveryKeyAndReadsMissingOnesAsDefaults) {
    EXPECT_EQ(JsonWriter::write(Json(SubtitleStyle())), defaultStyleText);
    EXPECT_EQ(decode<SubtitleStyle>(parseJson("{}")), SubtitleStyle());

    SubtitleStyle full;
    full.size = 7.5;
    full.position = 60;
    full.color = QStringLiteral("mint");
    full.outline = false;
    full.highlightWords = true;
    full.background = true;
    full.displayMode = SubtitleDisplayMode::word;
    full.wordMinimumDuration = 0.35;
    full.wordSpring = false;
    full.wordExitSpring = true;
    full.widthFraction = 0.5;
    expectGolden(R"({"background":true,"color":"mint","displayMode":"word","highlightWords":true,)"
                 R"("outline":false,"position":60,"size":7.5,"widthFraction":0.5,)"
                 R"("wordExitSpring":true,"wordMinimumDuration":0.35,"wordSpring":false})",
                 full);

    SubtitleStyle partial;
    partial.color = QStringLiteral("yellow");
    EXPECT_EQ(decode<SubtitleStyle>(parseJson(R"({"color":"yellow","extra":[1]})")), partial);
}

TEST(SubtitleStoredForm, WordAndContextGoldens) {
    expectGolden(R"({"end":1.25,"start":0.5,"text":"Привет"})",
                 SubtitleWord{0.5, 1.25, QStringLiteral("Привет")});
    expectGolden(R"({"audioStreamIndex":2,"clockIdentity":")" + digestB.toStdString() +
                     R"(","sourceIdentity":")" + digestA.toStdString() + R"("})",
                 SubtitleWordTimingContext{digestA, digestB, 2});
}

TEST(SubtitleStoredForm, MinimalCueReadsWithAllOptionalsAbsentAndWritesThemBackOmitted) {
    const std::string text =
        R"({"end":2,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","start":1,"text":"Да"})";
    SubtitleCue cue;
    cue.id = cueId;
    cue.start = 1;
    cue.end = 2;
    cue.text = QStringLiteral("Да");
    expectGolden(text, cue);
    const SubtitleCue read = decode<SubtitleCue>(parseJson(text));
    EXPECT_FALSE(read.words);
    EXPECT_FALSE(read.wordTimingEstimated);
    EXPECT_FALSE(read.wordTimingSource);
    EXPECT_FALSE(read.typography);
}

SubtitleCue fullCue() {
    SubtitleCue cue;
    cue.id = cueId;
    cue.start = 10;
    cue.end = 12;
    cue.text = QStringLiteral("Всем привет");
    cue.words = CowVector<SubtitleWord>{{10, 10.5, QStringLiteral("Всем")},
                                        {10.5, 11.75, QStringLiteral("привет")}};
    cue.wordTimingEstimated = false;
    cue.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    SubtitleBlock first;
    first.id = blockA;
    first.words = {0, 1};
    first.centerX = 0.25;
    first.centerY = 0.75;
    first.width = 0.5;
    first.fontSize = 48;
    first.color = VideoRGBA{1, 0.5, 0, 1};
    first.animation = VideoTextEnterAnimation::blurFade;
    first.timing = SubtitleBlockTiming::custom;
    first.showFrom = 0.25;
    first.showUntil = 1.5;
    SubtitleBlock second;
    second.id = blockB;
    second.words = {1, 2};
    second.timing = SubtitleBlockTiming::speech;
    cue.typography = SubtitleTypography{CowVector<SubtitleBlock>{first, second}, std::nullopt};
    return cue;
}

const std::string fullCueText =
    R"({"end":12,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","start":10,"text":"Всем привет",)"
    R"("typography":{"blocks":[)"
    R"({"animation":"blurFade","behindObject":false,"centerX":0.25,"centerY":0.75,)"
    R"("color":{"alpha":1,"blue":0,"green":0.5,"red":1},"fontSize":48,)"
    R"("id":"0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9","showFrom":0.25,"showUntil":1.5,)"
    R"("timing":"custom","width":0.5,"words":[0,1]},)"
    R"({"behindObject":false,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","showFrom":0,)"
    R"("showUntil":0,"timing":"speech","words":[1,2]}]},)"
    R"("wordTimingEstimated":false,"wordTimingSource":"gigaAMTokenFramesV1",)"
    R"("words":[{"end":10.5,"start":10,"text":"Всем"},{"end":11.75,"start":10.5,"text":"привет"}]})";

TEST(SubtitleStoredForm, FullCueGolden) {
    expectGolden(fullCueText, fullCue());
}

TEST(SubtitleStoredForm, MinimalAndFullTrackGoldens) {
    SubtitleTrack minimal;
    minimal.start = 0;
    minimal.end = 30;
    minimal.audioStreamIndex = 1;
    minimal.language = QStringLiteral("ru");
    const std::string minimalStored = R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,)"
                                      R"("language":"ru","start":0,"style":)" +
                                      defaultStyleText + "}";
    expectGolden(minimalStored, minimal);
    EXPECT_EQ(decode<SubtitleTrack>(parseJson(
                  R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru",)"
                  R"("start":0,"style":{}})")),
              minimal);

    SubtitleTrack subTrack = minimal;
    subTrack.start = 2.5;
    subTrack.end = 20;
    subTrack.wordTimingContext = SubtitleWordTimingContext{digestA, digestB, 1};
    SubtitleTrack full = minimal;
    full.end = 40;
    full.burnIn = true;
    full.cues = CowVector<SubtitleCue>{fullCue()};
    full.timelineTracks = CowVector<SubtitleTrack>{subTrack};
    full.wordTimingContext = subTrack.wordTimingContext;
    const std::string context = R"({"audioStreamIndex":1,"clockIdentity":")" +
                                digestB.toStdString() + R"(","sourceIdentity":")" +
                                digestA.toStdString() + R"("})";
    const std::string fullStored =
        R"({"audioStreamIndex":1,"burnIn":true,"cues":[)" + fullCueText +
        R"(],"end":40,"language":"ru","start":0,"style":)" + defaultStyleText +
        R"(,"timelineTracks":[{"audioStreamIndex":1,"burnIn":false,"cues":[],"end":20,)"
        R"("language":"ru","start":2.5,"style":)" +
        defaultStyleText + R"(,"wordTimingContext":)" + context + R"(}],"wordTimingContext":)" +
        context + "}";
    expectGolden(fullStored, full);
}

TEST(SubtitleStoredForm, EnumerationsReadOnlyTheirExactNames) {
    EXPECT_EQ(rawValue(SubtitleDisplayMode::word), QStringLiteral("word"));
    EXPECT_EQ(title(SubtitleDisplayMode::sentence), QStringLiteral("Вся реплика"));
    EXPECT_EQ(title(SubtitleDisplayMode::word), QStringLiteral("По одному слову"));
    EXPECT_EQ(title(SubtitleBlockTiming::speech), QStringLiteral("По речи"));
    EXPECT_EQ(title(SubtitleBlockTiming::phraseEnd), QStringLiteral("До конца реплики"));
    EXPECT_EQ(title(SubtitleBlockTiming::custom), QStringLiteral("Свой интервал"));
    EXPECT_EQ(subtitleBlockTimingFromRawValue(QStringLiteral("phraseEnd")),
              SubtitleBlockTiming::phraseEnd);
    EXPECT_EQ(subtitleBlockTimingFromRawValue(QStringLiteral("PhraseEnd")), std::nullopt);
    EXPECT_EQ(subtitleDisplayModeFromRawValue(QStringLiteral("words")), std::nullopt);
    EXPECT_EQ(subtitleWordTimingSourceFromRawValue(QStringLiteral("gigaAMTokenFramesV1")),
              SubtitleWordTimingSource::gigaAMTokenFramesV1);

    const std::string cue = R"({"end":2,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","start":1,)"
                            R"("text":"Да","wordTimingSource":)";
    EXPECT_NO_THROW(decode<SubtitleCue>(parseJson(cue + R"("gigaAMTokenFramesV1"})")));
    EXPECT_EQ(failurePath<SubtitleCue>(cue + R"("gigaam-token-frames-v1"})"), "wordTimingSource");
    EXPECT_EQ(failurePath<SubtitleStyle>(R"({"displayMode":"Word"})"), "displayMode");
}

TEST(SubtitleStoredForm, BlockWordRangeMustBeAnOrderedPairOfIntegers) {
    const auto block = [](const std::string& words) {
        return R"({"behindObject":false,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
               R"("showFrom":0,"showUntil":0,"timing":"speech","words":)" +
               words + "}";
    };
    EXPECT_EQ(failurePath<SubtitleBlock>(block("[3,2]")), "words");
    const SubtitleBlock empty = decode<SubtitleBlock>(parseJson(block("[2,2]")));
    EXPECT_EQ(empty.words, (SubtitleBlock::WordRange{2, 2}));
    EXPECT_FALSE(empty.isValid(10));
    EXPECT_EQ(failurePath<SubtitleBlock>(block("[1]")), "words");
    EXPECT_EQ(failurePath<SubtitleBlock>(block("[1,2,3]")), "words");
    EXPECT_EQ(failurePath<SubtitleBlock>(block("[0,2.5]")), "words[1]");
    EXPECT_EQ(failurePath<SubtitleBlock>(block(R"({"lower":0,"upper":1})")), "words");
    EXPECT_EQ(failurePath<SubtitleBlock>(block("[0,1e300]")), "words[1]");
}

TEST(SubtitleStoredForm, MalformedDocumentsFailWithThePathOfTheFirstFault) {
    const std::string valid = R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,)"
                              R"("language":"ru","start":0,"style":{}})";
    ASSERT_NO_THROW(decode<SubtitleTrack>(parseJson(valid)));

    struct Case {
        std::string document;
        std::string path;
    };
    const Case cases[] = {
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru","start":0})",
         "style"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru",)"
         R"("start":0,"style":null})",
         "style"},
        {R"({"audioStreamIndex":1.5,"burnIn":false,"cues":[],"end":30,"language":"ru",)"
         R"("start":0,"style":{}})",
         "audioStreamIndex"},
        {R"({"audioStreamIndex":1,"burnIn":"yes","cues":[],"end":30,"language":"ru",)"
         R"("start":0,"style":{}})",
         "burnIn"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":{},"end":30,"language":"ru",)"
         R"("start":0,"style":{}})",
         "cues"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":"30","language":"ru",)"
         R"("start":0,"style":{}})",
         "end"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru",)"
         R"("start":0,"style":{"size":"big"}})",
         "style.size"},
        {R"({"audioStreamIndex":1,"burnIn":false,"end":30,"language":"ru","start":0,)"
         R"("style":{},"cues":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","start":1,)"
         R"("end":2,"text":"Да","words":[{"start":1,"end":2}]}]})",
         "cues[0].words[0].text"},
        {R"({"audioStreamIndex":1,"burnIn":false,"end":30,"language":"ru","start":0,)"
         R"("style":{},"cues":[{"id":"not-a-uuid","start":1,"end":2,"text":"Да"}]})",
         "cues[0].id"},
        {R"({"audioStreamIndex":1,"burnIn":false,"end":30,"language":"ru","start":0,)"
         R"("style":{},"cues":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","start":1,)"
         R"("end":2,"text":"Да","typography":{}}]})",
         "cues[0].typography.blocks"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru","start":0,)"
         R"("style":{},"wordTimingContext":{"sourceIdentity":"a","clockIdentity":"b"}})",
         "wordTimingContext.audioStreamIndex"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru","start":0,)"
         R"("style":{},"timelineTracks":[{"audioStreamIndex":1}]})",
         "timelineTracks[0].start"},
        {R"({"audioStreamIndex":1,"burnIn":false,"cues":[],"end":30,"language":"ru","start":0,)"
         R"("style":{},"timelineTracks":{}})",
         "timelineTracks"},
        {"[]", "<document>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failurePath<SubtitleTrack>(c.document), c.path) << c.document;

    EXPECT_THROW(parseJson(valid.substr(0, valid.size() / 2)), JsonError);
}

std::string nestedTracks(int depth) {
    std::string document;
    for (int i = 0; i < depth; ++i)
        document += R"({"audioStreamIndex":0,"burnIn":false,"cues":[],"end":1,"language":"ru",)"
                    R"("start":0,"style":{},"timelineTracks":[)";
    document += R"({"audioStreamIndex":0,"burnIn":false,"cues":[],"end":1,"language":"ru",)"
                R"("start":0,"style":{}})";
    for (int i = 0; i < depth; ++i)
        document += "]}";
    return document;
}

TEST(SubtitleStoredForm, EndlesslyNestedSubTracksFailCleanly) {
    EXPECT_NO_THROW(decode<SubtitleTrack>(parseJson(nestedTracks(8))));
    EXPECT_THROW(decode<SubtitleTrack>(parseJson(nestedTracks(9))), JsonError);
    // Deep enough to exhaust the stack of an unbounded recursive reader.
    EXPECT_THROW(decode<SubtitleTrack>(parseJson(nestedTracks(20000))), JsonError);

    // A sub-track's own sub-tracks still read; the validity rule refuses them.
    SubtitleTrack inner;
    inner.end = 1;
    SubtitleTrack middle = inner;
    middle.timelineTracks = CowVector<SubtitleTrack>{inner};
    SubtitleTrack outer = inner;
    outer.timelineTracks = CowVector<SubtitleTrack>{middle};
    EXPECT_EQ(decode<SubtitleTrack>(parseJson(JsonWriter::write(Json(outer)))), outer);
    EXPECT_FALSE(outer.isValid());
    EXPECT_TRUE(middle.isValid());
}

TEST(SubtitleStoredForm, NonFiniteNumbersCannotBeWritten) {
    SubtitleTrack track;
    track.end = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(JsonWriter::write(Json(track)), JsonError);
}

} // namespace
