/*
 * Checks a canvas state's JSON form, its validity, its size and the ways two states are compared.
 * The tests start from canvas(), a valid 1920 × 1080 state without plan or zooms, and alter it
 * piece by piece. Decoding and judging are separate steps: decode asks for the keys and the right
 * types, while isValid looks at lengths, limits and nested values, so a decoded state still has to
 * be asked whether it is valid.
 */
#include "tracking/TrackingCanvasState.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "reframe/VerticalReframe.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Both identities have the 64 characters isValid asks for, but different letters, so swapping the
// two keys would show up in the JSON.
const QString sourceID = QString(64, u'a');
const QString clockID = QString(64, u'b');

VerticalReframe planOf(std::int64_t width, std::int64_t height, std::int64_t outputWidth) {
    return VerticalReframe::stacked(0, 10, width, height, outputWidth);
}

TrackingCanvasState canvas() {
    return TrackingCanvasState{sourceID, clockID, 1920, 1080, std::nullopt, {}, std::nullopt};
}

TEST(TrackingCanvasState, GoldenJsonMinimalAndFull) {
    // Keys stand in alphabetical order without spaces. The empty zoom list is written, while the
    // unset plan and base layouts are left out.
    const std::string minimal = R"({"autoZooms":[],"clockIdentity":")" + clockID.toStdString() +
                                R"(","sourceHeight":1080,"sourceIdentity":")" +
                                sourceID.toStdString() + R"(","sourceWidth":1920})";
    EXPECT_EQ(decode<TrackingCanvasState>(parseJson(minimal)), canvas());
    EXPECT_EQ(JsonWriter::write(Json(canvas())), minimal);

    TrackingCanvasState full = canvas();
    full.plan = planOf(1920, 1080, 1080);
    full.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{
        VideoForegroundBaseLayout{1, 2, {0, 0, 1, 1}, std::nullopt}};
    Json expected = parseJson(minimal);
    // The plan's JSON comes from its own encoder, so this test fixes the key it is stored under
    // and not its inner form.
    expected["plan"] = Json(*full.plan);
    expected["foregroundBaseLayouts"] =
        parseJson(R"([{"end":2,"start":1,"viewport":{"height":1,"width":1,"x":0,"y":0}}])");
    const std::string text = JsonWriter::write(expected);
    EXPECT_EQ(decode<TrackingCanvasState>(parseJson(text)), full);
    EXPECT_EQ(JsonWriter::write(Json(full)), text);
}

TEST(TrackingCanvasState, DecodingNeedsTheFiveKeys) {
    const Json j = Json(canvas());
    for (const char* key :
         {"sourceIdentity", "clockIdentity", "sourceWidth", "sourceHeight", "autoZooms"}) {
        // Each round starts from the complete object, so exactly one key is missing when decode
        // throws.
        Json broken = j;
        broken.erase(key);
        EXPECT_THROW(decode<TrackingCanvasState>(broken), JsonError) << key;
    }
    Json wrong = j;
    // A fractional width is an error; it is not rounded to a whole number.
    wrong["sourceWidth"] = 1920.5;
    EXPECT_THROW(decode<TrackingCanvasState>(wrong), JsonError);
    wrong = j;
    wrong["plan"] = Json::array();
    // EXPECT_THROW would not give access to the exception, and its path matters here: it must name
    // the key that held the wrong type. FAIL is reached only when decode does not throw.
    try {
        decode<TrackingCanvasState>(wrong);
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "plan");
    }
    // Decoding does not judge validity.
    Json invalid = j;
    // Five characters are too few for an identity, yet decode accepts them; only isValid objects.
    invalid["sourceIdentity"] = "short";
    EXPECT_FALSE(decode<TrackingCanvasState>(invalid).isValid());
}

