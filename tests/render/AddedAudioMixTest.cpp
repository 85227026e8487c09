/*
 * Pins down the ffmpeg command that mixes prepared clips over the sound left by the picture pass.
 * Small helpers rebuild the expected filter graph from its parts, and the tests compare it as text
 * with what the mix object produces. Each command is then run with the real ffmpeg and the result
 * probed, so a graph that matches but does not work also fails. A base mix describes one ordinary
 * fragment, and each case changes just the fields it is about.
 */
#include "render/AddedAudioMix.h"

#include "support/MediaFixtures.h"
#include "support/ProbeAnswer.h"
#include "tools/ToolLocator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace morvane;
using namespace morvane::test;

namespace {

// The command is expected to open with these options, ahead of the first input. Because of -y, a
// case may write over a staged file left by an earlier one.
const QStringList head{"-hide_banner", "-nostdin",  "-loglevel", "error",
                       "-y",           "-progress", "pipe:1",    "-nostats"};

QString tone(double frequency) {
    return QStringLiteral("0.25*sin(2*PI*%1*t)").arg(frequency);
}

// 10 s of a small picture with `sounds` float PCM streams (one tone each, `channels` channels),
// in Matroska: what the picture pass leaves for the mix.
QString intermediate(const QString& name, int sounds, int channels) {
    // The picture is input 0, so sound i is input i + 1, and its map entry must use that number.
    // With three sounds the tones are 300, 450 and 600 Hz; with none the file has a picture alone.
    QStringList arguments{"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=10"};
    QStringList maps{"-map", "0:v"};
    for (int i = 0; i < sounds; ++i) {
        QStringList sides;
        for (int c = 0; c < channels; ++c)
            sides << tone(300 + 150 * i);
        // One expression per channel, joined by bars, is how aevalsrc is told the channel count.
        arguments << "-f"
                  << "lavfi"
                  << "-i" << QStringLiteral("aevalsrc=%1:s=48000:d=10").arg(sides.join(u'|'));
        maps << "-map" << QStringLiteral("%1:a").arg(i + 1);
    }
    // The maps are collected apart because ffmpeg takes them as output options, which have to
    // follow the last input.
    return MediaFixtures::make(name, arguments + maps +
                                         QStringList{"-c:v", "libx264", "-preset", "ultrafast",
                                                     "-g", "30", "-c:a", "pcm_f32le"});
}

// A prepared clip's file: 1 kHz stereo float at 48 kHz, `seconds` long.
QString preparedTone(double seconds) {
    // The length is part of the name, so files of different lengths do not share one. In the
    // filter text the first argument fills both %1 places, one for each side.
    return MediaFixtures::make(
        QStringLiteral("prepared-1k-%1s.caf").arg(seconds),
        {"-f", "lavfi", "-i",
         QStringLiteral("aevalsrc=%1|%1:s=48000:d=%2").arg(tone(1000)).arg(seconds), "-c:a",
         "pcm_f32le"});
}

// The prepared file also stands as the clip's source and is taken to be exactly end − start long,
// so a caller must pass a file of that length, as 7 s for 8–15. Each call makes a new id; a test
// that needs the same clip twice must copy it from the result.
VideoAudioPreparedClip prepared(double start, double end, const QString& path, double gain) {
    VideoAudioPreparedClip p;
    p.clip.id = QUuid::createUuid();
    p.clip.name = QStringLiteral("Музыка");
    p.clip.sourcePath = path;
    p.clip.sourceDuration = end - start;
    p.clip.start = start;
    p.clip.end = end;
    p.clip.gain = gain;
    p.path = path;
    return p;
}

// Padding comes before the last trim so that a source sound shorter than the fragment is filled
// with silence to exactly 10 s. The closing semicolon lets the next part of the graph be appended
// directly.
const QString original = "[0:a:0]atrim=start=0:end=10.000000,aresample=48000:first_pts=0,"
                         "aformat=sample_fmts=fltp:channel_layouts=stereo,apad,"
                         "atrim=duration=10.000000[audio_original];";
// It carries the same output label as the real sound, so the mix that follows is written the same
// way whether or not there is a source to hear.
const QString silence = "anullsrc=r=48000:cl=stereo,atrim=duration=10.000000[audio_original];";

// Lengths and delays are whole frames at 48 kHz: 5 s of a clip is 240000 and a start 2 s into the
// fragment is a delay of 96000. The S suffix makes adelay count samples instead of milliseconds.
// The input number starts at 1, as input 0 is the intermediate, while the label number k starts at
// 0.
QString clipBranch(int input, std::int64_t samples, const QString& gain, std::int64_t delay,
                   int k) {
    return QStringLiteral("[%1:a]asetpts=PTS-STARTPTS,atrim=start_sample=0:end_sample=%2,"
                          "aresample=48000:first_pts=0,aformat=sample_fmts=fltp:"
                          "channel_layouts=stereo,volume=%3,adelay=%4S:all=1,apad,"
                          "atrim=duration=10.000000[audio_added%5];")
        .arg(input)
        .arg(samples)
        .arg(gain)
        .arg(delay)
        .arg(k);
}

// With normalize=0 the inputs are added at their own levels; otherwise amix would scale them down
// by their number and adding a clip would make the source quieter. This part has no closing
// semicolon, as it may be the end of the graph.
QString mixOf(int inputs, const QString& labels) {
    return labels + QStringLiteral("amix=inputs=%1:duration=longest:dropout_transition=0:"
                                   "normalize=0,atrim=duration=10.000000[mixed_audio]")
                        .arg(inputs);
}

class AddedAudioMixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A fragment 10–20 s mixed over the stereo intermediate of one stream (index 1).
    AddedAudioMix base(const QString& output = QStringLiteral("out.mp4")) const {
        // Stream index 1 is the first sound after the picture, which is why the graph names it
        // 0:a:0. The staged name keeps the extension at its end, because the command gives no
        // format and ffmpeg chooses the container from the name.
        AddedAudioMix mix;
        mix.input = intermediate(QStringLiteral("mix-one-stereo.mkv"), 1, 2);
        mix.startTime = 10;
        mix.sourceStartTime = 10;
        mix.duration = 10;
        mix.originalStreams = {1};
        mix.primaryStream = 1;
        mix.destination = folder.filePath(output);
        mix.staged = folder.filePath(QStringLiteral(".staged-") + output);
        return mix;
    }

