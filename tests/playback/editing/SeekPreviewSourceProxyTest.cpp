/*
 * Builds preview proxies of real fixture files through the cache and compares them with their
 * sources: file placement, packet times, key frames, composition segments and decoded pictures.
 * prepare() runs the asynchronous build to its end and returns the entry, or null where no proxy
 * is made. The proxy folders belong to the process, not to one cache, so tests that read
 * Fixtures::ownProxyFolders() rely on earlier tests having released their entries. The
 * cancellation test puts a script in the place of ffmpeg, which lets it read the exact command
 * line and stop the encode midway.
 */
#include "playback/editing/SeekPreviewCache.h"

#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FakeProgram.h"
#include "support/ImageComparison.h"
#include "support/SeekPreviewFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using Cache = SeekPreviewCache;
namespace Fixtures = test::SeekPreviewFixtures;
using av::MediaTime::ticks;

// Blocks until the build ends. The token is created here and not kept, so the test cannot cancel
// this build, and a null result means that the cache declined the source or the encoder failed.
std::shared_ptr<Cache::Entry> prepare(Cache& cache, const QString& source,
                                      const QString& ffmpeg = Fixtures::ffmpeg()) {
    return test::waitForTask(
        cache.prepare(source, ffmpeg, Fixtures::ffprobe(), CancellationToken::create()));
}

// The source frame shown at `seconds`, scaled to the proxy's size, against the frame the proxy
// composition shows then.
struct PausedFrames {
    QImage exact;
    // A null image when `seconds` is less than one frame duration, because nothing comes before
    // the first frame.
    QImage previous;
    QImage proxied;
};

// Both readers are held to 1536x864, so the images can be compared pixel by pixel. The proxy is
// read through its composition, not from its file, which puts the mapping of the segments under
// test as well.
PausedFrames pausedFrames(const QString& source, const av::Composition& proxy, double seconds,
                          double frameDuration) {
    av::VideoFrameReader::Options options;
    options.maximumSize = QSize(1536, 864);
    av::VideoFrameReader reader(source, options);
    av::VideoComposition video;
    video.renderSize = QSize(1536, 864);
    av::CompositionReader composed(proxy, video, {});
    const QImage previous =
        seconds >= frameDuration ? reader.frameAt(seconds - frameDuration).image : QImage();
    // The values fill exact, previous and proxied by position. All three are QImage, so a changed
    // order would still compile.
    return {reader.frameAt(seconds).image, previous, composed.frameAt(ticks(seconds))};
}

