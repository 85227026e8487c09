/*
 * Compares the packet timings that MatroskaBlocks::read takes from a Matroska file with those
 * libavformat's demuxer returns for the same stream. Each case opens one input, lets the walk over
 * the blocks run first with the process's read bytes measured around it, and only then drains the
 * same input through the demuxer for the expected list. Both lists are in file order, so they are
 * compared entry by entry. A last test gives the walk a file that breaks off and expects no result
 * at all.
 */
#include "platform/av/MatroskaBlocks.h"

#include "platform/ProcessIo.h"
#include "platform/av/AvHandles.h"
#include "platform/av/PayloadSkippingInput.h"
#include "support/MediaFixtures.h"
#include "support/OddMedia.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace morvane::av {
namespace {

namespace MediaFixtures = test::MediaFixtures;
namespace OddMedia = test::OddMedia;

// What libavformat's demuxer gives for the packets of the first picture stream, read whole.
std::vector<PacketTiming> demuxed(PayloadSkippingInput& input, int stream) {
    // Decode times are left unset, since the test compares only presentation time, duration, key
    // flag and position.
    std::vector<PacketTiming> packets;
    const PacketPtr packet(av_packet_alloc());
    // Any negative return ends the loop, an error as well as the end of the file, so a reading
    // that fails midway shows up as a shorter list.
    while (av_read_frame(input.format(), packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            PacketTiming timing;
            if (packet->pts != AV_NOPTS_VALUE)
                timing.pts = packet->pts;
            timing.duration = packet->duration;
            timing.key = packet->flags & AV_PKT_FLAG_KEY;
            timing.position = packet->pos;
            packets.push_back(timing);
        }
        // Needed for packets of other streams too: av_read_frame fills the same packet again and
        // does not release what it still refers to.
        av_packet_unref(packet.get());
    }
    return packets;
}

// Gives the first video stream in the container's order, or -1 if there is none.
int pictureStream(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return int(i);
    return -1;
}

QString matroska(const QString& name, const QStringList& arguments) {
    return MediaFixtures::make(name, arguments);
}

TEST(MatroskaBlocks, PacketsAreTheDemuxersReadFromTheHeadsAlone) {
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i")};
    // The rate is text so that a fraction such as 30000/1001 reaches ffmpeg unrounded.
    const auto testsrc = [&](const QString& rate, int seconds) {
        return picture + QStringList{QStringLiteral("testsrc2=size=320x240:rate=") + rate +
                                     QStringLiteral(":duration=") + QString::number(seconds)};
    };
    const QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=duration=4")};
    // Two B-frames make presentation times run out of file order, and a key frame at least every
    // 24 frames gives both values of the key flag something to check.
    const QStringList h264{QStringLiteral("-c:v"),    QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-bf"),     QStringLiteral("2"),
                           QStringLiteral("-g"),      QStringLiteral("24")};
    // The files are made while this array is initialised, before the first case runs. At 24 fps a
    // frame lasts 41.67 ms, so timestamps in whole milliseconds go 0, 42, 83, 125: the steps
    // differ although the rate is constant.
    const struct {
        const char* what;
        QString file;
    } cases[] = {
        {"H.264 with B-frames and AAC at 30 fps",
         matroska(QStringLiteral("blocks-30.mkv"),
                  testsrc(QStringLiteral("30"), 4) + sound + h264 +
                      QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")})},
        {"24 fps, whose default duration is no whole number of milliseconds",
         matroska(QStringLiteral("blocks-24.mkv"), testsrc(QStringLiteral("24"), 4) + h264)},
        {"NTSC's 30000/1001", matroska(QStringLiteral("blocks-2997.mkv"),
                                       testsrc(QStringLiteral("30000/1001"), 4) + h264)},
        {"frames of uneven length, each in a block group with its duration",
         matroska(QStringLiteral("blocks-uneven.mkv"),
                  {QStringLiteral("-i"), MediaFixtures::variableFrameRate(), QStringLiteral("-c"),
                   QStringLiteral("copy")})},
        {"two sound streams", MediaFixtures::twoAudioStreams()},
        {"VP9 with Opus, starting late", OddMedia::webmWithOpus()},
        {"starting at 1000000 s", OddMedia::matroskaOffsetBy1000000()},
        {"a cluster a second, walked side by side from the clusters the seek index names",
         matroska(QStringLiteral("blocks-clusters.mkv"),
                  testsrc(QStringLiteral("30"), 20) + h264 +
                      QStringList{QStringLiteral("-cluster_time_limit"), QStringLiteral("1000")})},
        {"written as to a pipe: no seek index, a segment of unknown size",
         matroska(QStringLiteral("blocks-piped.mkv"),
                  {QStringLiteral("-i"), MediaFixtures::standard(), QStringLiteral("-c"),
                   QStringLiteral("copy"), QStringLiteral("-seekable"), QStringLiteral("0")})},
        {"MPEG-4 Part 2 with B-frames",
         matroska(QStringLiteral("blocks-mpeg4.mkv"),
                  {QStringLiteral("-fflags"), QStringLiteral("+genpts"), QStringLiteral("-i"),
                   OddMedia::mpeg4WithBFrames(), QStringLiteral("-c"), QStringLiteral("copy")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadSkippingInput input(c.file);
        const int stream = pictureStream(*input.format());
        ASSERT_GE(stream, 0);
        // Taken once the input is open and before demuxed() runs, so the difference holds the
        // walk's reads alone, without those of probing or demuxing.
        const std::int64_t before = ProcessIo::bytesRead();
        const std::optional<MatroskaBlocks::Blocks> blocks =
            MatroskaBlocks::read(input, stream, {});
        const std::int64_t bytes = ProcessIo::bytesRead() - before;
        ASSERT_TRUE(blocks.has_value());
        const std::vector<PacketTiming>& read = blocks->packets;
        const std::vector<PacketTiming> expected = demuxed(input, stream);
        // Keeps a case from passing on two empty or nearly empty lists.
        ASSERT_GT(expected.size(), 10u);
        // Stops the test on a mismatch, as the loop indexes both lists by the expected size.
        ASSERT_EQ(read.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read[i].pts, expected[i].pts);
            EXPECT_EQ(read[i].duration, expected[i].duration);
            EXPECT_EQ(read[i].key, expected[i].key);
            EXPECT_EQ(read[i].position, expected[i].position);
        }
        // The bound is on the whole file, sound included: of a file of 1,000,000 bytes the walk
        // may read fewer than 100,000.
        EXPECT_LT(bytes, QFileInfo(c.file).size() / 10);
    }
}

// The walk must give an empty optional here, not the packets it found before the break, because a
// caller could not tell a shortened list from a complete one.
TEST(MatroskaBlocks, AFileThatBreaksOffIsLeftToTheDemuxer) {
    PayloadSkippingInput input(OddMedia::cutMatroska());
    EXPECT_FALSE(MatroskaBlocks::read(input, pictureStream(*input.format()), {}).has_value());
}

} // namespace
} // namespace morvane::av
