/*
 * Checks the media layer from reading sound to writing files, mostly by comparing real media with
 * values worked out by hand. Sound is read with and without a mix, compositions are edited and
 * then played through CompositionReader, and MediaWriter's files are opened again to look at their
 * frames. Source clips come from the test fixtures, and written files go to work folders that
 * vanish with the test. Times are passed through ticks(), while sound positions count sample
 * frames at 48 kHz, with two interleaved floats to a frame.
 */
#include "platform/av/IndexedMedia.h"

#include "platform/TemporaryFolder.h"
#include "platform/av/AudioReader.h"
#include "platform/av/AudioTrackFeed.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/MediaWriter.h"
#include "platform/av/VideoFrameReader.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::av {
namespace {

namespace IndexedMedia = test::IndexedMedia;
using MediaTime::ticks;

TEST(AudioReader, GainStepLandsOnItsSampleAt48kHzStereo) {
    AudioReader reader(test::MediaFixtures::standard());
    const int id = reader.track().id;
    AudioMix mix;
    mix.setVolume(id, 0.5f, ticks(1.0));
    // The read covers 0.75 s to 1.25 s, so the volume step at 1.0 s falls in its middle, 12 000
    // frames in. 24 000 stereo frames make 48 000 floats.
    const std::int64_t start = 36000; // 0.75 s
    const auto plain = reader.read(start, 24000);
    const auto mixed = reader.read(start, 24000, &mix);
    ASSERT_EQ(plain.size(), 48000u);
    ASSERT_EQ(mixed.size(), 48000u);
    // The 1 kHz sine fills the range on both channels.
    float peak = 0;
    // Steps by two to go from frame to frame: i is the left sample and i + 1 the right one.
    for (std::size_t i = 0; i < plain.size(); i += 2) {
        EXPECT_EQ(plain[i], plain[i + 1]);
        peak = std::max(peak, std::abs(plain[i]));
    }
    EXPECT_GT(peak, 0.1f);
    // Sample 48 000 (1.0 s) is the first at half volume.
    for (std::size_t n = 0; n < 24000; ++n) {
        // Frame n = 11 999 is sample 47 999 and still has full gain; n = 12 000 is sample 48 000
        // and has half. A step that came one sample early or late would fail where the sine is not
        // near zero.
        const float gain = start + std::int64_t(n) < 48000 ? 1.0f : 0.5f;
        ASSERT_NEAR(mixed[n * 2], plain[n * 2] * gain, 2e-3) << n;
    }
    // The phase follows the file's time: at 0.75 s a 1 kHz sine starting at 0 is at zero.
    const double amplitude = peak;
    // 48 samples are one period of 1 kHz at 48 kHz, so k = 12 expects the positive peak and k = 36
    // the negative one. The start at 0.75 s lies after 750 whole periods, which is why no phase
    // offset is needed.
    for (int k = 0; k < 48; ++k)
        EXPECT_NEAR(plain[std::size_t(k) * 2], amplitude * std::sin(2 * M_PI * k / 48.0),
                    0.05 * amplitude)
            << k;
    // Past the end: silence.
    const auto after = reader.read(48000 * 4, 100);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0; }));
}