    // Runs the command with the real ffmpeg and returns ffprobe's answer on what it wrote.
    QJsonObject ran(const AddedAudioMix& mix) const {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; the probe
        // is therefore still tried after a failed run. The staged file is probed, since running
        // the bare command does not move it to the destination.
        QProcess ffmpeg;
        ffmpeg.start(*ToolLocator::locateMediaTools().ffmpeg, mix.arguments());
        EXPECT_TRUE(ffmpeg.waitForFinished(120000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return probe(mix.staged);
    }

    QTemporaryDir folder;
};

TEST_F(AddedAudioMixTest, AClipStartedBeforeTheFragmentIsEnteredWhereTheFragmentBegins) {
    AddedAudioMix mix = base();
    // The clip runs 8–15 s and the fragment 10–20 s, so 2 s of the file are skipped and 5 s are
    // left: -ss 2, 240000 samples and no delay.
    mix.prepared = {prepared(8, 15, preparedTone(7), 0.5)};
    mix.activeClips = {mix.prepared[0].clip};
    const QString graph = original + clipBranch(1, 240000, "0.500000", 0, 0) +
                          mixOf(2, "[audio_original][audio_added0]");
    EXPECT_EQ(mix.graph(), graph);
    // The order matters as much as the content. The seek stands before the second input and so
    // applies to the clip alone, while -t comes after both inputs and limits the output.
    const QStringList expected = head + QStringList{"-copyts",
                                                    "-i",
                                                    mix.input,
                                                    "-ss",
                                                    "2",
                                                    "-i",
                                                    mix.prepared[0].path,
                                                    "-t",
                                                    "10.000000",
                                                    "-filter_complex",
                                                    graph,
                                                    "-map",
                                                    "0:v:0",
                                                    "-c:v",
                                                    "copy",
                                                    "-map",
                                                    "[mixed_audio]",
                                                    "-map_metadata:s:a:0",
                                                    "0:s:a:0",
                                                    "-disposition:a:0",
                                                    "default",
                                                    "-map_metadata",
                                                    "0",
                                                    "-map_chapters",
                                                    "-1",
                                                    "-c:a",
                                                    "aac",
                                                    "-b:a",
                                                    "192k",
                                                    "-movflags",
                                                    "+faststart",
                                                    mix.staged};
    EXPECT_EQ(mix.arguments(), expected);
    const QJsonObject written = ran(mix);
    EXPECT_EQ(streamTypes(written), (QStringList{"video", "audio"}));
    EXPECT_EQ(firstStream(written, "audio")["codec_name"].toString(), "aac");
    EXPECT_EQ(firstStream(written, "video")["codec_name"].toString(), "h264");
    EXPECT_NEAR(formatDuration(written), 10, 0.1);
}

// One golden case of the mix: the change to the 10–20 s fragment over one stereo stream, the
// graph it must give (or texts the graph and the arguments must hold), and what ffprobe must
// find in what ffmpeg 5.1 writes.
struct Case {
    const char* what;
    // Receives a fresh base mix and may change any of its fields before the graph is built.
    std::function<void(AddedAudioMix&)> change;
    QString graph;
    // Runs of arguments that stand one after another.
    std::vector<QStringList> argumentsHold;
    // Arguments that must not occur at all, compared as whole entries.
    QStringList argumentsLack;
    QStringList streams;
    QString audioCodec;
};

TEST_F(AddedAudioMixTest, GoldenCasesRunWithTheRealFFmpeg) {
    const std::vector<Case> cases{
        {"a clip starting inside the fragment is delayed by whole samples",
         [](AddedAudioMix& m) {
             // Starting 2 s into the fragment gives a delay of 96000 samples. Of the clip's 18 s
             // only the 8 s up to the fragment's end are used, hence 384000, and nothing is
             // skipped at its head, hence no -ss.
             m.prepared = {prepared(12, 30, preparedTone(18), 1.5)};
             m.activeClips = {m.prepared[0].clip};
         },
         original + clipBranch(1, 384000, "1.500000", 96000, 0) +
             mixOf(2, "[audio_original][audio_added0]"),
         {},
         {"-ss"},
         {"video", "audio"},
         "aac"},
        {"no active clip: the original alone",
         [](AddedAudioMix&) {},
         original + mixOf(1, "[audio_original]"),
         {},
         {},
         {"video", "audio"},
         "aac"},
        {"a file without sound mixes silence after the picture",
         [](AddedAudioMix& m) {
             // With no stream to take tags from, the per-stream metadata and disposition options
             // drop out: the map of the mixed sound is followed directly by the global
             // -map_metadata.
             m.input = intermediate(QStringLiteral("mix-silent.mkv"), 0, 2);
             m.originalStreams = {};
             m.primaryStream = std::nullopt;
         },
         silence + mixOf(1, "[audio_original]"),
         {{"-map", "0:v:0", "-c:v", "copy", "-map", "[mixed_audio]", "-map_metadata", "0"}},
         {},
         {"video", "audio"},
         "aac"},
        {"a mono primary stream is spread over both sides",
         [](AddedAudioMix& m) {
             m.input = intermediate(QStringLiteral("mix-one-mono.mkv"), 1, 1);
             // A channel count of 1 brings in the pan filter, which copies the single channel to
             // both sides at full level.
             m.primaryChannels = 1;
         },
         "[0:a:0]atrim=start=0:end=10.000000,pan=stereo|c0=c0|c1=c0,aresample=48000:"
         "first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo,apad,"
         "atrim=duration=10.000000[audio_original];" +
             mixOf(1, "[audio_original]"),
         {},
         {},
         {"video", "audio"},
         "aac"},
        {"the webcam's ranges silence the source's sound",
         [](AddedAudioMix& m) {
             // The ranges are in source time and overlap. Together they cover 2–12 s, of which
             // 10–12 falls into the fragment, so one silent stretch from 0 to 2 s on the
             // fragment's clock is expected.
             m.webcamRanges = {{2, 8}, {5, 12}};
         },
         "[0:a:0]atrim=start=0:end=10.000000,aresample=48000:first_pts=0,"
         "aformat=sample_fmts=fltp:channel_layouts=stereo,"
         "volume=0:enable='gte(t,0.000000)*lt(t,2.000000)',apad,"
         "atrim=duration=10.000000[audio_original];" +
             mixOf(1, "[audio_original]"),
         {},
         {},
         {"video", "audio"},
         "aac"},
        {"sound only from the start: no seek, no picture",
         [](AddedAudioMix& m) {
             m.audioOnly = true;
             m.sourceStartTime = 0;
             m.startTime = 0;
             // Here the mix reads a source file itself and not an intermediate. The graph then
             // names the chosen sound by its index in the file, 0:2, and not by its place among
             // the sounds.
             m.input = MediaFixtures::twoAudioStreams();
             m.originalStreams = {1, 2};
             m.primaryStream = 2;
             m.destination.replace(".mp4", ".m4a");
             // Built from the destination, so it has to come after the extension was replaced.
             m.staged = m.destination + ".staged.m4a";
         },
         "[0:2]atrim=start=0:end=10.000000,aresample=48000:first_pts=0,"
         "aformat=sample_fmts=fltp:channel_layouts=stereo,apad,"
         "atrim=duration=10.000000[audio_original];" +
             mixOf(1, "[audio_original]"),
         {{"-map", "[mixed_audio]", "-vn", "-map_metadata"}, {"-movflags", "+faststart"}},
         {"-ss", "-copyts", "0:v:0"},
         {"audio"},
         "aac"},
        {"an extension in capitals still starts fast",
         [](AddedAudioMix& m) {
             m.destination.replace("out.mp4", "OUT.MOV");
             m.staged = m.destination + ".staged.mov";
         },
         original + mixOf(1, "[audio_original]"),
         {{"-movflags", "+faststart"}},
         {},
         {"video", "audio"},
         "aac"},
        {"an intermediate of a joined export keeps float PCM",
         [](AddedAudioMix& m) {
             // The codec changes to float PCM, and with it go the bit rate and the faststart flag,
             // which are written for AAC in MP4.
             m.pcmOutput = true;
             m.destination.replace(".mp4", ".mkv");
             m.staged = m.destination + ".staged.mkv";
         },
         original + mixOf(1, "[audio_original]"),
         {{"-c:a", "pcm_f32le"}},
         {"-b:a", "aac", "-movflags"},
         {"video", "audio"},
         "pcm_f32le"},
        {"a muted source silences its other streams and mixes the clips alone",
         [](AddedAudioMix& m) {
             // Stream 2 is the second of three sounds. Muting does not remove the others: each
             // goes through volume=0 and keeps its place, so the output has the same number of
             // sounds in the same order, with the mix in the place of the primary one and marked
             // as default.
             m.input = intermediate(QStringLiteral("mix-three-stereo.mkv"), 3, 2);
             m.originalStreams = {1, 2, 3};
             m.primaryStream = 2;
             m.originalAudioMuted = true;
         },
         silence + mixOf(1, "[audio_original]") +
             ";[0:a:0]volume=0[muted_original0];[0:a:2]volume=0[muted_original2]",
         {{"-map", "[muted_original0]", "-map_metadata:s:a:0", "0:s:a:0", "-disposition:a:0", "0",
           "-map", "[mixed_audio]", "-map_metadata:s:a:1", "0:s:a:1", "-disposition:a:1", "default",
           "-map", "[muted_original2]", "-map_metadata:s:a:2", "0:s:a:2", "-disposition:a:2", "0"}},
         {},
         {"video", "audio", "audio", "audio"},
         "aac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddedAudioMix mix = base();
        c.change(mix);
        EXPECT_EQ(mix.graph(), c.graph);
        const QStringList arguments = mix.arguments();
        for (const QStringList& run : c.argumentsHold) {
            // Near the end of the list mid returns fewer entries than asked for, which simply
            // compares unequal, so the search needs no bound of its own there.
            const auto holds = [&](qsizetype at) { return arguments.mid(at, run.size()) == run; };
            qsizetype at = 0;
            while (at < arguments.size() && !holds(at))
                ++at;
            // Reaching the size of the list means that the run was not found at any position.
            EXPECT_LT(at, arguments.size()) << run.join(u' ').toStdString();
        }
        for (const QString& absent : c.argumentsLack)
            EXPECT_FALSE(arguments.contains(absent)) << absent.toStdString();
        const QJsonObject written = ran(mix);
        EXPECT_EQ(streamTypes(written), c.streams);
        EXPECT_EQ(firstStream(written, "audio")["codec_name"].toString(), c.audioCodec);
        EXPECT_NEAR(formatDuration(written), 10, 0.1);
        if (c.streams.size() == 4) {
            const QJsonArray streams = written["streams"].toArray();
            // Index 0 is the picture. The default mark must be on file stream 2, the one chosen as
            // primary, and on neither neighbour.
            for (int i = 1; i <= 3; ++i)
                EXPECT_EQ(streams[i].toObject()["disposition"].toObject()["default"].toInt(),
                          i == 2 ? 1 : 0)
                    << i;
        }
    }
}

} // namespace
