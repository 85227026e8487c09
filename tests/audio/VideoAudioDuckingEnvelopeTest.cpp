/*
 * Checks the loudness curve of a reference sound and the gain envelope that lowers a clip while
 * that sound is loud. A curve gives one level per step; the envelope compares the levels with the
 * threshold, smooths the result by attack and release into a table, and answers lookups by
 * clip-local time or frame. Intervals and timeline spans are set in timeline seconds and limit
 * where the ducking applies. Expected gains come from formulas or bounds written in the tests, and
 * the last test holds the batch lookup to the single one.
 */
#include "AudioTestValues.h"

#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioRMS.h"

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// At this rate one 0.02 s table step is 960 frames.
constexpr double rate = 48'000;

// A curve of `seconds` at 0.02 s steps, every level `level`.
VideoAudioRMS constantCurve(double seconds, float level) {
    // A partial last step needs a level too, hence the rounding up: 0.5 s gives 25 levels, 0.05 s
    // gives 3. A curve with another count would not be valid.
    const auto count = std::size_t(std::ceil(seconds / 0.02));
    return {0.02, seconds, std::vector<float>(count, level)};
}

VideoAudioClip duckedClip(double start, double end) {
    // Apart from being switched on, the ducking keeps the values makeClip gives it: attack 0.08 s,
    // release 0.35 s, −12 dB and a threshold of −35 dB.
    VideoAudioClip clip = makeClip(clipA, start, end);
    clip.ducking.enabled = true;
    return clip;
}