// Volume is 1 until the first change, and a step holds until the next one. The ramp takes over
// from its first moment: at 200 the volume jumps from 0.25 to the ramp's start of 1, at 250 it is
// halfway at 0.5, and from 300 on the end value 0 stays. Track 2 has no changes, so it keeps 1.
TEST(AudioMix, StepsAndRamps) {
    AudioMix mix;
    mix.setVolume(1, 0.25f, 100);
    mix.setVolumeRamp(1, 1.0f, 0.0f, 200, 100);
    const struct {
        std::int64_t at;
        float volume;
    } cases[] = {{0, 1},   {99, 1},     {100, 0.25f}, {199, 0.25f},
                 {200, 1}, {250, 0.5f}, {300, 0},     {1000, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(mix.volume(1, c.at), c.volume) << c.at;
    EXPECT_FLOAT_EQ(mix.volume(2, 150), 1);
}

// Follows one track through a chain of edits, each working on the result of the one before, so the
// order of the steps matters. Time ranges are a start and a duration: the first insert plays the
// source from 1 s to 3 s at composition time 0.
TEST(Composition, EditOperationsKeepSegmentsInOrder) {
    Composition composition;
    const int track = composition.addTrack(MediaType::video);
    const QString a = QStringLiteral("a.mp4");
    composition.insertTimeRange(track, a, 1, {ticks(1), ticks(2)}, 0);
    composition.insertBlackTimeRange(track, {ticks(1), ticks(1)});
    EXPECT_EQ(composition.duration(), ticks(3));
    // The black second cut the source in two: 0–1 s plays 1–2 s, 2–3 s plays 2–3 s.
    EXPECT_EQ(composition.segmentAt(track, ticks(1.5))->kind, CompositionSegment::Kind::black);
    EXPECT_EQ(composition.segmentAt(track, ticks(2.5))->sourceTime(ticks(2.5)), ticks(2.5));
    // Cuts out 0.5 s to 1.5 s, which is half of the first piece and half of the black one. What
    // remains is source 1–1.5 s, black from 0.5 s to 1 s, then source 2–3 s from 1 s on, so time
    // 1.5 s now shows source 2.5 s.
    composition.removeTimeRange({ticks(0.5), ticks(1)});
    EXPECT_EQ(composition.duration(), ticks(2));
    EXPECT_EQ(composition.segmentAt(track, ticks(0.5))->kind, CompositionSegment::Kind::black);
    EXPECT_EQ(composition.segmentAt(track, ticks(1.5))->sourceTime(ticks(1.5)), ticks(2.5));
    // The last second now takes two seconds, at half speed. Composition time 2 s is 1 s into the
    // stretched piece, which is 0.5 s of source after 2 s, so 2.5 s.
    composition.scaleTimeRange({ticks(1), ticks(1)}, ticks(2));
    EXPECT_EQ(composition.duration(), ticks(3));
    EXPECT_EQ(composition.segmentAt(track, ticks(2))->sourceTime(ticks(2)), ticks(2.5));
    // A segment's end does not belong to it, so the time equal to the duration has no segment.
    EXPECT_EQ(composition.segmentAt(track, ticks(3)), nullptr);
    // Inserting past the end leaves an empty stretch before.
    composition.insertTimeRange(track, a, 1, {0, ticks(1)}, ticks(4));
    EXPECT_EQ(composition.segmentAt(track, ticks(3.5))->kind, CompositionSegment::Kind::empty);
}

// Plays clips whose frames carry their own number in the picture, so a cut that is off by one
// frame shows up as a wrong number. The second half does the same for sound with peak levels.
TEST(CompositionReader, FramesOnBothSidesOfEachCutAndItsSound) {
    Composition composition;
    const int video = composition.addTrack(MediaType::video);
    composition.insertTimeRange(video, IndexedMedia::indexed(), 1, {ticks(1), ticks(1)}, 0);
    composition.insertBlackTimeRange(video, {ticks(1), ticks(0.5)});
    composition.insertTimeRange(video, IndexedMedia::indexedFrom128(), 1, {ticks(0.5), ticks(1)},
                                ticks(1.5));
    VideoComposition settings;
    settings.renderSize = QSize(320, 240);
    settings.frameDuration = ticks(1.0 / 30);
    std::vector<int> numbers;
    int requests = 0;
    // Passes the source frame through unchanged, or a null image when there is none, so the
    // numbers read back are the source's. The counter shows that the compositor is called for
    // black frames too.
    settings.compositor = [&requests](const CompositorRequest& request) {
        ++requests;
        return request.sourceFrames.at(1).value_or(QImage());
    };
    CompositionReader reader(composition, settings, {});
    reader.readVideo(0, ticks(2.5), [&numbers](std::int64_t, QImage&& image) {
        // Black reads as number 0, which no frame of these ranges carries.
        numbers.push_back(IndexedMedia::numberIn(image));
        return true;
    });
    // 2.5 s at 30 frames a second make 75 frames. The first clip starts at 1 s, so frames 0 to 29
    // show 30 to 59. Black takes 0.5 s, frames 30 to 44. The second clip starts 0.5 s in, at its
    // 15th frame after 128, and ends 29 frames later at 128 + 44.
    ASSERT_EQ(numbers.size(), 75u);
    EXPECT_EQ(requests, 75);
    EXPECT_EQ(numbers[0], 30);
    EXPECT_EQ(numbers[29], 59);
    EXPECT_EQ(numbers[30], 0);
    EXPECT_EQ(numbers[44], 0);
    EXPECT_EQ(numbers[45], 128 + 15);
    EXPECT_EQ(numbers[74], 128 + 44);

    // Sound: 1 s of the tone, 0.5 s of nothing, 1 s of the tone at half volume.
    Composition sound;
    const int audio = sound.addTrack(MediaType::audio);
    const QString tone = test::MediaFixtures::standard();
    const int toneTrack = MediaAsset::open(tone).firstAudioTrack()->id;
    sound.insertTimeRange(audio, tone, toneTrack, {0, ticks(1)}, 0);
    // Nothing is inserted between 1 s and 1.5 s, and this gap has to come out as silence.
    sound.insertTimeRange(audio, tone, toneTrack, {ticks(1), ticks(1)}, ticks(1.5));
    AudioMix mix;
    // The mix is keyed by the composition's track id, not by toneTrack, the id inside the source
    // file.
    mix.setVolume(audio, 0.5f, ticks(1.5));
    CompositionReader soundReader(sound, settings, mix);
    const auto samples = soundReader.readAudio(0, 48000 * 5 / 2);
    // Looks at the left channel between two sample frames, the end not included.
    const auto peakIn = [&samples](int from, int to) {
        float peak = 0;
        for (int n = from; n < to; ++n)
            peak = std::max(peak, std::abs(samples[std::size_t(n) * 2]));
        return peak;
    };
    // The 1000 frames before the cut hold about 20 periods of the tone, enough to meet its peak.
    // The gap from 48 000 to 72 000 must be exactly zero, so no sound may leak over either cut.
    // The frames after it are compared with the first peak, because the mix halves the volume from
    // 1.5 s on.
    EXPECT_GT(peakIn(47000, 48000), 0.1f);
    EXPECT_EQ(peakIn(48000, 72000), 0.0f);
    EXPECT_NEAR(peakIn(72000, 73000), peakIn(47000, 48000) / 2, 0.02);
}

// An offline reader stretches a raw file whose channels are the same as one channel; the sound
// is the player's feed's to the sample, also where the channels part just after a stretched run
// (the stretcher reads past it into the crossover to the file's own speed).
TEST(CompositionReader, StretchedSoundIsThePlayersWhateverItsChannels) {
    const QString alike = QStringLiteral("sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)");
    // Commas inside an option of the filter are escaped.
    const QString parting =
        QStringLiteral("if(lt(t\\,2.05)\\,%1\\,0.5*sin(2*PI*660*t))").arg(alike);
    // The left channel is the same in both cases, and the right one either equals it throughout or
    // leaves it at 2.05 s. That is 50 ms after the stretched range ends in the file, where a
    // reader that had settled on one channel would give a wrong right side.
    struct Case {
        QString name;
        QString right;
    };
    for (const Case& c :
         {Case{"feed-same-channels.wav", alike}, Case{"feed-channels-part.wav", parting}}) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = test::MediaFixtures::make(
            c.name,
            {"-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1|%2:s=48000:d=4").arg(alike, c.right),
             "-c:a", "pcm_f32le"});
        const int id = MediaAsset::open(file).firstAudioTrack()->id;
        // 2 s of the file in 1 s, then the file at its own speed.
        Composition sound;
        const int audio = sound.addTrack(MediaType::audio);
        sound.insertTimeRange(audio, file, id, {0, ticks(2)}, 0);
        sound.insertTimeRange(audio, file, id, {ticks(2), ticks(1.5)}, ticks(2));
        // Squeezing the first 2 s into 1 s also moves the second range forward, from 2 s to 1 s.
        // The composition then lasts 1 s + 1.5 s = 2.5 s, which is the 120 000 frames read below.
        sound.scaleTimeRange(audio, {0, ticks(2)}, ticks(1));
        const AudioMix mix;
        constexpr std::int64_t frames = 48000 * 5 / 2;
        CompositionReader reader(sound, VideoComposition(), mix);
        std::vector<float> offline;
        for (std::int64_t at = 0; at < frames; at += 1600) {
            const std::vector<float> block =
                reader.readAudio(at, std::min<std::int64_t>(1600, frames - at));
            offline.insert(offline.end(), block.begin(), block.end());
        }
        std::vector<float> played(std::size_t(frames) * 2, 0.0f);
        AudioTrackFeed feed(sound.tracks().front(), mix, 0, 1.0);
        // The feed works in blocks of 1024 and the reader above in blocks of 1600, so equal
        // results also mean that the block borders leave no trace. 120 000 is no multiple of 1024,
        // hence the shorter last block of 192 frames.
        for (std::int64_t at = 0; at < frames; at += 1024)
            feed.add(played.data() + at * 2, at, std::min<std::int64_t>(1024, frames - at));
        ASSERT_EQ(offline.size(), played.size());
        // The comparison has no tolerance: a single differing sample fails it.
        EXPECT_TRUE(offline == played);
        float peak = 0;
        // Two silent buffers would be equal as well, so the stretched first second must hold real
        // sound.
        for (std::size_t i = 0; i < 48000; ++i)
            peak = std::max(peak, std::abs(offline[2 * i]));
        EXPECT_GT(peak, 0.5f);
    }
}

