/*
 * Pins down the saved form, the validity rules and the timing of a text overlay. The builders
 * stack up: text() gives a default text with a fixed id, tracked() adds a box and two samples to
 * it, and key() makes one tracking key. The golden test compares written JSON character by
 * character, so these builders, the JSON strings and the type's defaults have to agree. The
 * validity tests hand each case of their helper a fresh valid text and spoil or stretch one
 * aspect, which ties a failure to one rule. The last test probes activity and animation at chosen
 * times.
 */
#include "text/VideoTextOverlay.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace morvane;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Must equal the id spelled out in the JSON strings below. Parsing yields an optional, and
// dereferencing it here relies on the literal being well formed.
const QUuid fixedId = *Uuid::parse(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// Compact, with keys in alphabetical order and whole numbers without a decimal point, because the
// writer's output is compared as text. It spells out the default style, so changing a default
// means changing this string too.
constexpr const char* styleJson =
    R"({"backgroundBlurRadius":12,"backgroundColor":{"alpha":1,"blue":0,"green":0,"red":0},)"
    R"("backgroundEnabled":false,"backgroundMode":"color","backgroundOpacity":0.5,)"
    R"("blockOpacity":1,"bold":false,"cornerRadius":10,"fontSize":44,"italic":false,)"
    R"("padding":12,"paddingHorizontal":12,"paddingVertical":12,"strikethrough":false,)"
    R"("textColor":{"alpha":1,"blue":1,"green":1,"red":1},"underline":false})";

VideoTextOverlay text(double start, double end) {
    VideoTextOverlay t;
    t.id = fixedId;
    t.start = start;
    t.end = end;
    return t;
}

// The written form of text(1, 5). Fields without a value, such as trackingBox and transform, are
// left out, while empty lists are written as [].
std::string minimalJson() {
    return std::string(R"({"centerX":0.5,"centerY":0.5,"colorRanges":[],"enabled":true,"end":5,)") +
           R"("enterAnimation":"none","exitAnimation":"none","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)" +
           R"("start":1,"style":)" + styleJson +
           R"(,"text":"Текст","trackingKeys":[],"trackingRepairs":[],"width":0.8})";
}

TextTrackingKey key(double time) {
    // The id stays at its default. TrackingValidity accepts a list of two such keys but rejects a
    // shared id, so default ids have to differ from key to key.
    TextTrackingKey k;
    k.time = time;
    k.box = {0.4, 0.4, 0.2, 0.2};
    k.automaticCenter = {0.5, 0.5};
    k.incomingBox = {0, 0, 0.2, 0.2};
    return k;
}

VideoTextOverlay tracked() {
    VideoTextOverlay t = text(0, 10);
    t.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    t.trackingSamples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                 {1, 0.6, 0.5, true, std::nullopt}};
    return t;
}

} // namespace

