/*
 * Tests how ffprobe's output is turned into media facts, mostly from literal text so that odd and
 * broken output can be tried without a media file. JSON documents give MediaInfo, packet rows in
 * CSV give the key frame before a time, and a packet listing gives the MediaExtent used to judge
 * whether a written file has the expected length. The last group runs the real ffprobe on
 * generated fixtures and checks that the same parsing holds for a whole run. Expected values are
 * worked out from the rows, so a change in rounding or fallback order shows up as a wrong number.
 */
#include "tools/FFprobeService.h"
#include "tools/MediaExtent.h"

#include "core/MorvaneError.h"
#include "platform/JsonError.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/ToolLocator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Catches MorvaneError alone. A JsonError passes through and fails the test, so a document that is
// not JSON cannot be mistaken for a refused one.
MorvaneError::Case probeFailure(const char* json) {
    try {
        FFprobeService::mediaInfoFromJson(json, std::nullopt);
    } catch (const MorvaneError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "accepted " << json;
    // A filler: the failure recorded above already decides the test.
    return MorvaneError::Case::cancelled;
}

MediaInfo probe(const char* json) {
    return FFprobeService::mediaInfoFromJson(json, std::nullopt);
}

TEST(FFprobeServiceTest, VideoStreamIsTheFirstThatIsNoCoverPicture) {
    const MediaInfo info = probe(R"({"streams":[
        {"index":0,"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,
         "disposition":{"attached_pic":1}},
        {"index":1,"codec_type":"audio","codec_name":"mp3"},
        {"index":2,"codec_type":"video","codec_name":"h264","width":1920,"height":1080,
         "avg_frame_rate":"30000/1001","r_frame_rate":"30/1","disposition":{"attached_pic":0}}],
        "format":{"duration":"12.5","start_time":"1.4"}})");

    // The cover picture comes first in the list but is marked "attached_pic", so stream 2 is
    // chosen. Its size is the one reported, not 600 by 600.
    EXPECT_EQ(info.videoStreamIndex, 2);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    // The average rate wins over "r_frame_rate" when both can be read. The frame duration is its
    // reciprocal, 1001/30000 or about 0.03337 s.
    EXPECT_DOUBLE_EQ(info.nominalFrameRate, 30000.0 / 1001);
    EXPECT_DOUBLE_EQ(info.frameDuration, 1001.0 / 30000);
    // Codec names are put in capitals for these two fields. The audio one comes from the audio
    // stream even though it is listed before the chosen video.
    EXPECT_EQ(info.videoCodec, QStringLiteral("H264"));
    EXPECT_EQ(info.audioCodec, QStringLiteral("MP3"));
    EXPECT_DOUBLE_EQ(info.duration, 12.5);
    EXPECT_DOUBLE_EQ(info.timelineStart, 1.4);
}

TEST(FFprobeServiceTest, RefusedDocuments) {
    struct Case {
        const char* json;
        MorvaneError::Case error;
    };
    // Two kinds of refusal. Without a usable video stream the file is unsupported; with one but
    // without a finite, positive duration the output is malformed. The list [1, {video}] has no
    // duration either, yet gives unsupportedFile: one entry that is no object spoils the list and
    // is not skipped.
    const Case cases[] = {
        // A music file with cover art.
        {R"({"streams":[{"index":0,"codec_type":"video","disposition":{"attached_pic":1}},
            {"index":1,"codec_type":"audio"}],"format":{"duration":"3"}})",
         MorvaneError::Case::unsupportedFile},
        {R"({"streams":[{"index":0,"codec_type":"audio"}],"format":{"duration":"3"}})",
         MorvaneError::Case::unsupportedFile},
        {R"({"format":{"duration":"3"}})", MorvaneError::Case::unsupportedFile},
        {R"({"streams":[1,{"codec_type":"video"}]})", MorvaneError::Case::unsupportedFile},
        {R"([])", MorvaneError::Case::unsupportedFile},
        {R"({"streams":[{"codec_type":"video"}],"format":{}})",
         MorvaneError::Case::malformedProbeOutput},
        {R"({"streams":[{"codec_type":"video","duration":"0"}]})",
         MorvaneError::Case::malformedProbeOutput},
        {R"({"streams":[{"codec_type":"video"}],"format":{"duration":"N/A"}})",
         MorvaneError::Case::malformedProbeOutput},
        {R"({"streams":[{"codec_type":"video"}],"format":{"duration":"inf"}})",
         MorvaneError::Case::malformedProbeOutput},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probeFailure(c.json), c.error) << c.json;
    // Fails in the JSON parser, before any look at streams, so the error has another type.
    EXPECT_THROW(probe("not json"), JsonError);
}

