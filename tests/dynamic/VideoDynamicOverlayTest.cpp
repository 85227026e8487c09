/*
 * Pins the stored JSON, the validity limits and the text arithmetic of VideoDynamicOverlay. The
 * builders at the top make overlays together with the exact documents they must serialize to, so
 * writer and reader are both held to fixed text and not merely to each other. The later tests take
 * an overlay and a time and check the chain from value through whole units to the shown text,
 * including its width in slots. Limits are probed on both sides, and invalid overlays must still
 * answer with harmless results. The tests share only constants and builders, so they can run in
 * any order.
 */
#include "dynamic/VideoDynamicOverlay.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace morvane;

namespace {

// Ordered comparisons with NaN are false, so a range check written as "reject if below or above"
// would let it through; the NaN cases below catch that.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const QUuid fixedId = *Uuid::parse(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// The written text is compared character by character, so keys stand in alphabetical order without
// spaces, and a new style field has to be inserted at its sorted place. The values are the style
// defaults, since neither golden overlay touches its style.
constexpr const char* styleJson =
    R"({"backgroundBlurRadius":12,"backgroundColor":{"alpha":1,"blue":0,"green":0,"red":0},)"
    R"("backgroundEnabled":false,"backgroundMode":"color","backgroundOpacity":0.5,)"
    R"("blockOpacity":1,"bold":false,"cornerRadius":10,"fontSize":44,"italic":false,)"
    R"("padding":12,"paddingHorizontal":12,"paddingVertical":12,"strikethrough":false,)"
    R"("textColor":{"alpha":1,"blue":1,"green":1,"red":1},"underline":false})";

VideoDynamicOverlay overlay(VideoDynamicKind kind, double start, double end, int decimals = 0) {
    VideoDynamicOverlay o;
    o.kind = kind;
    o.start = start;
    o.end = end;
    o.decimals = decimals;
    return o;
}

// An unset clock bound is left out of the document and not written as null, so neither clock key
// appears here.
std::string minimalJson() {
    return std::string(R"({"centerX":0.5,"centerY":0.5,"decimals":0,"enabled":true,"end":12.5,)") +
           R"("fromValue":0,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"stopwatch",)" +
           R"("start":2,"style":)" + styleJson + R"(,"toValue":100,"width":0.8})";
}

// Sets both clock bounds and moves the other fields outside the style off the values in
// minimalJson, apart from id, start and end. Has to change together with fullOverlay.
std::string fullJson() {
    return std::string(R"({"centerX":0.25,"centerY":0.75,"clockEnd":40,"clockStart":-3.5,)") +
           R"("decimals":2,"enabled":false,"end":12.5,"fromValue":-5,)" +
           R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"counter","start":2,"style":)" +
           styleJson + R"(,"toValue":1000000,"width":0.3})";
}

VideoDynamicOverlay fullOverlay() {
    VideoDynamicOverlay o = overlay(VideoDynamicKind::counter, 2, 12.5, 2);
    o.id = fixedId;
    o.enabled = false;
    o.centerX = 0.25;
    o.centerY = 0.75;
    o.width = 0.3;
    o.fromValue = -5;
    o.toValue = 1000000;
    o.clockStart = -3.5;
    o.clockEnd = 40;
    return o;
}

} // namespace

// The three arrays run parallel to allVideoDynamicKinds, so a new kind needs an entry at the same
// position in each.
TEST(VideoDynamicKindTest, NamesTitlesIcons) {
    const char* names[] = {"stopwatch", "countdown", "counter"};
    const char* titles[] = {"Секундомер", "Обратный отсчёт", "Счётчик"};
    const char* icons[] = {"stopwatch", "timer", "number"};
    for (std::size_t i = 0; i < allVideoDynamicKinds.size(); ++i) {
        EXPECT_EQ(Json(allVideoDynamicKinds[i]), names[i]);
        EXPECT_EQ(title(allVideoDynamicKinds[i]), QString::fromUtf8(titles[i]));
        EXPECT_EQ(icon(allVideoDynamicKinds[i]), QString::fromUtf8(icons[i]));
    }
    // "timer" is the icon of the countdown, not its stored name, so it must not parse as a kind.
    EXPECT_FALSE(enumFromName<VideoDynamicKind>("timer"));
}