// In these cases the container's ids are kept when they differ from each other and none is 0;
// otherwise the tracks are numbered from 1 in stream order. {0, 1} is distinct and still becomes
// {1, 2}, and {3, 3} does so because of the repeat.
TEST(MediaAsset, TrackIdsAreTheContainersOwnOnlyWhenEveryStreamHasADistinctOne) {
    const struct {
        std::vector<int> streamIds;
        std::vector<int> trackIds;
    } cases[] = {
        {{1, 2}, {1, 2}},         // MP4 track numbers
        {{256, 257}, {256, 257}}, // transport stream PIDs
        {{0, 1}, {1, 2}},         // AVI numbers its streams from 0
        {{0, 0}, {1, 2}},         {{3, 3}, {1, 2}}, {{}, {}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(MediaAsset::trackIds(row.streamIds), row.trackIds);
}

TEST(MediaWriter, WritesAPlayableFileAndLeavesNothingOnCancel) {
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-writer-"));
    MediaWriter::Settings settings;
    settings.destination = folder.filePath(QStringLiteral("out.mp4"));
    settings.frameSize = QSize(64, 48);
    settings.hasAudio = true;
    settings.encoderArguments = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                 QStringLiteral("-c:a"),     QStringLiteral("aac")};
    {
        MediaWriter writer(settings, CancellationToken::create());
        // 1600 sample frames go with each picture. Thirty of them make 48 000, one second of sound
        // beside one second of pictures at 30 a second.
        std::vector<float> second(1600 * 2, 0.25f);
        for (int frame = 0; frame < 30; ++frame) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor(frame * 8, 0, 0));
            writer.writeVideoFrame(image);
            writer.writeAudio(second.data(), 1600);
        }
        writer.finish();
    }
    const MediaAsset asset = MediaAsset::open(settings.destination);
    ASSERT_NE(asset.firstVideoTrack(), nullptr);
    ASSERT_NE(asset.firstAudioTrack(), nullptr);
    EXPECT_EQ(asset.firstVideoTrack()->naturalSize(), QSize(64, 48));
    EXPECT_NEAR(asset.duration(), 1.0, 0.1);
    // The index has one packet for each of the 30 pictures written, so none was dropped or
    // doubled.
    EXPECT_EQ(asset.packetIndex(asset.firstVideoTrack()->id)->size(), 30u);

    settings.destination = folder.filePath(QStringLiteral("cancelled.mp4"));
    const auto token = CancellationToken::create();
    MediaWriter writer(settings, token);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    writer.writeVideoFrame(image);
    token->cancel();
    EXPECT_THROW(writer.writeVideoFrame(image), CancelledError);
    // The cancelled writer is still alive here, so its output must be gone by the time the error
    // is thrown, not when the writer is destroyed. Hidden files are listed too, so a leftover
    // under a hidden name would also be found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.mp4")});
}