TEST(FFprobeServiceTest, DurationFallsBackToTheStream) {
    // The container's duration is missing here and "format" has the wrong type below. In both
    // cases the stream's own value is taken, whether written as text or as a number.
    EXPECT_DOUBLE_EQ(probe(R"({"streams":[{"codec_type":"video","duration":"12.5"}]})").duration,
                     12.5);
    EXPECT_DOUBLE_EQ(
        probe(R"({"streams":[{"codec_type":"video","duration":7}],"format":[]})").duration, 7);
}

TEST(FFprobeServiceTest, FrameRates) {
    struct Case {
        const char* average;
        const char* real;
        double rate;
        double frameDuration;
    };
    // The average is tried first, then the real rate. A zero denominator, a negative value or
    // unreadable text moves on to the next. When neither works the rate is 0, but the frame
    // duration becomes 1/30 s, so it can still be used as a step or divisor. In "x/50/2" the "x"
    // is dropped and 50/2 = 25 remains.
    const Case cases[] = {
        {"0/0", "25/1", 25, 0.04},       {"0/0", "0/0", 0, 1.0 / 30}, {"30/0", "abc", 0, 1.0 / 30},
        {"/25/", "x/50/2", 25, 0.04}, // empty and unreadable parts are dropped
        {"-30/1", "24/1", 24, 1.0 / 24},
    };
    for (const Case& c : cases) {
        const std::string json =
            std::string(R"({"streams":[{"codec_type":"video","avg_frame_rate":")") + c.average +
            R"(","r_frame_rate":")" + c.real + R"("}],"format":{"duration":"1"}})";
        const MediaInfo info = probe(json.c_str());
        EXPECT_DOUBLE_EQ(info.nominalFrameRate, c.rate) << c.average << " " << c.real;
        EXPECT_DOUBLE_EQ(info.frameDuration, c.frameDuration) << c.average << " " << c.real;
    }
    // A number where a text is expected is no rate.
    EXPECT_EQ(probe(R"({"streams":[{"codec_type":"video","avg_frame_rate":30}],
                       "format":{"duration":"1"}})")
                  .nominalFrameRate,
              0);
}

