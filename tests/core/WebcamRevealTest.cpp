/*
 * Checks a timed webcam reveal: its weight over time, its JSON form, its validity limits, and how
 * it is clipped, moved and given a new id when the timeline changes. An optional envelope links
 * these parts: it keeps the bounds of the uncut reveal, so that a cut piece still ramps where the
 * whole one did. Each test starts from a fresh reveal made by one of two helpers and changes only
 * what it needs.
 */
#include "core/WebcamReveal.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace morvane {
namespace {

// The parse result is dereferenced at once, so the text must be a well-formed UUID.
const QUuid revealID = *Uuid::parse("00000000-0000-0000-0000-0000000000B2");

// A valid reveal with no envelope. The validity table relies on this: each row spoils one thing in
// it.
WebcamReveal reveal() {
    return WebcamReveal{.id = revealID,
                        .start = 10,
                        .end = 14,
                        .presentation = WebcamPresentation::expanded,
                        .coverage = 0.8,
                        .rampIn = 0.45,
                        .rampOut = 0.45};
}

// The weight rises from 0 to 1 over rampIn and falls back over rampOut. With ramps of 0.5 s on
// 10…14, time 10.25 is halfway up and 13.75 halfway down, so both give 0.5; both ends and any time
// outside give 0.
TEST(WebcamReveal, WeightRampsAndEnvelope) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, end;
        // When empty, the reveal's own start and end serve as the envelope.
        std::optional<double> envelopeStart, envelopeEnd;
        double time, weight;
    };
    const Case cases[] = {
        {10, 14, {}, {}, 9.99, 0},
        {10, 14, {}, {}, 10, 0},
        {10, 14, {}, {}, 10.25, 0.5},
        {10, 14, {}, {}, 12, 1},
        {10, 14, {}, {}, 13.75, 0.5},
        {10, 14, {}, {}, 14, 0},
        {10, 14, {}, {}, nan, 0},
        // Shorter than both ramps: they shrink to 0.25 s each.
        {10, 10.5, {}, {}, 10.25, 1},
        {10, 10.5, {}, {}, 10.125, 0.5},
        // A piece cut from a longer reveal has no ramp at the cut.
        {12, 14, 10.0, 14.0, 12, 1},
        {12, 14, 10.0, 14.0, 13.75, 0.5},
        // An envelope without length never gives an undefined weight.
        {12, 14, 13.0, 13.0, 13, 0},
    };
    for (const Case& c : cases) {
        WebcamReveal r = reveal();
        r.start = c.start;
        r.end = c.end;
        // Replaces the helper's 0.45 so that the quarter-second times in the table fall exactly at
        // the middle of a ramp.
        r.rampIn = r.rampOut = 0.5;
        r.envelopeStart = c.envelopeStart;
        r.envelopeEnd = c.envelopeEnd;
        // A NaN weight fails here as well, because its difference from the expected value is never
        // within the tolerance.
        EXPECT_NEAR(r.weight(c.time), c.weight, 1e-12)
            << c.start << "…" << c.end << " at " << c.time;
    }
}

TEST(WebcamReveal, GoldenJson) {
    // The envelope keys are absent when unset. The id is written in upper case, unlike the lower
    // case that QUuid::toString() gives.
    const std::string minimal = R"({"coverage":0.8,"end":14,)"
                                R"("id":"00000000-0000-0000-0000-0000000000B2",)"
                                R"("presentation":"expanded","rampIn":0.45,"rampOut":0.45,)"
                                R"("start":10})";
    EXPECT_EQ(JsonWriter::write(Json(reveal())), minimal);
    EXPECT_EQ(decode<WebcamReveal>(parseJson(minimal)), reveal());

    WebcamReveal cut = reveal();
    cut.presentation = WebcamPresentation::fullFrame;
    // The envelope may start before 0, although the reveal itself may not.
    cut.envelopeStart = -5.0;
    cut.envelopeEnd = 20.0;
    const std::string full = R"({"coverage":0.8,"end":14,"envelopeEnd":20,"envelopeStart":-5,)"
                             R"("id":"00000000-0000-0000-0000-0000000000B2",)"
                             R"("presentation":"fullFrame","rampIn":0.45,"rampOut":0.45,)"
                             R"("start":10})";
    EXPECT_EQ(JsonWriter::write(Json(cut)), full);
    EXPECT_EQ(decode<WebcamReveal>(parseJson(full)), cut);

    // Coverage has no default when decoding, so a document without it is refused.
    Json noCoverage = parseJson(minimal);
    noCoverage.erase("coverage");
    EXPECT_THROW(decode<WebcamReveal>(noCoverage), JsonError);
    Json badID = parseJson(minimal);
    // The value is a string, as expected, but its content is not a UUID; that also raises
    // JsonError.
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(decode<WebcamReveal>(badID), JsonError);
}

