/*
 * Pins down the ducking settings as plain data: their JSON form byte for byte, the limits that
 * isValid enforces, and the queries that say when and under which source ducking acts. One set of
 * parameters can stand at the top level or repeat per span of a timeline, and both forms go
 * through the same limits. A timeline takes over from the top-level source, while the top-level
 * enabled flag still rules over it. The limit cases start from a valid default and alter one
 * setting, so an unexpected result points at that setting.
 */
#include "AudioTestValues.h"

#include "audio/VideoAudioDucking.h"

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Sets only what the timeline tests vary; attenuation, threshold, attack and release keep their
// valid defaults, so a span fails only through what a test adds.
VideoAudioDuckingParameters parameters(bool enabled,
                                       std::optional<VideoAudioDuckingSource> source = {},
                                       std::optional<VideoAudioDuckingInterval> interval = {}) {
    VideoAudioDuckingParameters p;
    p.enabled = enabled;
    p.source = source;
    p.interval = interval;
    return p;
}

// ---- JSON ----

TEST(VideoAudioDuckingJson, DefaultValueHasTheFiveRequiredKeysOnly) {
    // Absent source, interval and timeline are left out of the text, not written as null. The
    // literal fixes the key order too, since the written form is compared as bytes.
    const std::string golden =
        R"({"attack":0.08,"attenuationDB":-12,"enabled":false,"release":0.35,"thresholdDB":-35})";
    EXPECT_EQ(JsonWriter::write(Json(VideoAudioDucking{})), golden);
    EXPECT_EQ(decode<VideoAudioDucking>(parseJson(golden)), VideoAudioDucking{});
    EXPECT_TRUE(VideoAudioDucking{}.isValid());
}

TEST(VideoAudioDuckingJson, FullValueMatchesGoldenBytes) {
    // Keys stand in alphabetical order at each level, so end comes before start and interval
    // before release. A reordered literal would still decode, but the comparison of the written
    // bytes would fail.
    const std::string golden =
        R"({"attack":0.1,"attenuationDB":-18,"enabled":true,"interval":{"end":20,"start":0.5},)"
        R"("release":0.5,"source":{"primaryMix":{}},"thresholdDB":-40,"timeline":[)"
        R"({"configuration":{"attack":0.05,"attenuationDB":-20,"enabled":true,)"
        R"("interval":{"end":4,"start":2},"release":0.2,"source":{"originalStream":{"_0":2}},)"
        R"("thresholdDB":-30},"end":5,"start":0},)"
        R"({"configuration":{"attack":0.08,"attenuationDB":-12,"enabled":false,"release":0.35,)"
        R"("source":{"audioClip":{"_0":"0A0A0A0A-0000-4000-8000-00000000000A"}},)"
        R"("thresholdDB":-35},"end":9,"start":5},)"
        R"({"configuration":{"attack":0.08,"attenuationDB":-12,"enabled":true,"release":0.35,)"
        R"("source":{"track":{"_0":"0C0C0C0C-0000-4000-8000-00000000000C"}},)"
        R"("thresholdDB":-35},"end":12,"start":9}]})";

    // Each field differs from its default here, so a member that the reader or writer drops cannot
    // go unnoticed.
    VideoAudioDuckingParameters first;
    first.enabled = true;
    first.source = VideoAudioDuckingSource::originalStream(2);
    first.attenuationDB = -20;
    first.thresholdDB = -30;
    first.attack = 0.05;
    first.release = 0.2;
    first.interval = VideoAudioDuckingInterval{2, 4};

    VideoAudioDucking expected;
    expected.enabled = true;
    expected.source = VideoAudioDuckingSource::primaryMix();
    expected.attenuationDB = -18;
    expected.thresholdDB = -40;
    expected.attack = 0.1;
    expected.release = 0.5;
    expected.interval = VideoAudioDuckingInterval{0.5, 20};
    // The three spans carry three different source cases, and primaryMix sits at the top level, so
    // one document covers all four. The spans touch at 5 and 9 without overlapping.
    expected.timeline = CowVector<VideoAudioDuckingSpan>{
        {0, 5, first},
        {5, 9, parameters(false, VideoAudioDuckingSource::audioClip(clipA))},
        {9, 12, parameters(true, VideoAudioDuckingSource::track(trackT))},
    };

    EXPECT_EQ(decode<VideoAudioDucking>(parseJson(golden)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), golden);
}