TEST(SeekPreviewSourceProxyTest, AShort4kSourceGetsAVerifiedAllIntraProxyInItsOwnLeasedFolder) {
    const QString source = Fixtures::uhd();
    Cache cache;
    // Not const, because the test drops this holder further down to see when the folder goes.
    std::shared_ptr<Cache::Entry> entry = prepare(cache, source);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(entry->isCurrent());
    EXPECT_EQ(entry->original, source);

    // "video.mov" alone in a folder of this process, counted against the budget.
    const QFileInfo file(entry->file->url);
    const QString folder = file.absolutePath();
    EXPECT_EQ(file.fileName(), "video.mov");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"video.mov"});
    EXPECT_EQ(Fixtures::ownProxyFolders(), QStringList{QFileInfo(folder).fileName()});
    EXPECT_EQ(entry->file->bytes, file.size());
    // The cache is new and has nothing else recorded, so the real size of this one file is the
    // whole deduction.
    EXPECT_EQ(cache.availableBytes(), Cache::budgetBytes - file.size());

    // Every frame a key frame at 1536x864, at exactly the source's times.
    const av::MediaAsset original = av::MediaAsset::open(source);
    const av::MediaAsset proxy = av::MediaAsset::open(entry->file->url);
    ASSERT_TRUE(proxy.firstVideoTrack());
    EXPECT_EQ(proxy.firstVideoTrack()->codedSize, QSize(1536, 864));
    const auto sourceFrames = original.packetIndex(original.firstVideoTrack()->id);
    const auto proxyFrames = proxy.packetIndex(proxy.firstVideoTrack()->id);
    // The loop below indexes both lists with one counter, so different sizes must end the test
    // here.
    ASSERT_EQ(proxyFrames->size(), sourceFrames->size());
    // The timestamps are compared as plain integers, which says something about time only in a
    // known time base. In 1/30000 units a frame of 1001/30000 s lasts exactly 1001.
    EXPECT_EQ(proxyFrames->timeBase().den, 30000);
    for (std::size_t i = 0; i < proxyFrames->size(); ++i) {
        EXPECT_EQ(proxyFrames->entries()[i].pts, sourceFrames->entries()[i].pts) << i;
        EXPECT_TRUE(proxyFrames->entries()[i].key) << i;
    }

    // The proxy's picture under the source's video track id, the source's own sound, and the
    // source's duration; the composition holds the lease.
    const av::MediaTrack& video = *original.firstVideoTrack();
    const av::MediaTrack& audio = *original.firstAudioTrack();
    av::Composition expected;
    expected.addTrack(av::MediaType::video, video.id);
    expected.insertTimeRange(video.id, entry->file->url, proxy.firstVideoTrack()->id,
                             {0, ticks(video.end())}, 0);
    expected.addTrack(av::MediaType::audio, audio.id);
    // The sound keeps its own start both in the source range and in the target. A track starting
    // at 0.02 s would play at 0.02 s, which keeps it in step with the picture.
    expected.insertTimeRange(audio.id, source, audio.id,
                             {ticks(audio.start), ticks(audio.end()) - ticks(audio.start)},
                             ticks(audio.start));
    // Tracks are compared apart from the rest because `expected` holds no lease; retained() is
    // checked on its own below.
    EXPECT_EQ(entry->asset.tracks(), expected.tracks());
    EXPECT_EQ(entry->asset.duration(), ticks(original.duration()));
    ASSERT_EQ(entry->asset.retained().size(), 1u);
    EXPECT_EQ(entry->asset.retained().front(), entry->file);

    // A paused frame through the proxy is the exact source frame, clearly unlike its neighbour.
    const double frame = 1001.0 / 30000.0;
    // Index 31 is shown at 31 * 1001 / 30000 = 1.0344 s and its neighbour at 1.001 s. Index 0 has
    // no neighbour to compare with.
    for (const int index : {0, 31, 59}) {
        const PausedFrames frames = pausedFrames(source, entry->asset, index * frame, frame);
        const double exact = test::lumaPsnr(frames.proxied, frames.exact);
        EXPECT_GE(exact, 40) << index;
        if (index > 0) {
            // A proxy that is one frame off would match the neighbour at least as well. With 42 dB
            // against the right frame, the neighbour has to stay below 37 dB.
            EXPECT_GT(exact, test::lumaPsnr(frames.proxied, frames.previous) + 5) << index;
        }
    }

    // The folder goes with the last holder of the lease.
    std::optional<av::Composition> kept = entry->asset;
    // `kept` is a copy of the composition and shares its lease, so the file has to outlive the
    // entry for as long as something may still play it.
    entry.reset();
    EXPECT_TRUE(QFileInfo::exists(folder));
    kept.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(SeekPreviewSourceProxyTest, ARotatedSourceKeepsItsRotationInTheProxy) {
    Cache cache;
    const QString source = Fixtures::uhdRotated();
    const std::shared_ptr<Cache::Entry> entry = prepare(cache, source);
    ASSERT_TRUE(entry);
    const int rotation = av::MediaAsset::open(source).firstVideoTrack()->rotation;
    // With a rotation of 0 the comparison below would also pass for a proxy that had lost it.
    ASSERT_NE(rotation, 0);
    const av::MediaAsset proxy = av::MediaAsset::open(entry->file->url);
    EXPECT_EQ(proxy.firstVideoTrack()->rotation, rotation);
    // The sides are those of the 1536x864 proxy picture swapped, as a quarter turn does, so the
    // upright shape comes from the rotation and not from a different scale.
    EXPECT_EQ(proxy.firstVideoTrack()->naturalSize(), QSize(864, 1536));
}

TEST(SeekPreviewSourceProxyTest, IneligibleSourcesGetNoProxyAndNoFolder) {
    // Each row differs in one respect from what the cache accepts. For the odd height, 3840 to
    // 1536 is a factor of 0.4 and 2178 * 0.4 = 871.2, so the height would be 871, while yuv420p
    // needs even sides.
    const struct {
        const char* name;
        std::function<QString()> source;
    } cases[] = {
        {"1080p", Fixtures::fullHd},
        {"3840x2178: the proxy height would be odd", Fixtures::uhdOddHeight},
        {"10-bit", Fixtures::uhdTenBit},
        {"BT.2020 matrix", Fixtures::uhdWideColor},
        {"0.4 s", Fixtures::uhdTooShort},
        {"two audio tracks", Fixtures::uhdTwoAudioTracks},
        {"video starting at 0.5 s", Fixtures::uhdLateStart},
    };
    for (const auto& item : cases) {
        // A new cache for each row, so that no state left by one source can decide the next.
        Cache cache;
        EXPECT_FALSE(prepare(cache, item.source())) << item.name;
        EXPECT_FALSE(cache.isBuilding()) << item.name;
        EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty()) << item.name;
    }
}

