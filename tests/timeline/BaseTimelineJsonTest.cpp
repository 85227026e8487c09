/*
 * Fixes the JSON form of a timeline in both directions: text is parsed and decoded into values,
 * and values are written and compared with the exact text. Reading and judging are separate steps.
 * Decoding asks only for the required keys with the right types and otherwise throws an error that
 * carries the path of the fault; isValid then applies the limits of the model. One test follows
 * the whole route of reading, editing and writing.
 */
#include "TimelineFixtures.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const BaseTimelineSource picture{"/Media/title card.png", 31536000, true};

// Every key of the three objects: a source span with a name, black filler, and a picture.
constexpr const char* fullDocument =
    R"({"sourceDuration":120.5,"spans":[)"
    R"({"id":"00000000-0000-0000-0000-000000000001","isBlack":false,"name":"Вступление",)"
    R"("sourceEnd":10,"sourceStart":0},)"
    R"({"id":"00000000-0000-0000-0000-000000000002","isBlack":true,"sourceEnd":3,"sourceStart":0},)"
    R"({"id":"00000000-0000-0000-0000-000000000003","isBlack":false,)"
    R"("source":{"duration":31536000,"isImage":true,"path":"\/Media\/title card.png"},)"
    R"("sourceEnd":5,"sourceStart":0}]})";

// Must describe the same timeline as fullDocument: one test compares them both ways, so change
// them together.
BaseTimeline fullTimeline() {
    return timeline(120.5, {sourceSpan(1, 0, 10, QStringLiteral("Вступление")), blackSpan(2, 3),
                            mediaSpan(3, 0, 5, picture)});
}

TEST(BaseTimelineJson, ReadsAndWritesTheFullGoldenDocument) {
    const BaseTimeline decoded = decode<BaseTimeline>(parseJson(fullDocument));
    EXPECT_EQ(decoded, fullTimeline());
    EXPECT_TRUE(decoded.isValid());
    // The text is compared whole, so sorted keys, escaped slashes, plain Cyrillic letters, no
    // spaces and whole numbers without a decimal point are all part of the format.
    EXPECT_EQ(JsonWriter::write(Json(fullTimeline())), fullDocument);
}

TEST(BaseTimelineJson, FillsDefaultsOfTheMinimalDocument) {
    // No "isBlack", no "source", no "name", no "isImage"; an unknown key is ignored.
    const char* minimal =
        R"({"sourceDuration":60,"future":1,"spans":[)"
        R"({"id":"00000000-0000-0000-0000-000000000001","sourceStart":0,"sourceEnd":20},)"
        R"({"id":"00000000-0000-0000-0000-000000000002","sourceStart":0,"sourceEnd":5,)"
        R"("source":{"path":"\/clip.mov","duration":7.5}}]})";
    // A missing "isImage" stays empty and is not filled in with false.
    const BaseTimelineSource clip{"/clip.mov", 7.5, std::nullopt};
    const BaseTimeline expected = timeline(60, {sourceSpan(1, 0, 20), mediaSpan(2, 0, 5, clip)});
    const BaseTimeline decoded = decode<BaseTimeline>(parseJson(minimal));
    EXPECT_EQ(decoded, expected);
    // Absent and false are different values.
    ASSERT_TRUE(decoded.spans[1].source);
    EXPECT_NE(*decoded.spans[1].source, (BaseTimelineSource{"/clip.mov", 7.5, false}));
    // Writing treats the missing keys differently: "isBlack" is written as false, while an absent
    // name, source or "isImage" leaves no key at all. The unknown key is not kept.
    EXPECT_EQ(
        JsonWriter::write(Json(expected)),
        R"({"sourceDuration":60,"spans":[)"
        R"({"id":"00000000-0000-0000-0000-000000000001","isBlack":false,"sourceEnd":20,"sourceStart":0},)"
        R"({"id":"00000000-0000-0000-0000-000000000002","isBlack":false,)"
        R"("source":{"duration":7.5,"path":"\/clip.mov"},"sourceEnd":5,"sourceStart":0}]})");

    EXPECT_EQ(decode<BaseTimeline>(parseJson(R"({"sourceDuration":1,"spans":[]})")),
              timeline(1, {}));
}

TEST(BaseTimelineJson, GoldenDocumentReadEditedAndWritten) {
    BaseTimeline read = decode<BaseTimeline>(parseJson(fullDocument));
    // Remove 8–11: the end of the first span and the first second of the black filler.
    const auto removal = read.removing(8, 11);
    // The spans are shown at 0–10, 10–13 and 13–18, so the cut leaves source 0–8 of the first and
    // 1–3 of the black.
    ASSERT_TRUE(removal);
    // Then show the picture for 4 s instead of 5.
    const auto trim = removal->after.trimming(fixedID(3), 0, 4);
    // The picture was moved but not cut, so id 3 still finds it.
    ASSERT_TRUE(trim);
    // "sourceDuration" stays 120.5 although the result plays only 8 + 2 + 4 = 14 s: it measures
    // the source, not the edit.
    EXPECT_EQ(
        JsonWriter::write(Json(trim->after)),
        R"({"sourceDuration":120.5,"spans":[)"
        R"({"id":"00000000-0000-0000-0000-000000000001","isBlack":false,"name":"Вступление",)"
        R"("sourceEnd":8,"sourceStart":0},)"
        R"({"id":"00000000-0000-0000-0000-000000000002","isBlack":true,"sourceEnd":3,"sourceStart":1},)"
        R"({"id":"00000000-0000-0000-0000-000000000003","isBlack":false,)"
        R"("source":{"duration":31536000,"isImage":true,"path":"\/Media\/title card.png"},)"
        R"("sourceEnd":4,"sourceStart":0}]})");
}

