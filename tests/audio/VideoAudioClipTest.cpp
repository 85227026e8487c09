/*
 * Checks an audio clip from its JSON form through frame arithmetic and validity to the rules for
 * trimming, reuse and sidechains, and then the arithmetic of a slip drag. Many cases take a clip
 * from makeClip and change one thing, so that a failure points to a single rule. Decoding and
 * validity are held apart: the reader is expected to check only the shape of a document, and
 * isValid has its own table of limits. fullClip and fullGolden describe one clip in two forms and
 * have to change together. The tests share only constants and builders, so their order does not
 * matter.
 */
#include "AudioTestValues.h"

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioSlip.h"

#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

// Keep this inside the namespace: the C library has a function named nan at global scope, and a
// constant of the same name there can clash with it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The writer's output is compared with this text character by character, so it also fixes the
// format: keys sorted, no spaces, slashes escaped, Cyrillic left as it is, whole numbers without a
// fraction. An unset trackID, ducking source or interval leaves no key at all, not a null.
const std::string minimalGolden =
    R"({"ducking":{"attack":0.08,"attenuationDB":-12,"enabled":false,"release":0.35,)"
    R"("thresholdDB":-35},"enabled":true,"end":5,"gain":1,)"
    R"("id":"0A0A0A0A-0000-4000-8000-00000000000A","name":"Музыка",)"
    R"("sourceDuration":60,"sourceOffset":0,"sourcePath":"\/media\/music.wav",)"
    R"("sourceStreamIndex":0,"start":1})";

// The optional keys appear here. A ducking source is an object whose single key names the kind and
// whose "_0" holds the value.
const std::string fullGolden =
    R"({"ducking":{"attack":0.1,"attenuationDB":-18,"enabled":true,)"
    R"("interval":{"end":9.5,"start":2},"release":0.5,)"
    R"("source":{"originalStream":{"_0":1}},"thresholdDB":-40},)"
    R"("enabled":false,"end":8.25,"gain":1.5,"id":"0B0B0B0B-0000-4000-8000-00000000000B",)"
    R"("name":"Голос \/ дубль 2","sourceDuration":120.5,"sourceOffset":3.125,)"
    R"("sourcePath":"\/home\/user\/Запись.m4a","sourceStreamIndex":2,"start":2,)"
    R"("trackID":"0C0C0C0C-0000-4000-8000-00000000000C"})";

// The values must match fullGolden one for one. The clip plays stream 2 but ducks under original
// stream 1, so a mix-up of the two indexes would show.
VideoAudioClip fullClip() {
    VideoAudioClip clip;
    clip.id = clipB;
    clip.trackID = trackT;
    clip.name = QStringLiteral("Голос / дубль 2");
    clip.sourcePath = QStringLiteral("/home/user/Запись.m4a");
    clip.sourceStreamIndex = 2;
    clip.sourceDuration = 120.5;
    clip.sourceOffset = 3.125;
    clip.start = 2;
    clip.end = 8.25;
    clip.gain = 1.5;
    clip.enabled = false;
    clip.ducking.enabled = true;
    clip.ducking.source = VideoAudioDuckingSource::originalStream(1);
    clip.ducking.attenuationDB = -18;
    clip.ducking.thresholdDB = -40;
    clip.ducking.attack = 0.1;
    clip.ducking.release = 0.5;
    clip.ducking.interval = VideoAudioDuckingInterval{2, 9.5};
    return clip;
}

// ---- JSON ----

TEST(VideoAudioClipJson, GoldenDocuments) {
    // Reading and writing are each compared with fixed text. A plain round trip would miss a
    // mistake that the reader and the writer share, such as a misspelt key.
    const VideoAudioClip minimal = makeClip(clipA, 1, 5);
    EXPECT_EQ(decode<VideoAudioClip>(parseJson(minimalGolden)), minimal);
    EXPECT_EQ(JsonWriter::write(Json(minimal)), minimalGolden);
    EXPECT_FALSE(minimal.trackID);

    EXPECT_EQ(decode<VideoAudioClip>(parseJson(fullGolden)), fullClip());
    EXPECT_EQ(JsonWriter::write(Json(fullClip())), fullGolden);
}