TEST(VideoAudioDuckingJson, ReaderFillsNoDefaults) {
    const std::string full =
        R"({"attack":0.08,"attenuationDB":-12,"enabled":false,"release":0.35,"thresholdDB":-35})";
    for (const char* key : {"attack", "attenuationDB", "enabled", "release", "thresholdDB"}) {
        // A fresh copy per key, so exactly one member is missing each time. Even a key with a
        // known default, such as attack at 0.08, must be present.
        Json j = parseJson(full);
        j.erase(key);
        EXPECT_EQ(decodeFailure<VideoAudioDucking>(j.dump()),
                  std::string(key) + ": required member is missing");
        EXPECT_EQ(decodeFailure<VideoAudioDuckingParameters>(j.dump()),
                  std::string(key) + ": required member is missing");
    }
    // The path is relative to the type being decoded, so it reads end here and not interval.end.
    EXPECT_EQ(decodeFailure<VideoAudioDuckingInterval>(R"({"start":1})"),
              "end: required member is missing");
    EXPECT_EQ(decodeFailure<VideoAudioDuckingSpan>(R"({"start":1,"end":2})"),
              "configuration: required member is missing");
}

TEST(VideoAudioDuckingJson, ParametersDropTheTimelineAndKeepTheRest) {
    VideoAudioDucking ducking = withTimeline({{0, 5, parameters(true)}});
    ducking.source = VideoAudioDuckingSource::originalStream(1);
    ducking.interval = VideoAudioDuckingInterval{1, 3};
    ducking.attack = 0.2;
    const auto converted = VideoAudioDuckingParameters::from(ducking);
    VideoAudioDucking back = ducking;
    back.timeline.reset();
    EXPECT_EQ(converted.ducking(), back);
    EXPECT_EQ(JsonWriter::write(Json(converted)),
              R"({"attack":0.2,"attenuationDB":-12,"enabled":true,"interval":{"end":3,"start":1},)"
              R"("release":0.35,"source":{"originalStream":{"_0":1}},"thresholdDB":-35})");
}

TEST(VideoAudioDuckingJson, HostileDocumentsFailWithTheMemberPath) {
    // Four of the five required members, without enabled, so each case can append its own value
    // for it. The attack case spells out the whole document because appending attack would repeat
    // a key.
    const std::string base =
        R"("attack":0.08,"attenuationDB":-12,"release":0.35,"thresholdDB":-35)";
    EXPECT_EQ(decodeFailure<VideoAudioDucking>("{" + base + R"(,"enabled":"yes"})"),
              "enabled: expected a Boolean");
    EXPECT_EQ(
        decodeFailure<VideoAudioDucking>(
            R"({"enabled":true,"attack":"0.1","attenuationDB":-12,"release":0.35,"thresholdDB":-35})"),
        "attack: expected a number");
    EXPECT_EQ(decodeFailure<VideoAudioDucking>("{" + base + R"(,"enabled":true,"timeline":{}})"),
              "timeline: expected an array");
    // Array positions and nested members are joined into one path. With an empty configuration the
    // reader reports enabled, although attack comes first in the written order.
    EXPECT_EQ(
        decodeFailure<VideoAudioDucking>(
            "{" + base + R"(,"enabled":true,"timeline":[{"start":0,"end":1,"configuration":{}}]})"),
        "timeline[0].configuration.enabled: required member is missing");
    // At the root the path is empty, which leaves the message starting with its colon.
    EXPECT_EQ(decodeFailure<VideoAudioDucking>("[]"), ": expected an object");
    // Text cut off in the middle fails in the parser, before any member is read, so there is no
    // member path to report.
    EXPECT_THROW(parseJson(R"({"attack":0.08,"attenuationDB":-1)"), JsonError);
    // Unknown keys are ignored.
    EXPECT_EQ(decodeFailure<VideoAudioDucking>("{" + base + R"(,"enabled":true,"knee":3})"),
              "no error");
}