TEST(VideoDynamicOverlayTest, GoldenDocuments) {
    VideoDynamicOverlay minimal = overlay(VideoDynamicKind::stopwatch, 2, 12.5);
    minimal.id = fixedId;
    EXPECT_EQ(JsonWriter::write(minimal), minimalJson());
    EXPECT_EQ(decode<VideoDynamicOverlay>(parseJson(minimalJson())), minimal);
    EXPECT_EQ(JsonWriter::write(fullOverlay()), fullJson());
    EXPECT_EQ(decode<VideoDynamicOverlay>(parseJson(fullJson())), fullOverlay());
}

TEST(VideoDynamicOverlayTest, DecodingRequiresEveryKeyButTheClock) {
    for (const char* key : {"id", "start", "end", "kind", "enabled", "centerX", "centerY", "width",
                            "style", "fromValue", "toValue", "decimals"}) {
        // A fresh document for each key keeps exactly one key missing, so the path in the error
        // can only name that one.
        Json j = parseJson(minimalJson());
        j.erase(key);
        try {
            decode<VideoDynamicOverlay>(j);
            // Without this line a decoder that fills in a default for a missing key would pass
            // unnoticed.
            ADD_FAILURE() << key;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), key);
        }
    }
    // Values are not converted: 1.5 is not cut to 1 decimal, nor 1 read as true. The clock may be
    // absent, but when present it has to be a number.
    const struct {
        const char* key;
        Json value;
    } wrong[] = {{"kind", "timer"}, {"decimals", 1.5},   {"enabled", 1},
                 {"start", "2"},    {"clockStart", "0"}, {"style", Json::array()}};
    for (const auto& c : wrong) {
        Json j = parseJson(minimalJson());
        j[c.key] = c.value;
        EXPECT_THROW(decode<VideoDynamicOverlay>(j), JsonError) << c.key;
    }
}

TEST(VideoDynamicOverlayTest, Validity) {
    // Applies a single change to a valid counter over 0–10 s, so a refusal can only come from that
    // change.
    const auto with = [](auto change) {
        VideoDynamicOverlay o = overlay(VideoDynamicKind::counter, 0, 10);
        change(o);
        return o.isValid();
    };
    EXPECT_TRUE(with([](VideoDynamicOverlay&) {}));
    EXPECT_TRUE(with([](VideoDynamicOverlay& o) { o.end = 31536000; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.end = 31536000.5; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.end = o.start; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.start = -0.1; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.decimals = 3; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.decimals = -1; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.width = 0; }));
    EXPECT_TRUE(with([](VideoDynamicOverlay& o) { o.width = 0.000001; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.centerY = 1.0001; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.centerX = notANumber; }));
    EXPECT_TRUE(with([](VideoDynamicOverlay& o) { o.toValue = 1e12; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.fromValue = -1.5e12; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.toValue = notANumber; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.style.fontSize = 0; }));
    // The unset clock start falls back to the overlay's start, 0, so a clock end of -1 would lie
    // before it. In the next case a clock start of 10 meets the end at 10 and leaves an empty
    // clock.
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.clockEnd = -1; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.clockStart = 10; }));
    EXPECT_TRUE(with([](VideoDynamicOverlay& o) { o.clockStart = -31536000; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.clockStart = -31536001; }));
    EXPECT_FALSE(with([](VideoDynamicOverlay& o) { o.clockEnd = notANumber; }));

    // The copies share one id, and duplicates are refused, so each needs a new id before the count
    // of 128 can be tested by itself.
    std::vector<VideoDynamicOverlay> list(128, overlay(VideoDynamicKind::stopwatch, 0, 1));
    for (auto& o : list)
        o.id = QUuid::createUuid();
    EXPECT_TRUE(VideoDynamicOverlay::valid(list));
    EXPECT_TRUE(VideoDynamicOverlay::valid({}));
    list.push_back(overlay(VideoDynamicKind::stopwatch, 0, 1));
    EXPECT_FALSE(VideoDynamicOverlay::valid(list));
    // Back to two entries, so that only the repeated id can make the list invalid.
    list.resize(2);
    list[1].id = list[0].id;
    EXPECT_FALSE(VideoDynamicOverlay::valid(list));
}