TEST(TrackingCanvasState, Validity) {
    struct Case {
        const char* name;
        std::function<void(TrackingCanvasState&)> change;
        bool valid;
    };
    // The size limits are tried from both sides: 17 wide or 31 high is refused and 18 × 32 passes,
    // 32768 passes and 32769 is refused. Identities are judged by their length of 64 characters,
    // not by content or UTF-8 bytes, so 64 Cyrillic letters will do. A plan must be valid in
    // itself and also made for the state's source size.
    const Case cases[] = {
        {"as built", [](TrackingCanvasState&) {}, true},
        {"63-character source identity",
         [](TrackingCanvasState& c) { c.sourceIdentity = QString(63, u'x'); }, false},
        {"65-character clock identity",
         [](TrackingCanvasState& c) { c.clockIdentity = QString(65, u'x'); }, false},
        {"64 characters of any content",
         [](TrackingCanvasState& c) { c.sourceIdentity = QString(64, u'Ж'); }, true},
        {"width 17", [](TrackingCanvasState& c) { c.sourceWidth = 17; }, false},
        {"height 31", [](TrackingCanvasState& c) { c.sourceHeight = 31; }, false},
        {"18 by 32", [](TrackingCanvasState& c) { c.sourceWidth = 18, c.sourceHeight = 32; }, true},
        {"32768 square", [](TrackingCanvasState& c) { c.sourceWidth = c.sourceHeight = 32768; },
         true},
        {"32769 high", [](TrackingCanvasState& c) { c.sourceHeight = 32769; }, false},
        {"plan of the same source",
         [](TrackingCanvasState& c) { c.plan = planOf(1920, 1080, 720); }, true},
        {"valid plan of another size",
         [](TrackingCanvasState& c) { c.plan = planOf(1280, 720, 720); }, false},
        {"invalid plan", [](TrackingCanvasState& c) { c.plan = planOf(1920, 1080, 1000); }, false},
        {"empty base layouts",
         [](TrackingCanvasState& c) {
             c.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{};
         },
         true},
        {"invalid base layout",
         [](TrackingCanvasState& c) {
             // The layout ends at 1, before it starts at 2. One bad entry makes the whole state
             // invalid.
             c.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{
                 VideoForegroundBaseLayout{2, 1, {0, 0, 1, 1}, {}}};
         },
         false},
        {"invalid zoom",
         [](TrackingCanvasState& c) {
             VideoAutoZoom zoom;
             zoom.start = 2;
             zoom.end = 1;
             c.autoZooms = {zoom};
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case alters a new state, so no case can hide or cause another's result.
        TrackingCanvasState state = canvas();
        c.change(state);
        EXPECT_EQ(state.isValid(), c.valid) << c.name;
    }

    std::vector<VideoForegroundBaseLayout> layouts;
    // The layouts run 0–0.5, 1–1.5 and so on without touching, so only their number can be at
    // fault: 33 are refused, and 32 pass once the last is removed.
    for (int i = 0; i < 33; ++i)
        layouts.push_back({double(i), i + 0.5, {0, 0, 1, 1}, std::nullopt});
    TrackingCanvasState many = canvas();
    many.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>(layouts);
    EXPECT_FALSE(many.isValid());
    layouts.pop_back();
    many.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>(layouts);
    EXPECT_TRUE(many.isValid());
}

TEST(TrackingCanvasState, SizeEqualityAndSameness) {
    TrackingCanvasState state = canvas();
    EXPECT_EQ(state.width(), 1920);
    EXPECT_EQ(state.height(), 1080);
    // Without a plan the canvas has the source's size. With one it takes the plan's output width
    // and the matching 9:16 height: 1080 · 16 / 9 = 1920.
    state.plan = planOf(1920, 1080, 1080);
    EXPECT_EQ(state.width(), 1080);
    EXPECT_EQ(state.height(), 1920);

    TrackingCanvasState empty = canvas();
    empty.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{};
    EXPECT_NE(empty, canvas()); // an empty list is not an absent one
    EXPECT_TRUE(empty.isValid());

    TrackingCanvasState other = canvas();
    // Only the clock differs, so the source still counts as the same until the clock is compared
    // too.
    other.clockIdentity = QString(64, u'c');
    EXPECT_TRUE(other.hasSameSource(canvas()));
    EXPECT_FALSE(other.hasSameSourceAndClock(canvas()));
    other = canvas();
    // The source's size is part of its sameness: the identity is unchanged, but 1088 is not 1080.
    other.sourceHeight = 1088;
    EXPECT_FALSE(other.hasSameSource(canvas()));
    other = canvas();
    // A plan affects full equality but neither of the two sameness checks.
    other.plan = planOf(1920, 1080, 720);
    EXPECT_TRUE(other.hasSameSourceAndClock(canvas()));
    EXPECT_NE(other, canvas());
}

} // namespace
