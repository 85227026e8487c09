/*
 * Checks that one opened input can serve a media file's description, its packet index, its decoded
 * frames and a player's first picture. The index test builds a reference by reading packets whole
 * through libavformat, compares entries with it, and then hands the same input on to a frame
 * reader. The player tests follow an item from loading to ready and look at which picture is up at
 * each stage. Their loading is asynchronous, so they hold back the workers or the index with a
 * gate, set up what they observe, and then release it while the event loop runs.
 */
#include "platform/av/OpenedFile.h"

#include "platform/ProcessIo.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/PacketIndexReader.h"
#include "platform/av/PacketTiming.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/StreamDecoder.h"
#include "platform/av/VideoFrameReader.h"
#include "support/EventLoop.h"
#include "support/HeldWorkers.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/OddMedia.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace morvane::av {
namespace {

namespace MediaFixtures = test::MediaFixtures;
namespace OddMedia = test::OddMedia;
namespace Recordings = test::MediaFixturesRecordings;

// The index test asserts that each sample exists, so it fails where these recordings are not
// installed.
const QString recordings = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

// The options are appended straight to the filter's description, so any that are given must begin
// with a colon. Six seconds at 30 fps make 180 frames.
QStringList picture(const QString& options) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=640x360:rate=30:duration=6") + options};
}

QStringList sound() {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=duration=6")};
}

// A key frame comes at least every 48 frames, 1.6 s at 30 fps, with up to three B-frames in a row
// between reference frames. At 6 Mbit/s six seconds aim at about 4.5 MB, nearly all of it payload,
// which gives limits on the bytes read something to measure against.
QStringList h264WithBFrames() {
    return {QStringLiteral("-c:v"),      QStringLiteral("libx264"), QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-bf"),     QStringLiteral("3"),
            QStringLiteral("-g"),        QStringLiteral("48"),      QStringLiteral("-b:v"),
            QStringLiteral("6M")};
}

// Files of every container the editor meets, made by ffmpeg, and the real recordings.
struct Sample {
    QString file;
    // Matroska: whether the demuxer finds a cue table (none: the file must be read through).
    std::optional<bool> cues;
};

// Makes the fixtures on the first call of each name's arguments and lists them beside recordings
// and files that break off, so that the index is checked on complete and incomplete input alike.
std::vector<Sample> samples() {
    // Made first, as the edited file is cut from it. The cut at 1.1 s falls between the key frames
    // at 0 and 1.6 s, so a stream copy has to start at 0 and hide the frames up to the cut.
    const QString mp4 =
        MediaFixtures::make(QStringLiteral("opened-h264.mp4"),
                            picture({}) + sound() + h264WithBFrames() + QStringList{"-c:a", "aac"});
    // An edit list: the frames before the cut are decoded but not shown.
    const QString edited = MediaFixtures::make(QStringLiteral("opened-edited.mp4"),
                                               {"-ss", "1.1", "-i", mp4, "-c", "copy"});
    // An open group of pictures and a slice header longer than most (weighted prediction).
    const QString openGop = MediaFixtures::make(
        QStringLiteral("opened-open-gop.mov"),
        picture({}) + h264WithBFrames() +
            QStringList{"-x264-params", "open-gop=1:weightp=2:slices=4", "-c:a", "aac"});
    // The hvc1 tag means that the parameter sets stand in the sample description and not among the
    // pictures, so a decoder has to get them from the container.
    const QString hevc = MediaFixtures::make(
        QStringLiteral("opened-hevc.mp4"),
        picture({}) + QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                  "log-level=error:bframes=3", "-tag:v", "hvc1"});
    // ProRes codes each frame on its own: all packets are key frames and none are reordered, the
    // opposite of the H.264 samples.
    const QString prores =
        MediaFixtures::make(QStringLiteral("opened-prores.mov"),
                            picture({}) + QStringList{"-c:v", "prores_ks", "-profile:v", "0"});
    const QString withCues = MediaFixtures::make(QStringLiteral("opened-cues.mkv"),
                                                 picture({}) + sound() + h264WithBFrames() +
                                                     QStringList{"-c:a", "libopus"});
    // Written as a live stream: no cue table.
    const QString withoutCues = MediaFixtures::make(
        QStringLiteral("opened-no-cues.mkv"),
        picture({}) + sound() + h264WithBFrames() + QStringList{"-c:a", "libopus", "-live", "1"});
    // A transport stream has neither a sample table nor a cue table, so its index can come only
    // from the packets themselves.
    const QString transport =
        MediaFixtures::make(QStringLiteral("opened.ts"),
                            picture({}) + sound() + h264WithBFrames() + QStringList{"-c:a", "mp2"});
    // Only the two Matroska files made above state whether cues are expected. An empty value skips
    // that check, for the cut Matroska file as well.
    std::vector<Sample> all = {{mp4, {}},
                               {edited, {}},
                               {openGop, {}},
                               {hevc, {}},
                               {prores, {}},
                               {withCues, true},
                               {withoutCues, false},
                               {transport, {}},
                               {OddMedia::mpeg4WithBFrames(), {}},
                               {OddMedia::mpeg2ProgramStream(), {}},
                               {OddMedia::cutMp4(), {}},
                               {OddMedia::cutMatroska(), {}},
                               {Recordings::phone(), {}},
                               {Recordings::cameraAvi(), {}}};
    for (const char* name : {"vtest.avi", "Megamind.avi", "tree.avi"})
        all.push_back({recordings + QString::fromLatin1(name), {}});
    return all;
}