TEST(VideoAudioClipJson, EveryKeyButTrackIDIsRequired) {
    const Json golden = parseJson(fullGolden);
    // The keys come from the document itself, so a key added to fullGolden is tested here without
    // further work.
    for (const auto& [key, value] : golden.items()) {
        // Each pass starts from a whole copy; with two keys gone, the failure could name the wrong
        // one.
        Json j = golden;
        j.erase(key);
        if (key == "trackID") {
            VideoAudioClip expected = fullClip();
            expected.trackID.reset();
            EXPECT_EQ(decode<VideoAudioClip>(j), expected);
        } else {
            EXPECT_EQ(decodeFailure<VideoAudioClip>(j.dump()),
                      key + ": required member is missing");
        }
    }
    Json nested = golden;
    nested["ducking"].erase("release");
    EXPECT_EQ(decodeFailure<VideoAudioClip>(nested.dump()),
              "ducking.release: required member is missing");
}

TEST(VideoAudioClipJson, ReadsValuesAsWrittenWithoutChecks) {
    Json j = parseJson(minimalGolden);
    // Decoding accepts a gain above the cap of 4, a path that is not absolute and a key it does
    // not know. Code that loads clips has to ask isValid before it relies on the ranges.
    j["gain"] = 9;
    j["sourcePath"] = "relative.wav";
    j["unknown"] = Json::array({1, 2});
    const auto clip = decode<VideoAudioClip>(j);
    EXPECT_EQ(clip.gain, 9);
    EXPECT_FALSE(clip.isValid());
}

TEST(VideoAudioClipJson, HostileValuesFailCleanly) {
    // The messages separate the ways an integer can fail: 1.5 has a fraction, 1e300 is whole but
    // too large, and "1" is not a number. trackID may be absent, yet one of the wrong type is
    // still an error. The empty ducking object lacks all its keys, so its message depends on
    // enabled being read first.
    const struct {
        const char* key;
        Json value;
        const char* failure;
    } cases[] = {
        {"sourceStreamIndex", 1.5, "sourceStreamIndex: expected an integer, got a fraction"},
        {"sourceStreamIndex", 1e300, "sourceStreamIndex: integer out of range"},
        {"sourceStreamIndex", "1", "sourceStreamIndex: expected an integer"},
        {"gain", "1", "gain: expected a number"},
        {"enabled", 1, "enabled: expected a Boolean"},
        {"id", "0A0A0A0A00004000800000000000000A", "id: malformed UUID"},
        {"trackID", 7, "trackID: expected a UUID string"},
        {"name", Json::array(), "name: expected a string"},
        {"ducking", Json::object(), "ducking.enabled: required member is missing"},
    };
    for (const auto& c : cases) {
        Json j = parseJson(minimalGolden);
        j[c.key] = c.value;
        EXPECT_EQ(decodeFailure<VideoAudioClip>(j.dump()), c.failure) << c.key;
    }
    // One bad clip fails its whole list, and the path names it.
    Json list = Json::array({parseJson(minimalGolden), parseJson(minimalGolden)});
    list[1].erase("gain");
    EXPECT_EQ(decodeFailure<std::vector<VideoAudioClip>>(list.dump()),
              "[1].gain: required member is missing");
    EXPECT_THROW(parseJson(minimalGolden.substr(0, minimalGolden.size() / 2)), JsonError);
    // A computed NaN cannot reach a file.
    VideoAudioClip broken = makeClip(clipA, 1, 5);
    // The conversion to Json and the write both sit inside the check, so either may be the one
    // that throws.
    broken.gain = nan;
    EXPECT_THROW(JsonWriter::write(Json(broken)), JsonError);
}

// ---- Frames ----

