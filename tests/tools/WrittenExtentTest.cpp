#include "tools/MediaExtent.h"

#include "platform/CancellationToken.h"
#include "platform/av/EdgePackets.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// 30 s of noisy 320×240 testsrc2 (about 1 MB a second) at 30 fps, H.264 with two B-frames and a
// key frame every `keyFrameInterval` frames (every second unless told), and a 1 kHz tone as AAC:
// an export's output, in MP4 with its index first.
QString noisyThirtySeconds(int keyFrameInterval = 30) {
    const QString name = keyFrameInterval == 30
                             ? QStringLiteral("edges-30s.mp4")
                             : QStringLiteral("edges-30s-gop%1.mp4").arg(keyFrameInterval);
    return MediaFixtures::make(name,
                               {QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=320x240:rate=30:duration=30"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=30"),
                                QStringLiteral("-vf"),
                                QStringLiteral("noise=alls=30:allf=t"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("libx264"),
                                QStringLiteral("-preset"),
                                QStringLiteral("veryfast"),
                                QStringLiteral("-bf"),
                                QStringLiteral("2"),
                                QStringLiteral("-g"),
                                QString::number(keyFrameInterval),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-movflags"),
                                QStringLiteral("+faststart")});
}

// The streams of `source` copied into another container (`name` gives its extension).
QString copied(const QString& name, const QString& source = noisyThirtySeconds()) {
    return MediaFixtures::make(name,
                               {QStringLiteral("-i"), source, QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy")});
}

// The first `share` of `whole` (the MP4 above unless told), whose header still promises 30 s.
QString cutOff(double share, const QString& whole = noisyThirtySeconds()) {
    const QFileInfo info(whole);
    const QString cut = MediaFixtures::folder() + u'/' + info.completeBaseName() +
                        QStringLiteral("-%1pc.").arg(qRound(share * 100)) + info.suffix();
    if (!QFile::exists(cut)) {
        QFile from(whole);
        const QString part = cut + QStringLiteral(".part-") + QString::number(getpid());
        QFile to(part);
        EXPECT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        to.write(from.read(qRound64(double(from.size()) * share)));
        to.close();
        QFile::rename(part, cut);
    }
    return cut;
}

// The file's extent as ffprobe lists every packet of it.
MediaExtent listed(const QString& file, PacketEnd end) {
    const auto ffprobe = ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
    EXPECT_TRUE(ffprobe);
    QProcess process;
    process.start(ffprobe.value_or(QString()),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=stream_index,pts_time,dts_time,duration_time:stream="
                                  "index,codec_type:stream_disposition=attached_pic"),
                   QStringLiteral("-of"), QStringLiteral("csv"), file});
    EXPECT_TRUE(process.waitForFinished(60000));
    const auto extent = MediaExtent::fromPacketListing(process.readAllStandardOutput(), end);
    EXPECT_TRUE(extent);
    return extent.value_or(MediaExtent{});
}

TEST(WrittenExtent, TheEndsOfAFileMeasureItAsAWholeReadDoesWhileReadingLittleOfIt) {
    struct Case {
        const char* name;
        QString file;
        // Whether only the file's ends are read.
        bool edgesOnly;
    };
    const Case cases[] = {
        {"MP4, index first", noisyThirtySeconds(), true},
        {"MP4, index last", copied(QStringLiteral("edges-30s-index-last.mp4")), true},
        {"QuickTime", copied(QStringLiteral("edges-30s.mov")), true},
        {"Matroska", copied(QStringLiteral("edges-30s.mkv")), true},
        // Its cues list the key frames only, the last 10 s before the end.
        {"Matroska, key frames 10 s apart",
         copied(QStringLiteral("edges-30s-gop300.mkv"), noisyThirtySeconds(300)), true},
        {"AVI", copied(QStringLiteral("edges-30s.avi")), true},
        {"MPEG transport stream", copied(QStringLiteral("edges-30s.ts")), true},
        // The header promises more than the file holds: the end is sought further back, to
        // where its packets end.
        {"MP4 cut off at 60 %", cutOff(0.6), false},
        // Its cues are lost with the end, and its last cluster breaks off.
        {"Matroska cut off at 60 %",
         cutOff(0.6, copied(QStringLiteral("edges-30s-gop300.mkv"), noisyThirtySeconds(300))),
         false},
        {"a short file", MediaFixtures::standard(), false},
    };
    const CancellationTokenPtr token = CancellationToken::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t size = QFileInfo(c.file).size();
        const std::int64_t before = bytesRead();
        const av::EdgePackets edges = av::EdgePackets::read(c.file, token);
        const std::int64_t read = bytesRead() - before;
        if (c.edgesOnly) {
            ASSERT_GT(size, 20'000'000);
            EXPECT_EQ(edges.runs.size(), 2u);
            EXPECT_LT(edges.bytesRead, size / 5);
            EXPECT_LT(read, size / 5) << "of " << size;
        }
        for (const PacketEnd end : {PacketEnd::decoding, PacketEnd::presentation}) {
            const auto measured = MediaExtent::fromEdgePackets(edges, end);
            ASSERT_TRUE(measured);
            const MediaExtent whole = listed(c.file, end);
            EXPECT_NEAR(measured->start, whole.start, 1e-6);
            EXPECT_NEAR(measured->end, whole.end, 1e-6);
            EXPECT_NEAR(measured->frame, whole.frame, 1e-6);
            EXPECT_NEAR(measured->shown, whole.shown, 1e-6);
        }
    }
}

TEST(WrittenExtent, StepsBetweenPicturesCountOnlyWhereARunHoldsAllPicturesAroundThem) {
    // Two runs of a reordered picture at 30 fps: the first stops after a packet shown at 0.1
    // whose B-frames (0.033, 0.067) were not read; the second starts after a seek on a key frame
    // at 10, after a B-frame of the group before it (shown at 9.9).
    using Packet = av::EdgePackets::Packet;
    const double f = 1.0 / 30;
    av::EdgePackets edges;
    edges.pictures = {0};
    edges.runs = {{Packet{0, 0.0, -2 * f, f, true}, Packet{0, 0.1, -f, f, false}},
                  {Packet{0, 9.9, 9.8, f, false}, Packet{0, 10.0, 10 - 2 * f, f, true},
                   Packet{0, 10.1, 10 - f, f, false}, Packet{0, 10 + f, 10.0, f, false},
                   Packet{0, 10 + 2 * f, 10 + f, f, false}}};
    const auto extent = MediaExtent::fromEdgePackets(edges, PacketEnd::presentation);
    ASSERT_TRUE(extent);
    EXPECT_NEAR(extent->start, 0, 1e-9);
    EXPECT_NEAR(extent->end, 10.1 + f, 1e-9);
    EXPECT_NEAR(extent->frame, f, 1e-9);
    EXPECT_NEAR(extent->shown, f, 1e-9);
}

} // namespace