// The index as reading every packet of the file whole through libavformat's own file input
// gives it: the video stream's packets as they come, then the same presentation times.
std::vector<PacketIndex::Entry> everyPacketReadWhole(const QString& path, int streamIndex) {
    const RefusedPictureSize refused;
    const FormatContextPtr format = StreamDecoder::openInput(path, refused);
    const AVStream* video = format->streams[streamIndex];
    std::vector<PacketTiming> timings;
    // A packet without a position of its own takes that of the last kept packet that had one: 100,
    // -1, 300 becomes 100, 100, 300. Before the first known position it stays -1.
    std::int64_t lastPosition = -1;
    const PacketPtr packet(av_packet_alloc());
    // Ends on an error as at the end of the file, so a file that breaks off gives the packets up
    // to the break.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Packets marked for discarding, such as those an edit list hides, are needed for decoding
        // but never shown, so they get no entry.
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            PacketTiming timing;
            if (packet->pts != AV_NOPTS_VALUE)
                timing.pts = packet->pts;
            if (packet->dts != AV_NOPTS_VALUE)
                timing.dts = packet->dts;
            timing.duration = packet->duration;
            timing.key = packet->flags & AV_PKT_FLAG_KEY;
            if (packet->pos >= 0)
                lastPosition = packet->pos;
            timing.position = lastPosition;
            timings.push_back(timing);
        }
        av_packet_unref(packet.get());
    }
    // The length of a frame in units of the stream's time base, from the first usable rate, the
    // average one before the other. At 30 fps and a time base of 1/15360 it is 512; at 1/1000 it
    // is 33. The lower limit of 1 keeps a coarse time base from rounding it to 0, and 1 also
    // stands when neither rate is known.
    std::int64_t frameDuration = 1;
    for (const AVRational rate : {video->avg_frame_rate, video->r_frame_rate})
        if (rate.num > 0 && rate.den > 0) {
            frameDuration =
                std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), video->time_base));
            break;
        }
    // Only the reading of the packets is independent here. The step from packet times to entries
    // goes through PacketTiming, which has a test of its own in PacketIndexTest.cpp.
    return PacketIndex(video->time_base,
                       PacketTiming::presentationEntries(
                           std::move(timings), video->codecpar->video_delay, frameDuration))
        .entries();
}

// A failed size check leaves only this helper, before the loop could run past the shorter list;
// the calling test goes on.
void expectSameEntries(const std::vector<PacketIndex::Entry>& got,
                       const std::vector<PacketIndex::Entry>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    std::size_t keys = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const PacketIndex::Entry& a = got[i];
        const PacketIndex::Entry& b = expected[i];
        EXPECT_EQ(a.pts, b.pts) << i;
        EXPECT_EQ(a.duration, b.duration) << i;
        EXPECT_EQ(a.key, b.key) << i;
        EXPECT_EQ(a.position, b.position) << i;
        EXPECT_EQ(a.packetTime, b.packetTime) << i;
        keys += a.key ? 1 : 0;
    }
    // Two equal lists without a key frame, or two empty ones, must not pass as a match.
    EXPECT_GE(keys, 1u);
}