TEST(SeekPreviewSourceProxyTest, NoBuildStartsWithLessThan16MiBOfBudgetLeft) {
    QTemporaryDir base;
    // The lease removes the folder around its file when it ends, so the file gets a folder of its
    // own below the temporary one.
    QDir(base.path()).mkdir("held");
    QFile held(base.filePath("held/video.mov"));
    // Opening creates an empty file. The lease takes its byte count from the argument, so the file
    // need not really be that large.
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.close();
    // A proxy still shown elsewhere holds 40 MiB of the 48.
    const auto lease = std::make_shared<Cache::FileLease>(held.fileName(), 40 * 1024 * 1024);
    Cache cache;
    // Recording the lease leaves 48 - 40 = 8 MiB, less than the 16 MiB a build needs, so a source
    // that is otherwise eligible is declined.
    cache.recordFile(lease);
    EXPECT_FALSE(prepare(cache, Fixtures::uhd()));
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty());
}

TEST(SeekPreviewSourceProxyTest, CancellingTheEncodeStopsItAndLeavesNoFolderAndAnOpenGate) {
    const QString source = Fixtures::uhd();
    QTemporaryDir programs;
    test::FakeProgram slow;
    // Long enough for the encode to be still running when the token is cancelled.
    slow.sleepSeconds = 60;
    const QString ffmpeg = slow.write(programs.path(), "ffmpeg");
    Cache cache;
    const auto token = CancellationToken::create();
    bool cancelled = false;
    const QString ffprobe = Fixtures::ffprobe();
    // The coroutine reads its captures through this lambda object, so `build` has to stay a named
    // local for as long as the task runs.
    auto build = [&]() -> QCoro::Task<> {
        try {
            // Named arguments: GCC 12 mishandles temporaries inside co_await.
            auto preparing = cache.prepare(source, ffmpeg, ffprobe, token);
            co_await std::move(preparing);
        } catch (const CancelledError&) {
            // Set only here, so a build that returned normally would leave the flag false and the
            // wait for it below would fail.
            cancelled = true;
        }
    };
    auto running = build();
    // The script records its arguments before it sleeps.
    QStringList arguments;
    ASSERT_TRUE(test::waitUntil([&] {
        arguments = test::FakeProgram::recordedArguments(ffmpeg);
        return !arguments.isEmpty() && arguments.last().endsWith(".mov");
    }));
    const QString staged = arguments.last();
    // The encoder writes under another name than the finished "video.mov", so a file with that
    // final name is not one still being encoded.
    EXPECT_EQ(QFileInfo(staged).fileName(), "staged.mov");
    EXPECT_EQ(Fixtures::ownProxyFolders(), QStringList{QFileInfo(staged).dir().dirName()});
    // Options act on the file that follows them: the first -threads is for decoding, the second
    // for encoding. -g 1 and -bf 0 make each frame a key frame, passthrough with the 1/30000 time
    // bases keeps the source's times, and -fs 50331648 is 48 * 1024 * 1024, the whole budget.
    const QStringList expected{"-nostdin",
                               "-hide_banner",
                               "-loglevel",
                               "error",
                               "-noautorotate",
                               "-copyts",
                               "-threads",
                               "2",
                               "-i",
                               source,
                               "-map",
                               "0:v:0",
                               "-an",
                               "-filter_threads",
                               "1",
                               "-vf",
                               "scale=1536:864:flags=lanczos",
                               "-fps_mode",
                               "passthrough",
                               "-enc_time_base:v",
                               "1/30000",
                               "-video_track_timescale",
                               "30000",
                               "-c:v",
                               "libx264",
                               "-threads",
                               "2",
                               "-preset",
                               "veryfast",
                               "-crf",
                               "17",
                               "-g",
                               "1",
                               "-bf",
                               "0",
                               "-pix_fmt",
                               "yuv420p",
                               "-fs",
                               "50331648",
                               "-color_primaries",
                               "bt709",
                               "-color_range",
                               "tv",
                               "-color_trc",
                               "bt709",
                               "-colorspace",
                               "bt709",
                               "-movflags",
                               "+faststart",
                               staged};
    EXPECT_EQ(arguments, expected);

    token->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty());

    // An encoder that fails leaves nothing either.
    test::FakeProgram failing;
    failing.exitCode = 1;
    // The same cache is used again after the cancellation. The failed encode comes back as null,
    // not as an exception.
    EXPECT_FALSE(prepare(cache, source, failing.write(programs.path(), "failing-ffmpeg")));
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty());
}

} // namespace
} // namespace morvane
