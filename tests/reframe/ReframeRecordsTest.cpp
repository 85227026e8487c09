/*
 * Checks the small records that describe where the subject is: a box, a tracked sample, a hand-set
 * key and a range of such keys. Each record is read from a golden JSON text and written back to
 * the same text, so member names, member order and number format are a fixed storage format. The
 * validity tests then walk along the limits, since decoding and validity are separate steps. A
 * range builds on the other records: its keys carry centres that follow the same limits as those
 * of a sample.
 */
#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "reframe/ManualReframeKey.h"
#include "reframe/ManualReframeRange.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

// Standing in the unnamed namespace, this name hides a global nan function from <cmath> for the
// tests below.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

const QUuid keyA = QUuid("{0A0A0A0A-0000-4000-8000-00000000000A}");
const QUuid keyB = QUuid("{0B0B0B0B-0000-4000-8000-00000000000B}");
const QUuid rangeID = QUuid("{11111111-2222-4333-8444-555555555555}");

// Broken text and wrong members both surface as JsonError, the first from parsing and the second
// from decoding, so tests can expect one type for both.
template <class T> T read(const std::string& text) {
    return decode<T>(parseJson(text));
}
// The text comes out compact, with the members in alphabetical order, which is why the golden
// strings can be compared as a whole.
template <class T> std::string write(const T& value) {
    return JsonWriter::write(Json(value));
}

TEST(SubjectBox, GoldenJson) {
    // The fractions are exact in binary, so the comparison needs no tolerance; a whole number is
    // written without a decimal point.
    const std::string golden = R"({"height":0.5,"width":0.25,"x":0.125,"y":0})";
    const SubjectBox box{0.125, 0, 0.25, 0.5};
    EXPECT_EQ(read<SubjectBox>(golden), box);
    EXPECT_EQ(write(box), golden);
}

// The right and bottom edges may pass the frame by 0.001, but the origin has no such slack:
// −0.0001 is already refused. Sizes must be above zero, and numbers that are not finite fail in
// any position tried here.
TEST(SubjectBox, ValidityAtTheFrameEdges) {
    struct Case {
        SubjectBox box;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, true},
        {{0.5, 0.5, 0.501, 0.501}, true}, // right and bottom edge at exactly 1.001
        {{0.5, 0, 0.5011, 1}, false},
        {{0, 0.5, 1, 0.5011}, false},
        {{-0.0001, 0, 0.5, 0.5}, false},
        {{0, -0.0001, 0.5, 0.5}, false},
        {{0, 0, 0, 0.5}, false},
        {{0, 0, 0.5, 0}, false},
        {{nan, 0, 0.5, 0.5}, false},
        {{0, 0, inf, 0.5}, false},
        {{0, 0, 0.5, nan}, false},
    };
    // The box id is printed on failure because the rows have no names.
    for (const Case& c : cases)
        EXPECT_EQ(c.box.isValid(), c.valid) << c.box.id().toStdString();
}

TEST(SubjectBox, IdentityAndOriginConversions) {
    // The id joins the four numbers with colons and keeps every digit needed to read the same
    // double back, so boxes that differ by one rounding step have different ids.
    EXPECT_EQ(SubjectBox({0.1, 0, 1, 0.30000000000000004}).id(), "0.1:0:1:0.30000000000000004");

    // Vision rectangles measure y from the bottom edge, so only y changes between the two forms.
    const SubjectBox box{0.1, 0.2, 0.3, 0.4};
    const QRectF vision = box.visionRect();
    EXPECT_DOUBLE_EQ(vision.x(), 0.1);
    EXPECT_DOUBLE_EQ(vision.y(), 0.4); // 1 − 0.2 − 0.4
    EXPECT_DOUBLE_EQ(vision.width(), 0.3);
    EXPECT_DOUBLE_EQ(vision.height(), 0.4);
    // The way back uses the same flip: 1 − 0.4 − 0.4 = 0.2.
    const SubjectBox back = SubjectBox::fromVisionRect(vision);
    EXPECT_DOUBLE_EQ(back.y, 0.2);
    EXPECT_DOUBLE_EQ(back.height, 0.4);

    // A rectangle with a negative size is standardised first.
    EXPECT_EQ(SubjectBox::fromRect(QRectF(0.5, 0.75, -0.25, -0.5)),
              (SubjectBox{0.25, 0.25, 0.25, 0.5}));
}

