#include "platform/av/IndexedMedia.h"
#include "support/FfmpegReference.h"
#include "support/OddMedia.h"

#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/ShownPictures.h"
#include "platform/av/VideoFrameReader.h"
#include "support/AwaitTask.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <random>

namespace morvane::av {
namespace {

using test::IndexedMedia::numberIn;
namespace IndexedMedia = test::IndexedMedia;
namespace MediaFixtures = test::MediaFixtures;

void expectInvalidRange(VideoFrameReader& reader, double seconds) {
    try {
        reader.frameAt(seconds);
        ADD_FAILURE() << "a frame at " << seconds;
    } catch (const MediaError& error) {
        EXPECT_EQ(error.errorCase(), MediaError::Case::invalidRange) << seconds;
    }
}

TEST(MediaAsset, DescribesTracksOfTheStandardFile) {
    const MediaAsset asset = MediaAsset::open(MediaFixtures::twoAudioStreams());
    ASSERT_EQ(asset.tracks().size(), 3u);
    const MediaTrack* video = asset.firstVideoTrack();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->naturalSize(), QSize(320, 240));
    EXPECT_NEAR(video->frameRate, 30, 1e-9);
    EXPECT_NEAR(asset.duration(), 3, 0.05);
    const auto audio = asset.tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].language, "rus");
    EXPECT_EQ(audio[0].sampleRate, 48000);
    // MP4 track ids are the container's own: 1, 2, 3.
    EXPECT_EQ(video->id, 1);
    EXPECT_EQ(audio[1].id, 3);
    EXPECT_EQ(asset.track(3)->streamIndex, 2);

    const MediaAsset rotated = MediaAsset::open(MediaFixtures::rotated90());
    // The display matrix turns the picture 90° counter-clockwise, as ffmpeg shows it.
    EXPECT_EQ(rotated.firstVideoTrack()->rotation, 270);
    EXPECT_EQ(rotated.firstVideoTrack()->naturalSize(), QSize(240, 320));

    EXPECT_THROW(MediaAsset::open(QStringLiteral("/nonexistent/file.mp4")), MediaError);
}

TEST(PacketIndex, ListsEveryFrameWithKeyFrames) {
    const MediaAsset asset = MediaAsset::open(IndexedMedia::indexed());
    const auto index = asset.packetIndex(asset.firstVideoTrack()->id);
    ASSERT_EQ(index->size(), 120u);
    for (std::size_t i = 0; i < index->size(); ++i) {
        EXPECT_NEAR(index->seconds(index->entries()[i].pts), i / 30.0, 1e-9);
        EXPECT_EQ(index->entries()[i].key, i % 12 == 0) << i;
    }
    EXPECT_EQ(index->keyFrameAtOrBefore(23), 12u);
    // Loaded again: the cached index of the same file.
    EXPECT_EQ(asset.packetIndex(asset.firstVideoTrack()->id), index);
}

TEST(VideoFrameReader, ExactFrameAtRandomTimesAndBetweenFrames) {
    VideoFrameReader reader(IndexedMedia::indexed());
    std::mt19937 random(6);
    std::uniform_real_distribution<double> time(0, 4.0 - 1e-6);
    for (int i = 0; i < 40; ++i) {
        const double t = time(random);
        const VideoFrame frame = reader.frameAt(t);
        const int expected = int(std::floor(t * 30 + 1e-9));
        EXPECT_EQ(numberIn(frame.image), expected) << t;
        EXPECT_EQ(int(frame.index), expected) << t;
    }
    // On a frame's own time, just before the next one, and across a key frame.
    for (const int n : {0, 1, 11, 12, 13, 23, 24, 59, 118, 119}) {
        EXPECT_EQ(numberIn(reader.frameAt((n + 0.5) / 30.0).image), n);
        EXPECT_EQ(numberIn(reader.frameAt((n + 0.5) / 30.0).image), n);
        EXPECT_EQ(numberIn(reader.frameAt((n + 1) / 30.0 - 1e-5).image), n);
    }
    const VideoFrame last = reader.frameAt(3.99);
    EXPECT_NEAR(last.time, 119 / 30.0, 1e-9);
    EXPECT_NEAR(last.duration, 1 / 30.0, 1e-9);
}