TEST(VideoTextOverlayTest, GoldenDocuments) {
    // Writing and reading are each checked against the fixed string, so a mistake made the same
    // way in both directions can't cancel out.
    EXPECT_EQ(JsonWriter::write(text(1, 5)), minimalJson());
    EXPECT_EQ(decode<VideoTextOverlay>(parseJson(minimalJson())), text(1, 5));

    // The lists and the exit animation may be missing; the first ten keys may not.
    Json sparse = parseJson(minimalJson());
    for (const char* key : {"exitAnimation", "colorRanges", "trackingKeys", "trackingRepairs"})
        sparse.erase(key);
    // Missing optional keys have to decode to the defaults, not merely without an error.
    EXPECT_EQ(decode<VideoTextOverlay>(sparse), text(1, 5));
    for (const char* key : {"id", "start", "end", "text", "enabled", "centerX", "centerY", "width",
                            "style", "enterAnimation"}) {
        // Parsed anew each round so that exactly one key is missing.
        Json j = parseJson(minimalJson());
        j.erase(key);
        EXPECT_THROW(decode<VideoTextOverlay>(j), JsonError) << key;
    }

    VideoTextOverlay full = tracked();
    full.text = QStringLiteral("Привет");
    full.enabled = false;
    full.enterAnimation = VideoTextEnterAnimation::blurFade;
    full.exitAnimation = VideoTextEnterAnimation::bounce;
    full.animationStart = 0.5;
    full.animationEnd = 9;
    full.colorRanges = {{0, 3, {1, 0, 0, 1}}};
    full.trackingContextSignature = QString(64, u'a');
    full.trackingKeys.push_back(key(0.5));
    // The expected string needs a known id, so the key's own one is overwritten.
    full.trackingKeys.mutate()[0].id = fixedId;
    full.trackingRepairs = {{2, 3}};
    full.transform = VideoOverlayTransform{};
    const std::string written = JsonWriter::write(full);
    // The samples and the transform are spliced in through the same writer, so this string fixes
    // their place in the document but not their inner layout.
    const std::string expected =
        std::string(R"({"animationEnd":9,"animationStart":0.5,"centerX":0.5,"centerY":0.5,)") +
        R"("colorRanges":[{"color":{"alpha":1,"blue":0,"green":0,"red":1},"length":3,"location":0}],)" +
        R"("enabled":false,"end":10,"enterAnimation":"blurFade","exitAnimation":"bounce",)" +
        R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","start":0,"style":)" + styleJson +
        R"(,"text":"Привет","trackingBox":{"height":0.2,"width":0.2,"x":0.4,"y":0.4},)" +
        R"("trackingContextSignature":")" + std::string(64, 'a') + R"(",)" +
        R"("trackingKeys":[{"automaticCenter":{"x":0.5,"y":0.5},"box":{"height":0.2,"width":0.2,"x":0.4,"y":0.4},)" +
        R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","incomingBox":{"height":0.2,"width":0.2,"x":0,"y":0},)" +
        R"("incomingOffset":{"x":0,"y":0},"overridesVerifiedPath":false,"time":0.5}],)" +
        R"("trackingRepairs":[{"end":3,"start":2}],"trackingSamples":)" +
        JsonWriter::write(Json(*full.trackingSamples)) + R"(,"transform":)" +
        JsonWriter::write(Json(*full.transform)) + R"(,"width":0.8})";
    EXPECT_EQ(written, expected);
    EXPECT_EQ(decode<VideoTextOverlay>(parseJson(written)), full);
}

TEST(VideoTextOverlayTest, RenderableGeometry) {
    const auto with = [](auto change) {
        VideoTextOverlay t = text(0, 10);
        change(t);
        return t.hasRenderableGeometry();
    };
    // The end may be exactly 31536000 but not half a second more, and it has to lie after the
    // start.
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.end = 31536000; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.end = 31536000.5; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.end = t.start; }));
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.width = 1; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.width = 1.0000001; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.centerX = -0.1; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.centerY = notANumber; }));
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.text = QString(10000, u'ж'); }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.text = QString(10001, u'ж'); }));
    // Each emoji takes two UTF-16 units, so this QString has a size of 20000 and still passes: the
    // limit of 10000 isn't counted in QString::size() units.
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.text = QString::fromUtf8("😀").repeated(10000); }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.style.fontSize = 401; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.animationStart = notANumber; }));
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.animationEnd = -31536000; }));
    // The default text has 5 characters, and a range at 4 with length 2 would reach 6.
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.colorRanges = {{4, 2, {1, 0, 0, 1}}}; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) {
        // The optional has to be filled before its member can be set.
        t.transform = VideoOverlayTransform{};
        t.transform->rotationDegrees = 200;
    }));
}

TEST(VideoTextOverlayTest, TrackingValidity) {
    EXPECT_TRUE(tracked().isValid());
    const auto with = [](auto change) {
        VideoTextOverlay t = tracked();
        change(t);
        return t.isValid();
    };
    // 22 hex digits repeated three times give 66, cut to 64. Both letter cases are accepted.
    EXPECT_TRUE(with([](VideoTextOverlay& t) {
        t.trackingContextSignature = QStringLiteral("0123456789abcdefABCDEF").repeated(3).left(64);
    }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingContextSignature = QString(63, u'a'); }));
    // The length is right at 64, so it is the non-hex g that fails.
    EXPECT_FALSE(
        with([](VideoTextOverlay& t) { t.trackingContextSignature = QString(63, u'a') + u'g'; }));
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.trackingKeys = {key(1), key(2)}; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingKeys = {key(1), key(1)}; }));
    // Times 1 and 2 are in order, which leaves the shared id as the reason to reject the list.
    EXPECT_FALSE(with([](VideoTextOverlay& t) {
        TextTrackingKey twin = key(2);
        twin.id = t.id;
        TextTrackingKey first = key(1);
        first.id = t.id;
        t.trackingKeys = {first, twin};
    }));
    // Repairs may touch, here at 2. In the next case the second one starts at 1.999, inside the
    // first.
    EXPECT_TRUE(with([](VideoTextOverlay& t) { t.trackingRepairs = {{1, 2}, {2, 3}}; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingRepairs = {{1, 2}, {1.999, 3}}; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingRepairs = {{2, 2}}; }));
    // 0.9 + 0.10001 = 1.00001, just past the right edge.
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingBox = SubjectBox{0.9, 0, 0.10001, 1}; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) {
        t.trackingSamples->mutate()[1].time = 0; // not increasing
    }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) { t.trackingSamples->mutate()[1].centerX = 1.2; }));
    EXPECT_FALSE(with([](VideoTextOverlay& t) {
        t.trackingSamples->mutate()[1].incomingCenter = ReframeSample::Center{-0.1, 0};
    }));

    VideoTextOverlay untracked = text(0, 10);
    untracked.trackingKeys = {key(1)};
    EXPECT_FALSE(untracked.isValid());
    // The keys go first so that the samples alone decide. Their list is empty but present, which
    // is already invalid without a tracking box.
    untracked.trackingKeys.clear();
    untracked.trackingSamples = CowVector<ReframeSample>{};
    EXPECT_FALSE(untracked.isValid());
}