TEST(VideoDynamicOverlayTest, ActivityAndIntersection) {
    // The interval is half-open: 10 is inside, 12 is not, and a range ending at 10 only touches
    // the overlay.
    VideoDynamicOverlay o = overlay(VideoDynamicKind::stopwatch, 10, 12);
    EXPECT_FALSE(o.intersects(5, 10));
    EXPECT_TRUE(o.isActive(10));
    EXPECT_FALSE(o.isActive(12));
    EXPECT_FALSE(o.isActive(notANumber));
    o.start = 9.999;
    EXPECT_TRUE(o.intersects(5, 10));
    o.enabled = false;
    EXPECT_FALSE(o.intersects(5, 10));
    EXPECT_FALSE(o.isActive(11));
}

TEST(VideoDynamicOverlayTest, ClockTexts) {
    const VideoDynamicOverlay stopwatch = overlay(VideoDynamicKind::stopwatch, 0, 75);
    EXPECT_EQ(stopwatch.displayText(65.4), QStringLiteral("00:01:05"));
    EXPECT_EQ(stopwatch.slotCount(), 8);
    EXPECT_EQ(stopwatch.paddedText(65.4), stopwatch.displayText(65.4));
    // Before the clock start all zeros; after its end the final value.
    EXPECT_EQ(stopwatch.displayText(-3), QStringLiteral("00:00:00"));
    EXPECT_EQ(stopwatch.displayText(500), QStringLiteral("00:01:15"));
    // Floating-point error just under a whole second still counts it.
    EXPECT_EQ(stopwatch.units(2.9999999999), 3);
    EXPECT_EQ(stopwatch.units(notANumber), 0);

    const VideoDynamicOverlay countdown = overlay(VideoDynamicKind::countdown, 0, 75, 1);
    // 75 − 10.02 = 64.98 s are left, which is 649.8 tenths. A countdown rounds up to 650 and shows
    // 01:05.0, whereas a stopwatch rounds down.
    EXPECT_DOUBLE_EQ(countdown.value(10.02), 64.98);
    EXPECT_EQ(countdown.units(10.02), 650);
    EXPECT_EQ(countdown.displayText(10.02), QStringLiteral("00:01:05.0"));
    EXPECT_EQ(countdown.slotCount(), 10);
    EXPECT_EQ(countdown.displayText(-1), QStringLiteral("00:01:15.0"));
    EXPECT_EQ(countdown.displayText(80), QStringLiteral("00:00:00.0"));
    const VideoDynamicOverlay whole = overlay(VideoDynamicKind::countdown, 0, 10);
    // The time left is 3.0000000001 s; rounding up without a tolerance would show 4.
    EXPECT_EQ(whole.units(10 - 3.0000000001), 3);

    // The clock, not the shown interval, drives the value.
    VideoDynamicOverlay piece = overlay(VideoDynamicKind::stopwatch, 5, 10, 2);
    piece.clockStart = 0;
    piece.clockEnd = 3725;
    // 3723.456 s is 1 h 2 min 3.456 s, cut to two decimals. The 11 slots are the 8 of HH:MM:SS
    // plus the point and two digits.
    EXPECT_EQ(piece.displayText(3723.456), QStringLiteral("01:02:03.45"));
    EXPECT_EQ(piece.slotCount(), 11);

    const VideoDynamicOverlay hundredHours = overlay(VideoDynamicKind::stopwatch, 0, 360000);
    EXPECT_EQ(hundredHours.hourDigits(), 3);
    EXPECT_EQ(hundredHours.displayText(360000), QStringLiteral("100:00:00"));
    VideoDynamicOverlay widest = overlay(VideoDynamicKind::stopwatch, 0, 31536000);
    widest.clockStart = -31536000;
    // The digits follow the length of the clock: 63072000 s is 17520 hours.
    EXPECT_EQ(widest.hourDigits(), 5);
}

