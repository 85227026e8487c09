/*
 * Checks the way from a position in a 4K video to a small proxy of the seconds around it.
 * `locations` finds source track and time, a probe lists the packets, a window picks whole frames
 * from them, a command encodes these, and hasExactSamples compares a result with the wanted times.
 * The first tests feed calculated packets to these steps without running a program. The later ones
 * go through prepareRange and look at the proxy, or at what a refused or cancelled build leaves
 * behind.
 */
#include "playback/editing/SeekPreviewCache.h"

#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"
#include "playback/editing/SeekPreviewCommand.h"
#include "playback/editing/SeekPreviewProbe.h"
#include "playback/editing/SeekPreviewWindow.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FakeProgram.h"
#include "support/ImageComparison.h"
#include "support/SeekPreviewFixtures.h"
#include "tools/SourceIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace morvane {
namespace {

using Cache = SeekPreviewCache;
using Probe = SeekPreviewCache::Probe;
namespace Fixtures = test::SeekPreviewFixtures;
using av::MediaTime::ticks;

// `count` frames of `step` units each from 0.
Probe frames(int count, std::int64_t step) {
    // A packet is time, duration and flags, and the first one alone is a key frame. With 30000
    // units a second, a step of 1001 is 29.97 frames per second.
    Probe probe;
    for (int i = 0; i < count; ++i)
        probe.packets.push_back({i * step, step, i == 0 ? "K_" : "__"});
    return probe;
}

// The same with another duration for the last frame.
Probe frames(int count, std::int64_t step, std::optional<std::int64_t> lastDuration) {
    // An empty duration stands for a packet that reports none; the other packets keep `step`.
    Probe probe = frames(count, step);
    probe.packets.back().duration = lastDuration;
    return probe;
}

// The same times as the packets of frames(count, step), in the form the sample check takes.
std::vector<std::int64_t> times(int count, std::int64_t step) {
    std::vector<std::int64_t> result;
    for (int i = 0; i < count; ++i)
        result.push_back(i * step);
    return result;
}

Probe::Stream uhdStream() {
    Probe::Stream stream;
    stream.codec_name = "h264";
    stream.pix_fmt = "yuv420p";
    stream.time_base = "1/30000";
    stream.width = 3840;
    stream.height = 2160;
    stream.start_pts = 0;
    stream.sample_aspect_ratio = "1:1";
    stream.color_range = "tv";
    stream.color_space = "bt709";
    stream.color_transfer = "bt709";
    stream.color_primaries = "bt709";
    return stream;
}

std::shared_ptr<Cache::RangeEntry> prepareRange(Cache& cache, const Cache::Location& location,
                                                const QString& ffmpeg = Fixtures::ffmpeg()) {
    // Blocks until the task has ended, with a token that nothing else can cancel. An empty pointer
    // means that there is no proxy for the location.
    return test::waitForTask(
        cache.prepareRange(location, ffmpeg, Fixtures::ffprobe(), CancellationToken::create()));
}

int videoTrack(const QString& path) {
    return av::MediaAsset::open(path).firstVideoTrack()->id;
}

TEST(SeekPreviewRangeProxyTest, WindowsLieOnAFourSecondGridAndEndAtAFrameOrAtTheTrackEnd) {
    // Anchors round down to a multiple of four seconds; a time that lies on the grid is its own
    // anchor.
    EXPECT_EQ(SeekPreviewWindow::anchor(9.5), 8);
    EXPECT_EQ(SeekPreviewWindow::anchor(12.0), 12);
    EXPECT_EQ(SeekPreviewWindow::anchor(3.999), 0);

    Probe duplicate = frames(90, 1001);
    // Packet 4 already has the time 4 * 1001 = 4004, so two packets now share it.
    duplicate.packets[5].pts = 4004;
    Probe untimed = frames(90, 1001);
    untimed.packets[5].pts.reset();
    // start, end, frame count, last duration
    using Window = std::tuple<std::int64_t, std::int64_t, std::size_t, std::int64_t>;
    // A window starts at the first frame at or after its anchor and ends at the first one at or
    // after six seconds later. For anchor 8, 240 * 1001 = 240240 is the first time past 240000 and
    // 420 * 1001 = 420420 the first past 420000. As anchors are four seconds apart, neighbouring
    // windows overlap by about two.
    const struct {
        const char* name;
        Probe probe;
        int anchor;
        double trackEnd;
        std::optional<Window> expected;
    } cases[] = {
        {"NTSC frames, anchor 8", frames(480, 1001), 8, 16.016, Window{240240, 420420, 180, 1001}},
        {"to the track's end", frames(60, 1001), 0, 2.002, Window{0, 60060, 60, 1001}},
        {"to the track's end, the last frame lengthened", frames(60, 1001, 1500), 0,
         60559.0 / 30000, Window{0, 60559, 60, 1500}},
        {"120 frames per second: 720 frames", frames(800, 250), 0, 800 * 250 / 30000.0,
         Window{0, 180000, 720, 250}},
        {"125 frames per second: 750 frames", frames(900, 240), 0, 900 * 240 / 30000.0, {}},
        {"a track end between two units", frames(60, 1001), 0, 2.00201, {}},
        {"a last packet without duration", frames(60, 1001, std::nullopt), 0, 2.002, {}},
        {"a last packet that ends before the track", frames(60, 1001), 0, 2.1, {}},
        {"a single frame", frames(2, 300000), 0, 20.0, {}},
        {"no frame after the anchor", frames(60, 1001), 4, 2.002, {}},
        {"two packets with one time", duplicate, 0, 3.003, {}},
        {"a packet without time", untimed, 0, 3.003, {}},
    };
    // When the track ends first, its last packet must end exactly there: 59 * 1001 + 1500 = 60559
    // fits, but 60060 does not reach 2.1 * 30000 = 63000, and 2.00201 s is no whole number of
    // units. Six seconds hold 720 frames of 250 units, which pass, or 750 of 240, which do not.
    // Two frames ten seconds apart put just one into the window, which is too few.
    for (const auto& item : cases) {
        const auto window = SeekPreviewWindow::make(item.probe, item.anchor, 30000, item.trackEnd);
        ASSERT_EQ(window.has_value(), item.expected.has_value()) << item.name;
        if (!window)
            continue;
        EXPECT_EQ(Window(window->start, window->end, window->frames.size(), window->lastDuration),
                  *item.expected)
            << item.name;
        // Frame times count from the start of the window, so the first is 0 and the last one plus
        // its duration gives the full length.
        EXPECT_EQ(window->frames.front(), 0) << item.name;
        EXPECT_EQ(window->lastFrame() + window->lastDuration, window->end - window->start)
            << item.name;
    }

    // The window of anchor 8 holds its first frame's time and not the time of the frame at its
    // end.
    const auto window = SeekPreviewWindow::make(frames(480, 1001), 8, 30000, 16.016);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->lastFrame(), 179 * 1001);
    // The lease can be null because `covers` needs the key and the range, not the file.
    const Cache::RangeEntry entry({"/media/source.mp4", "r", 1, 8}, nullptr,
                                  window->sourceRange(30000));
    EXPECT_EQ(entry.sourceRange.start, ticks(8.008));
    EXPECT_EQ(entry.sourceRange.end(), ticks(14.014));
    EXPECT_TRUE(entry.covers({"/media/source.mp4", 1, ticks(8.008)}));
    // This tick lies after the 8 s anchor but before the first frame at 8.008 s, so the proxy has
    // no picture for it.
    EXPECT_FALSE(entry.covers({"/media/source.mp4", 1, ticks(8.008) - 1}));
    // One frame before the end is the start of the last frame. The end itself belongs to the next
    // picture and is refused.
    EXPECT_TRUE(entry.covers({"/media/source.mp4", 1, ticks(14.014 - 1001.0 / 30000)}));
    EXPECT_FALSE(entry.covers({"/media/source.mp4", 1, ticks(14.014)}));
}

