/*
 * Pins down two texts derived from an audio track: the title shown for it and the file extension
 * chosen from its codec name. A small helper builds the track, and the tests then vary the one or
 * two fields that matter.
 */
#include "core/AudioTrack.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

// Leaving out the language means no tag at all, which is distinct from an empty one.
AudioTrack track(const char* codec, std::optional<QString> language = std::nullopt) {
    AudioTrack t;
    t.id = 1;
    t.ordinal = 0;
    t.codec = QString::fromUtf8(codec);
    t.name = QStringLiteral("Voice");
    t.language = std::move(language);
    return t;
}

TEST(AudioTrack, Title) {
    EXPECT_EQ(track("aac", QStringLiteral("rus")).title(), QStringLiteral("1. Voice · AAC · rus"));
    EXPECT_EQ(track("aac").title(), QStringLiteral("1. Voice · AAC"));

    AudioTrack second = track("pcm_s16le", QStringLiteral(""));
    second.ordinal = 1;
    second.name = QStringLiteral("Голос");
    // An empty language tag is still a tag: the separator stays.
    EXPECT_EQ(second.title(), QStringLiteral("2. Голос · PCM_S16LE · "));

    AudioTrack last = track("opus");
    // The title counts from 1, so the largest int needs a wider type for the addition; in int it
    // would overflow.
    last.ordinal = std::numeric_limits<int>::max();
    EXPECT_EQ(last.title(), QStringLiteral("2147483648. Voice · OPUS"));
}

// Matching is case-sensitive and does not trim, so "AAC" and " aac" fall through to mka. The
// prefix "pcm_" is enough for caf unless the name is one of the wav formats; "pcm" without the
// underscore is not.
TEST(AudioTrack, FileExtensionByExactCodecName) {
    struct Case {
        const char* codec;
        const char* extension;
    };
    const Case cases[] = {
        {"aac", "m4a"},
        {"alac", "m4a"},
        {"mp3", "mp3"},
        {"flac", "flac"},
        {"opus", "ogg"},
        {"vorbis", "ogg"},
        {"ac3", "ac3"},
        {"eac3", "eac3"},
        {"dts", "dts"},
        {"pcm_s16le", "wav"},
        {"pcm_s24le", "wav"},
        {"pcm_s32le", "wav"},
        {"pcm_f32le", "wav"},
        {"pcm_f64le", "wav"},
        {"pcm_u8", "wav"},
        {"pcm_alaw", "wav"},
        {"pcm_mulaw", "wav"},
        // What the WAV muxer refuses goes into CAF.
        {"pcm_s16be", "caf"},
        {"pcm_s24be", "caf"},
        {"pcm_s32be", "caf"},
        {"pcm_f32be", "caf"},
        {"pcm_s8", "caf"},
        {"pcm_f64be", "caf"},
        {"pcm_", "caf"},
        {"AAC", "mka"},
        {"truehd", "mka"},
        {"PCM_S16LE", "mka"},
        {"pcm", "mka"},
        {"", "mka"},
        {" aac", "mka"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(track(c.codec).fileExtension(), QString::fromUtf8(c.extension)) << c.codec;
}

} // namespace