TEST(VideoDynamicOverlayTest, CounterTexts) {
    VideoDynamicOverlay counter = overlay(VideoDynamicKind::counter, 0, 10);
    EXPECT_EQ(counter.displayText(5), QStringLiteral("50"));
    // The slots fit the widest text of the run, "100", so the text keeps its width while counting
    // and "50" gets one leading space.
    EXPECT_EQ(counter.slotCount(), 3);
    EXPECT_EQ(counter.paddedText(5), QStringLiteral(" 50"));

    VideoDynamicOverlay signedCounter = overlay(VideoDynamicKind::counter, 0, 10, 1);
    signedCounter.fromValue = -5;
    signedCounter.toValue = 5;
    EXPECT_EQ(signedCounter.displayText(0), QStringLiteral("\u22125.0"));
    // Sign, digit, point and digit of "−5.0". The sign is U+2212, not the ASCII hyphen.
    EXPECT_EQ(signedCounter.slotCount(), 4);
    EXPECT_EQ(signedCounter.paddedText(10), QStringLiteral(" 5.0"));
    EXPECT_EQ(signedCounter.displayText(5), QStringLiteral("0.0"));
    // Halves round away from zero: −0.25 × 10 = −2.5 → −3.
    EXPECT_EQ(signedCounter.units(4.75), -3);
    EXPECT_EQ(signedCounter.displayText(4.75), QStringLiteral("\u22120.3"));

    VideoDynamicOverlay flat = overlay(VideoDynamicKind::counter, 0, 10);
    flat.fromValue = flat.toValue = 42;
    for (const double t : {-1.0, 0.0, 5.0, 10.0, 20.0})
        EXPECT_EQ(flat.displayText(t), QStringLiteral("42"));

    VideoDynamicOverlay huge = overlay(VideoDynamicKind::counter, 0, 10, 2);
    huge.toValue = -1e12;
    // 1e12 with two decimals makes 1e14 units, far beyond 32 bits.
    EXPECT_EQ(huge.units(10), -100000000000000);
    EXPECT_EQ(huge.displayText(10), QStringLiteral("\u22121000000000000.00"));
}

TEST(VideoDynamicOverlayTest, InvalidOverlaysGiveNeutralResults) {
    // Each entry breaks one rule: decimals, width, interval or clock.
    std::vector<VideoDynamicOverlay> invalid(4, overlay(VideoDynamicKind::stopwatch, 0, 10));
    invalid[0].decimals = 3;
    invalid[1].width = 0;
    invalid[2].end = invalid[2].start;
    invalid[3].clockEnd = -1;
    for (const VideoDynamicOverlay& o : invalid) {
        EXPECT_EQ(o.displayText(5), QString());
        EXPECT_EQ(o.units(5), 0);
        EXPECT_EQ(o.slotCount(), 1);
    }
    EXPECT_EQ(invalid[2].value(0), 0);
    EXPECT_EQ(invalid[2].hourDigits(), 2);
    // A clock far past the integer range must not overflow the digit count.
    VideoDynamicOverlay far = overlay(VideoDynamicKind::stopwatch, 0, 10);
    far.clockEnd = 1e300;
    EXPECT_FALSE(far.isValid());
    // 1e300 s is about 2.8e296 hours, a number of 297 digits.
    EXPECT_EQ(far.hourDigits(), 297);
    EXPECT_EQ(far.units(5), 0);
}