TEST(BaseTimelineJson, RangeKeys) {
    EXPECT_EQ(JsonWriter::write(Json(BaseTimelineRange{1.5, 4})), R"({"end":4,"start":1.5})");
    EXPECT_EQ(decode<BaseTimelineRange>(parseJson(R"({"start":2,"end":3})")),
              (BaseTimelineRange{2, 3}));
    // Both ends are required; a missing one is not read as 0.
    EXPECT_THROW(decode<BaseTimelineRange>(parseJson(R"({"start":2})")), JsonError);
}

TEST(BaseTimelineJson, RefusesMalformedDocumentsWithThePathOfTheFault) {
    // A well-formed id for the rows whose fault comes later in the span, so that decoding does not
    // stop at the id.
    const std::string id = R"("id":"00000000-0000-0000-0000-000000000001")";
    struct Case {
        std::string document;
        std::string path;
    };
    // Paths join keys with dots and give list positions in brackets, counted from 0. A missing key
    // and a value of the wrong type report the same path. Types are strict: 1 is no boolean, and
    // an id in braces is refused. A fault in the outermost value has an empty path.
    const Case cases[] = {
        {R"({"spans":[]})", "sourceDuration"},
        {R"({"sourceDuration":"120","spans":[]})", "sourceDuration"},
        {R"({"sourceDuration":120})", "spans"},
        {R"({"sourceDuration":120,"spans":{}})", "spans"},
        {R"({"sourceDuration":120,"spans":[{"sourceStart":0,"sourceEnd":1}]})", "spans[0].id"},
        {R"({"sourceDuration":120,"spans":[{"id":"{00000000-0000-0000-0000-000000000001}","sourceStart":0,"sourceEnd":1}]})",
         "spans[0].id"},
        {R"({"sourceDuration":120,"spans":[{)" + id + R"(,"sourceEnd":1}]})",
         "spans[0].sourceStart"},
        {R"({"sourceDuration":120,"spans":[{)" + id + R"(,"sourceStart":0}]})",
         "spans[0].sourceEnd"},
        {R"({"sourceDuration":120,"spans":[{)" + id +
             R"(,"sourceStart":0,"sourceEnd":1,"isBlack":1}]})",
         "spans[0].isBlack"},
        {R"({"sourceDuration":120,"spans":[{)" + id +
             R"(,"sourceStart":0,"sourceEnd":1,"name":7}]})",
         "spans[0].name"},
        {R"({"sourceDuration":120,"spans":[{)" + id +
             R"(,"sourceStart":0,"sourceEnd":1,"source":{"path":"\/a"}}]})",
         "spans[0].source.duration"},
        {R"({"sourceDuration":120,"spans":[{)" + id +
             R"(,"sourceStart":0,"sourceEnd":1,"source":{"path":"\/a","duration":1,"isImage":"yes"}}]})",
         "spans[0].source.isImage"},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        // The exception is caught by hand because its path has to be compared. ADD_FAILURE only
        // records the failure, so the remaining rows still run.
        try {
            decode<BaseTimeline>(parseJson(c.document));
            ADD_FAILURE() << "accepted " << c.document;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), c.path) << c.document;
        }
    }
    // A truncated document fails to parse.
    const std::string text(fullDocument);
    // Cutting the text in half leaves its objects unclosed. Parsing itself throws here, before any
    // decoding.
    EXPECT_THROW(parseJson(text.substr(0, text.size() / 2)), JsonError);
}

TEST(BaseTimelineJson, ReadersAcceptAnyNumbersAndValidityIsCheckedAfterwards) {
    // A negative duration and a start after the end are still numbers, so decoding succeeds and
    // only isValid objects.
    const BaseTimeline reversed = decode<BaseTimeline>(
        parseJson(R"({"sourceDuration":-5,"spans":[{"id":"00000000-0000-0000-0000-000000000001",)"
                  R"("sourceStart":4,"sourceEnd":2}]})"));
    EXPECT_FALSE(reversed.isValid());

    // More spans than the model allows: read, then refused by the validity check.
    Json spans = Json::array();
    // Distinct ids and short spans inside the 60 s source leave the count as the only broken rule.
    for (int i = 0; i < 4097; ++i)
        spans.push_back(Json(sourceSpan(i + 1, 0, 0.01)));
    const BaseTimeline tooMany =
        decode<BaseTimeline>(Json{{"sourceDuration", 60}, {"spans", spans}});
    EXPECT_EQ(tooMany.spans.size(), 4097u);
    EXPECT_FALSE(tooMany.isValid());
    // JSON has no notation for NaN, so writing throws instead of producing text that no reader
    // accepts.
    EXPECT_THROW(JsonWriter::write(Json(timeline(std::nan(""), {}))), JsonError);
}

} // namespace