TEST(MediaWriter, ADecodedPictureIsWrittenInTheColoursThePreviewShows) {
    // HD pictures (BT.709 by the rule for untagged video) go to the encoder as they are; SD ones
    // (BT.601) and full-range ones are converted through RGB, since libswscale keeps the matrix
    // of a YCbCr-to-YCbCr conversion.
    const struct {
        const char* name;
        const char* size;
        const char* range;
    } cases[] = {
        {"writer-picture-hd.mp4", "640x720", "tv"},
        // Rows shorter than the decoder's line stride.
        {"writer-picture-hd-narrow.mp4", "360x720", "tv"},
        {"writer-picture-sd.mp4", "320x240", "tv"},
        {"writer-picture-full.mp4", "640x720", "pc"},
    };
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-writer-"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = test::MediaFixtures::make(
            QString::fromLatin1(c.name),
            {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1:r=30:d=1").arg(c.size), "-c:v",
             "libx264", "-pix_fmt", "yuv420p", "-color_range", c.range});
        VideoFrameReader reader(source);
        const VideoFrameReader::Picture picture = reader.pictureAt(0.5);
        FrameConverter converter;
        // This is the reference: the picture as FrameConverter turns it into RGB. The file written
        // below has to look like it once decoded.
        const QImage shown = converter.convert(*picture.decoded, {}, 0);

        MediaWriter::Settings settings;
        settings.destination = folder.filePath(QString::fromLatin1(c.name));
        settings.frameSize = shown.size();
        // The low crf keeps coding losses small, so that a fall in PSNR points to the colours. The
        // BT.709 tags tell the decoder which matrix to use when the file is read back.
        settings.encoderArguments = {
            "-c:v",        "libx264", "-crf",       "8",     "-pix_fmt",         "yuv420p",
            "-colorspace", "bt709",   "-color_trc", "bt709", "-color_primaries", "bt709"};
        MediaWriter writer(settings, CancellationToken::create());
        for (int frame = 0; frame < 3; ++frame)
            writer.writeVideoPicture(*picture.decoded);
        writer.finish();
        // 0.05 s lies within the second of the three equal pictures, which lasts from about 0.033
        // s to 0.067 s at 30 a second.
        const QImage written =
            test::FfmpegReference::frameShownAt(settings.destination, 0.05).image;
        EXPECT_GE(test::psnr(written, shown), 38);
    }
}