TEST(VideoFrameReader, TimesWithoutAShownFrameAreInvalidRanges) {
    VideoFrameReader reader(IndexedMedia::indexed());
    for (const double t : {-0.01, -1e-6, 4.0, 4.5, std::nan("")})
        expectInvalidRange(reader, t);

    // Times count from the media's start: a file whose timestamps begin at 10 s starts at 0.
    VideoFrameReader late(IndexedMedia::startingAt10());
    EXPECT_NEAR(late.asset().fileStart(), 10, 1e-6);
    EXPECT_NEAR(late.track().start, 0, 1e-6);
    EXPECT_NEAR(late.asset().duration(), 4, 0.05);
    for (const double t : {-0.5, 4.0, 14.0})
        expectInvalidRange(late, t);
    for (const int n : {0, 5, 12, 119})
        EXPECT_EQ(numberIn(late.frameAt((n + 0.25) / 30.0).image), n);
}

TEST(VideoFrameReader, VariableFrameRateShowsTheLongFrameThroughItsGap) {
    VideoFrameReader reader(IndexedMedia::variableFrameRate());
    const struct {
        double time;
        int number;
    } cases[] = {{0.0, 0},  {0.3, 9},   {0.31, 9}, {0.5, 9},   {0.7 - 1e-6, 9},
                 {0.7, 21}, {0.72, 21}, {1.0, 30}, {3.99, 119}};
    for (const auto& c : cases)
        EXPECT_EQ(numberIn(reader.frameAt(c.time).image), c.number) << c.time;
    EXPECT_NEAR(reader.frameAt(0.5).duration, 0.4, 1e-9);
}

TEST(VideoFrameReader, MatchesFfmpegsOwnDecodeAtFrameTimes) {
    const struct {
        QString path;
        QSize size;
    } files[] = {{MediaFixtures::standard(), {320, 240}},
                 {MediaFixtures::rotated90(), {240, 320}},
                 {MediaFixtures::oddSize(), {321, 241}}};
    for (const auto& file : files) {
        VideoFrameReader reader(file.path);
        EXPECT_EQ(reader.outputSize(), file.size);
        for (const int n : {0, 12, 17, 89}) {
            const VideoFrame frame = reader.frameAt(n / 30.0);
            EXPECT_EQ(frame.image.size(), file.size);
            const double psnr =
                test::psnr(frame.image, IndexedMedia::ffmpegFrame(file.path, n / 30.0));
            EXPECT_GT(psnr, 40) << file.path.toStdString() << " frame " << n;
        }
    }
}

