#include "platform/av/IndexedMedia.h"
#include "support/FfmpegReference.h"
#include "support/OddMedia.h"

#include "platform/ProcessIo.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/PacketTiming.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/VideoFrameReader.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/SpoiltFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <random>

namespace morvane::av {
namespace {

namespace Reference = test::FfmpegReference;
namespace MediaFixtures = test::MediaFixtures;
namespace OddMedia = test::OddMedia;

std::vector<std::pair<std::int64_t, bool>>
timesAndKeys(const std::vector<PacketIndex::Entry>& entries) {
    std::vector<std::pair<std::int64_t, bool>> result;
    for (const PacketIndex::Entry& entry : entries)
        result.emplace_back(entry.pts, entry.key);
    return result;
}

TEST(PacketTiming, FramesGetTheTimesFfmpegsDecodersGiveThem) {
    using P = PacketTiming;
    const std::nullopt_t none = std::nullopt;
    const struct {
        const char* what;
        std::vector<PacketTiming> packets;
        int delay;
        std::int64_t frameDuration;
        std::vector<std::pair<std::int64_t, bool>> expected; // in decode order
    } cases[] = {
        {"every packet has its time",
         {P{0, -2, 1, true}, P{3, -1, 1, false}, P{1, 0, 1, false}, P{2, 1, 1, false}},
         2,
         1,
         {{0, true}, {3, false}, {1, false}, {2, false}}},
        {"MPEG-4 in AVI: B-frames have times, reference frames are shown at the next one's "
         "decode time",
         {P{none, 0, 1, true}, P{none, 1, 1, false}, P{2, 2, 1, false}, P{3, 3, 1, false},
          P{none, 4, 1, false}, P{5, 5, 1, false}, P{6, 6, 1, false}, P{none, 7, 1, true},
          P{8, 8, 1, false}, P{9, 9, 1, false}},
         1,
         1,
         {{1, true},
          {4, false},
          {2, false},
          {3, false},
          {7, false},
          {5, false},
          {6, false},
          {10, true},
          {8, false},
          {9, false}}},
        {"MPEG program stream: some reference frames keep their time",
         {P{none, 0, 1, true}, P{4, 1, 1, false}, P{2, 2, 1, false}, P{3, 3, 1, false},
          P{none, 4, 1, false}, P{5, 5, 1, false}, P{6, 6, 1, false}},
         1,
         1,
         {{1, true}, {4, false}, {2, false}, {3, false}, {7, false}, {5, false}, {6, false}}},
        {"H.264 in AVI: decode times only, frames two packets late, the last ones counted on",
         {P{none, 0, 0, true}, P{none, 1, 0, false}, P{none, 2, 0, false}, P{none, 3, 0, true},
          P{none, 4, 0, false}},
         2,
         1,
         {{2, true}, {3, false}, {4, false}, {5, true}, {6, false}}},
        {"a raw stream without any time: frames from 0 at the frame rate",
         {P{none, none, 0, true}, P{none, none, 0, false}, P{none, none, 0, false}},
         1,
         512,
         {{0, true}, {512, false}, {1024, false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            timesAndKeys(PacketTiming::presentationEntries(c.packets, c.delay, c.frameDuration)),
            c.expected)
            << c.what;
}

TEST(PacketIndex, FramesAreShownAsFfmpegShowsThem) {
    // Packets without a presentation time (reference frames in AVI and MPEG program streams),
    // and timestamps that only a seek by bytes finds reliably (MPEG program and transport
    // streams).
    const struct {
        QString file;
        bool lacksTimes;
    } files[] = {{OddMedia::mpeg4WithBFrames(), true},
                 {OddMedia::xvidWithBFrames(), true},
                 {OddMedia::mpeg2ProgramStream(), true},
                 {OddMedia::mpeg2TransportStream(), false}};
    for (const auto& [file, lacksTimes] : files) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const auto packets = Reference::packets(file);
        EXPECT_EQ(std::any_of(packets.begin(), packets.end(),
                              [](const Reference::Packet& packet) { return !packet.pts; }),
                  lacksTimes);
        const Reference::DecodedFrames reference = Reference::decodedFrames(file, {320, 240});
        ASSERT_EQ(reference.times.size(), 270u);
        const double start = reference.times.front();

        VideoFrameReader reader(file);
        const PacketIndex& index = reader.index();
        ASSERT_EQ(index.size(), reference.times.size());
        for (std::size_t i = 0; i < index.size(); ++i)
            EXPECT_NEAR(index.seconds(index.entries()[i].pts), reference.times[i], 1e-5) << i;

        // The picture at random times, the very start and the very end among them, is the one
        // ffmpeg shows then.
        std::mt19937 random(20);
        std::uniform_real_distribution<double> anyTime(start, start + 9.0 - 1e-6);
        std::vector<double> times = {0, start + 0.02, start + 8.99};
        while (times.size() < 60)
            times.push_back(anyTime(random));
        for (const double t : times) {
            const VideoFrame frame = reader.frameAt(t);
            const std::size_t expected = reference.shownAt(t);
            EXPECT_EQ(frame.index, expected) << t;
            EXPECT_GE(test::lumaPsnr(frame.image, reference.images[expected]), 40) << t;
        }
        // Stills take the same frames.
        ImageGenerator stills(file);
        for (const double t : {start + 0.31, start + 4.51, start + 7.01}) {
            const auto still = stills.image(t);
            EXPECT_NEAR(still.actualTime, reference.times[reference.shownAt(t)], 1e-5);
            EXPECT_GE(test::lumaPsnr(still.image, reference.images[reference.shownAt(t)]), 40);
        }
    }
}

TEST(PacketIndex, KeyFramesAreTheOnesFfprobeLists) {
    for (const QString& file :
         {MediaFixtures::standard(), MediaFixtures::twoAudioStreams(),
          OddMedia::mpeg4WithoutBFrames(), test::IndexedMedia::variableFrameRate()}) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const MediaAsset asset = MediaAsset::open(file);
        const std::vector<double> times =
            asset.packetIndex(asset.firstVideoTrack()->id)->keyFrameTimes();
        const std::vector<double> listed = Reference::keyPacketTimes(file);
        ASSERT_EQ(times.size(), listed.size());
        ASSERT_GT(times.size(), 1u);
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], listed[i], 1e-6) << i;
    }
    // Where packets carry decode times only, ffprobe lists those; the key frames are shown a
    // few frames later, where ffmpeg's decoder puts them.
    const QString avi = OddMedia::mpeg4WithBFrames();
    const MediaAsset asset = MediaAsset::open(avi);
    const std::vector<double> times =
        asset.packetIndex(asset.firstVideoTrack()->id)->keyFrameTimes();
    const std::vector<double> decoded = Reference::decodedKeyFrameTimes(avi);
    ASSERT_EQ(times.size(), decoded.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], decoded[i], 1e-6) << i;
}