TEST(MediaWriter, AFrameReachesTheEncoderInItsColoursInEveryPixelLayout) {
    // Four flat quadrants; the file is encoded losslessly and read back as BT.709.
    const QColor colours[] = {QColor(220, 40, 40), QColor(40, 200, 60), QColor(30, 60, 210),
                              QColor(128, 128, 128)};
    // Quadrants run left to right and then down: i = 1 is top right, i = 2 bottom left. The image
    // is taken by value from a temporary, so nobody else shares its data and setPixelColor paints
    // in place instead of detaching to a copy.
    const auto painted = [&](QImage image) {
        const int w = image.width() / 2;
        const int h = image.height() / 2;
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image.setPixelColor((i % 2) * w + x, (i / 2) * h + y, colours[i]);
        return image;
    };
    // A picture whose rows lie 32 bytes apart from each other's ends.
    std::vector<uchar> padded((64 * 4 + 32) * 48);
    // The padded image borrows the vector's memory, which QImage neither copies nor frees, so the
    // vector has to outlive these cases. Its rows are 288 bytes long for 256 bytes of pixels; code
    // that took the rows as packed would shear the picture.
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"rgba", painted(QImage(64, 48, QImage::Format_RGBA8888))},
        {"rgbx", painted(QImage(64, 48, QImage::Format_RGBX8888))},
        {"rgba-premultiplied", painted(QImage(64, 48, QImage::Format_RGBA8888_Premultiplied))},
        {"argb-premultiplied", painted(QImage(64, 48, QImage::Format_ARGB32_Premultiplied))},
        {"rgb32", painted(QImage(64, 48, QImage::Format_RGB32))},
        {"padded-rows",
         painted(QImage(padded.data(), 64, 48, 64 * 4 + 32, QImage::Format_RGBA8888))},
        {"other-format", painted(QImage(64, 48, QImage::Format_RGB888))},
        // Scaled to the frame size on the way.
        {"half-size", painted(QImage(32, 24, QImage::Format_RGBA8888))},
    };
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-writer-"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaWriter::Settings settings;
        settings.destination =
            folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mp4"));
        settings.frameSize = QSize(64, 48);
        settings.encoderArguments = {
            "-c:v",        "libx264", "-qp",        "0",     "-pix_fmt",         "yuv420p",
            "-colorspace", "bt709",   "-color_trc", "bt709", "-color_primaries", "bt709"};
        MediaWriter writer(settings, CancellationToken::create());
        for (int frame = 0; frame < 3; ++frame)
            writer.writeVideoFrame(c.image);
        writer.finish();
        const QImage written =
            test::FfmpegReference::frameWithMatrix(settings.destination, 0.05, "bt709");
        // Ends the test before the pixel reads below, which need a picture of this size.
        ASSERT_EQ(written.size(), QSize(64, 48));
        for (int i = 0; i < 4; ++i) {
            // Samples the centre of each 32 by 24 quadrant; i = 3 gives (48, 36). This keeps away
            // from the borders, where yuv420p shares colour between neighbouring pixels. The
            // tolerance of 4 leaves room for the rounding between RGB and YCbCr, as the coding
            // itself loses nothing.
            const QColor shown = written.pixelColor(16 + (i % 2) * 32, 12 + (i / 2) * 24);
            EXPECT_NEAR(shown.red(), colours[i].red(), 4) << i;
            EXPECT_NEAR(shown.green(), colours[i].green(), 4) << i;
            EXPECT_NEAR(shown.blue(), colours[i].blue(), 4) << i;
        }
    }
}