TEST(VideoTextOverlayTest, ListValidity) {
    std::vector<VideoTextOverlay> list;
    for (int i = 0; i < 128; ++i) {
        list.push_back(text(0, 1));
        // text() gives each one the same id, which would fail the list for a reason other than its
        // size.
        list.back().id = QUuid::createUuid();
    }
    EXPECT_TRUE(VideoTextOverlay::valid(list));
    // The 129th text carries fixedId, unlike the random ids before it, so the count is what breaks
    // the list.
    list.push_back(text(0, 1));
    EXPECT_FALSE(VideoTextOverlay::valid(list));
    // Back under the limit, so the next failure comes from the duplicate id.
    list.resize(2);
    list[1].id = list[0].id;
    EXPECT_FALSE(VideoTextOverlay::valid(list));
}

TEST(VideoTextOverlayTest, ActivityAndPose) {
    VideoTextOverlay t = text(2, 6);
    // The start belongs to the text and the end doesn't. In the same way, a span that stops
    // exactly at the start doesn't intersect.
    EXPECT_TRUE(t.isActive(2));
    EXPECT_FALSE(t.isActive(6));
    EXPECT_FALSE(t.isActive(notANumber));
    EXPECT_FALSE(t.intersects(0, 2));
    EXPECT_TRUE(t.intersects(0, 2.001));
    EXPECT_EQ(t.animationPose(notANumber), VideoTextOverlay::AnimationPose{});

    t.enterAnimation = VideoTextEnterAnimation::blurFade;
    EXPECT_EQ(t.animationPose(2), (VideoTextOverlay::AnimationPose{0.98, 0, 10}));
    // The entry is over 0.35 s after the start. 2.35 - 2 isn't exactly 0.35 in floating point,
    // hence the comparisons with a tolerance.
    const auto settled = t.animationPose(2.35);
    EXPECT_DOUBLE_EQ(settled.scale, 1);
    EXPECT_DOUBLE_EQ(settled.opacity, 1);
    EXPECT_DOUBLE_EQ(settled.blurRadius, 0);
    t.animationStart = 4;
    EXPECT_EQ(t.animationPose(3).opacity, 0); // transparent until the delayed entry

    VideoTextOverlay exit = text(2, 6);
    exit.exitAnimation = VideoTextEnterAnimation::scale;
    // 0.175 s is half of the 0.35 s exit, so the opacity is halfway down at 0.5.
    const auto leaving = exit.animationPose(6 - 0.175);
    EXPECT_NEAR(leaving.scale, 0.9, 1e-12);
    EXPECT_NEAR(leaving.opacity, 0.5, 1e-12);

    VideoTextOverlay bounce = text(2, 6);
    bounce.enterAnimation = VideoTextEnterAnimation::bounce;
    // The bounce starts at 0.8, rises above 1 and settles at 1 after 0.35 s. The overshoot is
    // probed at 58% of that time, at 2.203.
    EXPECT_NEAR(bounce.enterScale(2), 0.8, 1e-12);
    EXPECT_NEAR(bounce.enterScale(2.35), 1, 1e-12);
    EXPECT_GT(bounce.enterScale(2 + 0.35 * 0.58), 1.01); // the overshoot
    EXPECT_EQ(bounce.animationPose(2).opacity, 1);       // a bounce entry does not fade in

    // At 3 the text would be active and 0 to 10 would overlap it, so the switch alone turns both
    // answers around.
    t.enabled = false;
    EXPECT_FALSE(t.isActive(3));
    EXPECT_FALSE(t.intersects(0, 10));
}