TEST(SeekPreviewRangeProxyTest, TheEncodeKeepsExactlyTheWindowsFramesByTheirSourceTimes) {
    const auto window = SeekPreviewWindow::make(frames(480, 1001), 8, 30000, 16.016);
    ASSERT_TRUE(window);
    // The input is read with a margin, from 8.008 - 0.066667 = 7.941333 s to 14.014 + 0.125 s, and
    // `trim` then cuts at exact units. That works because -copyts keeps the source times despite
    // the seek; setpts moves them to 0 afterwards. Passthrough and the 1/30000 time bases keep
    // frames from being dropped, doubled or rounded. With -g 1 each frame is a key frame, and
    // setts gives the last packet, at 420420 - 240240 - 1001 = 179179, its source duration.
    const QStringList expected{"-nostdin",
                               "-hide_banner",
                               "-loglevel",
                               "error",
                               "-noautorotate",
                               "-copyts",
                               "-ss",
                               "7.941333",
                               "-t",
                               "6.197667",
                               "-threads",
                               "2",
                               "-i",
                               "/media/source.mp4",
                               "-map",
                               "0:v:0",
                               "-an",
                               "-filter_threads",
                               "1",
                               "-vf",
                               "trim=start_pts=240240:end_pts=420420,setpts=PTS-240240,scale=1536:"
                               "864:flags=lanczos",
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
                               "-bsf:v",
                               "setts=duration=if(eq(PTS\\,179179)\\,1001\\,DURATION)",
                               "-fs",
                               "16777216",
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
                               "/tmp/proxy/staged.mov"};
    // The byte limit ends up as -fs. The colour options come in the sorted order of the map that
    // colors() returns.
    EXPECT_EQ(SeekPreviewCommand::rangeProxy("/media/source.mp4", uhdStream(), *window,
                                             QSize(1536, 864), 16777216, "/tmp/proxy/staged.mov"),
              expected);

    // From the start of the track: no input seek, and the probe reads from 0.
    const auto first = SeekPreviewWindow::make(frames(60, 1001), 0, 30000, 2.002);
    ASSERT_TRUE(first);
    const QStringList fromStart = SeekPreviewCommand::rangeProxy(
        "/media/source.mp4", uhdStream(), *first, QSize(1536, 864), 4194304, "/tmp/staged.mov");
    // Six fixed arguments come first, so without a seek -t follows at index 6. Its value is the
    // window's end plus the same margin, 2.002 + 0.125 = 2.127.
    EXPECT_FALSE(fromStart.contains("-ss"));
    EXPECT_EQ(fromStart.mid(6, 2), (QStringList{"-t", "2.127000"}));
    // The probe starts a quarter of a second before the anchor, but not before 0. At 120 frames
    // per second, 960 packets span eight seconds, enough for that lead and the six-second window.
    EXPECT_EQ(SeekPreviewCommand::probeInterval(0), "0.000000%+#960");
    EXPECT_EQ(SeekPreviewCommand::probeInterval(8), "7.750000%+#960");
}

