/*
 * Checks an extraction request as a plain value: when it counts as valid, how long it lasts, which
 * file extension it leads to and when two requests are equal. The tests start from the same valid
 * request and change one thing at a time, so a failure points at a single rule. The last test
 * covers the format enumeration itself, its titles and its raw text. Nothing here runs a tool, and
 * the file named by the request need not exist.
 */
#include "audioextract/AudioExtractionRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace morvane {
namespace {

AudioTrack audioTrack(int id, const char* codec) {
    AudioTrack track;
    track.id = id;
    // The video takes stream index 0, so the tracks with ids 1 and 2 get the ordinals 0 and 1.
    track.ordinal = id - 1;
    track.codec = QString::fromUtf8(codec);
    return track;
}

// A 10 s 320 × 240 video with an AAC stream (index 1) and a PCM one (index 2), and a request
// for 2…5 s of the AAC stream.
AudioExtractionRequest request() {
    MediaInfo info;
    info.duration = 10;
    info.width = 320;
    info.height = 240;
    info.videoStreamIndex = 0;
    info.audioTracks = {audioTrack(1, "aac"), audioTrack(2, "pcm_s16be")};
    // The channel map knows stream 1 alone. Stream 2 has no entry on purpose of the data below:
    // "the other stream" is still valid, so a missing channel count does not make a request
    // invalid.
    return {{QUrl::fromLocalFile(QStringLiteral("/videos/talk.mov")),
             info,
             QStringLiteral("identity"),
             {{1, 2}}},
            1,
            2,
            5,
            AudioExtractionFormat::original};
}

TEST(AudioExtractionRequest, Validity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(AudioExtractionRequest&)> change;
        bool valid;
    };
    // The end may pass the 10 s duration by a millisecond: 10.001 is accepted and 10.002 is not.
    // That slack does not extend to the start, so 10 to 10.001 is refused although its end alone
    // would pass.
    const Case cases[] = {
        {"as made", [](AudioExtractionRequest&) {}, true},
        {"end 0.001 s after the file", [](AudioExtractionRequest& r) { r.end = 10.001; }, true},
        {"end 0.002 s after the file", [](AudioExtractionRequest& r) { r.end = 10.002; }, false},
        {"whole file", [](AudioExtractionRequest& r) { r.start = 0, r.end = 10; }, true},
        {"start 0, end 0", [](AudioExtractionRequest& r) { r.start = 0, r.end = 0; }, false},
        {"start after end", [](AudioExtractionRequest& r) { r.start = 6; }, false},
        {"start at the file's end", [](AudioExtractionRequest& r) { r.start = 10, r.end = 10.001; },
         false},
        {"negative start", [](AudioExtractionRequest& r) { r.start = -0.5; }, false},
        {"NaN start", [nan](AudioExtractionRequest& r) { r.start = nan; }, false},
        {"NaN end", [nan](AudioExtractionRequest& r) { r.end = nan; }, false},
        {"infinite end", [infinity](AudioExtractionRequest& r) { r.end = infinity; }, false},
        {"no width", [](AudioExtractionRequest& r) { r.source.info.width = 0; }, false},
        {"no height", [](AudioExtractionRequest& r) { r.source.info.height = 0; }, false},
        {"no video stream", [](AudioExtractionRequest& r) { r.source.info.videoStreamIndex = -1; },
         false},
        {"no duration", [](AudioExtractionRequest& r) { r.source.info.duration = 0; }, false},
        {"NaN duration", [nan](AudioExtractionRequest& r) { r.source.info.duration = nan; }, false},
        {"unknown stream", [](AudioExtractionRequest& r) { r.audioStreamIndex = 3; }, false},
        {"negative stream", [](AudioExtractionRequest& r) { r.audioStreamIndex = -1; }, false},
        {"the other stream", [](AudioExtractionRequest& r) { r.audioStreamIndex = 2; }, true},
        {"empty identity", [](AudioExtractionRequest& r) { r.source.sourceIdentity.clear(); },
         false},
        {"not a file",
         [](AudioExtractionRequest& r) {
             r.source.url = QUrl(QStringLiteral("https://example.org/talk.mov"));
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh request for each case keeps one change from leaking into the next.
        AudioExtractionRequest changed = request();
        c.change(changed);
        EXPECT_EQ(changed.isValid(), c.valid) << c.what;
    }
}

TEST(AudioExtractionRequest, DurationEndsAtTheFilesEnd) {
    AudioExtractionRequest r = request();
    EXPECT_DOUBLE_EQ(r.duration(), 3);
    r.start = 8;
    // The end lies half a millisecond past the file, inside the slack that validity allows. The
    // length is counted to the file's end, so it is 10 − 8 = 2 and not 2.0005.
    r.end = 10.0005;
    ASSERT_TRUE(r.isValid());
    EXPECT_DOUBLE_EQ(r.duration(), 2);
}

TEST(AudioExtractionRequest, OutputExtensionAndTrack) {
    AudioExtractionRequest r = request();
    EXPECT_EQ(r.track()->codec, QStringLiteral("aac"));
    EXPECT_EQ(r.outputExtension(), QStringLiteral("m4a"));
    r.audioStreamIndex = 2;
    // A copy takes its extension from the codec of the chosen stream, so moving from AAC to
    // big-endian PCM turns m4a into caf. MP3 gives mp3 whatever the stream holds.
    EXPECT_EQ(r.outputExtension(), QStringLiteral("caf"));
    r.format = AudioExtractionFormat::mp3;
    EXPECT_EQ(r.outputExtension(), QStringLiteral("mp3"));
    r.format = AudioExtractionFormat::original;
    // With no track of index 7 there is no codec to go by, and the extension falls back to mka
    // instead of failing.
    r.audioStreamIndex = 7;
    EXPECT_FALSE(r.track().has_value());
    EXPECT_EQ(r.outputExtension(), QStringLiteral("mka"));
}

TEST(AudioExtractionRequest, EqualityTakesInTheChannelMap) {
    AudioExtractionRequest other = request();
    EXPECT_EQ(other, request());
    // This adds an entry for stream 2 while the request still asks for stream 1. The requests
    // differ all the same: the whole map is compared, not just the entry of the chosen stream.
    other.source.audioChannels[2] = 6;
    EXPECT_NE(other, request());
}

TEST(AudioExtractionFormat, RawValuesAndTitles) {
    EXPECT_EQ(allAudioExtractionFormats.front(), AudioExtractionFormat::original);
    EXPECT_EQ(title(AudioExtractionFormat::original), QStringLiteral("Как в видео"));
    EXPECT_EQ(title(AudioExtractionFormat::mp3), QStringLiteral("MP3"));
    // Each format must survive the way to its raw text and back; an empty result would also fail
    // the comparison.
    for (const AudioExtractionFormat format : allAudioExtractionFormats)
        EXPECT_EQ(audioExtractionFormatFromRawValue(rawValue(format)), format);
    // The raw text has to match exactly: neither another case nor a leading space is forgiven.
    for (const char* text : {"MP3", "Original", "", " mp3"})
        EXPECT_FALSE(audioExtractionFormatFromRawValue(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace morvane