// The decoders write their pictures into buffers the reader lays out itself: every layout of
// plane, row alignment and depth decodes as the ffmpeg program decodes it (with frame threads,
// slice threads, a palette, which keeps libavcodec's own buffers, and 10 bits).
TEST(VideoFrameReader, EveryDecodersPicturesMatchFfmpegsOwnDecode) {
    const struct {
        const char* name;
        QStringList encoding;
    } codecs[] = {
        {"mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "2"}},
        {"mjpeg-422.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p"}},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-crf", "10", "-b:v", "0", "-deadline", "realtime"}},
        {"hevc.mp4", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=0"}},
        {"prores-10bit.mov", {"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"}},
        {"ffv1-444.mkv", {"-c:v", "ffv1", "-slices", "4", "-pix_fmt", "yuv444p"}},
        {"palette.gif", {"-c:v", "gif"}},
    };
    for (const auto& codec : codecs) {
        const QString path = MediaFixtures::make(
            QStringLiteral("layouts-") + QLatin1String(codec.name),
            QStringList{"-f", "lavfi", "-i", "testsrc2=size=322x242:rate=30:duration=1"} +
                codec.encoding);
        VideoFrameReader reader(path);
        for (const int n : {0, 17}) {
            const QImage reference =
                test::FfmpegReference::frameWithMatrix(path, n / 30.0, QStringLiteral("bt601"));
            EXPECT_GT(test::psnr(reader.frameAt((n + 0.5) / 30.0).image, reference), 40)
                << codec.name << " frame " << n;
        }
    }
}

TEST(VideoFrameReader, UntaggedVideoUsesTheMatrixOfItsSize) {
    // SD pictures are BT.601, HD ones BT.709, as ffmpeg's and players' rule for untagged
    // streams has it; the wrong matrix costs about 10 dB on this picture.
    const struct {
        QString path;
        QString matrix;
    } files[] = {{test::OddMedia::untaggedSd(), QStringLiteral("bt601")},
                 {test::OddMedia::untaggedHd(), QStringLiteral("bt709")}};
    for (const auto& file : files) {
        VideoFrameReader reader(file.path);
        for (const int n : {0, 17}) {
            const QImage reference =
                test::FfmpegReference::frameWithMatrix(file.path, n / 30.0, file.matrix);
            EXPECT_GE(test::psnr(reader.frameAt((n + 0.5) / 30.0).image, reference), 45)
                << file.path.toStdString() << " frame " << n;
        }
    }
}

TEST(VideoFrameReader, MaximumSizeKeepsTheAspectOfTheUprightPicture) {
    VideoFrameReader::Options options;
    options.maximumSize = QSize(100, 100);
    VideoFrameReader rotated(MediaFixtures::rotated90(), options);
    EXPECT_EQ(rotated.frameAt(1).image.size(), QSize(75, 100));
    options.appliesPreferredTransform = false;
    VideoFrameReader coded(MediaFixtures::rotated90(), options);
    EXPECT_EQ(coded.frameAt(1).image.size(), QSize(100, 75));
}

std::vector<int> numbersRead(VideoFrameReader& reader, double from, double to, bool reverse,
                             std::size_t chunk = 32) {
    std::vector<int> numbers;
    const auto collect = [&numbers](VideoFrame&& frame) {
        numbers.push_back(numberIn(frame.image));
        return true;
    };
    if (reverse)
        reader.readReverse(from, to, collect, {}, chunk);
    else
        reader.readForward(from, to, collect);
    return numbers;
}

std::vector<int> range(int first, int last, int step = 1) {
    std::vector<int> numbers;
    for (int n = first; step > 0 ? n <= last : n >= last; n += step)
        numbers.push_back(n);
    return numbers;
}

TEST(VideoFrameReader, ForwardAndReverseReadingGiveEveryFrameOnceInOrder) {
    VideoFrameReader reader(IndexedMedia::indexed());
    EXPECT_EQ(numbersRead(reader, 0, 4, false), range(0, 119));
    // From the frame shown at 0.21 s (6) to the last one starting before 1 s (29), across the
    // key frames at 12 and 24, in chunks shorter than a group of pictures.
    EXPECT_EQ(numbersRead(reader, 0.21, 1.0, true, 5), range(29, 6, -1));
    EXPECT_EQ(numbersRead(reader, 0.21, 1.0, true), range(29, 6, -1));

    VideoFrameReader vfr(IndexedMedia::variableFrameRate());
    std::vector<int> expected = range(119, 21, -1);
    for (int n = 9; n >= 0; --n)
        expected.push_back(n);
    EXPECT_EQ(numbersRead(vfr, 0, 4, true, 7), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(numbersRead(vfr, 0, 4, false), expected);
    // Reading from inside the long frame starts with it.
    EXPECT_EQ(numbersRead(vfr, 0.5, 0.8, false), (std::vector<int>{9, 21, 22, 23}));
}

// The packets of the first video stream that hold two MPEG-4 pictures (two VOP start codes).
int packedPictures(const QString& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    int packed = 0;
    while (stream >= 0 && av_read_frame(format, packet) >= 0) {
        int pictures = 0;
        for (int i = 0; packet->stream_index == stream && i + 3 < packet->size; ++i)
            pictures += packet->data[i] == 0 && packet->data[i + 1] == 0 &&
                        packet->data[i + 2] == 1 && packet->data[i + 3] == 0xb6;
        packed += pictures >= 2;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packed;
}

// Exact reads step back one frame at a time, each seeking to the key frame before it: the frames
// before the target that the decoder may leave out must be told by the frames they hold, which a
// packet's time does not always say. MPEG-4 Part 2 with B-frames packed two to a packet (Xvid in
// AVI) decodes each packet's picture when the next one comes; H.264 in AVI has no presentation
// times, and ffmpeg stamps its frames with the decoding time of the packet that lets them out.
TEST(VideoFrameReader, ReadingOnBackwardGivesEveryFrameOfPackedAndUntimedBFrames) {
    const QString megamind = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
    const QString source = QStringLiteral("testsrc2=size=320x240:rate=30:duration=3");
    const QString xvid = MediaFixtures::make(
        QStringLiteral("packed-b-frames.avi"),
        {"-f", "lavfi", "-i", source, "-c:v", "libxvid", "-bf", "2", "-g", "30", "-q:v", "4"});
    ASSERT_GT(packedPictures(xvid), 10) << "Xvid packs its B-frames in AVI";
    const QString h264 = MediaFixtures::make(QStringLiteral("b-pyramid.avi"),
                                             {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-bf",
                                              "3", "-b-pyramid", "normal", "-g", "30"});
    struct Case {
        QString path;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Case> cases = {{xvid, 34, 28}, {h264, 34, 28}};
    if (QFile::exists(megamind)) {
        EXPECT_GT(packedPictures(megamind), 10);
        cases.push_back({megamind, 100, 94});
    }
    for (const Case& c : cases) {
        VideoFrameReader reader(c.path);
        FrameConverter converter;
        for (std::size_t frame = c.from; frame >= c.to; --frame) {
            const auto picture = reader.readPictureOn(frame, false);
            ASSERT_TRUE(picture) << c.path.toStdString() << " frame " << frame;
            EXPECT_EQ(picture->index, frame) << c.path.toStdString();
            const VideoFrame read = reader.converted(*picture, converter);
            const test::FfmpegReference::ShownFrame reference =
                test::FfmpegReference::frameShownAt(c.path, read.time + 0.25 * read.duration);
            EXPECT_NEAR(reference.time, read.time, 1e-6) << c.path.toStdString() << " " << frame;
            EXPECT_GT(test::psnr(read.image, reference.image), 45)
                << c.path.toStdString() << " frame " << frame;
        }
    }
}

// A one-frame editor opening on the frame the preview shows converts the preview's picture: the
// same pixels a decoding gives, with nothing decoded. Another frame, a preview's own reader and
// a rewritten file decode.
TEST(VideoFrameReader, TakesThePictureThePreviewDecodedForTheSameFrame) {
    // Every file first, so that no thread starts after a process was started.
    const QString numbered = IndexedMedia::indexed();
    const QString numberedFrom128 = IndexedMedia::indexedFrom128();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(numbered, path));
    ShownPictures::clear();

    VideoFrameReader::Options preview;
    preview.sharesPictures = true;
    preview.maximumSize = QSize(80, 60);
    {
        VideoFrameReader shown(path, preview);
        EXPECT_EQ(shown.frame(37).image.size(), QSize(80, 60));
    }
    // The preview's reader is gone; its picture stays.
    VideoFrameReader editor(path);
    const VideoFrame taken = editor.frame(37);
    EXPECT_EQ(editor.counts().decoderFlushes, 0);
    EXPECT_EQ(numberIn(taken.image), 37);
    EXPECT_EQ(taken.image.size(), QSize(320, 240));
    EXPECT_NEAR(taken.time, 37 / 30.0, 1e-9);
    EXPECT_NEAR(taken.duration, 1 / 30.0, 1e-9);
    EXPECT_EQ(editor.frameAt(37.5 / 30).image, taken.image);
    EXPECT_EQ(editor.counts().decoderFlushes, 0);
    auto cancelled = CancellationToken::create();
    cancelled->cancel();
    EXPECT_THROW(editor.frame(37, cancelled), CancelledError);

    // Decoded, the frame is the same to the last pixel.
    EXPECT_EQ(numberIn(editor.frame(38).image), 38);
    EXPECT_EQ(editor.counts().decoderFlushes, 1);
    VideoFrameReader previewAgain(path, preview);
    previewAgain.frame(37);
    EXPECT_EQ(previewAgain.counts().decoderFlushes, 1);
    ShownPictures::clear();
    VideoFrameReader decoding(path);
    EXPECT_EQ(decoding.frame(37).image, taken.image);
    EXPECT_EQ(decoding.counts().decoderFlushes, 1);

    // The file rewritten under the same name: the kept picture is of the old one.
    {
        VideoFrameReader shown(path, preview);
        shown.frame(37);
    }
    const QString replacement = folder.filePath(QStringLiteral("replacement.mp4"));
    ASSERT_TRUE(QFile::copy(numberedFrom128, replacement));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    VideoFrameReader rewritten(path);
    EXPECT_EQ(numberIn(rewritten.frame(37).image), 37 + 128);
    EXPECT_EQ(rewritten.counts().decoderFlushes, 1);
    ShownPictures::clear();
}

// A reader sets up its decoder when it first decodes, yet decodes the file it was opened on: a
// file put in its place or the name removed meanwhile changes nothing it reads.
TEST(VideoFrameReader, DecodesTheFileItOpenedThoughItSetsUpItsDecoderLater) {
    const QString numbered = IndexedMedia::indexed();
    const QString numberedFrom128 = IndexedMedia::indexedFrom128();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    ShownPictures::clear();
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ASSERT_TRUE(QFile::copy(numbered, path));
        VideoFrameReader reader(path);
        VideoFrameReader readingOn(path);
        ASSERT_TRUE(QFile::remove(path));
        if (replaced) {
            ASSERT_TRUE(QFile::copy(numberedFrom128, path));
        }
        EXPECT_EQ(numberIn(reader.frame(37).image), 37);
        EXPECT_EQ(reader.counts().decoderFlushes, 1);
        const std::optional<VideoFrameReader::Picture> picture = readingOn.readPictureOn(5, false);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->index, 5u);
        FrameConverter converter;
        EXPECT_EQ(numberIn(readingOn.converted(*picture, converter).image), 5);
        QFile::remove(path);
    }
}

// A preview's reader playing on keeps the picture it stopped on, and the few before it that the
// player's queue may still show, for a one-frame editor opening on the frame the paused preview
// shows; a reader that is no preview's keeps nothing.
TEST(VideoFrameReader, TakesThePicturePlayingStoppedOn) {
    const QString path = IndexedMedia::indexed();
    ShownPictures::clear();
    VideoFrameReader::Options preview;
    preview.sharesPictures = true;
    preview.maximumSize = QSize(80, 60);
    {
        VideoFrameReader playing(path, preview);
        for (std::size_t frame = 30; frame <= 40; ++frame)
            ASSERT_TRUE(playing.readPictureOn(frame, false));
    }
    VideoFrameReader editor(path);
    const std::size_t oldestKept = 41 - ShownPictures::picturesPerFile;
    for (const std::size_t frame : {std::size_t(40), oldestKept}) {
        EXPECT_EQ(numberIn(editor.frame(frame).image), int(frame));
        EXPECT_EQ(editor.counts().decoderFlushes, 0) << frame;
    }
    const VideoFrame taken = editor.frame(40);
    EXPECT_EQ(numberIn(editor.frame(oldestKept - 1).image), int(oldestKept - 1));
    EXPECT_EQ(editor.counts().decoderFlushes, 1) << "decoded: older than the kept ones";
    ShownPictures::clear();
    EXPECT_EQ(VideoFrameReader(path).frame(40).image, taken.image) << "as decoding gives it";

    {
        VideoFrameReader own(path);
        ASSERT_TRUE(own.readPictureOn(80, false));
    }
    VideoFrameReader decoding(path);
    EXPECT_EQ(numberIn(decoding.frame(80).image), 80);
    EXPECT_EQ(decoding.counts().decoderFlushes, 1) << "a reader that is no preview's kept nothing";
    ShownPictures::clear();
}

// The planes of a decoded YUV 4:2:0 picture, row after row without their padding.
QByteArray planesOf(const AVFrame& picture) {
    QByteArray planes;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? picture.width : (picture.width + 1) / 2;
        const int height = plane == 0 ? picture.height : (picture.height + 1) / 2;
        for (int row = 0; row < height; ++row)
            planes.append(reinterpret_cast<const char*>(picture.data[plane]) +
                              std::ptrdiff_t(row) * picture.linesize[plane],
                          width);
    }
    return planes;
}