TEST(VideoAudioRMS, ValidityAndLevels) {
    struct Case {
        const char* name;
        VideoAudioRMS rms;
        bool valid;
    };
    // The count agrees with the step and the duration, so only the size of the curve can make it
    // fail.
    VideoAudioRMS tooLong{1, 3'000'001, {}};
    tooLong.levels.assign(3'000'001, 0.1f);
    const std::vector<Case> cases = {
        {"three steps", {0.02, 0.06, {0.1f, 0.2f, 0.3f}}, true},
        {"negative zero", {0.02, 0.04, {-0.0f, 0.2f}}, true},
        {"a partial last step", {0.02, 0.05, {0.1f, 0.2f, 0.3f}}, true},
        {"one level missing", {0.02, 0.06, {0.1f, 0.2f}}, false},
        {"3,000,001 levels", tooLong, false},
        {"step 0", {0, 0.06, {0.1f}}, false},
        {"a negative level", {0.02, 0.04, {-0.5f, 0.2f}}, false},
        {"a level not a number", {0.02, 0.04, {float(nan), 0.2f}}, false},
        {"infinite duration", {0.02, inf, {0.1f}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rms.isValid(), c.valid) << c.name;

    // Lookup takes the level of the step a time falls in, without blending: 0.021 is in step 1.
    // The curve ends at its duration, so 0.05 already reads as silence although the third step
    // would run on to 0.06.
    const VideoAudioRMS rms{0.02, 0.05, {0.1f, 0.2f, 0.3f}};
    EXPECT_EQ(rms.level(0), 0.1f);
    EXPECT_EQ(rms.level(0.021), 0.2f);
    EXPECT_EQ(rms.level(0.0499), 0.3f);
    EXPECT_EQ(rms.level(0.05), 0);
    EXPECT_EQ(rms.level(-0.01), 0);
    EXPECT_EQ(rms.level(nan), 0);
    EXPECT_EQ(VideoAudioRMS{}.level(0), 0);
}

TEST(VideoAudioRMS, ReaderNeedsEveryKey) {
    // Both levels are exact in binary, so the floats print as short decimals and the text can be
    // compared whole.
    const VideoAudioRMS rms{0.02, 0.04, {0.5f, 0.25f}};
    const std::string text = JsonWriter::write(Json(rms));
    EXPECT_EQ(text, R"({"duration":0.04,"levels":[0.5,0.25],"step":0.02})");
    EXPECT_EQ(decode<VideoAudioRMS>(parseJson(text)), rms);
    EXPECT_EQ(decodeFailure<VideoAudioRMS>(R"({"duration":0.04,"levels":[0.5]})"),
              "step: required member is missing");
    EXPECT_EQ(decodeFailure<VideoAudioRMS>(R"({"step":0.02,"duration":0.04})"),
              "levels: required member is missing");
    EXPECT_EQ(decodeFailure<VideoAudioRMS>(R"({"step":0.02,"levels":[]})"),
              "duration: required member is missing");
}

TEST(VideoAudioDuckingEnvelope, LooksUpATableByTimeAndByFrame) {
    // Between table values the gain is blended linearly: 0.01 s is half a step, so (1 + 0.5) / 2 =
    // 0.75. Past the end the last value holds. These values are exact as floats, which makes plain
    // equality usable here.
    const VideoAudioDuckingEnvelope envelope(0.02, {1.0f, 0.5f, 0.25f});
    EXPECT_EQ(envelope.gain(0.01), 0.75f);
    EXPECT_EQ(envelope.gain(1.0), 0.25f);
    EXPECT_EQ(envelope.gain(-1.0), 1.0f);
    EXPECT_EQ(envelope.gain(nan), 1.0f);
    EXPECT_EQ(envelope.gain(std::int64_t(480), rate), 0.75f);
    EXPECT_EQ(envelope.gain(std::int64_t(960), rate), 0.5f);
    // Another rate counts its own frames per step.
    EXPECT_EQ(envelope.gain(std::int64_t(441), 44'100), 0.75f);
    EXPECT_EQ(envelope.gain(std::int64_t(-5), rate), 1.0f);
    EXPECT_EQ(envelope.gain(std::int64_t(1'000'000), rate), 0.25f);
    EXPECT_EQ(envelope.tableValueCount(), 3u);
}

TEST(VideoAudioDuckingEnvelope, NothingUsableGivesUnityGain) {
    VideoAudioClip clip = duckedClip(0, 10);
    const VideoAudioRMS loud = constantCurve(10, 1);
    const VideoAudioRMS empty{0.02, 10, {}};
    VideoAudioClip disabledWithInterval = clip;
    // The switch outranks the interval: the frames and times tried below include some inside [2,
    // 4], and the reference is loud there.
    disabledWithInterval.ducking.enabled = false;
    disabledWithInterval.ducking.interval = VideoAudioDuckingInterval{2, 4};
    VideoAudioClip emptyTimeline = clip;
    // A timeline that is present but empty replaces the clip's own ducking with nothing, although
    // ducking is on and the reference is loud.
    emptyTimeline.ducking.timeline = CowVector<VideoAudioDuckingSpan>();

    struct Case {
        const char* name;
        VideoAudioClip clip;
        const VideoAudioRMS* reference;
    };
    const std::vector<Case> cases = {
        {"no reference", clip, nullptr},
        {"a reference without levels", clip, &empty},
        {"disabled with an interval", disabledWithInterval, &loud},
        {"an empty timeline", emptyTimeline, &loud},
    };
    for (const auto& c : cases) {
        const VideoAudioDuckingEnvelope envelope(c.clip, c.reference);
        for (const std::int64_t frame : {0, 96'000, 150'000, 479'999})
            EXPECT_EQ(envelope.gain(frame, rate), 1.0f) << c.name << " at frame " << frame;
        for (const double t : {0.0, 2.5, 3.9, 9.99})
            EXPECT_EQ(envelope.gain(t), 1.0f) << c.name << " at " << t;
    }
}

TEST(VideoAudioDuckingEnvelope, ConstantLoudReferenceFollowsTheOnePoleCurve) {
    // g_k = d + (1 - d) a^k, computed here from the settings alone.
    for (const double attack : {0.001, 0.08, 0.5}) {
        for (const double attenuation : {-6.0, -12.0, -60.0}) {
            VideoAudioClip clip = duckedClip(1, 11);
            clip.ducking.attack = attack;
            clip.ducking.attenuationDB = attenuation;
            // The curve outlasts the clip, so the reference stays loud throughout and the release
            // never enters the result.
            const VideoAudioRMS loud = constantCurve(20, 1);
            const VideoAudioDuckingEnvelope envelope(clip, &loud);
            const double d = std::pow(10.0, attenuation / 20);
            const double a = std::exp(-0.02 / attack);
            // Ten seconds make 500 steps, and the table holds a value at both ends.
            ASSERT_EQ(envelope.gains().size(), 501u);
            for (std::int64_t k = 0; k <= 500; ++k)
                ASSERT_NEAR(envelope.gain(k * 960, rate), d + (1 - d) * std::pow(a, double(k)),
                            1e-6)
                    << "attack " << attack << ", attenuation " << attenuation << ", step " << k;
        }
    }
}

TEST(VideoAudioDuckingEnvelope, ThresholdAndTheCurvesEnd) {
    VideoAudioClip clip = duckedClip(0, 1);
    // 0 dB is exactly 1.0 as a level.
    clip.ducking.thresholdDB = 0;
    // Short times let the gain settle well before each lookup, so the expected values need no
    // smoothing formula: 0.99 s is about 49 release times after the curve ends.
    clip.ducking.attack = 0.001;
    clip.ducking.release = 0.01;
    // Exactly at the threshold for 0.5 s; the curve ends there.
    const VideoAudioRMS atThreshold = constantCurve(0.5, 1.0f);
    const VideoAudioDuckingEnvelope envelope(clip, &atThreshold);
    const float duck = float(std::pow(10.0, -12.0 / 20));
    EXPECT_NEAR(envelope.gain(0.4), duck, 1e-6);
    // Past the curve's duration the reference is silent and the gain returns to 1.
    EXPECT_NEAR(envelope.gain(0.99), 1.0f, 1e-6);

    // One float below the threshold must not duck at all. The comparison therefore includes
    // equality and has no margin.
    VideoAudioRMS justBelow = atThreshold;
    for (float& level : justBelow.levels)
        level = std::nextafter(level, 0.0f);
    EXPECT_EQ(VideoAudioDuckingEnvelope(clip, &justBelow).gain(0.4), 1.0f);
}

TEST(VideoAudioDuckingEnvelope, AnIntervalStartsAndEndsAtUnity) {
    VideoAudioClip clip = duckedClip(1, 21);
    clip.sourceDuration = 30;
    const VideoAudioRMS loud = constantCurve(30, 1);

    struct Case {
        double start;
        double end;
        std::int64_t returnFrames;
    };
    // The return takes the release time, 0.35 × 48,000 = 16,800 frames, unless half the interval
    // is shorter: 0.2 s is 9,600 frames, so there it takes 4,800.
    for (const Case c : {Case{5, 5.2, 4'800}, Case{5, 15, 16'800}}) {
        clip.ducking.interval = VideoAudioDuckingInterval{c.start, c.end};
        const VideoAudioDuckingEnvelope envelope(clip, &loud);
        // Interval times are on the timeline and envelope frames count from the clip's start at 1
        // s, so 5 s becomes frame 192,000.
        const std::int64_t origin = std::llround((c.start - 1) * rate);
        const std::int64_t end = std::llround((c.end - 1) * rate);
        EXPECT_EQ(envelope.returnFrameCount(), c.returnFrames);
        EXPECT_EQ(envelope.originLocalFrame(), origin);
        EXPECT_EQ(envelope.endLocalFrame(), end);
        EXPECT_EQ(envelope.gain(origin - 1, rate), 1.0f);
        EXPECT_EQ(envelope.gain(origin, rate), 1.0f);
        // This is 0.05 s in, late enough for the attack to show and, in the short interval, still
        // before the return begins at 4,800.
        EXPECT_LT(envelope.gain(origin + 2'400, rate), 0.9f);
        EXPECT_EQ(envelope.gain(end, rate), 1.0f);
        EXPECT_EQ(envelope.gain(end + 1, rate), 1.0f);
        // The last frame is nearly back; the ramp's start is still ducked.
        EXPECT_GT(envelope.gain(end - 1, rate), 0.999f);
        EXPECT_LT(envelope.gain(end - c.returnFrames, rate), 0.9f);
        // Time lookups go through the same frames.
        EXPECT_EQ(envelope.gain(c.end - 1), 1.0f);
    }
}

VideoAudioDuckingSpan span(double start, double end,
                           std::optional<VideoAudioDuckingSource> source = std::nullopt) {
    // With so short an attack the gain is practically settled after one step, so lookups can use
    // simple bounds. An empty source leaves the choice of reference to the envelope.
    VideoAudioDuckingParameters p;
    p.enabled = true;
    p.attack = 0.001;
    p.source = source;
    return {start, end, p};
}

TEST(VideoAudioDuckingEnvelope, TimelineSpansBecomeSections) {
    VideoAudioClip clip = duckedClip(2, 12);
    // The clip starts at 2 s, so the spans become [1, 3] and [5, 18] in clip time.
    clip.ducking.timeline = CowVector<VideoAudioDuckingSpan>{span(3, 5), span(7, 20)};
    const VideoAudioRMS loud = constantCurve(30, 1);
    const VideoAudioDuckingEnvelope envelope(clip, &loud);

    ASSERT_EQ(envelope.sections().size(), 2u);
    const auto& late = envelope.sections()[1];
    // The span past the clip's end keeps its frame range; its table stops at the clip's end.
    EXPECT_EQ(late.start, 5 * 48'000);
    EXPECT_EQ(late.end, 18 * 48'000);
    EXPECT_EQ(late.envelope.gains().size(), 501u);
    // The counts fit tables that run from the clip's start, not the section's: 3 s gives 151
    // values and the 10 s clip gives 501. The extra one belongs to the outer envelope.
    EXPECT_EQ(envelope.tableValueCount(), 1u + 151u + 501u);

    // Before the first section, between sections and after the last: unity.
    for (const double t : {0.5, 3.5, 4.999, 18.5})
        EXPECT_EQ(envelope.gain(t), 1.0f) << t;
    EXPECT_LT(envelope.gain(2.0), 0.3f);
    EXPECT_LT(envelope.gain(6.0), 0.3f);
}

TEST(VideoAudioDuckingEnvelope, SectionsChooseTheirReference) {
    // Both curves are equally loud, so the checks show whether a reference was found, not which
    // one.
    const VideoAudioRMS loud = constantCurve(30, 1);
    const VideoAudioRMS other = constantCurve(30, 1);
    const VideoAudioDuckingSource stream = VideoAudioDuckingSource::originalStream(3);
    const VideoAudioDuckingSource track = VideoAudioDuckingSource::track(trackT);

    const auto ducksAtTwo = [](const VideoAudioClip& clip, const VideoAudioRMS* reference,
                               const VideoAudioDuckingEnvelope::References& references,
                               const VideoAudioRMS* original) {
        return VideoAudioDuckingEnvelope(clip, reference, references, original).gain(2.0) < 0.5f;
    };

    VideoAudioClip clip = duckedClip(0, 10);
    clip.ducking.timeline = CowVector<VideoAudioDuckingSpan>{span(0, 10)};
    EXPECT_TRUE(ducksAtTwo(clip, &loud, {}, nullptr)) << "no source anywhere: the own reference";
    // The clip's own reference is null here, so the original curve alone must cause the ducking.
    EXPECT_TRUE(ducksAtTwo(clip, nullptr, {}, &other)) << "the original reference first";

    VideoAudioClip ownSource = clip;
    // The reference passed in now stands for the track the clip names, so a span without a source
    // may not borrow it.
    ownSource.ducking.source = track;
    EXPECT_FALSE(ducksAtTwo(ownSource, &loud, {}, nullptr))
        << "the clip's reference belongs to its own named source";

    VideoAudioClip primary = clip;
    primary.id = VideoAudioClip::primaryMixID();
    EXPECT_FALSE(ducksAtTwo(primary, &loud, {}, &other))
        << "the primary soundtrack never ducks under a default reference";

    VideoAudioClip named = clip;
    named.ducking.timeline = CowVector<VideoAudioDuckingSpan>{span(0, 10, stream)};
    EXPECT_TRUE(ducksAtTwo(named, nullptr, {{stream, other}}, nullptr));
    // A source that is named but missing from the map gives no ducking. Falling back to either
    // loud curve would duck under the wrong sound.
    EXPECT_FALSE(ducksAtTwo(named, &loud, {}, &other)) << "a named source with no curve";
    // The span and the clip now name the same source, so the clip's own reference is the right
    // curve and no map entry is needed.
    named.ducking.source = stream;
    EXPECT_TRUE(ducksAtTwo(named, &loud, {}, nullptr)) << "the clip's own source named again";
}

// A run of gains is the frame-by-frame lookup, value for value: a table walked across steps and
// past its end, an interval with its return ramp, sections, another rate, a start before the
// clip and a flat envelope.
TEST(VideoAudioDuckingEnvelope, ARunOfGainsIsEachFramesGain) {
    // A level that rises and falls, so that consecutive values differ.
    VideoAudioRMS varying = constantCurve(30, 0);
    // The threshold of −35 dB is a level of about 0.018. The sine repeats about every 17 steps and
    // dips below that for a step or two each time, so attack and release alternate.
    for (std::size_t i = 0; i < varying.levels.size(); ++i)
        varying.levels[i] = float(0.5 + 0.5 * std::sin(double(i) * 0.37));
    VideoAudioClip plain = duckedClip(1, 11);
    plain.ducking.attack = 0.01;
    VideoAudioClip interval = plain;
    interval.ducking.interval = VideoAudioDuckingInterval{3, 6};
    VideoAudioClip sections = plain;
    sections.ducking.timeline = CowVector<VideoAudioDuckingSpan>{span(2, 4), span(5, 9)};
    const std::vector<std::pair<const char*, VideoAudioDuckingEnvelope>> envelopes{
        {"table", VideoAudioDuckingEnvelope(plain, &varying)},
        {"interval", VideoAudioDuckingEnvelope(interval, &varying)},
        {"sections", VideoAudioDuckingEnvelope(sections, &varying)},
        {"flat", VideoAudioDuckingEnvelope()},
        {"short table", VideoAudioDuckingEnvelope(0.02, {1.0f, 0.5f, 0.25f})},
    };
    struct Run {
        std::int64_t from;
        std::int64_t count;
        double rate;
    };
    // The runs start inside a step, cross the end of the first section at frame 144,000, pass the
    // clip's end at 480,000 and begin 100 frames before the clip. The first run also leaves the
    // short table, whose last value sits at frame 1,920.
    const std::vector<Run> runs{{0, 5'000, rate},           {479, 3, rate},
                                {123'457, 32'768, rate},    {470'000, 40'000, rate},
                                {-100, 600, rate},          {96'000, 2'000, 44'100},
                                {10 * 48'000 - 5, 20, rate}};
    for (const auto& [name, envelope] : envelopes)
        for (const Run& run : runs) {
            // The batch call writes through a bare pointer, so the buffer must already hold count
            // floats.
            std::vector<float> batch(std::size_t(run.count));
            envelope.gains(run.from, run.count, run.rate, batch.data());
            // Differences are counted so that a bad run gives one message instead of thousands.
            // The comparison is exact, so the batch path may not even round differently.
            std::int64_t differing = 0;
            for (std::int64_t j = 0; j < run.count; ++j)
                differing += batch[std::size_t(j)] != envelope.gain(run.from + j, run.rate);
            EXPECT_EQ(differing, 0) << name << " from " << run.from << " at " << run.rate;
        }
}

} // namespace