TEST(FFprobeServiceTest, RotationGivesTheDisplayedSize) {
    struct Case {
        // A piece of JSON placed inside the video stream object, right after its height.
        const char* rotationMembers;
        bool swapped;
    };
    // The first readable rotation in the side data counts, and entries without one are passed
    // over. Side data goes before the "rotate" tag: 180 beats 90 in the fourth row, so nothing is
    // swapped. Full turns are taken off, so -450 equals -90 and is a quarter turn. Values that are
    // not finite or too large for an integer leave the size as stored.
    const Case cases[] = {
        {R"("side_data_list":[{"rotation":-90}])", true},
        {R"("side_data_list":[{"displaymatrix":"x"},{"rotation":"abc"},{"rotation":"90"}])", true},
        {R"("tags":{"rotate":"270"})", true},
        {R"("side_data_list":[{"rotation":180}],"tags":{"rotate":"90"})", false},
        {R"("side_data_list":[{"rotation":89.5}])", true}, // rounds to 90
        {R"("side_data_list":[{"rotation":-450}])", true},
        {R"("tags":{"rotate":"1e300"})", false}, // beyond any integer: ignored
        {R"("tags":{"rotate":"nan"})", false},
        {R"("side_data_list":{"rotation":90})", false}, // not a list
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"streams":[{"codec_type":"video","width":1920,
            "height":1080,)") + c.rotationMembers +
                                 R"(}],"format":{"duration":"1"}})";
        const MediaInfo info = probe(json.c_str());
        // A quarter turn in either direction exchanges the sides: 1920 by 1080 is shown as 1080 by
        // 1920.
        EXPECT_EQ(info.width, c.swapped ? 1080 : 1920) << c.rotationMembers;
        EXPECT_EQ(info.height, c.swapped ? 1920 : 1080) << c.rotationMembers;
    }
}

TEST(FFprobeServiceTest, AudioTracks) {
    const MediaInfo info = probe(R"({"streams":[
        {"index":0,"codec_type":"video","width":"1920","height":1080.5},
        {"index":1,"codec_type":"audio","codec_name":"aac","disposition":{"default":1},
         "tags":{"language":"rus","title":"Голос"}},
        {"codec_type":"audio","codec_name":"opus"},
        {"index":3,"codec_type":"audio","disposition":{"default":true},"tags":{"language":"und"}}],
        "format":{"duration":"3"}})");

    EXPECT_EQ(info.width, 0); // text and fraction are no integers
    EXPECT_EQ(info.height, 0);
    // In capitals here, while the track below keeps "aac" as ffprobe wrote it.
    EXPECT_EQ(info.audioCodec, QStringLiteral("AAC"));
    ASSERT_EQ(info.audioTracks.size(), 2u); // the stream without an index yields none
    const AudioTrack& voice = info.audioTracks[0];
    // The id is the stream's index in the file, the ordinal its place among the audio streams,
    // counted from 0. The two differ as soon as a video stream comes first.
    EXPECT_EQ(voice.id, 1);
    EXPECT_EQ(voice.ordinal, 0);
    EXPECT_EQ(voice.codec, QStringLiteral("aac"));
    EXPECT_EQ(voice.name, QStringLiteral("Голос"));
    EXPECT_EQ(voice.language, QStringLiteral("rus"));
    EXPECT_TRUE(voice.isDefault);
    const AudioTrack& other = info.audioTracks[1];
    EXPECT_EQ(other.id, 3);
    // The stream without an index takes ordinal 1 although it yields no track, so the next one has
    // 2. Were it not counted, an ordinal would select the wrong stream in ffmpeg.
    EXPECT_EQ(other.ordinal, 2); // ordinals count every audio stream
    // This stream has no codec name and no title, so both fields show their fallback texts.
    EXPECT_EQ(other.codec, QStringLiteral("unknown"));
    EXPECT_EQ(other.name, QStringLiteral("Аудиодорожка"));
    // "und" is the code for an undetermined language and is treated as no language at all.
    EXPECT_EQ(other.language, std::nullopt);
    // The mark is the number 1. A JSON true is not accepted in its place.
    EXPECT_FALSE(other.isDefault);
}

TEST(FFprobeServiceTest, NoSoundAndNoCodecNames) {
    const MediaInfo info =
        probe(R"({"streams":[{"codec_type":"video"}],"format":{"duration":"1"}})");
    // Texts meant for display: a dash for an unnamed codec, and a phrase of its own when there is
    // no audio stream. An absent stream index and start time both become 0.
    EXPECT_EQ(info.videoCodec, QStringLiteral("—"));
    EXPECT_EQ(info.audioCodec, QStringLiteral("НЕТ АУДИО"));
    EXPECT_TRUE(info.audioTracks.empty());
    EXPECT_EQ(info.videoStreamIndex, 0);
    EXPECT_EQ(info.timelineStart, 0);
}