TEST(PacketIndex, Mp4IndexComesFromTheSampleTableWithoutReadingThePictures) {
    const QStringList picture = {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=size=640x480:rate=30:duration=8")};
    const QStringList sound = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=duration=8")};
    const QString h264 = MediaFixtures::make(
        QStringLiteral("sample-table.mp4"),
        picture + sound +
            QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                        QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-b:v"),
                        QStringLiteral("8M"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    // Cut off a key frame: the edit list drops the frames before the cut from the timeline.
    const QString edited =
        MediaFixtures::make(QStringLiteral("sample-table-edited.mp4"),
                            {QStringLiteral("-ss"), QStringLiteral("1.1"), QStringLiteral("-i"),
                             h264, QStringLiteral("-c"), QStringLiteral("copy")});
    const QString hevc = MediaFixtures::make(
        QStringLiteral("sample-table-hevc.mp4"),
        picture + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx265"),
                              QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                              QStringLiteral("-b:v"), QStringLiteral("4M"),
                              QStringLiteral("-x265-params"), QStringLiteral("log-level=error")});
    const QString prores = MediaFixtures::make(
        QStringLiteral("sample-table.mov"),
        picture + QStringList{QStringLiteral("-c:v"), QStringLiteral("prores_ks"),
                              QStringLiteral("-profile:v"), QStringLiteral("0")});
    for (const QString& file : {h264, edited, hevc, prores}) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const std::int64_t before = ProcessIo::bytesRead();
        const MediaAsset asset = MediaAsset::open(file);
        const auto index = asset.packetIndex(asset.firstVideoTrack()->id);
        const std::int64_t read = ProcessIo::bytesRead() - before;
        EXPECT_LT(read, QFileInfo(file).size() / 5);

        std::vector<double> listed;
        for (const Reference::Packet& packet : Reference::packets(file))
            listed.push_back(*packet.pts);
        std::sort(listed.begin(), listed.end());
        // ffprobe lists the frames an edit list drops too; they come first.
        ASSERT_GE(listed.size(), index->size());
        listed.erase(listed.begin(), listed.end() - std::ptrdiff_t(index->size()));
        for (std::size_t i = 0; i < index->size(); ++i)
            EXPECT_NEAR(index->seconds(index->entries()[i].pts), listed[i], 1e-6) << i;
        EXPECT_NEAR(asset.readableEnd(), asset.duration(), 1e-9);
    }
}

TEST(PacketIndex, MatroskaIndexComesFromTheBlocksHeadsAsFfprobeListsThePackets) {
    // 40 s with a key frame every second and AAC sound, whose packets the walk over the blocks'
    // heads finds without reading them (what is read are the first and the last packets that
    // check the walk); and files the demuxer reads whole: one with a single key frame (its last
    // packets lie as far back as its start) and a cut one.
    const QString seconds40 = MediaFixtures::make(
        QStringLiteral("index-from-heads.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=40"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=40"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("30"),
         QStringLiteral("-b:v"), QStringLiteral("2M"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    const QString oneKeyFrame = MediaFixtures::make(
        QStringLiteral("index-one-key-frame.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=6"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-g"), QStringLiteral("1000")});
    for (const QString& file :
         {seconds40, MediaFixtures::twoAudioStreams(), OddMedia::matroskaOffsetBy1000000(),
          oneKeyFrame, OddMedia::cutMatroska()}) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const MediaAsset asset = MediaAsset::open(file);
        const std::int64_t before = ProcessIo::bytesRead();
        const auto index = asset.packetIndex(asset.firstVideoTrack()->id);
        const std::int64_t read = ProcessIo::bytesRead() - before;
        if (file == seconds40) {
            EXPECT_LT(read, QFileInfo(file).size() / 5);
        }
        if (file == oneKeyFrame) {
            EXPECT_GE(read, QFileInfo(file).size());
        }

        const double start = Reference::mediaStart(file);
        std::vector<std::pair<double, bool>> listed;
        for (const Reference::Packet& packet : Reference::packets(file))
            listed.emplace_back(*packet.pts - start, packet.key);
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(index->size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_NEAR(index->seconds(index->entries()[i].pts), listed[i].first, 1e-6) << i;
            EXPECT_EQ(index->entries()[i].key, listed[i].second) << i;
        }
        // A whole file reaches as far as its last packet of any stream ends.
        if (file != OddMedia::cutMatroska()) {
            double furthest = 0;
            for (const QString& streams : {QStringLiteral("v"), QStringLiteral("a")})
                for (const Reference::Packet& packet : Reference::packets(file, streams))
                    if (packet.pts)
                        furthest = std::max(furthest, *packet.pts + packet.duration - start);
            EXPECT_NEAR(asset.readableEnd(), std::max(asset.duration(), furthest), 1e-6);
        }
    }
}

TEST(PacketIndex, OneFileIsReadOnceForAllWhoAskAtOnce) {
    const QString file = MediaFixtures::make(
        QStringLiteral("read-once.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x480:rate=30:duration=6"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-b:v"), QStringLiteral("8M")});
    const MediaAsset asset = MediaAsset::open(file);
    const int track = asset.firstVideoTrack()->id;

    // A cancelled reading leaves nothing behind.
    const auto cancelled = CancellationToken::create();
    cancelled->cancel();
    EXPECT_THROW(asset.packetIndex(track, cancelled), CancelledError);

    const std::int64_t before = ProcessIo::bytesRead();
    std::vector<std::future<std::shared_ptr<const PacketIndex>>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(
            std::async(std::launch::async, [&asset, track] { return asset.packetIndex(track); }));
    std::vector<std::shared_ptr<const PacketIndex>> indexes;
    for (auto& reader : readers)
        indexes.push_back(reader.get());
    const std::int64_t read = ProcessIo::bytesRead() - before;
    EXPECT_LT(read, QFileInfo(file).size() * 3 / 2);
    EXPECT_EQ(indexes[0]->size(), 180u);
    for (const auto& index : indexes)
        EXPECT_EQ(index, indexes[0]);
}

TEST(MediaAsset, CutDownloadsEndWhereTheirPacketsEnd) {
    for (const QString& file : {OddMedia::cutMp4(), OddMedia::cutMatroska()}) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        const MediaAsset asset = MediaAsset::open(file);
        EXPECT_NEAR(asset.duration(), 10, 0.1); // what the header says
        const Reference::DecodedFrames reference = Reference::decodedFrames(file, {320, 240});
        ASSERT_FALSE(reference.times.empty());
        const double lastShown = reference.times.back();
        ASSERT_LT(lastShown, 6);
        // The sound breaks off before the picture: the file ends where the sound does.
        double soundEnd = 0;
        for (const Reference::Packet& packet : Reference::packets(file, QStringLiteral("a:0")))
            soundEnd = std::max(soundEnd, packet.pts.value_or(0) + packet.duration);
        ASSERT_LT(soundEnd, lastShown);
        const double end = asset.readableEnd();
        EXPECT_LE(end, soundEnd + 1e-3);
        EXPECT_GT(end, soundEnd - 0.05);

        VideoFrameReader reader(file);
        EXPECT_GE(test::lumaPsnr(reader.frameAt(lastShown).image, reference.images.back()), 40);
        EXPECT_THROW(reader.frameAt(end + 0.5), MediaError);
    }
    const MediaAsset whole = MediaAsset::open(MediaFixtures::standard());
    EXPECT_EQ(whole.readableEnd(), whole.duration());
}

TEST(MediaAsset, EachVersionOfAFileIsDescribedByItsOwnFacts) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    const QString link = folder.filePath(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), path));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_EQ(MediaAsset::open(path).tracks(MediaType::audio).size(), 1u);
    // Another name of the same file: the facts are shared, the name is the caller's.
    EXPECT_EQ(MediaAsset::open(link).path(), link);

    // Replaced by another file: a new identity, new facts.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(MediaFixtures::noAudio(), path));
    EXPECT_TRUE(MediaAsset::open(path).tracks(MediaType::audio).empty());
    EXPECT_TRUE(MediaAsset::open(link).tracks(MediaType::audio).empty());

    // Spoilt in place with its size and modification time kept: the identity stays, but the
    // file no longer opens.
    ASSERT_TRUE(test::spoilKeepingIdentity(path));
    try {
        MediaAsset::open(path);
        ADD_FAILURE() << "opened";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.errorCase(), MediaError::Case::cannotOpen);
    }
}

TEST(MediaAsset, MatroskaStartingLateKeepsItsLength) {
    // Matroska's duration counts from timestamp 0; the media lasts from its start.
    const MediaAsset asset = MediaAsset::open(OddMedia::matroskaOffsetBy1000000());
    EXPECT_NEAR(asset.fileStart(), 1000000, 1e-6);
    EXPECT_NEAR(asset.firstVideoTrack()->start, 0, 1e-6);
    EXPECT_NEAR(asset.firstVideoTrack()->duration, 2, 0.05);
    EXPECT_NEAR(asset.duration(), 2, 0.05);
    EXPECT_EQ(asset.readableEnd(), asset.duration());

    const MediaAsset webm = MediaAsset::open(OddMedia::webmWithOpus());
    EXPECT_NEAR(webm.duration(), 2, 0.02);
}

TEST(MediaAsset, TheReadableEndAtHandIsTheOneTheIndexGives) {
    // Made here: Matroska with long groups of pictures whose sound stops 12 s before its
    // picture, so that the last packets must be looked for further back than the last key frame.
    const QString earlySound = MediaFixtures::make(
        QStringLiteral("sound-stops-early.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=8"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-g"), QStringLiteral("300"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    const QString minuteMatroska = MediaFixtures::make(
        QStringLiteral("minute.mkv"), {QStringLiteral("-i"), MediaFixtures::minute(),
                                       QStringLiteral("-c"), QStringLiteral("copy")});
    // Written as to a pipe: no seek index, so that the demuxer reaches the end only by reading
    // every cluster, and is sought through the key frames its blocks' heads name instead; the
    // streams' durations come with the tags copied from the file above.
    const QString pipedMatroska = MediaFixtures::make(
        QStringLiteral("minute-piped-tagged.mkv"),
        {QStringLiteral("-i"), minuteMatroska, QStringLiteral("-c"), QStringLiteral("copy"),
         QStringLiteral("-seekable"), QStringLiteral("0")});
    struct Row {
        QString file;
        // Whether the end is known without the index.
        bool atHand;
    };
    const Row rows[] = {
        {MediaFixtures::standard(), true},
        {OddMedia::mp4StartingLate(), true},
        {OddMedia::soundOutlastingPicture(), true},
        {OddMedia::matroskaOffsetBy1000000(), true},
        {OddMedia::matroskaOffsetBy(7), true},
        {MediaFixtures::twoAudioStreams(), true},
        {earlySound, true},
        {minuteMatroska, true},
        // A cut download's sample tables reach past its end; a cut Matroska file lost its seek
        // index with its end.
        {OddMedia::cutMp4(), false},
        {OddMedia::cutMatroska(), false},
        {pipedMatroska, true},
        // One key frame, so one cue: the demuxer finds none to seek back to near the end.
        {OddMedia::webmWithOpus(), false},
        {OddMedia::transportStream(), false},
        {OddMedia::mpeg4WithBFrames(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QFileInfo(row.file).fileName().toStdString());
        const RefusedPictureSize refused;
        PayloadSkippingInput input(row.file);
        const MediaAsset asset = MediaAsset::open(row.file, *input.format(), refused);
        const std::int64_t before = ProcessIo::bytesRead();
        const std::optional<double> atHand = asset.readableEndAtHand(input);
        const std::int64_t read = ProcessIo::bytesRead() - before;
        ASSERT_EQ(atHand.has_value(), row.atHand);
        if (row.file == minuteMatroska) {
            EXPECT_LT(read, QFileInfo(row.file).size() / 10);
        }
        // Its blocks' heads, 48 bytes each, are a third of so thin a file.
        if (row.file == pipedMatroska) {
            EXPECT_LT(read, QFileInfo(row.file).size() / 2);
        }
        if (!atHand)
            continue;
        EXPECT_EQ(*atHand, asset.readableEnd());
    }
}

TEST(MediaAsset, PicturesTooLargeToHoldAreToldInRussian) {
    const auto expectTooLarge = [](const std::function<void()>& open) {
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.errorCase(), MediaError::Case::pictureTooLarge);
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Кадры этого видео слишком велики для просмотра "
                                     "(16384 × 16384)."));
        }
    };
    // A YUV4MPEG header whose size FFmpeg refuses while opening (with "Device or resource
    // busy").
    const QString header = MediaFixtures::folder() + QStringLiteral("/huge.y4m");
    QFile file(header);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("YUV4MPEG2 W16384 H16384 F30:1 Ip A1:1 C420jpeg\nFRAME\n");
    file.write(QByteArray(4096, '\x80'));
    file.close();
    expectTooLarge([&] { MediaAsset::open(header); });
    expectTooLarge([&] { VideoFrameReader reader(header); });

    // PNG pictures in QuickTime whose headers say 16384 × 16384: refused when the file opens.
    const QString small = MediaFixtures::make(
        QStringLiteral("small-png.mov"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=blue:s=64x64:r=1"), QStringLiteral("-frames:v"),
         QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("png")});
    QFile source(small);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const QByteArray size("\x00\x00\x40\x00\x00\x00\x40\x00", 8);
    for (qsizetype at = bytes.indexOf("IHDR"); at >= 0; at = bytes.indexOf("IHDR", at + 4))
        bytes.replace(at + 4, 8, size);
    // The sample description's width and height, 28 bytes after its type.
    const qsizetype entry = bytes.indexOf("png ");
    ASSERT_GT(entry, 0);
    bytes.replace(entry + 28, 4, QByteArray("\x40\x00\x40\x00", 4));
    const QString huge = MediaFixtures::folder() + QStringLiteral("/huge-png.mov");
    QFile target(huge);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(bytes);
    target.close();
    expectTooLarge([&] { MediaAsset::open(huge); });
    expectTooLarge([&] { VideoFrameReader(huge).frameAt(0); });
}

} // namespace
} // namespace morvane::av