TEST(SeekPreviewRangeProxyTest, TheSampleCheckWantsOneSampleAtEachTimeEndingAtTheDuration) {
    const auto index = [](AVRational base, std::vector<av::PacketIndex::Entry> entries) {
        return av::PacketIndex(base, std::move(entries));
    };
    const auto samples = [](int count, std::int64_t step) {
        std::vector<av::PacketIndex::Entry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back({i * step, step, true});
        return entries;
    };
    auto extra = samples(60, 1001);
    // 30500 falls between frame 30 at 30030 and frame 31 at 31031, so it matches no wanted time.
    extra.push_back({30500, 1001, true});
    auto shortLast = samples(60, 1001);
    // 59059 + 900 = 59959 stops short of the duration of 60060.
    shortLast.back().duration = 900;
    auto missing = samples(60, 1001);
    missing.erase(missing.begin() + 10);
    auto beyond = samples(60, 1001);
    // This sample starts exactly at the duration, so it lies outside the part that is played and
    // does no harm.
    beyond.push_back({60060, 1001, true});
    const struct {
        const char* name;
        av::PacketIndex index;
        bool expected;
    } cases[] = {
        {"exact", index({1, 30000}, samples(60, 1001)), true},
        {"exact in another time base", index({1, 60000}, samples(60, 2002)), true},
        {"a sample after the duration is not read", index({1, 30000}, beyond), true},
        {"one sample more", index({1, 30000}, extra), false},
        {"the last sample ends early", index({1, 30000}, shortLast), false},
        {"a sample missing", index({1, 30000}, missing), false},
        {"no samples", index({1, 30000}, {}), false},
    };
    // Times are compared as seconds, not as raw units: a step of 2002 in 1/60000 equals 1001 in
    // 1/30000.
    for (const auto& item : cases)
        EXPECT_EQ(Cache::hasExactSamples(item.index, 60060, times(60, 1001), 30000), item.expected)
            << item.name;
}