// An absent incoming centre is left out of the text instead of being written as null, so samples
// without a jump stay short.
TEST(ReframeSample, GoldenJsonMinimalAndFull) {
    const std::string minimal = R"({"centerX":0.5,"centerY":0.25,"confident":false,"time":1.5})";
    const ReframeSample plain{1.5, 0.5, 0.25, false, std::nullopt};
    EXPECT_EQ(read<ReframeSample>(minimal), plain);
    EXPECT_EQ(write(plain), minimal);

    const std::string full = R"({"centerX":0.5,"centerY":0.25,"confident":true,)"
                             R"("incomingCenter":{"x":0.75,"y":1},"time":2})";
    const ReframeSample jump{2, 0.5, 0.25, true, ReframeSample::Center{0.75, 1}};
    EXPECT_EQ(read<ReframeSample>(full), jump);
    EXPECT_EQ(write(jump), full);
}

TEST(ReframeSample, RefusesWrongTypesWithTheMemberPath) {
    // FAIL stands inside the try because it is reached only when reading did not throw; it then
    // ends the test.
    try {
        read<ReframeSample>(R"({"centerX":0.5,"centerY":0.25,"confident":1,"time":1})");
        FAIL() << "a number is not a Boolean";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "confident");
    }
    try {
        read<ReframeSample>(R"({"centerX":0.5,"centerY":0.25,"confident":true,"time":1,)"
                            R"("incomingCenter":{"x":"0.5","y":0}})");
        FAIL() << "a string is not a number";
    } catch (const JsonError& e) {
        // The path of a nested member is joined with dots, so the message leads to the exact value
        // and not just to the object around it.
        EXPECT_EQ(e.path(), "incomingCenter.x");
    }
    // The first text lacks "confident", the second breaks off in the middle of a name.
    EXPECT_THROW(read<ReframeSample>(R"({"centerX":0.5,"centerY":0.25,"time":1})"), JsonError);
    EXPECT_THROW(read<ReframeSample>(R"({"centerX":0.5,"centerY":0.25,"confid)"), JsonError);
}

TEST(ReframeSample, CenterValidity) {
    EXPECT_TRUE((ReframeSample::Center{0, 1}).isValid());
    EXPECT_TRUE((ReframeSample::Center{1, 0}).isValid());
    EXPECT_FALSE((ReframeSample::Center{1.0000001, 0.5}).isValid());
    EXPECT_FALSE((ReframeSample::Center{0.5, -0.0000001}).isValid());
    EXPECT_FALSE((ReframeSample::Center{nan, 0.5}).isValid());
    EXPECT_FALSE((ReframeSample::Center{0.5, inf}).isValid());
}

TEST(ManualReframeKey, GoldenJsonMinimalAndFull) {
    // Ids are written in upper case without the braces that the QUuid constants carry.
    const std::string minimal =
        R"({"centerX":0.5,"centerY":0.5,)"
        R"("id":"0A0A0A0A-0000-4000-8000-00000000000A","jump":false,"time":3})";
    const ManualReframeKey plain{keyA, 3, 0.5, 0.5, false, std::nullopt};
    EXPECT_EQ(read<ManualReframeKey>(minimal), plain);
    EXPECT_EQ(write(plain), minimal);

    // A jump flag and an incoming centre are stored side by side as separate members; the minimal
    // text has the flag without the centre.
    const std::string full = R"({"centerX":0.25,"centerY":0.75,)"
                             R"("id":"0B0B0B0B-0000-4000-8000-00000000000B",)"
                             R"("incomingCenter":{"x":0.5,"y":0.5},"jump":true,"time":3.25})";
    const ManualReframeKey correction{keyB, 3.25, 0.25,
                                      0.75, true, ReframeSample::Center{0.5, 0.5}};
    EXPECT_EQ(read<ManualReframeKey>(full), correction);
    EXPECT_EQ(write(correction), full);

    // "jump" has no default when reading.
    EXPECT_THROW(read<ManualReframeKey>(R"({"centerX":0.5,"centerY":0.5,)"
                                        R"("id":"0A0A0A0A-0000-4000-8000-00000000000A","time":3})"),
                 JsonError);
}