TEST(VideoAudioClipFrames, AudioFrameOfATime) {
    // A frame is seconds times 48,000, rounded with halves going up: 2.5 frames give 3, where
    // rounding to even would give 2. Negative and non-finite times give 0. Large finite times stop
    // at 365 days, 31,536,000 s × 48,000 = 1,513,728,000,000, which keeps the product within 64
    // bits. Infinity therefore gives 0 while the largest double gives the cap.
    const struct {
        double seconds;
        std::int64_t frame;
    } cases[] = {
        {-1, 0},
        {inf, 0},
        {-inf, 0},
        {nan, 0},
        {0, 0},
        {1.0, 48'000},
        {0.5 / 48'000, 1}, // half a frame goes away from zero
        {0.49 / 48'000, 0},
        {2.5 / 48'000, 3},
        {31'536'000, 1'513'728'000'000},
        {400 * 86'400.0, 1'513'728'000'000},
        {std::numeric_limits<double>::max(), 1'513'728'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoAudioClip::audioFrame(c.seconds), c.frame) << c.seconds;
}

TEST(VideoAudioClipFrames, AClipCoversAtLeastOneFrame) {
    // The end frame is held at least one past the start frame, so code that divides by the count
    // or allocates from it never sees zero, even for a clip that isValid rejects.
    VideoAudioClip clip = makeClip(clipA, 10, 10);
    EXPECT_EQ(clip.audioStartFrame(), 480'000);
    EXPECT_EQ(clip.audioEndFrame(), 480'001);
    EXPECT_EQ(clip.audioFrameCount(), 1);
    EXPECT_FALSE(clip.isValid());

    // An end before the start also gives one frame, not a negative count.
    clip.end = 5;
    EXPECT_EQ(clip.audioFrameCount(), 1);
    // A NaN start counts as frame 0, so the length is 2 × 48,000 = 96,000.
    clip.start = nan;
    clip.end = 2;
    EXPECT_EQ(clip.audioStartFrame(), 0);
    EXPECT_EQ(clip.audioFrameCount(), 96'000);

    // The count comes from the timeline alone, (3.5 − 1) × 48,000 = 120,000; the source offset has
    // its own frame, 0.25 × 48,000 = 12,000.
    clip = makeClip(clipA, 1, 3.5);
    clip.sourceOffset = 0.25;
    EXPECT_EQ(clip.audioFrameCount(), 120'000);
    EXPECT_EQ(clip.sourceOffsetFrame(), 12'000);
    EXPECT_DOUBLE_EQ(clip.duration(), 2.5);
}

TEST(VideoAudioClipFrames, DerivedIdentities) {
    EXPECT_EQ(Uuid::text(VideoAudioClip::primaryMixID()),
              QStringLiteral("1B46BC3F-1F41-4F44-99D4-0D54A1D00001"));
    VideoAudioClip clip = makeClip(clipA, 0, 1);
    // Without a trackID the clip's own id stands in as its track. The ducking rules below depend
    // on this fallback.
    EXPECT_EQ(clip.logicalTrackID(), clipA);
    clip.trackID = trackT;
    EXPECT_EQ(clip.logicalTrackID(), trackT);
    // The URL is built from the cleaned path, so different spellings of one location compare
    // equal.
    clip.sourcePath = QStringLiteral("/media/./sub/../music.wav");
    EXPECT_EQ(clip.sourceURL(), QUrl::fromLocalFile(QStringLiteral("/media/music.wav")));
}

// ---- Validity ----

TEST(VideoAudioClipValidity, CapsAtAndPastTheirLimits) {
    // Names are limited by characters, not bytes: these 160 letters take 320 bytes in UTF-8 and
    // still pass. A combining mark joined to the last letter adds no character either, although
    // the QString then has 161 units.
    const QString letters160(160, QChar(u'ж'));
    // Paths, unlike names, are limited by UTF-8 bytes, at 16,384: a slash and 8,192 two-byte
    // letters make 1 + 16,384 = 16,385 and fail. The end of the source window has a tolerance
    // between 1 and 2 ms, while the caps on gain and timeline end have none that these cases would
    // allow.
    const struct {
        const char* what;
        std::function<void(VideoAudioClip&)> change;
        bool valid;
    } cases[] = {
        {"base", [](VideoAudioClip&) {}, true},
        {"160 Cyrillic letters", [&](VideoAudioClip& c) { c.name = letters160; }, true},
        {"161 Cyrillic letters", [&](VideoAudioClip& c) { c.name = letters160 + u'ж'; }, false},
        {"160 letters with combining marks",
         [](VideoAudioClip& c) { c.name = QString(160, u'е') + QString(1, QChar(0x0308)); }, true},
        {"path of 16,384 bytes",
         [](VideoAudioClip& c) { c.sourcePath = u'/' + QString(16'383, u'a'); }, true},
        {"path of 16,385 bytes",
         [](VideoAudioClip& c) { c.sourcePath = u'/' + QString(16'384, u'a'); }, false},
        {"path of 16,385 UTF-8 bytes in 8,193 characters",
         [](VideoAudioClip& c) { c.sourcePath = u'/' + QString(8'192, u'я'); }, false},
        {"relative path", [](VideoAudioClip& c) { c.sourcePath = QStringLiteral("music.wav"); },
         false},
        {"empty path", [](VideoAudioClip& c) { c.sourcePath.clear(); }, false},
        {"path with NUL",
         [](VideoAudioClip& c) { c.sourcePath = QStringLiteral("/media/a") + QChar(0) + u'b'; },
         false},
        {"stream -1", [](VideoAudioClip& c) { c.sourceStreamIndex = -1; }, false},
        {"stream 4096", [](VideoAudioClip& c) { c.sourceStreamIndex = 4096; }, true},
        {"stream 4097", [](VideoAudioClip& c) { c.sourceStreamIndex = 4097; }, false},
        {"source duration 0", [](VideoAudioClip& c) { c.sourceDuration = 0; }, false},
        {"source duration 365 days", [](VideoAudioClip& c) { c.sourceDuration = 31'536'000; },
         true},
        {"source duration past 365 days", [](VideoAudioClip& c) { c.sourceDuration = 31'536'001; },
         false},
        {"negative offset", [](VideoAudioClip& c) { c.sourceOffset = -0.001; }, false},
        {"negative start", [](VideoAudioClip& c) { c.start = -1; }, false},
        {"start = end", [](VideoAudioClip& c) { c.start = c.end; }, false},
        {"end at 365 days",
         [](VideoAudioClip& c) {
             // The window is 10 s long and starts at source offset 0, so it fits the source easily
             // and only the timeline end decides the result.
             c.sourceDuration = 31'536'000;
             c.start = 31'535'990;
             c.end = 31'536'000;
         },
         true},
        {"end past 365 days",
         [](VideoAudioClip& c) {
             c.sourceDuration = 31'536'000;
             c.start = 31'535'990;
             c.end = 31'536'000.5;
         },
         false},
        // Window [1, 5] on a 60 s source: an offset of 56 ends exactly at the source end.
        {"window 1 ms past the source", [](VideoAudioClip& c) { c.sourceOffset = 56.001; }, true},
        {"window 2 ms past the source", [](VideoAudioClip& c) { c.sourceOffset = 56.002; }, false},
        {"gain 4", [](VideoAudioClip& c) { c.gain = 4; }, true},
        {"gain 0", [](VideoAudioClip& c) { c.gain = 0; }, true},
        {"gain 4.0001", [](VideoAudioClip& c) { c.gain = 4.0001; }, false},
        {"gain -0.1", [](VideoAudioClip& c) { c.gain = -0.1; }, false},
        {"gain NaN", [](VideoAudioClip& c) { c.gain = nan; }, false},
        {"end NaN", [](VideoAudioClip& c) { c.end = nan; }, false},
        {"offset infinite", [](VideoAudioClip& c) { c.sourceOffset = inf; }, false},
        {"source duration NaN", [](VideoAudioClip& c) { c.sourceDuration = nan; }, false},
        {"invalid ducking", [](VideoAudioClip& c) { c.ducking.attack = 0; }, false},
        {"ducks under another clip",
         [](VideoAudioClip& c) { c.ducking.source = VideoAudioDuckingSource::audioClip(clipB); },
         true},
        {"ducks under itself",
         [](VideoAudioClip& c) { c.ducking.source = VideoAudioDuckingSource::audioClip(c.id); },
         false},
        {"ducks under its own track id",
         [](VideoAudioClip& c) { c.ducking.source = VideoAudioDuckingSource::track(c.id); }, false},
        {"ducks under its own logical track",
         [](VideoAudioClip& c) {
             // With trackID set, the logical track is trackT, so listening to that track would
             // make the clip duck under itself.
             c.trackID = trackT;
             c.ducking.source = VideoAudioDuckingSource::track(trackT);
         },
         false},
        {"a clip on a track may listen to its own id as a track",
         [](VideoAudioClip& c) {
             // The clip's logical track is now trackT, so its own id used as a track id no longer
             // refers to itself. Without a trackID the same source is refused, as the case above
             // shows.
             c.trackID = trackT;
             c.ducking.source = VideoAudioDuckingSource::track(c.id);
         },
         true},
        {"listens to itself from a disabled span",
         [](VideoAudioClip& c) {
             // A reference to itself is refused wherever it is stored, even in a span that does
             // not duck, so switching the span on later cannot create a loop.
             VideoAudioDuckingParameters off;
             off.source = VideoAudioDuckingSource::audioClip(c.id);
             c.ducking.timeline = CowVector<VideoAudioDuckingSpan>{{0, 5, off}};
         },
         false},
        {"primary clip ducking under another clip",
         [](VideoAudioClip& c) {
             c.id = VideoAudioClip::primaryMixID();
             c.ducking.source = VideoAudioDuckingSource::audioClip(clipA);
         },
         true},
        {"primary clip ducking under the primary mix",
         [](VideoAudioClip& c) {
             // The clip with this id is itself the primary mix, so this source is a loop. Any
             // other clip may use it, as the next case shows.
             c.id = VideoAudioClip::primaryMixID();
             c.ducking.source = VideoAudioDuckingSource::primaryMix();
         },
         false},
        {"added clip ducking under the primary mix",
         [](VideoAudioClip& c) { c.ducking.source = VideoAudioDuckingSource::primaryMix(); }, true},
    };
    for (const auto& c : cases) {
        // A fresh clip for each case keeps one change from leaking into the next.
        VideoAudioClip clip = makeClip(clipA, 1, 5);
        c.change(clip);
        EXPECT_EQ(clip.isValid(), c.valid) << c.what;
    }
}

TEST(VideoAudioClipValidity, ListCaps) {
    const auto added = [](int count) {
        std::vector<VideoAudioClip> clips;
        // Random ids are needed because a list with a repeated id is refused. The clips all lie on
        // [1, 5], so overlapping is allowed.
        for (int i = 0; i < count; ++i)
            clips.push_back(makeClip(QUuid::createUuid(), 1, 5));
        return clips;
    };
    EXPECT_TRUE(VideoAudioClip::valid({}));
    EXPECT_TRUE(VideoAudioClip::valid(added(128)));
    EXPECT_FALSE(VideoAudioClip::valid(added(129)));

    // The primary clip does not use up one of the 128 places: 128 added clips and the primary make
    // 129 and pass, but a 129th added clip fails.
    auto withPrimary = added(128);
    withPrimary.push_back(makeClip(VideoAudioClip::primaryMixID(), 0, 10));
    EXPECT_TRUE(VideoAudioClip::valid(withPrimary));
    withPrimary.push_back(makeClip(QUuid::createUuid(), 1, 5));
    EXPECT_FALSE(VideoAudioClip::valid(withPrimary));

    // The two clips do not overlap, so the repeated id alone fails the list.
    EXPECT_FALSE(VideoAudioClip::valid({makeClip(clipA, 1, 5), makeClip(clipA, 6, 9)}));
    auto invalid = added(3);
    invalid[2].gain = 5;
    EXPECT_FALSE(VideoAudioClip::valid(invalid));
}

// ---- Rules ----

TEST(VideoAudioClipRules, IntersectsAnOpenRange) {
    // Touching is not enough: a clip that starts at 10 or ends at 5 shares only a boundary with
    // the range.
    EXPECT_FALSE(makeClip(clipA, 10, 12).intersects(5, 10));
    EXPECT_TRUE(makeClip(clipA, 9.5, 12).intersects(5, 10));
    EXPECT_FALSE(makeClip(clipA, 1, 5).intersects(5, 10));
    VideoAudioClip off = makeClip(clipA, 6, 8);
    off.enabled = false;
    EXPECT_FALSE(off.intersects(5, 10));
}

TEST(VideoAudioClipRules, TrimmingKeepsTheSourceUnderTheTimeline) {
    VideoAudioClip clip = makeClip(clipA, 1, 6);
    // Trimming moves the offset by as much as the start: 3 + (2 − 1) = 4. The source moment heard
    // at any kept timeline position stays the same.
    clip.sourceOffset = 3;
    const auto trimmed = clip.trimmed(2, 5);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->start, 2);
    EXPECT_EQ(trimmed->end, 5);
    EXPECT_EQ(trimmed->sourceOffset, 4);
    EXPECT_EQ(trimmed->id, clip.id);

    // Starting at 0 would need an offset of 0 + (0 − 1) = −1. The window [1, 62] would need 61 s
    // of a 60 s source. Impossible requests give an empty result instead of being cut to fit.
    clip.sourceOffset = 0;
    EXPECT_FALSE(clip.trimmed(0, 5)); // the offset would turn negative
    EXPECT_FALSE(clip.trimmed(nan, 5));
    EXPECT_FALSE(clip.trimmed(1, inf));
    EXPECT_FALSE(clip.trimmed(4, 4));
    EXPECT_FALSE(clip.trimmed(1, 62)); // past the end of the 60 s source
}

TEST(VideoAudioClipRules, SamePreparation) {
    const VideoAudioClip clip = fullClip();
    VideoAudioClip other = clip;
    // These five fields do not count towards the preparation, so changing the volume or the name
    // leaves it usable.
    other.id = clipA;
    other.trackID.reset();
    other.name = QStringLiteral("Другое");
    other.gain = 0.5;
    other.enabled = true;
    EXPECT_TRUE(clip.hasSamePreparation(other));
    // Paths are compared after cleaning, so the detour through ".." makes no difference.
    other.sourcePath = QStringLiteral("/home/user/../user/Запись.m4a");
    EXPECT_TRUE(clip.hasSamePreparation(other));

    // Times are compared exactly, with no tolerance. The steps are tiny but still larger than the
    // spacing of doubles at these values; a smaller one could round away and leave the clip
    // unchanged.
    const std::function<void(VideoAudioClip&)> differences[] = {
        [](VideoAudioClip& c) { c.start += 1e-12; },
        [](VideoAudioClip& c) { c.end += 1e-12; },
        [](VideoAudioClip& c) { c.sourceOffset += 1e-12; },
        [](VideoAudioClip& c) { c.sourceDuration += 1e-9; },
        [](VideoAudioClip& c) { c.sourceStreamIndex = 3; },
        [](VideoAudioClip& c) { c.sourcePath = QStringLiteral("/home/user/другое.m4a"); },
        [](VideoAudioClip& c) { c.ducking.release = 0.6; },
    };
    for (const auto& change : differences) {
        VideoAudioClip changed = clip;
        change(changed);
        EXPECT_FALSE(clip.hasSamePreparation(changed));
    }
}

TEST(VideoAudioClipRules, RequiredSidechainsOfARange) {
    const QUuid music = QUuid::createUuid();
    const QUuid voice = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();

    // Music on [0, 20] ducks under the voice clip over [0, 10] and under the track T over
    // [10, 20] (a timeline of two spans).
    VideoAudioClip musicClip = makeClip(music, 0, 20);
    musicClip.ducking.enabled = true;
    VideoAudioDuckingParameters underVoice;
    underVoice.enabled = true;
    underVoice.source = VideoAudioDuckingSource::audioClip(voice);
    VideoAudioDuckingParameters underTrack = underVoice;
    underTrack.source = VideoAudioDuckingSource::track(trackT);
    musicClip.ducking.timeline =
        CowVector<VideoAudioDuckingSpan>{{0, 10, underVoice}, {10, 20, underTrack}};

    // A second clip on [30, 40] listens to the original stream and the clip `other`.
    VideoAudioClip late = makeClip(QUuid::createUuid(), 30, 40);
    late.ducking.enabled = true;
    late.ducking.source = VideoAudioDuckingSource::audioClip(other);

    // An original stream has neither a clip id nor a track id, so this clip adds nothing to either
    // set in the queries below.
    VideoAudioClip stream = makeClip(QUuid::createUuid(), 0, 40);
    stream.ducking.enabled = true;
    stream.ducking.source = VideoAudioDuckingSource::originalStream(1);

    const std::vector<VideoAudioClip> clips{musicClip, late, stream};
    EXPECT_EQ(VideoAudioClip::requiredSidechainIDs(clips, 0, 5), std::set<QUuid>{voice});
    EXPECT_TRUE(VideoAudioClip::requiredSidechainTrackIDs(clips, 0, 5).empty());
    // The range is cut to the clip: music's part of [5, 35] is [5, 20].
    EXPECT_EQ(VideoAudioClip::requiredSidechainIDs(clips, 5, 35), (std::set<QUuid>{voice, other}));
    EXPECT_EQ(VideoAudioClip::requiredSidechainTrackIDs(clips, 5, 35), std::set<QUuid>{trackT});
    // From 12 on, music is in its second span and the late clip has not begun, so only the track
    // is left.
    EXPECT_EQ(VideoAudioClip::requiredSidechainIDs(clips, 12, 25), std::set<QUuid>{});
    EXPECT_EQ(VideoAudioClip::requiredSidechainTrackIDs(clips, 12, 25), std::set<QUuid>{trackT});

    // A disabled clip or a disabled ducking needs nothing.
    auto quiet = clips;
    quiet[0].enabled = false;
    quiet[1].ducking.enabled = false;
    EXPECT_TRUE(VideoAudioClip::requiredSidechainIDs(quiet, 0, 40).empty());
    EXPECT_TRUE(VideoAudioClip::requiredSidechainTrackIDs(quiet, 0, 40).empty());
}

TEST(VideoAudioSlip, OffsetOfADrag) {
    // The drag starts at offset 2 in a 10 s source with a 3 s window. The new offset is 2 + 300 /
    // 100 = 5, held between 0 and 10 − 3 = 7.
    const VideoAudioSlip slip{2, 10, 3};
    EXPECT_DOUBLE_EQ(slip.offset(300, 100), 5);
    EXPECT_DOUBLE_EQ(slip.offset(1000, 100), 7);
    EXPECT_DOUBLE_EQ(slip.offset(-500, 100), 0);
    // A scale that is zero, negative or infinite, or a value that is NaN, leaves the offset where
    // the drag began.
    EXPECT_DOUBLE_EQ(slip.offset(300, 0), 2);
    EXPECT_DOUBLE_EQ(slip.offset(300, -10), 2);
    EXPECT_DOUBLE_EQ(slip.offset(nan, 100), 2);
    EXPECT_DOUBLE_EQ(slip.offset(300, inf), 2);
    EXPECT_DOUBLE_EQ((VideoAudioSlip{2, nan, 3}.offset(300, 100)), 2);
    EXPECT_DOUBLE_EQ(slip.offset(1e308, 1e-308), 7); // an overflowing drag still stops at the end
    // The pointer version runs the other way: 2 − 100 / 100 = 1, and a drag of −300 gives 5.
    EXPECT_DOUBLE_EQ(slip.pointerOffset(100, 100), 1);
    EXPECT_DOUBLE_EQ(slip.pointerOffset(-300, 100), 5);

    // The window is longer than the source, so 10 − 12 would put the upper limit below zero; the
    // offset stays at 0 instead.
    const VideoAudioSlip longer{0, 10, 12};
    for (double translation : {-400.0, 0.0, 400.0})
        EXPECT_DOUBLE_EQ(longer.offset(translation, 100), 0);
}

} // namespace