TEST(FFprobeServiceTest, KeyFrameAtOrBeforeATime) {
    struct Case {
        // Each row holds the presentation time, the decoding time and the flags. A "K" marks a key
        // frame.
        const char* csv;
        double timelineStart;
        double time;
        std::optional<KeyframeTimes> key;
    };
    // Reordered H.264 decodes a key frame before it is shown; packed AVI has no presentation
    // times, so the decoding time stands for both.
    const Case cases[] = {
        {"0.800000,0.733333,K_\n0.833333,0.766667,__\n1.600000,1.533333,K_\n", 0, 1.6,
         KeyframeTimes{1.6, 1.533333}},
        {"0.800000,0.733333,K_\n1.600000,1.533333,K_\n", 0, 1.59999, KeyframeTimes{0.8, 0.733333}},
        {"0.800000,0.733333,K_\n1.600000,1.533333,K_\n", 0, 1.5999995,
         KeyframeTimes{1.6, 1.533333}},
        {"N/A,3.760000,K_\nN/A,3.800000,__\nN/A,4.720000,K_\n", 0, 4.75, KeyframeTimes{4.72, 4.72}},
        {"2.400000,2.366667,K_\n", 1.4, 1.0, KeyframeTimes{1.0, 2.366667 - 1.4}},
        {"2.0,1.9,K_\n", 0, 1.5, std::nullopt},
        {"1.0,1.0,__\n", 0, 1.5, std::nullopt},
    };
    // A key frame shown exactly at the time counts, with a small tolerance for times cut to six
    // decimals: 1.5999995 is 0.5 µs short of 1.6 and still finds it, while 1.59999 is 10 µs short
    // and gets 0.8. With a timeline start of 1.4, both times are moved: 2.4 becomes 1.0 and
    // 2.366667 becomes 0.966667. No key frame early enough gives an empty result.
    for (const Case& c : cases) {
        const auto key = FFprobeService::keyframeBeforeFromCsv(c.csv, c.timelineStart, c.time);
        // Stops the test on a mismatch, so the expected value is read below only when it exists.
        ASSERT_EQ(key.has_value(), c.key.has_value()) << c.csv << " at " << c.time;
        if (key) {
            EXPECT_NEAR(key->shown, c.key->shown, 1e-9) << c.csv;
            EXPECT_NEAR(key->decoded, c.key->decoded, 1e-9) << c.csv;
        }
    }
}