TEST(ManualReframeRange, GoldenJson) {
    const std::string golden =
        R"({"end":4,"id":"11111111-2222-4333-8444-555555555555","keys":[)"
        R"({"centerX":0.5,"centerY":0.5,"id":"0A0A0A0A-0000-4000-8000-00000000000A",)"
        R"("jump":false,"time":3}],"start":2})";
    // The range writes its keys in full inside itself, each with its own sorted members, so a
    // change to the key format also changes this text.
    const ManualReframeRange range{
        rangeID, 2, 4, {ManualReframeKey{keyA, 3, 0.5, 0.5, false, std::nullopt}}};
    EXPECT_EQ(read<ManualReframeRange>(golden), range);
    EXPECT_EQ(write(range), golden);
}

// The range is fixed at 2 to 4 s; the rows below choose their key times around these two borders.
ManualReframeRange rangeWithKeys(std::vector<ManualReframeKey> keys) {
    return ManualReframeRange{rangeID, 2, 4, CowVector<ManualReframeKey>(std::move(keys))};
}

TEST(ManualReframeRange, Validity) {
    struct Case {
        const char* name;
        ManualReframeRange range;
        bool valid;
    };
    // Keys must exist, rise strictly in time, have distinct ids and lie from 2 to 4 with both ends
    // included. The rows for the empty and the infinite range use a key that fits, so that the
    // range itself is what fails.
    const Case cases[] = {
        {"one key inside", rangeWithKeys({{keyA, 3, 0.5, 0.5, false, std::nullopt}}), true},
        {"no keys", rangeWithKeys({}), false},
        {"key at the start", rangeWithKeys({{keyA, 2, 0, 1, false, std::nullopt}}), true},
        {"key exactly at the end", rangeWithKeys({{keyA, 4, 0.5, 0.5, false, std::nullopt}}), true},
        {"key past the end", rangeWithKeys({{keyA, 4.000001, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"key before the start", rangeWithKeys({{keyA, 1.999999, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"two keys at one time",
         rangeWithKeys(
             {{keyA, 3, 0.5, 0.5, false, std::nullopt}, {keyB, 3, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"keys out of order",
         rangeWithKeys({{keyA, 3.5, 0.5, 0.5, false, std::nullopt},
                        {keyB, 3, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"repeated key id",
         rangeWithKeys({{keyA, 3, 0.5, 0.5, false, std::nullopt},
                        {keyA, 3.5, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"centre outside", rangeWithKeys({{keyA, 3, 1.01, 0.5, false, std::nullopt}}), false},
        {"centre not a number", rangeWithKeys({{keyA, 3, 0.5, nan, false, std::nullopt}}), false},
        {"key time not a number", rangeWithKeys({{keyA, nan, 0.5, 0.5, false, std::nullopt}}),
         false},
        {"invalid incoming centre",
         rangeWithKeys({{keyA, 3, 0.5, 0.5, false, ReframeSample::Center{0.5, 2}}}), false},
        {"valid incoming centre",
         rangeWithKeys({{keyA, 3, 0.5, 0.5, false, ReframeSample::Center{0.5, 1}}}), true},
        {"empty time range",
         ManualReframeRange{rangeID, 4, 4, {{keyA, 4, 0.5, 0.5, false, std::nullopt}}}, false},
        {"infinite end",
         ManualReframeRange{rangeID, 2, inf, {{keyA, 3, 0.5, 0.5, false, std::nullopt}}}, false},
    };
    // The name goes into the message, as several rows differ only in one number.
    for (const Case& c : cases)
        EXPECT_EQ(c.range.isValid(), c.valid) << c.name;

    // The limit is 10000 keys. The step of 0.0001 puts the last key at 2 + 10000 × 0.0001 = 3,
    // well inside the range, so only the count can make it invalid.
    std::vector<ManualReframeKey> many;
    for (int i = 0; i < 10001; ++i)
        many.push_back({QUuid::createUuid(), 2 + i * 0.0001, 0.5, 0.5, false, std::nullopt});
    EXPECT_FALSE(rangeWithKeys(many).isValid());
    many.pop_back();
    EXPECT_TRUE(rangeWithKeys(many).isValid());
}

// The end belongs to the next range, although a key exactly at the end is valid. NaN fails because
// comparisons with it are false.
TEST(ManualReframeRange, ContainsIsHalfOpen) {
    const ManualReframeRange range = rangeWithKeys({{keyA, 3, 0.5, 0.5, false, std::nullopt}});
    EXPECT_TRUE(range.contains(2));
    EXPECT_TRUE(range.contains(3.999999));
    EXPECT_FALSE(range.contains(4));
    EXPECT_FALSE(range.contains(1.999999));
    EXPECT_FALSE(range.contains(nan));
}

} // namespace