TEST(WebcamReveal, Validity) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(WebcamReveal&);
        bool valid;
    } cases[] = {
        {"as made", [](WebcamReveal&) {}, true},
        {"inset", [](WebcamReveal& r) { r.presentation = WebcamPresentation::inset; }, false},
        {"coverage 0.4", [](WebcamReveal& r) { r.coverage = 0.4; }, true},
        {"coverage 0.39", [](WebcamReveal& r) { r.coverage = 0.39; }, false},
        {"coverage 0.96", [](WebcamReveal& r) { r.coverage = 0.96; }, false},
        {"ramp 0.009", [](WebcamReveal& r) { r.rampIn = 0.009; }, false},
        {"ramp 10.01", [](WebcamReveal& r) { r.rampOut = 10.01; }, false},
        {"start below 0", [](WebcamReveal& r) { r.start = -0.1; }, false},
        {"end past a year", [](WebcamReveal& r) { r.end = 31536000.5; }, false},
        {"start equals end", [](WebcamReveal& r) { r.end = r.start; }, false},
        {"NaN coverage",
         [](WebcamReveal& r) { r.coverage = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"envelope -5…12",
         [](WebcamReveal& r) {
             // The envelope need not contain the reveal: this one ends at 12, while the reveal
             // runs to 14.
             r.envelopeStart = -5.0;
             r.envelopeEnd = 12.0;
         },
         true},
        {"envelope reversed",
         [](WebcamReveal& r) {
             // Equal ends count as invalid too: the envelope must have a length, just as start
             // must lie before end.
             r.envelopeStart = 12.0;
             r.envelopeEnd = 12.0;
         },
         false},
    };
    for (const Case& c : cases) {
        WebcamReveal r = reveal();
        c.change(r);
        EXPECT_EQ(r.isValid(), c.valid) << c.name;
    }
}

} // namespace
} // namespace morvane

namespace {

// Sets only the id and the times; everything else keeps the type's defaults, and no envelope is
// given.
morvane::WebcamReveal tenToFourteen() {
    morvane::WebcamReveal reveal;
    reveal.id = QUuid(QStringLiteral("00000000-0000-0000-0000-00000000000a"));
    reveal.start = 10;
    reveal.end = 14;
    return reveal;
}

} // namespace

// The window is applied before the offset: 10…14 clipped to 0…12 is 10…12, and moving by 5 gives
// 15…17. The envelope is moved but not clipped, from 10…14 to 15…19, so no ramp out appears at the
// cut.
TEST(WebcamReveal, ShiftedIsClippedMovedAndKeepsTheWholeEnvelope) {
    const auto moved = tenToFourteen().shifted(5, 0, 12);
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::pair(moved->start, moved->end), std::pair(15.0, 17.0));
    EXPECT_EQ(std::pair(*moved->envelopeStart, *moved->envelopeEnd), std::pair(15.0, 19.0));
    EXPECT_EQ(moved->id, tenToFourteen().id);
    // Only touching, or apart: nothing.
    EXPECT_FALSE(tenToFourteen().shifted(0, 14, 20));
    EXPECT_FALSE(tenToFourteen().shifted(0, 0, 10));
}

TEST(WebcamReveal, RetimingIdDependsOnTheIdAndTheExactOffset) {
    const morvane::WebcamReveal reveal = tenToFourteen();
    EXPECT_EQ(reveal.retimingID(0), reveal.id);
    // Negative zero has other bits than 0 and would hash to another id, so it has to be treated as
    // no offset before the bits are used.
    EXPECT_EQ(reveal.retimingID(-0.0), reveal.id);
    // python3: bits = struct.unpack('<Q', struct.pack('<d', 2.0))[0]  → 4611686018427387904
    //          uuid.UUID(bytes=hashlib.sha256(
    //              b'00000000-0000-0000-0000-00000000000A:4611686018427387904').digest()[:16])
    EXPECT_EQ(reveal.retimingID(2), QUuid(QStringLiteral("0bd33c4f-5003-eecf-c481-b18562fcc174")));
    // The id comes from a hash and not from a random source, so repeating the same edit gives the
    // same id.
    EXPECT_EQ(reveal.retimingID(2), reveal.retimingID(2));
    // The same rule with 3.0 (bits 4613937818241073152).
    EXPECT_EQ(reveal.retimingID(3), QUuid(QStringLiteral("23e83991-e17f-c33e-9e1b-191dfadae759")));
}