TEST(FFprobeServiceTest, WrittenExtentFromPackets) {
    struct Case {
        const char* name;
        // Packet rows hold stream, presentation time, decoding time and duration; stream rows hold
        // index, type and the cover-picture mark. The stream rows come last, so a packet's type is
        // not yet known when its row is read.
        const char* csv;
        PacketEnd end;
        std::optional<MediaExtent> extent;
    };
    // Video stream 0 copied from a reordered source: its key frame first, shown at 0.075; the
    // last packet decodes at 4.975 but shows at 5.042. Sound (stream 1) starts before the picture
    // and ends at 5.085.
    const char* copied = "packet,0,0.075000,0.008333,0.033333\n"
                         "packet,1,0.000000,0.000000,0.023220\n"
                         "packet,0,0.208333,0.041667,0.033333\n"
                         "packet,0,5.041667,4.975000,0.033333\n"
                         "packet,1,5.061950,5.061950,0.023220\n"
                         "stream,0,video,0\n"
                         "stream,1,audio,0\n";
    // The start is the picture's first shown time, or the earliest sound if there is no picture.
    // The end is the latest end of either, and the frame is the longest packet duration. In the
    // first two rows the sound ends last, 5.061950 + 0.023220 = 5.085170, so both ways of ending
    // the picture, at about 5.008 or 5.075, give the same extent. Without a picture, the sounds
    // give 0.2 to 0.5 + 0.1 = 0.6, and the 30 s subtitle does not stretch it.
    const Case cases[] = {
        {"copy ends by decoding", copied, PacketEnd::decoding,
         MediaExtent{0.075, 5.085170, 0.033333}},
        {"encode ends by showing", copied, PacketEnd::presentation,
         MediaExtent{0.075, 5.085170, 0.033333}},
        {"picture past the sound",
         "packet,0,0.0,-0.066667,0.033333\npacket,0,2.0,1.933333,0.033333\n"
         "packet,1,0.0,0.0,0.021333\nstream,0,video,0\nstream,1,audio,0\n",
         PacketEnd::presentation, MediaExtent{0, 2.033333, 0.033333}},
        {"cover picture and subtitles take no part",
         "packet,2,0.0,0.0,\npacket,1,0.5,0.5,0.1\npacket,0,0.2,0.2,0.023\n"
         "packet,3,0.0,0.0,30.0\nstream,0,audio,0\nstream,1,audio,0\nstream,2,video,1\n"
         "stream,3,subtitle,0\n",
         PacketEnd::decoding, MediaExtent{0.2, 0.6, 0.1}},
        {"packed AVI: no presentation times, no durations on some",
         "packet,0,N/A,0.000000,0.040000\npacket,0,N/A,0.040000,N/A\npacket,0,0.080000,0.080000,"
         "0.040000\nstream,0,video,0\n",
         PacketEnd::decoding, MediaExtent{0, 0.12, 0.04}},
        {"nothing to measure", "packet,0,N/A,N/A,0.04\nstream,0,video,0\nstream,1,data,0\n",
         PacketEnd::decoding, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto extent = MediaExtent::fromPacketListing(c.csv, c.end);
        ASSERT_EQ(extent.has_value(), c.extent.has_value()) << c.name;
        if (extent) {
            EXPECT_NEAR(extent->start, c.extent->start, 1e-6) << c.name;
            EXPECT_NEAR(extent->end, c.extent->end, 1e-6) << c.name;
            EXPECT_NEAR(extent->frame, c.extent->frame, 1e-6) << c.name;
        }
    }
    // Within one frame and a millisecond of rounding.
    const MediaExtent written{0, 5.0, 0.04};
    // The allowance is 0.04 + 0.001 = 0.041 s either way: 5.04 and 4.96 are inside, 5.05 is off by
    // 0.05. With 3 as second argument the gap of 0.1 passes, as three frames cover 0.12 s.
    EXPECT_TRUE(written.lasts(5.04));
    EXPECT_TRUE(written.lasts(4.96));
    EXPECT_FALSE(written.lasts(5.05));
    EXPECT_TRUE(written.lasts(5.1, 3));
}

TEST(FFprobeServiceTest, APictureThatBeginsAfterItsSoundLastsWithTheSound) {
    // The picture (stream 0) begins at 0.5 s, the sound at 0 after one packet of priming before
    // the file's time 0. Sound that begins with the picture or after it leads nothing.
    const auto lead = [](const char* csv) {
        const auto extent = MediaExtent::fromPacketListing(csv, PacketEnd::presentation);
        // No lead is negative in these cases, so -1 marks a listing that could not be measured and
        // fails any of the checks below.
        return extent ? extent->soundLead : -1;
    };
    // The lead is counted from time 0, not from the priming packet at -0.021333, so it is 0.5 and
    // not 0.521333.
    EXPECT_NEAR(lead("packet,1,-0.021333,-0.021333,0.021333\npacket,1,0.0,0.0,0.021333\n"
                     "packet,0,0.5,0.433333,0.033333\npacket,0,0.533333,0.466667,0.033333\n"
                     "stream,0,video,0\nstream,1,audio,0\n"),
                0.5, 1e-6);
    EXPECT_EQ(lead("packet,0,0.0,-0.066667,0.033333\npacket,1,0.0,0.0,0.021333\n"
                   "packet,1,0.25,0.25,0.021333\nstream,0,video,0\nstream,1,audio,0\n"),
              0);
    // Without a picture there is nothing for the sound to lead, even though it begins before 0.
    EXPECT_EQ(lead("packet,0,-0.021333,-0.021333,0.021333\nstream,0,audio,0\n"), 0);

    // Such a file, both streams ending at 6 s.
    MediaExtent late{0.5, 6.0, 1 / 30.0};
    // From the first picture the file lasts 6.0 - 0.5 = 5.5 s, and from the start of the sound 0.5
    // s more. Both lengths are legitimate for such a file.
    late.soundLead = 0.5;
    struct Case {
        double expected;
        double near;
        bool lasts;
    };
    const Case cases[] = {
        {6.0, 6.0, true},  // from the sound's start
        {5.5, 5.5, true},  // from the first picture
        {5.8, 5.8, true},  // anywhere between
        {6.1, 6.0, false}, // short whenever the streams begin
        {5.4, 5.5, false}, // long from the first picture on
    };
    // lengthNear gives the length between 5.5 and 6.0 that is closest to the expected one, and
    // lastsTogether compares against it. For 6.1 the nearest is 6.0, and the gap of 0.1 exceeds
    // one frame of 1/30 s plus the millisecond.
    for (const Case& c : cases) {
        EXPECT_NEAR(late.lengthNear(c.expected), c.near, 1e-6) << c.expected;
        EXPECT_EQ(late.lastsTogether(c.expected), c.lasts) << c.expected;
    }
    // The plain check measures from the first picture, 5.5 s, and ignores the sound's lead, so it
    // refuses the length that lastsTogether accepts.
    EXPECT_FALSE(late.lasts(6.0));
}

TEST(FFprobeServiceTest, AVariableFrameRateEncodeLastsAsLongAsItsFramesAreShown) {
    // A phone's frames re-encoded with their own times: the packets carry the nominal 1/120 s,
    // but the pictures are shown 1/30 s each and one of them 0.3 s (frames were dropped). The
    // piece was cut at 0.4 s; its last frame begins at 0.3667 s.
    const char* encoded = "packet,0,0.000000,0.000000,0.008333\n"
                          "packet,0,0.033333,0.033333,0.008333\n"
                          "packet,0,0.333333,0.333333,0.008333\n"
                          "packet,0,0.366667,0.366667,0.008333\n"
                          "stream,0,video,0\n";
    const auto extent = MediaExtent::fromPacketListing(encoded, PacketEnd::presentation);
    ASSERT_TRUE(extent);
    // The end still relies on the packet's own duration: 0.366667 + 0.008333 = 0.375, short of the
    // 0.4 s cut.
    EXPECT_NEAR(extent->end, 0.375, 1e-6);
    EXPECT_NEAR(extent->frame, 0.008333, 1e-6);
    // The longest gap between two shown times: 0.333333 - 0.033333 = 0.3.
    EXPECT_NEAR(extent->shown, 0.3, 1e-6);
    // The file is 0.025 s short, more than the nominal frame of 0.008333 s allows, so the check
    // has to use the longest time a picture was shown. That wider allowance still has a limit: 0.8
    // is off by 0.425 s and is refused.
    EXPECT_TRUE(extent->lasts(0.4));
    EXPECT_FALSE(extent->lasts(0.8));
}

class FFprobeServiceRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto located = ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
        // Stops the setup before the empty optional would be dereferenced, and the test body is
        // then skipped.
        ASSERT_TRUE(located);
        ffprobe = *located;
    }

    // Runs ffprobe on the file and waits for the result. Errors of the task are thrown here, which
    // the refusal tests rely on.
    MediaInfo mediaInfo(const QString& file) {
        return waitForTask(FFprobeService::mediaInfo(file, ffprobe, token));
    }

    QString ffprobe;
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_F(FFprobeServiceRunTest, StandardFixture) {
    const MediaInfo info = mediaInfo(MediaFixtures::standard());
    // Containers round stream lengths to whole frames and audio packets, so the duration is given
    // some room while size and rate are exact.
    EXPECT_NEAR(info.duration, 3.0, 0.05);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_DOUBLE_EQ(info.nominalFrameRate, 30);
    EXPECT_EQ(info.videoCodec, QStringLiteral("H264"));
    EXPECT_EQ(info.audioCodec, QStringLiteral("AAC"));
    EXPECT_EQ(info.videoStreamIndex, 0);
    // Compared with the size on disk, a value the JSON tests above do not cover.
    EXPECT_EQ(info.fileSize, QFileInfo(MediaFixtures::standard()).size());
    ASSERT_EQ(info.audioTracks.size(), 1u);
    EXPECT_EQ(info.audioTracks[0].id, 1);
    EXPECT_TRUE(info.audioTracks[0].isDefault);
}

