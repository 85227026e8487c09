/*
 * Checks one speed effect, from its stored form to the rate it gives at a moment. Effects are
 * built in code by a helper or decoded from JSON, then compared as whole values, so a member lost
 * on the way shows up as an inequality. The validity tests fix the limits that the rate functions
 * rely on: an effect that fails them plays at rate 1. The later tests trace ramps through an
 * envelope that may be wider than the effect, which lets a cut part keep the shape of the whole.
 * Intervals are half-open throughout: the start belongs to the effect and the end does not.
 */
#include "speed/VideoSpeedEffect.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace morvane;

namespace {

// Inside the unnamed namespace this name hides the C library function nan() for the tests below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The parse result is dereferenced without a check, so pass only well-formed UUID text.
QUuid uuid(const char* text) {
    return *Uuid::parse(QString::fromLatin1(text));
}

const QUuid effectID = uuid("5EED0000-0000-4000-8000-000000000001");
// The three IDs differ in their first byte, 0A < 7F < F0, so their sorted order is known in
// advance. F0 has its top bit set, so a comparison of signed bytes would wrongly put highID first.
const QUuid lowID = uuid("0A000000-0000-4000-8000-000000000000");
const QUuid midID = uuid("7F000000-0000-4000-8000-000000000000");
const QUuid highID = uuid("F0000000-0000-4000-8000-000000000000");

// Members not set here keep the defaults of the type, among them rate 2, no ramps and smooth
// curves. The ID is random unless given, because a list with a repeated ID is invalid and the list
// tests need distinct ones.
VideoSpeedEffect effect(double start, double end, QUuid id = QUuid::createUuid()) {
    VideoSpeedEffect e;
    e.id = id;
    e.start = start;
    e.end = end;
    return e;
}

// Turns a decoding result into one string that a table can hold: "path: reason" for a JsonError,
// "no error" otherwise. An error at the root has an empty path, so its text starts with ": ".
// Other exception types pass through and fail the test.
std::string decodeFailure(const std::string& text) {
    try {
        decode<VideoSpeedEffect>(parseJson(text));
        return "no error";
    } catch (const JsonError& e) {
        return e.path() + ": " + e.reason();
    }
}

// ---- Curves ----

TEST(VideoSpeedCurve, ValuesAndClamping) {
    // The midpoint tells the easing directions apart: 0.5 squared is 0.25 for easeIn, and 1 - 0.25
    // is 0.75 for easeOut. Linear and smooth agree there, so they need the extra check at 0.25
    // after the loop.
    const struct {
        VideoSpeedCurve curve;
        const char* name;
        double half;
    } cases[] = {
        {VideoSpeedCurve::linear, "linear", 0.5},
        {VideoSpeedCurve::smooth, "smooth", 0.5},
        {VideoSpeedCurve::easeIn, "easeIn", 0.25},
        {VideoSpeedCurve::easeOut, "easeOut", 0.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(speedCurveValue(c.curve, 0.5), c.half) << c.name;
        EXPECT_EQ(speedCurveValue(c.curve, 0), 0) << c.name;
        EXPECT_EQ(speedCurveValue(c.curve, 1), 1) << c.name;
        // Progress outside 0 to 1 is clamped to the nearer end, infinity included. NaN has no
        // nearer end and gives 0, so it can't spread into a rate.
        EXPECT_EQ(speedCurveValue(c.curve, 1.7), 1) << c.name;
        EXPECT_EQ(speedCurveValue(c.curve, inf), 1) << c.name;
        EXPECT_EQ(speedCurveValue(c.curve, -0.3), 0) << c.name;
        EXPECT_EQ(speedCurveValue(c.curve, nan), 0) << c.name;
        EXPECT_EQ(JsonWriter::write(Json(c.curve)), std::string("\"") + c.name + "\"");
    }
    // Matches 3t² - 2t³ at t = 0.25: 0.1875 - 0.03125 = 0.15625, where linear would give 0.25.
    EXPECT_DOUBLE_EQ(speedCurveValue(VideoSpeedCurve::smooth, 0.25), 0.15625);
    EXPECT_EQ(allVideoSpeedCurves.size(), 4u);
    EXPECT_EQ(allVideoSpeedCurves.front(), VideoSpeedCurve::linear);
    EXPECT_THROW(decode<VideoSpeedCurve>(Json("bounce")), JsonError);
    // Case names are matched with regard to letter case, so "Smooth" is as unknown as "bounce".
    EXPECT_THROW(decode<VideoSpeedCurve>(Json("Smooth")), JsonError);
}

// ---- JSON ----

TEST(VideoSpeedEffectJson, MinimalDocumentTakesTheDefaults) {
    // Only id, start and end are required; the other members fall back to their defaults.
    const std::string minimal =
        R"({"end":14,"id":"5EED0000-0000-4000-8000-000000000001","start":10})";
    // Keys are written in alphabetical order. Members with a default value are still written,
    // while an unset name and unset envelope bounds are left out instead of becoming null.
    const std::string written =
        R"({"enabled":true,"end":14,"entryCurve":"smooth","entryRate":1,"excludedAudioTrackIDs":[],)"
        R"("excludedObjectIDs":[],"excludesPrimaryAudio":false,"exitCurve":"smooth","exitRate":1,)"
        R"("id":"5EED0000-0000-4000-8000-000000000001","rampIn":0,"rampOut":0,"rate":2,"start":10})";
    const VideoSpeedEffect expected = effect(10, 14, effectID);
    EXPECT_EQ(decode<VideoSpeedEffect>(parseJson(minimal)), expected);
    EXPECT_EQ(decode<VideoSpeedEffect>(parseJson(written)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), written);
    EXPECT_TRUE(expected.isValid());
}

TEST(VideoSpeedEffectJson, FullDocumentMatchesGoldenBytes) {
    // The comparison is byte for byte, so key order, upper-case IDs, number format and the escaped
    // slash are all part of the format. The raw string keeps the backslash in "\/" as it stands.
    const std::string full =
        R"({"enabled":false,"end":18,"entryCurve":"easeIn","entryRate":0.5,)"
        R"("envelopeEnd":20.5,"envelopeStart":-4,)"
        R"("excludedAudioTrackIDs":["7F000000-0000-4000-8000-000000000000"],)"
        R"("excludedObjectIDs":["0A000000-0000-4000-8000-000000000000",)"
        R"("7F000000-0000-4000-8000-000000000000","F0000000-0000-4000-8000-000000000000"],)"
        R"("excludesPrimaryAudio":true,"exitCurve":"easeOut","exitRate":3,)"
        R"("id":"5EED0000-0000-4000-8000-000000000001","name":"Пролёт \/ камера",)"
        R"("rampIn":1.5,"rampOut":2.25,"rate":0.25,"start":2})";
    // Each member set below differs from its default. A member that the reader or the writer
    // forgets therefore breaks one of the two comparisons.
    VideoSpeedEffect expected = effect(2, 18, effectID);
    expected.rate = 0.25;
    expected.entryRate = 0.5;
    expected.exitRate = 3;
    expected.rampIn = 1.5;
    expected.rampOut = 2.25;
    // An envelope may begin before zero, unlike the effect itself. Here [-4, 20.5] contains [2,
    // 18), as validity demands.
    expected.envelopeStart = -4;
    expected.envelopeEnd = 20.5;
    expected.entryCurve = VideoSpeedCurve::easeIn;
    expected.exitCurve = VideoSpeedCurve::easeOut;
    expected.enabled = false;
    expected.name = QStringLiteral("Пролёт / камера");
    // Given as high, low, mid, yet expected in the JSON as low, mid, high: the set's ordering
    // decides what is written.
    expected.excludedObjectIDs = {highID, lowID, midID};
    expected.excludedAudioTrackIDs = {midID};
    expected.excludesPrimaryAudio = true;

    EXPECT_EQ(decode<VideoSpeedEffect>(parseJson(full)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), full);
    EXPECT_TRUE(expected.isValid());
}

TEST(VideoSpeedEffectJson, ExcludedSetsReadInAnyOrderAndWriteSorted) {
    // The list starts with the highest ID in lower case and names the lowest one twice. Reading
    // ignores letter case and merges the duplicate, so four entries become three.
    const char* shuffled =
        R"({"id":"5EED0000-0000-4000-8000-000000000001","start":0,"end":1,)"
        R"("excludedObjectIDs":["f0000000-0000-4000-8000-000000000000",)"
        R"("0A000000-0000-4000-8000-000000000000","7F000000-0000-4000-8000-000000000000",)"
        R"("0A000000-0000-4000-8000-000000000000"]})";
    const auto read = decode<VideoSpeedEffect>(parseJson(shuffled));
    EXPECT_EQ(read.excludedObjectIDs, (std::set<QUuid>{lowID, midID, highID}));

    // Both effects hold the same IDs, inserted in different orders. Neither equality nor the
    // written bytes may depend on that history, nor on the order in a document that was read.
    VideoSpeedEffect a = effect(0, 1, effectID);
    a.excludedObjectIDs.insert(highID);
    a.excludedObjectIDs.insert(lowID);
    a.excludedObjectIDs.insert(midID);
    VideoSpeedEffect b = effect(0, 1, effectID);
    b.excludedObjectIDs.insert(midID);
    b.excludedObjectIDs.insert(lowID);
    b.excludedObjectIDs.insert(highID);
    EXPECT_EQ(a, b);
    EXPECT_EQ(JsonWriter::write(Json(a)), JsonWriter::write(Json(b)));
    EXPECT_EQ(JsonWriter::write(Json(a)), JsonWriter::write(Json(read)));
}

TEST(VideoSpeedEffectJson, HostileDocumentsFailCleanly) {
    // The closing brace is missing on purpose: each case adds its member and the brace. Used
    // alone, the text must be refused by the parser, as checked after the table.
    const std::string head = R"({"id":"5EED0000-0000-4000-8000-000000000001","start":0,"end":1)";
    // A failure names the exact spot, with array indexes counted from 0: the first ID in
    // "excludedObjectIDs" is well formed, so the error points at [1]. In the last case an unknown
    // member is skipped and a null envelope bound is accepted.
    const struct {
        std::string json;
        const char* failure;
    } cases[] = {
        {R"({"start":0,"end":1})", "id: required member is missing"},
        {R"({"id":"5EED0000-0000-4000-8000-000000000001","end":1})",
         "start: required member is missing"},
        {R"({"id":"5EED0000-0000-4000-8000-000000000001","start":0})",
         "end: required member is missing"},
        {R"({"id":"5EED0000-0000-4000-8000-000000000001","start":"0","end":1})",
         "start: expected a number"},
        {head + R"(,"rate":"2"})", "rate: expected a number"},
        {head + R"(,"entryCurve":"bounce"})", "entryCurve: unknown case \"bounce\""},
        {head + R"(,"enabled":0})", "enabled: expected a Boolean"},
        {head + R"(,"name":5})", "name: expected a string"},
        {head + R"(,"excludedObjectIDs":["5EED0000-0000-4000-8000-000000000001","x"]})",
         "excludedObjectIDs[1]: malformed UUID"},
        {head + R"(,"excludedAudioTrackIDs":{}})", "excludedAudioTrackIDs: expected an array"},
        {R"([1,2])", ": expected an object"},
        {head + R"(,"unknown":[1],"envelopeStart":null})", "no error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeFailure(c.json), c.failure) << c.json;
    EXPECT_THROW(parseJson(head), JsonError);

    // JSON has no notation for NaN, so the writer throws instead of producing text that no reader
    // could take back.
    VideoSpeedEffect broken = effect(0, 1);
    broken.rampIn = nan;
    EXPECT_THROW(JsonWriter::write(Json(broken)), JsonError);
}

// ---- Validity ----

TEST(VideoSpeedEffectValidity, CapsAtAndPastTheirLimits) {
    // The name limit counts visible characters. These 160 Cyrillic letters take 320 bytes in
    // UTF-8, and adding the combining accent U+0301 makes 161 UTF-16 units, yet both still count
    // as 160 and pass.
    const QString name160(160, u'ф');
    // Each case changes the valid effect [1, 9) in one respect, so a false result can be traced to
    // that change. Limits are tested in pairs, on the bound and just past it.
    const struct {
        const char* what;
        std::function<void(VideoSpeedEffect&)> change;
        bool valid;
    } cases[] = {
        {"base", [](VideoSpeedEffect&) {}, true},
        {"rate 0.25", [](VideoSpeedEffect& e) { e.rate = 0.25; }, true},
        {"rate 16", [](VideoSpeedEffect& e) { e.rate = 16; }, true},
        {"rate 0.2499", [](VideoSpeedEffect& e) { e.rate = 0.2499; }, false},
        {"rate 16.01", [](VideoSpeedEffect& e) { e.rate = 16.01; }, false},
        {"entry rate 0.2", [](VideoSpeedEffect& e) { e.entryRate = 0.2; }, false},
        {"exit rate 17", [](VideoSpeedEffect& e) { e.exitRate = 17; }, false},
        {"rate NaN", [](VideoSpeedEffect& e) { e.rate = nan; }, false},
        {"ramp in 3600", [](VideoSpeedEffect& e) { e.rampIn = 3600; }, true},
        {"ramp in 3600.5", [](VideoSpeedEffect& e) { e.rampIn = 3600.5; }, false},
        {"ramp out -1", [](VideoSpeedEffect& e) { e.rampOut = -1; }, false},
        {"ramp out infinite", [](VideoSpeedEffect& e) { e.rampOut = inf; }, false},
        {"end 365 days", [](VideoSpeedEffect& e) { e.end = 31'536'000; }, true},
        {"end past 365 days", [](VideoSpeedEffect& e) { e.end = 31'536'000.5; }, false},
        {"negative start", [](VideoSpeedEffect& e) { e.start = -0.5; }, false},
        {"start = end", [](VideoSpeedEffect& e) { e.end = e.start; }, false},
        {"start NaN", [](VideoSpeedEffect& e) { e.start = nan; }, false},
        {"envelope [-5, 20]",
         [](VideoSpeedEffect& e) {
             // The envelope has to contain the effect: [-5, 20] surrounds [1, 9).
             e.envelopeStart = -5;
             e.envelopeEnd = 20;
         },
         true},
        {"envelope start = end",
         [](VideoSpeedEffect& e) {
             // An envelope of zero length, which also can't hold [1, 9).
             e.envelopeStart = 4;
             e.envelopeEnd = 4;
         },
         false},
        {"envelope start after the end", [](VideoSpeedEffect& e) { e.envelopeStart = 10; }, false},
        {"envelope within ±2 years",
         [](VideoSpeedEffect& e) {
             // Two years of 365 days are 2 * 365 * 86,400 = 63,072,000 s, twice the largest end
             // allowed for the effect itself.
             e.envelopeStart = -63'072'000;
             e.envelopeEnd = 63'072'000;
         },
         true},
        {"envelope past 2 years", [](VideoSpeedEffect& e) { e.envelopeEnd = 63'072'000.5; }, false},
        {"envelope NaN", [](VideoSpeedEffect& e) { e.envelopeStart = nan; }, false},
        {"4096 excluded objects",
         [](VideoSpeedEffect& e) {
             // Random IDs don't collide in practice, so the set really reaches the size of the
             // loop count.
             for (int i = 0; i < 4096; ++i)
                 e.excludedObjectIDs.insert(QUuid::createUuid());
         },
         true},
        {"4097 excluded objects",
         [](VideoSpeedEffect& e) {
             for (int i = 0; i < 4097; ++i)
                 e.excludedObjectIDs.insert(QUuid::createUuid());
         },
         false},
        {"4097 excluded audio tracks",
         [](VideoSpeedEffect& e) {
             // Audio tracks are held to the same limit as objects, in a set of their own.
             for (int i = 0; i < 4097; ++i)
                 e.excludedAudioTrackIDs.insert(QUuid::createUuid());
         },
         false},
        {"empty name", [](VideoSpeedEffect& e) { e.name = QString(); }, true},
        {"160 characters", [&](VideoSpeedEffect& e) { e.name = name160; }, true},
        {"161 characters", [&](VideoSpeedEffect& e) { e.name = name160 + u'ф'; }, false},
        {"160 characters with combining accents",
         [&](VideoSpeedEffect& e) { e.name = name160 + QChar(0x0301); }, true},
        {"line feed", [](VideoSpeedEffect& e) { e.name = QStringLiteral("раз\nдва"); }, false},
        {"CR LF", [](VideoSpeedEffect& e) { e.name = QStringLiteral("раз\r\nдва"); }, false},
        {"line separator", [](VideoSpeedEffect& e) { e.name = QStringLiteral("раз\u2028два"); },
         false},
        {"next line", [](VideoSpeedEffect& e) { e.name = QStringLiteral("раз\u0085"); }, false},
        {"tab", [](VideoSpeedEffect& e) { e.name = QStringLiteral("раз\tдва"); }, true},
    };
    for (const auto& c : cases) {
        // A fresh effect for each case keeps earlier changes from adding up. It lasts 8 s, so the
        // accepted ramp of 3600 s shows that a ramp longer than its effect is valid;
        // effectiveRamps() shortens it later.
        VideoSpeedEffect e = effect(1, 9);
        c.change(e);
        EXPECT_EQ(e.isValid(), c.valid) << c.what;
    }
}

TEST(VideoSpeedEffectValidity, ListRules) {
    std::vector<VideoSpeedEffect> many;
    // The effects [0, 0.5), [1, 1.5) and so on leave gaps, so even the strict form that forbids
    // overlaps accepts them.
    for (int i = 0; i < 128; ++i)
        many.push_back(effect(i, i + 0.5));
    EXPECT_TRUE(VideoSpeedEffect::valid(many));
    EXPECT_TRUE(VideoSpeedEffect::valid(many, false));
    // The 129th effect is valid and overlaps nothing, so its count alone makes the list fail.
    many.push_back(effect(200, 201));
    EXPECT_FALSE(VideoSpeedEffect::valid(many));

    EXPECT_TRUE(VideoSpeedEffect::valid({}));
    // The two don't touch in time; the shared ID is what makes the list invalid.
    EXPECT_FALSE(VideoSpeedEffect::valid({effect(0, 1, effectID), effect(5, 6, effectID)}));
    // One invalid effect is enough to refuse the whole list.
    auto bad = effect(0, 1);
    bad.rate = 20;
    EXPECT_FALSE(VideoSpeedEffect::valid({effect(3, 4), bad}));

    // The later effect comes first, so a list need not be in order of time. Ending at 5 and
    // starting at 5 is no overlap, because the end is exclusive.
    const std::vector<VideoSpeedEffect> touching{effect(5, 9), effect(0, 5)};
    EXPECT_TRUE(VideoSpeedEffect::valid(touching, false));
    // [0, 5) and [4, 9) share one second. That is allowed by default and refused when the second
    // argument is false.
    std::vector<VideoSpeedEffect> overlapping{effect(4, 9), effect(0, 5)};
    EXPECT_TRUE(VideoSpeedEffect::valid(overlapping));
    EXPECT_FALSE(VideoSpeedEffect::valid(overlapping, false));
    // A disabled effect takes no part in the overlap check.
    overlapping[1].enabled = false;
    EXPECT_TRUE(VideoSpeedEffect::valid(overlapping, false));
    // Equal starts keep their order; the first must end before the second starts.
    EXPECT_FALSE(VideoSpeedEffect::valid({effect(2, 3), effect(2, 5)}, false));
}

// ---- Rates ----

TEST(VideoSpeedEffectRate, EffectiveRampsShrinkTogether) {
    // Ramps that don't fit are scaled by one common factor. With 3 + 3 s in a 4 s envelope it is
    // 4/6, which gives 2 and 2; 1 + 2 s fit and stay as they are.
    VideoSpeedEffect e = effect(10, 14);
    e.rampIn = 3;
    e.rampOut = 3;
    EXPECT_EQ(e.effectiveRamps(), (VideoSpeedEffect::Ramps{2, 2}));
    e.rampIn = 1;
    e.rampOut = 2;
    EXPECT_EQ(e.effectiveRamps(), (VideoSpeedEffect::Ramps{1, 2}));
    // A sum of zero must pass through without any scaling, since it can't serve as a divisor.
    e.rampIn = 0;
    e.rampOut = 0;
    EXPECT_EQ(e.effectiveRamps(), (VideoSpeedEffect::Ramps{0, 0}));
    // The envelope, not [start, end), is what the ramps must fit.
    e.rampIn = 6;
    e.rampOut = 2;
    e.envelopeStart = 8;
    e.envelopeEnd = 16;
    EXPECT_EQ(e.effectiveRamps(), (VideoSpeedEffect::Ramps{6, 2}));
}

TEST(VideoSpeedEffectRate, LinearEntryRampReachesThePlateauExactlyAtItsEnd) {
    // The entry ramp spans [10, 12] from rate 1 to 2. At 11 the linear curve is at 0.5, so the
    // rate is 1 + (2 - 1) * 0.5 = 1.5.
    VideoSpeedEffect e = effect(10, 20);
    e.rampIn = 2;
    e.entryCurve = VideoSpeedCurve::linear;
    const struct {
        double t;
        double rate;
    } cases[] = {{10, 1}, {11, 1.5}, {12, 2}, {15, 2}, {19.999, 2}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(e.rateAt(c.t), c.rate) << c.t;
    // rateAt() returns normal speed outside [start, end), the end itself included.
    // rateWithinInterval() skips that test and goes on with the shape of the envelope.
    EXPECT_EQ(e.rateAt(20), 1);
    EXPECT_EQ(e.rateAt(9.99), 1);
    EXPECT_EQ(e.rateWithinInterval(5), 1); // before the envelope: the entry rate
    EXPECT_TRUE(e.isActive(10));
    EXPECT_FALSE(e.isActive(20));

    auto off = e;
    off.enabled = false;
    auto invalid = e;
    invalid.rate = 100;
    // At 10 the ramp would give 1 anyway; 11 and 15 are the times that show a disabled or invalid
    // effect falling back to normal speed.
    for (double t : {10.0, 11.0, 15.0}) {
        EXPECT_EQ(off.rateAt(t), 1);
        EXPECT_EQ(invalid.rateAt(t), 1);
    }
}

TEST(VideoSpeedEffectRate, ExitRampAndShrunkRamps) {
    VideoSpeedEffect e = effect(0, 10);
    e.rate = 4;
    e.exitRate = 0.5;
    e.rampOut = 2;
    e.exitCurve = VideoSpeedCurve::easeIn;
    // The exit ramp spans [8, 10], so at 8 its progress is 0 and the plateau still holds.
    EXPECT_DOUBLE_EQ(e.rateWithinInterval(8), 4);
    // Halfway through, easeIn has reached only 0.25, so the rate is 4 - 3.5 * 0.25 = 3.125.
    EXPECT_DOUBLE_EQ(e.rateWithinInterval(9), 4 + (0.5 - 4) * 0.25);
    EXPECT_DOUBLE_EQ(e.rateWithinInterval(12), 0.5); // after the envelope: the exit rate
    // Without an entry ramp an instant before the envelope reads the plateau.
    EXPECT_DOUBLE_EQ(e.rateWithinInterval(-3), 4);

    // Ramps of 4 + 4 s in a 4 s envelope meet in the middle; the entry owns the instant before.
    VideoSpeedEffect meet = effect(0, 4);
    // The ramps shrink to 2 s each: entry climbs from 1 to 2 over [0, 2], exit from 2 to 3 over
    // [2, 4]. Both give 2 at the meeting point, so the rate doesn't jump.
    meet.rampIn = 4;
    meet.rampOut = 4;
    meet.entryCurve = VideoSpeedCurve::linear;
    meet.exitCurve = VideoSpeedCurve::linear;
    meet.exitRate = 3;
    EXPECT_DOUBLE_EQ(meet.rateWithinInterval(1), 1.5);
    EXPECT_DOUBLE_EQ(meet.rateWithinInterval(1.999), 1.9995);
    EXPECT_DOUBLE_EQ(meet.rateWithinInterval(2), 2);
    EXPECT_DOUBLE_EQ(meet.rateWithinInterval(3), 2.5);

    // A cut effect keeps the ramps of the effect it came from.
    VideoSpeedEffect whole = effect(10, 20);
    whole.rampIn = 4;
    whole.entryCurve = VideoSpeedCurve::linear;
    // Cutting at 12 and shifting by -12 gives the range [0, 8) with the envelope [-2, 8]. Time 0
    // is thus 2 s into the 4 s ramp and reads 1.5; without the kept envelope the ramp would start
    // over at 1.
    const auto part = whole.clipped(12, 20, -12);
    ASSERT_TRUE(part);
    EXPECT_DOUBLE_EQ(part->rateAt(0), whole.rateAt(12));
    EXPECT_DOUBLE_EQ(part->rateAt(1), whole.rateAt(13));
}

// ---- Cut and shift, exclusion, names ----

TEST(VideoSpeedEffectRules, ClippedKeepsTheEnvelope) {
    VideoSpeedEffect e = effect(10, 20, effectID);
    // The cut is the overlap [12, 20), moved by -2 to [10, 18). The envelope was unset, so the
    // effect's own bounds [10, 20] are moved and stored as [8, 18].
    const auto part = e.clipped(12, 30, -2);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->start, 10);
    EXPECT_EQ(part->end, 18);
    EXPECT_EQ(part->envelopeStart, 8);
    EXPECT_EQ(part->envelopeEnd, 18);
    // The ID is kept, so two parts of one effect can't stand in the same list until one of them
    // gets a new ID.
    EXPECT_EQ(part->id, effectID);

    // A range that only touches the effect at a bound leaves nothing to keep and gives no result.
    EXPECT_FALSE(e.clipped(20, 30));
    EXPECT_FALSE(e.clipped(0, 10));
    EXPECT_FALSE(e.clipped(nan, 30));
    EXPECT_FALSE(e.clipped(12, inf));
    EXPECT_FALSE(e.clipped(12, 30, nan));
    EXPECT_FALSE(e.clipped(12, 30, -13)); // would start before 0

    // A range wider than the effect changes neither bound, but the result still carries an
    // explicit envelope.
    const auto same = e.clipped(0, 100);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->start, 10);
    EXPECT_EQ(same->envelopeStart, 10);
}

TEST(VideoSpeedEffectRules, ExclusionAndNames) {
    VideoSpeedEffect e = effect(0, 5);
    e.excludedObjectIDs = {lowID};
    e.excludedAudioTrackIDs = {midID};
    EXPECT_TRUE(e.excludes(lowID, std::nullopt));
    // One match is enough: the object isn't listed, but its audio track is.
    EXPECT_TRUE(e.excludes(highID, midID));
    // Both IDs are listed, but each in the other set. An ID is looked up only in the set of its
    // own kind.
    EXPECT_FALSE(e.excludes(midID, lowID));
    EXPECT_FALSE(e.excludes(std::nullopt, std::nullopt, true));
    e.excludesPrimaryAudio = true;
    EXPECT_TRUE(e.excludes(std::nullopt, std::nullopt, true));
    // The flag concerns primary audio alone; a question that names nothing is still not excluded.
    EXPECT_FALSE(e.excludes(std::nullopt, std::nullopt));

    EXPECT_EQ(e.displayName(), QStringLiteral("Ускорение"));
    // The neutral rate 1 shares its default name with faster rates; 0.5 gets the other one.
    e.rate = 1;
    EXPECT_EQ(e.displayName(), QStringLiteral("Ускорение"));
    e.rate = 0.5;
    EXPECT_EQ(e.displayName(), QStringLiteral("Замедление"));
    // Once a name is set, even to QString(), the rate no longer chooses the text.
    e.name = QString();
    EXPECT_EQ(e.displayName(), QString());
    e.name = QStringLiteral("Мой");
    EXPECT_EQ(e.displayName(), QStringLiteral("Мой"));
    EXPECT_DOUBLE_EQ(effect(2, 7.5).duration(), 5.5);
}

TEST(VideoSpeedEffectRules, IntersectsIgnoresValidity) {
    VideoSpeedEffect e = effect(5, 10);
    // The effect is now invalid, yet intersects() still answers from its times. Only the enabled
    // flag and the half-open bounds count, so ranges that touch at 5 or at 10 don't intersect.
    e.rate = 100;
    EXPECT_TRUE(e.intersects(0, 6));
    EXPECT_FALSE(e.intersects(0, 5));
    EXPECT_FALSE(e.intersects(10, 12));
    e.enabled = false;
    EXPECT_FALSE(e.intersects(0, 6));
}

} // namespace