TEST(MediaWriter, EveryPictureArrivesAsHandedOverWhileTheEncoderReadsBehind) {
    // Sixty different pictures go in faster than ffmpeg reads them, so that many wait in the
    // frame pipe at once: each must arrive as it was when it was written, both the ones the
    // writer converts and the decoder's own. The files are encoded losslessly.
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-writer-"));
    const QStringList lossless = {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"};
    // Runs one whole round: write feeds the pictures to a new writer, finish completes the file,
    // and the frames are then read back in order. The reading limit of 1e6 lies far past the end
    // of these short clips, and returning true asks for the next frame.
    const auto written = [&](const QString& name, QSize size, const auto& write) {
        MediaWriter::Settings settings;
        settings.destination = folder.filePath(name);
        settings.frameSize = size;
        settings.encoderArguments = lossless;
        MediaWriter writer(settings, CancellationToken::create());
        write(writer);
        writer.finish();
        std::vector<QImage> frames;
        VideoFrameReader(settings.destination).readForward(0, 1e6, [&](VideoFrame&& frame) {
            frames.push_back(frame.image);
            return true;
        });
        return frames;
    };

    const std::vector<QImage> greys =
        written(QStringLiteral("greys.mp4"), QSize(64, 48), [](MediaWriter& writer) {
            for (int frame = 0; frame < 60; ++frame) {
                // The image dies at the end of each pass while the encoder may still be behind, so
                // the writer cannot count on the caller's pixels after the call.
                QImage image(64, 48, QImage::Format_RGB32);
                image.fill(QColor(frame * 4, frame * 4, frame * 4));
                writer.writeVideoFrame(image);
            }
        });
    ASSERT_EQ(greys.size(), 60u);
    // Neighbouring pictures differ by 4 grey levels and the tolerance is 2, so a picture that
    // arrives in its neighbour's place fails. Grey comes out the same with the BT.601 and BT.709
    // matrices, so the encoder arguments need no colour tags.
    for (int frame = 0; frame < 60; ++frame)
        EXPECT_NEAR(qGray(greys[std::size_t(frame)].pixel(32, 24)), frame * 4, 2) << frame;

    const QString source =
        test::MediaFixtures::make(QStringLiteral("writer-handed-pictures.mp4"),
                                  {"-f", "lavfi", "-i", "testsrc2=s=640x720:r=30:d=2", "-c:v",
                                   "libx264", "-pix_fmt", "yuv420p"});
    std::vector<QImage> shown;
    const std::vector<QImage> pictures =
        written(QStringLiteral("pictures.mp4"), QSize(640, 720), [&](MediaWriter& writer) {
            VideoFrameReader reader(source);
            FrameConverter converter;
            for (int frame = 0; frame < 60; ++frame) {
                // The decoded picture is released at the end of each pass, and the decoder may
                // then use its buffers again for a later frame. The writer has to hold on to what
                // it still needs. The RGB reference is taken first, while the picture is at hand.
                const VideoFrameReader::Picture picture = reader.pictureAt(frame / 30.0);
                shown.push_back(converter.convert(*picture.decoded, {}, 0));
                writer.writeVideoPicture(*picture.decoded);
            }
        });
    ASSERT_EQ(pictures.size(), 60u);
    // Compares index by index, so a picture that was overwritten, lost or swapped while waiting
    // shows as a low PSNR at its own number.
    for (std::size_t frame = 0; frame < 60; ++frame)
        EXPECT_GE(test::psnr(pictures[frame], shown[frame]), 45) << frame;
}

} // namespace
} // namespace morvane::av