TEST_F(FFprobeServiceRunTest, RotatedFixtureReportsTheDisplayedSize) {
    const MediaInfo info = mediaInfo(MediaFixtures::rotated90());
    // The sides of the standard fixture's 320 by 240, exchanged: the real file's rotation is found
    // as in the literal documents.
    EXPECT_EQ(info.width, 240);
    EXPECT_EQ(info.height, 320);
}

TEST_F(FFprobeServiceRunTest, TwoAudioStreamsAreListedWithTheirTitles) {
    const QString file = MediaFixtures::twoAudioStreams();
    const MediaInfo info = mediaInfo(file);
    // Asserted first, because both elements are indexed below.
    ASSERT_EQ(info.audioTracks.size(), 2u);
    EXPECT_EQ(info.audioTracks[0].id, 1);
    EXPECT_EQ(info.audioTracks[0].ordinal, 0);
    EXPECT_EQ(info.audioTracks[0].name, QStringLiteral("Голос"));
    EXPECT_EQ(info.audioTracks[0].language, QStringLiteral("rus"));
    EXPECT_EQ(info.audioTracks[0].codec, QStringLiteral("aac"));
    EXPECT_EQ(info.audioTracks[1].id, 2);
    EXPECT_EQ(info.audioTracks[1].ordinal, 1);
    EXPECT_EQ(info.audioTracks[1].name, QStringLiteral("Music"));
    EXPECT_EQ(info.audioTracks[1].language, std::nullopt); // written as "und"
}