// ---- Side-chain source ----

TEST(VideoAudioDuckingSourceJson, EveryCaseHasItsGoldenForm) {
    // A source is an object with a single key naming its case. The payload sits under _0, and
    // primaryMix, which has none, holds an empty object.
    const struct {
        VideoAudioDuckingSource source;
        const char* json;
    } cases[] = {
        {VideoAudioDuckingSource::originalStream(3), R"({"originalStream":{"_0":3}})"},
        {VideoAudioDuckingSource::audioClip(clipA),
         R"({"audioClip":{"_0":"0A0A0A0A-0000-4000-8000-00000000000A"}})"},
        {VideoAudioDuckingSource::track(VideoAudioClip::primaryMixID()),
         R"({"track":{"_0":"1B46BC3F-1F41-4F44-99D4-0D54A1D00001"}})"},
        {VideoAudioDuckingSource::primaryMix(), R"({"primaryMix":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter::write(Json(c.source)), c.json);
        EXPECT_EQ(decode<VideoAudioDuckingSource>(parseJson(c.json)), c.source) << c.json;
    }
    // Lower-case UUIDs are read; keys of no case are not counted.
    EXPECT_EQ(decode<VideoAudioDuckingSource>(
                  parseJson(R"({"audioClip":{"_0":"0a0a0a0a-0000-4000-8000-00000000000a"}})")),
              VideoAudioDuckingSource::audioClip(clipA));
    EXPECT_EQ(decode<VideoAudioDuckingSource>(parseJson(R"({"primaryMix":{},"note":1})")),
              VideoAudioDuckingSource::primaryMix());
}

// The struct has room for every payload at once. Equality, ordering and the writer must all ignore
// the fields that the current case does not use, otherwise equal sources would appear twice in a
// set.
TEST(VideoAudioDuckingSource, ComparesCaseAndItsPayloadOnly) {
    VideoAudioDuckingSource stray = VideoAudioDuckingSource::primaryMix();
    stray.streamIndex = 7;
    stray.id = clipA;
    EXPECT_EQ(stray, VideoAudioDuckingSource::primaryMix());
    EXPECT_FALSE(stray < VideoAudioDuckingSource::primaryMix());
    EXPECT_EQ(JsonWriter::write(Json(stray)), R"({"primaryMix":{}})");
    EXPECT_NE(VideoAudioDuckingSource::audioClip(clipA), VideoAudioDuckingSource::track(clipA));
    EXPECT_NE(VideoAudioDuckingSource::originalStream(1),
              VideoAudioDuckingSource::originalStream(2));
    // Six entries shrink to four: the second audioClip(clipA) repeats the first, and stray equals
    // the plain primary mix. track(clipA) and audioClip(clipA) share an ID but stay apart by case.
    const std::set<VideoAudioDuckingSource> sources{VideoAudioDuckingSource::track(clipA),
                                                    VideoAudioDuckingSource::audioClip(clipA),
                                                    VideoAudioDuckingSource::audioClip(clipB),
                                                    VideoAudioDuckingSource::audioClip(clipA),
                                                    stray,
                                                    VideoAudioDuckingSource::primaryMix()};
    EXPECT_EQ(sources.size(), 4u);
}

TEST(VideoAudioDuckingSourceJson, MalformedSourcesFail) {
    // Exactly one key that names a case is needed: {} and a lone note have none, audioClip with
    // track has two. A key with a null value counts too, so primaryMix null beside track fails the
    // count, while alone it passes the count and fails as not an object.
    const std::string wrongCount = ": Invalid number of keys found, expected one.";
    const struct {
        const char* json;
        std::string failure;
    } cases[] = {
        {R"({})", wrongCount},
        {R"({"note":{}})", wrongCount},
        {R"({"audioClip":{"_0":"0A0A0A0A-0000-4000-8000-00000000000A"},"track":{"_0":"0A0A0A0A-0000-4000-8000-00000000000A"}})",
         wrongCount},
        {R"({"primaryMix":null,"track":{"_0":"0A0A0A0A-0000-4000-8000-00000000000A"}})",
         wrongCount},
        {R"({"audioClip":{}})", "audioClip._0: required member is missing"},
        {R"({"originalStream":{"_0":1.5}})",
         "originalStream._0: expected an integer, got a fraction"},
        {R"({"originalStream":{"_0":"1"}})", "originalStream._0: expected an integer"},
        {R"({"track":{"_0":"not-a-uuid"}})", "track._0: malformed UUID"},
        {R"({"primaryMix":null})", "primaryMix: expected an object"},
        {R"({"primaryMix":[]})", "primaryMix: expected an object"},
        {R"("primaryMix")", ": expected an object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeFailure<VideoAudioDuckingSource>(c.json), c.failure) << c.json;
}

// ---- Validity ----

TEST(VideoAudioDuckingValidity, CapsAtAndPastTheirLimits) {
    // Rows stand on both sides of a limit, and the limit itself is allowed: attenuation -60 passes
    // and -60.5 fails, attack 0.001 passes and 0.0009 fails. The NaN rows matter because every
    // ordered comparison with NaN is false, so a check that only rejects values found too small or
    // too large would let it through.
    const struct {
        const char* what;
        void (*change)(VideoAudioDucking&);
        bool valid;
    } cases[] = {
        {"attenuation 0", [](VideoAudioDucking& d) { d.attenuationDB = 0; }, true},
        {"attenuation -60", [](VideoAudioDucking& d) { d.attenuationDB = -60; }, true},
        {"attenuation -60.5", [](VideoAudioDucking& d) { d.attenuationDB = -60.5; }, false},
        {"attenuation +1", [](VideoAudioDucking& d) { d.attenuationDB = 1; }, false},
        {"threshold -80", [](VideoAudioDucking& d) { d.thresholdDB = -80; }, true},
        {"threshold -81", [](VideoAudioDucking& d) { d.thresholdDB = -81; }, false},
        {"threshold +0.1", [](VideoAudioDucking& d) { d.thresholdDB = 0.1; }, false},
        {"attack 0.001", [](VideoAudioDucking& d) { d.attack = 0.001; }, true},
        {"attack 5", [](VideoAudioDucking& d) { d.attack = 5; }, true},
        {"attack 0.0009", [](VideoAudioDucking& d) { d.attack = 0.0009; }, false},
        {"attack 5.01", [](VideoAudioDucking& d) { d.attack = 5.01; }, false},
        {"release 0.01", [](VideoAudioDucking& d) { d.release = 0.01; }, true},
        {"release 10", [](VideoAudioDucking& d) { d.release = 10; }, true},
        {"release 10.5", [](VideoAudioDucking& d) { d.release = 10.5; }, false},
        {"release 0.009", [](VideoAudioDucking& d) { d.release = 0.009; }, false},
        {"attack NaN", [](VideoAudioDucking& d) { d.attack = nan; }, false},
        {"threshold NaN", [](VideoAudioDucking& d) { d.thresholdDB = nan; }, false},
        {"attenuation -inf", [](VideoAudioDucking& d) { d.attenuationDB = -inf; }, false},
        {"release NaN", [](VideoAudioDucking& d) { d.release = nan; }, false},
        {"stream 4096",
         [](VideoAudioDucking& d) { d.source = VideoAudioDuckingSource::originalStream(4096); },
         true},
        {"stream 4097",
         [](VideoAudioDucking& d) { d.source = VideoAudioDuckingSource::originalStream(4097); },
         false},
        {"stream -1",
         [](VideoAudioDucking& d) { d.source = VideoAudioDuckingSource::originalStream(-1); },
         false},
        {"clip source",
         [](VideoAudioDucking& d) { d.source = VideoAudioDuckingSource::audioClip({}); }, true},
        {"interval [0, 365 days]",
         [](VideoAudioDucking& d) {
             // 365 × 86,400 s = 31,536,000 s is the last end allowed; half a second more is
             // refused.
             d.interval = VideoAudioDuckingInterval{0, 31'536'000};
         },
         true},
        {"interval past 365 days",
         [](VideoAudioDucking& d) {
             d.interval = VideoAudioDuckingInterval{0, 31'536'000.5};
         },
         false},
        {"interval negative start",
         [](VideoAudioDucking& d) {
             d.interval = VideoAudioDuckingInterval{-1, 4};
         },
         false},
        {"empty interval",
         [](VideoAudioDucking& d) {
             d.interval = VideoAudioDuckingInterval{3, 3};
         },
         false},
        {"interval NaN",
         [](VideoAudioDucking& d) {
             d.interval = VideoAudioDuckingInterval{nan, 3};
         },
         false},
        // Off does not excuse values out of range.
        {"disabled, attack 6",
         [](VideoAudioDucking& d) {
             d.enabled = false;
             d.attack = 6;
         },
         false},
    };
    for (const auto& c : cases) {
        VideoAudioDucking ducking;
        // Enabled first and changed second, so a row can turn it off again. The default is rebuilt
        // per row, and no row inherits another's change.
        ducking.enabled = true;
        c.change(ducking);
        EXPECT_EQ(ducking.isValid(), c.valid) << c.what;
    }
}

TEST(VideoAudioDuckingValidity, TimelineOrderCountAndSpans) {
    const auto span = [](double start, double end) {
        return VideoAudioDuckingSpan{start, end, parameters(true)};
    };
    // Spans may touch but not overlap, and must come in time order: a second start of 5 after an
    // end of 5 passes, a start of 4 fails.
    EXPECT_TRUE(withTimeline({span(0, 5), span(5, 9)}).isValid());
    EXPECT_FALSE(withTimeline({span(0, 5), span(4, 9)}).isValid());
    EXPECT_FALSE(withTimeline({span(5, 9), span(0, 5)}).isValid());
    // A timeline that is present but empty is invalid, unlike one that is absent.
    EXPECT_FALSE(withTimeline({}).isValid());
    EXPECT_FALSE(withTimeline({span(3, 3)}).isValid());
    EXPECT_TRUE(withTimeline({span(0, 31'536'000)}).isValid());
    EXPECT_FALSE(withTimeline({span(0, inf)}).isValid());

    std::vector<VideoAudioDuckingSpan> spans;
    // Fills the timeline to its limit with touching spans, 0 to 1 up to 4095 to 4096. One more
    // makes 4097 and is refused for the count alone, as its times are in order.
    for (int i = 0; i < 4096; ++i)
        spans.push_back(span(i, i + 1));
    EXPECT_TRUE(withTimeline(spans).isValid());
    spans.push_back(span(4096, 4097));
    EXPECT_FALSE(withTimeline(spans).isValid());

    // A span's configuration passes the same checks as a ducking.
    VideoAudioDuckingSpan loud = span(0, 5);
    loud.configuration.attenuationDB = -61;
    EXPECT_FALSE(loud.isValid());
    EXPECT_FALSE(withTimeline({loud}).isValid());
    VideoAudioDuckingSpan wrongStream = span(0, 5);
    wrongStream.configuration.source = VideoAudioDuckingSource::originalStream(4097);
    EXPECT_FALSE(withTimeline({wrongStream}).isValid());
    VideoAudioDuckingSpan badInterval = span(0, 5);
    badInterval.configuration.interval = VideoAudioDuckingInterval{4, 2};
    EXPECT_FALSE(withTimeline({badInterval}).isValid());
    // A configuration interval outside its span is valid, though never active.
    VideoAudioDuckingSpan outside = span(0, 10);
    outside.configuration.interval = VideoAudioDuckingInterval{20, 30};
    EXPECT_TRUE(withTimeline({outside}).isValid());
    // The effect needs span and interval together: 0 to 10 and 20 to 30 share nothing, so even a
    // range that covers both finds no activity.
    EXPECT_FALSE(withTimeline({outside}).intersectsEffect(0, 100));
}

TEST(VideoAudioDuckingValidity, PrimarySoundtrackCannotDuckUnderItself) {
    VideoAudioDucking ducking;
    ducking.enabled = true;
    EXPECT_TRUE(ducking.isValidForPrimaryMix());
    ducking.source = VideoAudioDuckingSource::audioClip(clipA);
    EXPECT_TRUE(ducking.isValidForPrimaryMix());
    // Three ways to name the primary soundtrack: its own case, and its ID used as a clip or as a
    // track. For another clip each is an ordinary source, so isValid accepts it and only
    // isValidForPrimaryMix refuses.
    for (const auto& self : {VideoAudioDuckingSource::primaryMix(),
                             VideoAudioDuckingSource::audioClip(VideoAudioClip::primaryMixID()),
                             VideoAudioDuckingSource::track(VideoAudioClip::primaryMixID())}) {
        ducking.source = self;
        EXPECT_TRUE(ducking.isValid());
        EXPECT_FALSE(ducking.isValidForPrimaryMix());
        // Also from a disabled span of a timeline.
        const auto timeline =
            withTimeline({{0, 5, parameters(true, VideoAudioDuckingSource::originalStream(1))},
                          {5, 9, parameters(false, self)}});
        EXPECT_TRUE(timeline.isValid());
        EXPECT_FALSE(timeline.isValidForPrimaryMix());
    }
    // With the source removed, a release of 11 above the limit of 10 is the only reason left to
    // refuse: the stricter check includes the general one.
    ducking.source.reset();
    ducking.release = 11;
    EXPECT_FALSE(ducking.isValidForPrimaryMix());
}

// ---- Queries ----

TEST(VideoAudioDuckingQueries, DetectorSources) {
    VideoAudioDucking plain;
    EXPECT_TRUE(plain.detectorSources().empty());
    // The ducking was never enabled, yet its source counts: detectorSources lists what is referred
    // to, activeDetectorSources what is in use.
    plain.source = VideoAudioDuckingSource::track(trackT);
    EXPECT_EQ(plain.detectorSources(),
              std::set<VideoAudioDuckingSource>{VideoAudioDuckingSource::track(trackT)});

    // With a timeline the top-level source does not count; disabled spans do.
    auto timed =
        withTimeline({{0, 5, parameters(true)},
                      {5, 9, parameters(false, VideoAudioDuckingSource::audioClip(clipB))},
                      {9, 12, parameters(true, VideoAudioDuckingSource::audioClip(clipB))}});
    // Must not show up in the result, as the spans replace it. The three spans yield one source:
    // the first has none and the others both name clipB.
    timed.source = VideoAudioDuckingSource::primaryMix();
    EXPECT_EQ(timed.detectorSources(),
              std::set<VideoAudioDuckingSource>{VideoAudioDuckingSource::audioClip(clipB)});
}

TEST(VideoAudioDuckingQueries, ActivityInARange) {
    VideoAudioDucking ducking;
    EXPECT_FALSE(ducking.intersectsEffect(0, 10));
    ducking.enabled = true;
    EXPECT_TRUE(ducking.intersectsEffect(0, 10));
    // Empty, reversed, infinite and NaN ranges meet nothing, even while ducking has no interval to
    // limit it.
    EXPECT_FALSE(ducking.intersectsEffect(5, 5));
    EXPECT_FALSE(ducking.intersectsEffect(0, inf));
    EXPECT_FALSE(ducking.intersectsEffect(nan, 10));
    EXPECT_FALSE(ducking.intersectsEffect(10, 0));
    ducking.interval = VideoAudioDuckingInterval{10, 20};
    // Touching is not overlapping: a range ending at 10 misses the interval from 10 to 20, one
    // ending at 10.5 meets it, and one starting at 20 misses again.
    EXPECT_FALSE(ducking.intersectsEffect(0, 10));
    EXPECT_TRUE(ducking.intersectsEffect(0, 10.5));
    EXPECT_FALSE(ducking.intersectsEffect(20, 30));

    auto timed = withTimeline({{0, 10,
                                parameters(true, VideoAudioDuckingSource::audioClip(clipA),
                                           VideoAudioDuckingInterval{2, 4})}});
    // 5 to 8 lies in the span but after its interval of 2 to 4; 3 to 8 overlaps that interval by
    // one second.
    EXPECT_FALSE(timed.intersectsEffect(5, 8));
    EXPECT_TRUE(timed.intersectsEffect(3, 8));
    EXPECT_TRUE(timed.activeDetectorSources(5, 8).empty());
    EXPECT_EQ(timed.activeDetectorSources(3, 8),
              std::set<VideoAudioDuckingSource>{VideoAudioDuckingSource::audioClip(clipA)});
    // The master switch governs the timeline too.
    timed.enabled = false;
    EXPECT_FALSE(timed.intersectsEffect(3, 8));
}

TEST(VideoAudioDuckingQueries, ActiveSourcesComeFromActiveSpansOnly) {
    auto timed = withTimeline({{0, 5, parameters(true, VideoAudioDuckingSource::audioClip(clipA))},
                               {5, 9, parameters(false, VideoAudioDuckingSource::audioClip(clipB))},
                               {9, 12, parameters(true)},
                               {12, 20, parameters(true, VideoAudioDuckingSource::track(trackT))}});
    // 4 to 10 meets three spans: clipA counts, clipB is disabled and the third has no source to
    // name.
    EXPECT_EQ(timed.activeDetectorSources(4, 10),
              std::set<VideoAudioDuckingSource>{VideoAudioDuckingSource::audioClip(clipA)});
    // clipA ends at 5 and trackT starts at 12, so both only touch this range.
    EXPECT_EQ(timed.activeDetectorSources(5, 12), std::set<VideoAudioDuckingSource>{});
    EXPECT_TRUE(timed.intersectsEffect(5, 12)); // the span without a source is active
    EXPECT_EQ(timed.activeDetectorSources(0, 30).size(), 2u);

    VideoAudioDucking plain;
    plain.enabled = true;
    EXPECT_TRUE(plain.activeDetectorSources(0, 10).empty());
    // Without a timeline the top-level source is the one reported, and only while the ducking is
    // enabled.
    plain.source = VideoAudioDuckingSource::originalStream(1);
    EXPECT_EQ(plain.activeDetectorSources(0, 10).size(), 1u);
    plain.enabled = false;
    EXPECT_TRUE(plain.activeDetectorSources(0, 10).empty());
}

TEST(VideoAudioDuckingQueries, RetimeIntervalCutsAndMoves) {
    // The ducking starts enabled, so a false afterwards was set by retimeInterval.
    const auto retimed = [](VideoAudioDuckingInterval interval, double from, double to, double by) {
        VideoAudioDucking ducking;
        ducking.enabled = true;
        ducking.interval = interval;
        ducking.retimeInterval(from, to, by);
        return ducking;
    };
    auto kept = retimed({12, 30}, 10, 20, -10);
    // 12 to 30 cut to the kept range 10 to 20 leaves 12 to 20; moved by -10 that is 2 to 10.
    EXPECT_EQ(kept.interval, (VideoAudioDuckingInterval{2, 10}));
    EXPECT_TRUE(kept.enabled);

    auto outside = retimed({25, 30}, 10, 20, -10);
    // 25 to 30 has no part in 10 to 20, so ducking is switched off and the interval becomes the
    // whole kept range, moved to 0 to 10. A cleared interval would instead mean no limit in time,
    // and an empty one would be invalid.
    EXPECT_EQ(outside.interval, (VideoAudioDuckingInterval{0, 10}));
    EXPECT_FALSE(outside.enabled);

    auto raised = retimed({0, 5}, 10, 20, -12);
    // 10 - 12 = -2 is raised to 0, because a negative start is invalid, and 20 - 12 = 8 is the
    // end.
    EXPECT_EQ(raised.interval, (VideoAudioDuckingInterval{0, 8}));
    EXPECT_FALSE(raised.enabled);

    // Touching the kept range is outside it.
    EXPECT_FALSE(retimed({5, 10}, 10, 20, 0).enabled);

    VideoAudioDucking none = withTimeline({{0, 5, parameters(true)}});
    const VideoAudioDucking before = none;
    // There is no top-level interval to retime, and the spans of a timeline are left where they
    // are.
    none.retimeInterval(10, 20, -10);
    EXPECT_EQ(none, before);
}

} // namespace