TEST(SeekPreviewRangeProxyTest, LocationsAre4kVideoTracksMappedToTheirSources) {
    const QString uhd = Fixtures::uhd();
    const QString fullHd = Fixtures::fullHd();
    const int uhdTrack = videoTrack(uhd);
    // Order counts as well as content, since the two lists are compared pair by pair.
    const auto same = [](const std::vector<Cache::Location>& found,
                         const std::vector<Cache::Location>& expected) {
        return found.size() == expected.size() &&
               std::equal(found.begin(), found.end(), expected.begin(),
                          [](const Cache::Location& a, const Cache::Location& b) {
                              return a.source == b.source && a.trackID == b.trackID &&
                                     a.time == b.time;
                          });
    };
    EXPECT_TRUE(same(Cache::locations({uhd, std::nullopt, std::nullopt}, ticks(1.2)),
                     {{uhd, uhdTrack, ticks(1.2)}}));
    EXPECT_TRUE(Cache::locations({fullHd, std::nullopt, std::nullopt}, ticks(0.5)).empty());

    // A 4K piece from 0.5 s placed at 1 s over a 1080p track and a black one.
    av::Composition composition;
    composition.addTrack(av::MediaType::video, 1);
    // The range is a start and a length in the source, followed by the place in the composition.
    // At 1.2 s the piece has run for 0.2 s, so the source time is 0.5 + 0.2 = 0.7 s.
    composition.insertTimeRange(1, uhd, uhdTrack, {ticks(0.5), ticks(1)}, ticks(1));
    composition.addTrack(av::MediaType::video, 2);
    composition.insertTimeRange(2, fullHd, videoTrack(fullHd), {0, ticks(1)}, 0);
    composition.insertTimeRange(2, fullHd, videoTrack(fullHd), {0, ticks(1)}, ticks(1));
    composition.addTrack(av::MediaType::video, 3);
    composition.insertBlackTimeRange(3, {0, ticks(2)});
    const Cache::PlayedAsset composed{{}, std::nullopt, composition};
    EXPECT_TRUE(same(Cache::locations(composed, ticks(1.2)), {{uhd, uhdTrack, ticks(0.7)}}));
    // The 4K piece has not begun at 0.5 s, and neither the 1080p track nor the black one counts.
    EXPECT_TRUE(Cache::locations(composed, ticks(0.5)).empty());
}