TEST_F(FFprobeServiceRunTest, VideoWithoutSound) {
    const MediaInfo info = mediaInfo(MediaFixtures::noAudio());
    EXPECT_EQ(info.audioCodec, QStringLiteral("НЕТ АУДИО"));
    EXPECT_TRUE(info.audioTracks.empty());
}

TEST_F(FFprobeServiceRunTest, VariableFrameRateReportsTheAverageRate) {
    // 79 frames over 3 s: the average rate, not the 30 fps grid.
    const MediaInfo info = mediaInfo(MediaFixtures::variableFrameRate());
    // 79 / 3 is about 26.33, well away from 30, so the tolerance of 0.01 cannot hide a mix-up of
    // the two rates.
    EXPECT_NEAR(info.nominalFrameRate, 79.0 / 3, 0.01);
}

TEST_F(FFprobeServiceRunTest, StillPictureIsRefused) {
    try {
        mediaInfo(MediaFixtures::stillPicture());
        ADD_FAILURE() << "a still picture was accepted";
    } catch (const MorvaneError& error) {
        // The same case as for a document with a video stream but no usable duration, and not
        // unsupportedFile.
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::malformedProbeOutput);
    }
}

TEST_F(FFprobeServiceRunTest, UnreadableFileFailsWithFfprobesMessage) {
    QTemporaryDir folder;
    // The name has spaces and a leading dash, but it is passed with its folder in front, so the
    // argument itself does not begin with a dash.
    const QString file = folder.filePath(QStringLiteral("-not a video.mp4"));
    writeFile(file, "this is no media file at all");
    try {
        mediaInfo(file);
        ADD_FAILURE() << "a text file was accepted";
    } catch (const MorvaneError& error) {
        // Here ffprobe itself gives up, so the error carries the tool, its exit code and its
        // message, and no document is judged.
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        EXPECT_EQ(error.tool(), QStringLiteral("ffprobe"));
        EXPECT_NE(error.code(), 0);
        // Looks for the file name alone, since the rest of the wording belongs to ffprobe and can
        // differ between its versions.
        EXPECT_TRUE(error.message().contains(QStringLiteral("not a video.mp4")));
    }
}

} // namespace