// Compares all that is listed here except the path. Floating-point values may differ by a few
// units in the last place, so this is no tolerance for times worked out differently.
void expectSameAsset(const MediaAsset& got, const MediaAsset& expected) {
    EXPECT_DOUBLE_EQ(got.duration(), expected.duration());
    EXPECT_DOUBLE_EQ(got.fileStart(), expected.fileStart());
    EXPECT_EQ(got.timestampsJump(), expected.timestampsJump());
    ASSERT_EQ(got.tracks().size(), expected.tracks().size());
    for (std::size_t i = 0; i < got.tracks().size(); ++i) {
        const MediaTrack& a = got.tracks()[i];
        const MediaTrack& b = expected.tracks()[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.streamIndex, b.streamIndex);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.codec, b.codec);
        EXPECT_DOUBLE_EQ(a.start, b.start);
        EXPECT_DOUBLE_EQ(a.duration, b.duration);
        EXPECT_EQ(a.codedSize, b.codedSize);
        EXPECT_EQ(a.rotation, b.rotation);
        EXPECT_DOUBLE_EQ(a.frameRate, b.frameRate);
        EXPECT_EQ(a.sampleRate, b.sampleRate);
        EXPECT_EQ(a.channels, b.channels);
    }
}

// The order matters: the description and the index are read while the test still owns the input,
// which then moves into the frame reader and is gone from here. The reader thus starts from an
// input that the index reading has already moved about in.
TEST(OpenedFile, TheIndexReadThroughTheItemsInputEqualsEveryPacketReadWhole) {
    for (const auto& [file, cues] : samples()) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        ASSERT_TRUE(QFileInfo::exists(file));
        const RefusedPictureSize refused;
        auto input = std::make_unique<PayloadSkippingInput>(file);
        const MediaAsset asset = MediaAsset::open(file, *input->format(), refused);
        const MediaTrack* video = asset.firstVideoTrack();
        ASSERT_NE(video, nullptr);
        // Tests whether an expectation is given, not whether it is true; a false one still has to
        // be checked, namely that the id is absent.
        if (cues) {
            QFile bytes(file);
            ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
            // The Cues element's id.
            EXPECT_EQ(bytes.readAll().contains(QByteArray::fromHex("1c53bb6b")), *cues);
        }
        {
            // The description made through the payload-skipping input must equal one made from a
            // plain libavformat opening of the same file.
            const RefusedPictureSize plain;
            expectSameAsset(
                asset, MediaAsset::describe(file, *StreamDecoder::openInput(file, plain), plain));
        }

        // The same index read in two ways, through the input already open and by path with an
        // opening of its own.
        const auto through = PacketIndexReader::read(*input, video->streamIndex, {});
        const auto byPath = PacketIndexReader::read(file, video->streamIndex, {});
        expectSameEntries(through->entries(), everyPacketReadWhole(file, video->streamIndex));
        expectSameEntries(through->entries(), byPath->entries());
        // The origin and the readable ends are compared between the two readings only, as the
        // reference holds nothing but entries.
        EXPECT_EQ(through->origin(), byPath->origin());
        EXPECT_EQ(through->readable().furthest, byPath->readable().furthest);
        EXPECT_EQ(through->readable().shortest, byPath->readable().shortest);

        // After the index, the same input decodes the frames a reader of its own opening gives.
        VideoFrameReader reader(asset, std::move(input), {});
        VideoFrameReader fresh(file);
        // The start of the last frame, not the end of the media, so that the times below all fall
        // on existing frames.
        const double last = through->seconds(through->entries().back().pts);
        // The third time lies before the second, so the reader has to go back as well as forward:
        // with a last frame at 5.97 s the times are 0, 2.98 and 1.99 s.
        for (const double t : {0.0, last / 2, last / 3}) {
            const VideoFrame a = reader.frameAt(t);
            const VideoFrame b = fresh.frameAt(t);
            EXPECT_EQ(a.index, b.index) << t;
            // For 8-bit samples 60 dB is a mean squared error of about 0.065, so the pictures may
            // hardly differ at all.
            EXPECT_GE(test::psnr(a.image, b.image), 60) << t;
        }
    }
}