TEST(SeekPreviewRangeProxyTest, ARangeProxyIsBuiltServedDuringOtherBuildsAndRebuiltAfterATouch) {
    QTemporaryDir folder;
    const QString source = folder.filePath("source.mp4");
    // Works on a copy because the file's time is changed further down, which would disturb others
    // that use the fixture.
    ASSERT_TRUE(QFile::copy(Fixtures::uhd(), source));
    const int track = videoTrack(source);
    Cache cache;
    const std::shared_ptr<Cache::RangeEntry> entry = prepareRange(cache, {source, track, ticks(1)});
    ASSERT_TRUE(entry);
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(entry->isCurrent());
    // The requested second 1 lies in the window of anchor 0, and the key carries that anchor
    // rather than the time.
    EXPECT_EQ(entry->key,
              (Cache::RangeKey{QDir::cleanPath(source),
                               TrackingReprojection::sourceIdentity(source), track, 0}));
    // The whole 2.002 s track: the window runs to its end.
    EXPECT_EQ(entry->sourceRange, (av::TimeRange{0, ticks(2.002)}));
    EXPECT_EQ(QFileInfo(entry->file->url).fileName(), "video.mov");
    EXPECT_LE(entry->file->bytes, 16777216);
    EXPECT_EQ(Fixtures::ownProxyFolders(),
              QStringList{QFileInfo(entry->file->url).dir().dirName()});
    EXPECT_EQ(cache.rangeEntries(), std::vector{entry});

    const av::MediaAsset proxy = av::MediaAsset::open(entry->file->url);
    const auto samples = proxy.packetIndex(proxy.firstVideoTrack()->id);
    ASSERT_EQ(samples->size(), 60u);
    // All samples must be key frames at their source times, so that a seek to a frame needs no
    // other frame to decode it.
    for (std::size_t i = 0; i < samples->size(); ++i) {
        EXPECT_EQ(samples->entries()[i].pts, std::int64_t(i) * 1001) << i;
        EXPECT_TRUE(samples->entries()[i].key) << i;
    }
    EXPECT_EQ(samples->entries().back().duration, 1001);
    EXPECT_TRUE(Cache::hasExactSamples(*samples, 60060, times(60, 1001), 30000));

    // A paused frame of the source's copy that reads the proxy is the exact source frame.
    const auto copy = Cache::replacingVideo({source, std::nullopt, std::nullopt}, {entry});
    ASSERT_TRUE(copy);
    // The source is read at the proxy's size, as the two pictures are compared pixel by pixel.
    av::VideoFrameReader::Options options;
    options.maximumSize = QSize(1536, 864);
    av::VideoFrameReader reader(source, options);
    av::VideoComposition video;
    video.renderSize = QSize(1536, 864);
    av::CompositionReader composed(*copy, video, {});
    // Frame 45 starts at 45 * 1001 / 30000 = 1.5015 s, well inside the window.
    const double time = 45 * 1001.0 / 30000;
    const QImage proxied = composed.frameAt(ticks(time));
    const double exact = test::lumaPsnr(proxied, reader.frameAt(time).image);
    EXPECT_GE(exact, 40);
    // Neighbouring frames can look much alike, so a high value alone would not reveal a proxy
    // shifted by one frame. The right frame has to win by 5 dB.
    EXPECT_GT(exact, test::lumaPsnr(proxied, reader.frameAt(time - 1001.0 / 30000).image) + 5);

    // While another build holds the gate, a covered location is answered from the cache (also
    // under another spelling of the path) and any other gets nothing at once.
    ASSERT_TRUE(cache.beginBuild());
    EXPECT_EQ(prepareRange(cache, {folder.path() + "/./source.mp4", track, ticks(0.5)}), entry);
    const QString other = Fixtures::uhdRotated();
    // The gate is taken, so this request returns without a proxy instead of waiting, and the
    // folder count shows that nothing was started.
    EXPECT_FALSE(prepareRange(cache, {other, videoTrack(other), ticks(0.5)}));
    EXPECT_EQ(Fixtures::ownProxyFolders().size(), 1);
    cache.finishBuild();

    // A touched source makes the proxy stale: not shown, not reused, built anew.
    QFile file(source);
    // Qt sets a file time through an open file. Ten seconds ahead differs from the copy's own time
    // even where the file system stores times coarsely.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                 QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(entry->isCurrent());
    EXPECT_FALSE(Cache::replacingVideo({source, std::nullopt, std::nullopt}, {entry}));
    const std::shared_ptr<Cache::RangeEntry> fresh = prepareRange(cache, {source, track, ticks(1)});
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, entry);
    EXPECT_TRUE(fresh->isCurrent());
    // Building anew does not remove the stale entry: both stay in the list, the older one first.
    EXPECT_EQ(cache.rangeEntries(), (std::vector{entry, fresh}));
}