// Every frame of a file as the ffmpeg program decodes it from its start, YUV 4:2:0.
QByteArray fullDecode(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    return ffmpeg.readAllStandardOutput();
}

// On the way to a frame the decoder leaves out the frames no other frame refers to, and the frame
// comes out as a full decode gives it, to the last bit: B-frames in a pyramid, where some of them
// are referred to, a target that is a B-frame and one just before a key frame.
TEST(VideoFrameReader, LeavingOutFramesOnTheWayGivesTheFullDecodesPicture) {
    const QString path =
        MediaFixtures::make(QStringLiteral("b-pyramid-gop60.mp4"),
                            {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3",
                             "-c:v", "libx264", "-bf", "3", "-b-pyramid", "normal", "-g", "60",
                             "-keyint_min", "60", "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
    const QByteArray full = fullDecode(path);
    const qsizetype frameBytes = 320 * 240 * 3 / 2;
    ASSERT_EQ(full.size(), 90 * frameBytes);
    for (const std::size_t frame : {29, 45, 58, 59, 75, 89}) {
        VideoFrameReader reader(path);
        const VideoFrameReader::Picture picture = reader.pictureAt((frame + 0.5) / 30);
        ASSERT_EQ(picture.index, frame);
        EXPECT_TRUE(planesOf(*picture.decoded) ==
                    full.mid(qsizetype(frame) * frameBytes, frameBytes))
            << "frame " << frame;
    }
}

TEST(VideoFrameReader, AsyncReadAndCancellation) {
    auto token = CancellationToken::create();
    auto future = VideoFrameReader::frameAtAsync(IndexedMedia::indexed(), 2.0,
                                                 VideoFrameReader::Options(), token);
    EXPECT_EQ(numberIn(test::waitForTask(std::move(future)).image), 60);
    // Errors reach the awaiting caller with their own type.
    EXPECT_THROW(test::waitForTask(VideoFrameReader::frameAtAsync(
                     IndexedMedia::indexed(), 9.0, VideoFrameReader::Options(), token)),
                 MediaError);

    token->cancel();
    VideoFrameReader reader(IndexedMedia::indexed());
    EXPECT_THROW(reader.frameAt(1.0, token), CancelledError);
    EXPECT_THROW(reader.readForward(
                     0, 4, [](VideoFrame&&) { return true; }, token),
                 CancelledError);
}

} // namespace
} // namespace morvane::av