// Counts the openings of one file, as the kernel reports them.
class Openings {
public:
    // Watching starts here, so the object has to exist before the item or player that is to be
    // observed. The queue does not block, which count() relies on to stop.
    explicit Openings(const QString& path) : queue(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(queue, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~Openings() { ::close(queue); }
    // Drains the events waiting in the queue and adds them to a running total, so a later call
    // returns the earlier ones as well.
    int count() {
        // Aligned because the bytes are read in place as inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(queue, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read fail, which is the usual way out of the
            // loop; a blocking one would wait here for the next event.
            if (got <= 0)
                return seen;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel can also queue events nobody asked for, such as the notice that a
                // watch has gone, and those lack this bit.
                seen += (event->mask & IN_OPEN) ? 1 : 0;
                // Events vary in length: a header of 16 bytes and then len bytes of name. For a
                // watch on a file itself len is 0, so the step is 16.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int queue;
    int seen = 0;
};

// Six seconds of H.264 with B-frames and AAC, in MP4 and in Matroska.
QStringList openedOnce() {
    QStringList files;
    // The arguments are the same for both, and ffmpeg picks the container by the name's extension,
    // so any difference between the two runs comes from the container.
    for (const QString& name :
         {QStringLiteral("opened-once.mp4"), QStringLiteral("opened-once.mkv")})
        files << MediaFixtures::make(name, picture({}) + sound() + h264WithBFrames() +
                                               QStringList{"-c:a", "aac"});
    return files;
}

TEST(OpenedFile, APlayerItemOpensItsFileOnceUpToTheFirstPicture) {
    for (const QString& file : openedOnce()) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        Openings openings(file);
        Player player(std::make_unique<NullAudioOutput>());
        auto item = PlayerItem::forFile(file);
        player.replaceCurrentItem(item);
        // The picture arrives through the event loop, which has to run while the test waits.
        ASSERT_TRUE(test::waitUntil([&] { return !player.currentImage().isNull(); }));
        EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
        EXPECT_EQ(openings.count(), 1);
        // The picture is the file's first frame.
        VideoFrameReader::Options options;
        // The player may hold its picture smaller than the file's, so the reader is limited to the
        // same size before the two are compared.
        options.maximumSize = player.currentImage().size();
        VideoFrameReader reader(file, options);
        EXPECT_GE(test::psnr(player.currentImage().convertToFormat(QImage::Format_RGBA8888),
                             reader.frameAt(0).image),
                  35);
    }
}

// Follows an opening picture through its whole life: shown while its item loads, kept when that
// item is installed, replaced by the item's own first picture, and dropped when a different item
// is installed instead.
TEST(OpenedFile, ALoadingItemsFirstPictureIsShownBeforeItIsReadyThroughItsOneOpening) {
    for (const QString& file : openedOnce()) {
        SCOPED_TRACE(QFileInfo(file).fileName().toStdString());
        Openings openings(file);
        Player player(std::make_unique<NullAudioOutput>());
        // Made before the item, so that loading cannot get ahead of the signal connection and of
        // showOpeningPicture(); letGo() then sets it going.
        test::HeldWorkers held;
        auto item = PlayerItem::forFile(file);
        std::vector<PlayerItem::Status> statusWhenShown;
        // Notes the item's status at the moment of each change of picture. Looking at it after the
        // wait would show only the final status.
        QObject::connect(&player, &Player::frameChanged,
                         [&] { statusWhenShown.push_back(item->status()); });
        player.showOpeningPicture(item);
        held.letGo();
        // Waits for any outcome, so that a failed loading is reported by the next check at once
        // and not as a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
        ASSERT_EQ(item->status(), PlayerItem::Status::readyToPlay);
        // Shown once, while the item was loading; the item keeps no copy once ready.
        EXPECT_EQ(statusWhenShown, std::vector{PlayerItem::Status::unknown});
        EXPECT_TRUE(player.showsOpeningPicture());
        EXPECT_TRUE(item->openingPicture().isNull());
        // A QImage copy shares its data and keeps the cache key, which the check after the
        // installation depends on.
        const QImage opening = player.currentImage();
        // The file's first frame, at its full size.
        VideoFrameReader reader(file);
        const QImage first = reader.frameAt(0).image;
        ASSERT_EQ(opening.size(), first.size());
        // The limit is looser than the 60 dB above: 35 dB allows a mean squared error of about 21
        // for 8-bit samples, room for a different way of converting colours but not for another
        // picture.
        EXPECT_GE(test::psnr(opening.convertToFormat(QImage::Format_RGBA8888), first), 35);

        // Installed, the item keeps the picture up until its own first picture replaces it.
        player.replaceCurrentItem(item);
        // Equal cache keys mean the very same image, not just one that looks alike. No events run
        // between the installation and this check.
        EXPECT_EQ(player.currentImage().cacheKey(), opening.cacheKey());
        // The flag falls when the item's own first picture takes over, and the check after it
        // makes sure that no empty picture is left up.
        ASSERT_TRUE(test::waitUntil([&] { return !player.showsOpeningPicture(); }));
        EXPECT_FALSE(player.currentImage().isNull());
        EXPECT_EQ(openings.count(), 1);

        // Another item installed drops it at once.
        Player other(std::make_unique<NullAudioOutput>());
        test::HeldWorkers heldAgain;
        auto loading = PlayerItem::forFile(file);
        other.showOpeningPicture(loading);
        heldAgain.letGo();
        ASSERT_TRUE(
            test::waitUntil([&] { return loading->status() != PlayerItem::Status::unknown; }));
        ASSERT_TRUE(other.showsOpeningPicture());
        // A new item for the same file is still another item: the picture belongs to the item it
        // was shown for, not to the path.
        other.replaceCurrentItem(PlayerItem::forFile(file));
        // Checked without running events, as the old picture has to go within the call itself.
        EXPECT_TRUE(other.currentImage().isNull());
        EXPECT_FALSE(other.showsOpeningPicture());
    }
}

// The gate holds back only the reading of the index. The end of the file and the opening picture
// must come while it is closed, and the item becomes ready only after it opens.
TEST(OpenedFile, AGatedItemKnowsItsEndAndShowsItsPictureBeforeItReadsItsIndex) {
    for (const QString& fixture : openedOnce()) {
        SCOPED_TRACE(QFileInfo(fixture).fileName().toStdString());
        // A copy of its own: no index of an earlier reading of the fixture is at hand.
        QTemporaryDir folder;
        const QString file = folder.filePath(QFileInfo(fixture).fileName());
        ASSERT_TRUE(QFile::copy(fixture, file));
        Player player(std::make_unique<NullAudioOutput>());
        // Taken before the item exists, so its opening, the search for its end and the decoding of
        // its picture all count towards the limit below.
        const std::int64_t before = ProcessIo::bytesRead();
        auto item = PlayerItem::forFile(file);
        QPromise<void> gate;
        gate.start();
        // Set before events run or anything else is asked of the item, so that the index cannot be
        // started ahead of the gate.
        item->readIndexAfter(gate.future());
        player.showOpeningPicture(item);
        const QFuture<std::optional<double>> end = item->readableEnd();
        // Both have to arrive with the gate still closed; if either needed the index, this wait
        // would run out.
        ASSERT_TRUE(
            test::waitUntil([&] { return end.isFinished() && player.showsOpeningPicture(); }));
        ASSERT_TRUE(end.result().has_value());
        // Kept waiting: the index is not read, and of a Matroska file, whose index is read from
        // every packet, little was read.
        test::runEventsFor(300);
        EXPECT_EQ(item->status(), PlayerItem::Status::unknown);
        // The limit covers the whole process, and half the file leaves room for the opening and
        // one picture: of 4 MB, less than 2 MB.
        EXPECT_LT(ProcessIo::bytesRead() - before, QFileInfo(file).size() / 2);

        gate.finish();
        ASSERT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
        EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
        // The end told early must equal, without any tolerance, the one a separate opening works
        // out.
        EXPECT_EQ(*end.result(), MediaAsset::open(file).readableEnd());
    }
    // An item without a gate reads on at once; a composition has no end of its own to tell.
    auto ungated = PlayerItem::forFile(MediaFixtures::standard());
    // Waited for first, because QFuture::result() blocks this thread without running its events.
    ASSERT_TRUE(test::waitUntil([&] { return ungated->status() != PlayerItem::Status::unknown; }));
    EXPECT_EQ(ungated->readableEnd().result(),
              MediaAsset::open(MediaFixtures::standard()).readableEnd());
    // The future still finishes, with an empty optional, so whoever waits for the end of a
    // composition is not left hanging.
    auto composition = PlayerItem::forComposition({}, {});
    EXPECT_FALSE(composition->readableEnd().result().has_value());
}

} // namespace
} // namespace morvane::av