TEST(SeekPreviewRangeProxyTest, LocationsThatCannotGetAProxyGetNothingAndLeaveNoFolder) {
    const QString uhd = Fixtures::uhd();
    const int track = videoTrack(uhd);
    // The locations are functions so that a fixture is opened when its case runs, not while the
    // table is set up.
    const struct {
        const char* name;
        std::function<Cache::Location()> location;
    } cases[] = {
        {"another track id",
         [&] {
             return Cache::Location{uhd, track + 1, ticks(1)};
         }},
        {"after the track's end",
         [&] {
             // The track ends at 2.002 s, so 2.1 s is past its last frame.
             return Cache::Location{uhd, track, ticks(2.1)};
         }},
        {"a negative time",
         [&] {
             return Cache::Location{uhd, track, ticks(-1)};
         }},
        {"a relative path",
         [&] {
             return Cache::Location{"seek-uhd.mp4", track, ticks(1)};
         }},
        {"1080p",
         [] {
             return Cache::Location{Fixtures::fullHd(), videoTrack(Fixtures::fullHd()), ticks(0.5)};
         }},
        {"10-bit",
         [] {
             return Cache::Location{Fixtures::uhdTenBit(), videoTrack(Fixtures::uhdTenBit()),
                                    ticks(0.3)};
         }},
        {"a BT.2020 matrix",
         [] {
             return Cache::Location{Fixtures::uhdWideColor(), videoTrack(Fixtures::uhdWideColor()),
                                    ticks(0.3)};
         }},
    };
    // A new cache for each case keeps an entry or a closed gate of one from deciding the next.
    for (const auto& item : cases) {
        Cache cache;
        EXPECT_FALSE(prepareRange(cache, item.location())) << item.name;
        EXPECT_FALSE(cache.isBuilding()) << item.name;
        EXPECT_TRUE(cache.rangeEntries().empty()) << item.name;
        EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty()) << item.name;
    }
}

TEST(SeekPreviewRangeProxyTest, NoBuildStartsWithLessThan4MiBOfBudgetLeft) {
    QTemporaryDir base;
    // The lease removes the folder its file is in, so the file gets a subfolder and the temporary
    // folder itself stays.
    QDir(base.path()).mkdir("held");
    QFile held(base.filePath("held/video.mov"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.close();
    // Proxies still shown elsewhere hold 45 of the 48 MiB.
    const auto lease = std::make_shared<Cache::FileLease>(held.fileName(), 45 * 1024 * 1024);
    Cache cache;
    // 48 - 45 leaves 3 MiB. The lease belongs to no range entry, so there is nothing to evict that
    // would bring the budget back over the limit.
    cache.recordFile(lease);
    const QString source = Fixtures::uhd();
    EXPECT_FALSE(prepareRange(cache, {source, videoTrack(source), ticks(1)}));
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty());
}

TEST(SeekPreviewRangeProxyTest, CancellingTheEncodeLeavesNoFolderAndAnOpenGate) {
    const QString source = Fixtures::uhd();
    QTemporaryDir programs;
    // Replaces ffmpeg alone; the real ffprobe still runs, so the build gets as far as the encode
    // and then hangs there.
    test::FakeProgram slow;
    slow.sleepSeconds = 60;
    const QString ffmpeg = slow.write(programs.path(), "ffmpeg");
    Cache cache;
    const auto token = CancellationToken::create();
    bool cancelled = false;
    const Cache::Location location{source, videoTrack(source), ticks(1)};
    const QString ffprobe = Fixtures::ffprobe();
    // The coroutine uses the captured variables after this function has moved on, so the lambda
    // and the locals it refers to must outlive `running`.
    auto build = [&]() -> QCoro::Task<> {
        try {
            // Named arguments: GCC 12 mishandles temporaries inside co_await.
            auto preparing = cache.prepareRange(location, ffmpeg, ffprobe, token);
            co_await std::move(preparing);
        } catch (const CancelledError&) {
            cancelled = true;
        }
    };
    auto running = build();
    // The script records its arguments before it sleeps.
    ASSERT_TRUE(test::waitUntil([&] {
        // The output path is the last argument, so finding it shows that probing is over and the
        // encode has begun. Cancelling earlier would test another step.
        const QStringList arguments = test::FakeProgram::recordedArguments(ffmpeg);
        return !arguments.isEmpty() && arguments.last().endsWith("staged.mov");
    }));
    EXPECT_EQ(Fixtures::ownProxyFolders().size(), 1);
    token->cancel();
    // Cancelling is a request that the task answers later by throwing CancelledError. The state is
    // checked after that, when the gate must be open again and the folder gone.
    ASSERT_TRUE(test::waitUntil([&] { return cancelled; }));
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_TRUE(cache.rangeEntries().empty());
    EXPECT_TRUE(Fixtures::ownProxyFolders().isEmpty());
}

} // namespace
} // namespace morvane
