// Time to an exact paused frame at random times of a 4K long-GOP source (10 s of 3840x2160
// H.264, one key frame every 300 frames), decoded from the source and through the seek-preview
// proxies: the whole-source proxy and a 6-second range proxy. Frames are made at the proxies'
// size (1536x864), as a paused preview shows them. Prints milliseconds per frame and the time
// each proxy took to build.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"
#include "playback/editing/SeekPreviewCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>

using namespace morvane;

namespace {

// Both reader set-ups take this one size, so a source frame and a proxy frame are delivered at
// equal dimensions and the ratios compare like with like. It is 0.4 of 3840x2160 on each side,
// which keeps the 16:9 shape.
const QSize previewSize(1536, 864);

// Runs a build to its end on the event loop; a failure is reported and gives no result.
template <class T> T finish(QCoro::Task<T> task) {
    // The catch has to sit in a coroutine that awaits the task, because a failed build throws at
    // the co_await. The task is a by-value parameter, so it lives in the coroutine's own frame
    // while the build is suspended. For the shared pointers built here T() is null, which main
    // tests before using either proxy.
    auto settle = [](QCoro::Task<T> running) -> QCoro::Task<T> {
        try {
            co_return co_await std::move(running);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the build failed: %s\n", error.what());
            co_return T();
        }
    };
    return QCoro::waitFor(settle(std::move(task)));
}

struct Timing {
    double mean = 0;
    double worst = 0;
};

// Times each call on its own, in milliseconds, up to the moment frameAt returns, so frameAt must
// finish its work before returning. Each elapsed time is divided by the count as it is added: with
// 12 times, a 24 ms frame adds 2 ms to the mean. An empty list leaves both figures at 0.
Timing measure(const std::vector<double>& times, const std::function<void(double)>& frameAt) {
    Timing timing;
    QElapsedTimer clock;
    for (double t : times) {
        clock.restart();
        frameAt(t);
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        timing.mean += elapsed / double(times.size());
        timing.worst = std::max(timing.worst, elapsed);
    }
    return timing;
}

// Draws from the caller's generator and advances it, so the order of the calls decides which times
// each list gets. The times stay in drawn order, unsorted, which makes the reader jump both
// forwards and backwards.
std::vector<double> randomTimes(std::mt19937& random, double from, double to, int count) {
    std::uniform_real_distribution<double> times(from, to);
    std::vector<double> samples(std::size_t(count), 0.0);
    for (double& t : samples)
        t = times(random);
    return samples;
}

// One reader serves the whole list and is constructed before the clock runs, so the cost of
// opening the file is not in the figures.
Timing fromSource(const QString& source, const std::vector<double>& times) {
    av::VideoFrameReader::Options options;
    options.maximumSize = previewSize;
    av::VideoFrameReader reader(source, options);
    return measure(times, [&reader](double t) { reader.frameAt(t); });
}

// The list must not be empty, because its first time is also used for the untimed read that
// precedes the measurement.
Timing throughComposition(const av::Composition& composition, const std::vector<double>& times) {
    av::VideoComposition video;
    video.renderSize = previewSize;
    av::CompositionReader reader(composition, video, {});
    // Open the readers first, as a player item that is ready has.
    reader.frameAt(av::MediaTime::ticks(times.front()));
    return measure(times, [&reader](double t) { reader.frameAt(av::MediaTime::ticks(t)); });
}

void print(const char* what, const Timing& timing) {
    std::printf("  %-34s %8.1f ms mean, %8.1f ms worst\n", what, timing.mean, timing.worst);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("4k-long-gop.mp4"));
    // 10 s at 30 fps is 300 frames. With a key frame interval of 300 and scene-cut key frames
    // turned off, only the first frame is a key frame, so a frame late in the file depends on a
    // long run of frames before it.
    if (!bench::runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=3840x2160:rate=30:duration=10",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=1000:sample_rate=48000:duration=10",
                           "-map",
                           "0:v",
                           "-map",
                           "1:a",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-g",
                           "300",
                           "-keyint_min",
                           "300",
                           "-sc_threshold",
                           "0",
                           "-pix_fmt",
                           "yuv420p",
                           "-colorspace",
                           "bt709",
                           "-color_primaries",
                           "bt709",
                           "-color_trc",
                           "bt709",
                           "-color_range",
                           "tv",
                           "-c:a",
                           "aac",
                           source})) {
        std::fprintf(stderr, "ffmpeg could not make the 4K file\n");
        return 1;
    }
    const int track = av::MediaAsset::open(source).firstVideoTrack()->id;
    // The fixed seed repeats the same times from run to run, as long as the two lists below are
    // drawn in the same order.
    std::mt19937 random(7);
    // The last frame starts at 299/30, about 9.967 s, so an upper bound of 9.95 keeps every time
    // short of the end of the video.
    const std::vector<double> anywhere = randomTimes(random, 0, 9.95, 12);
    // These bounds, the 5.0 s in the range request and the window named in the printed heading
    // belong together; change them as one.
    const std::vector<double> inWindow = randomTimes(random, 4, 9.95, 12);

    SeekPreviewCache cache;
    QElapsedTimer clock;
    clock.start();
    // The builds run one after the other, each waited for to its end, so neither build time
    // includes work of the other.
    const std::shared_ptr<SeekPreviewCache::Entry> whole =
        finish(cache.prepare(source, ffmpeg, ffprobe, CancellationToken::create()));
    const double wholeBuild = double(clock.elapsed());
    clock.restart();
    const std::shared_ptr<SeekPreviewCache::RangeEntry> range = finish(cache.prepareRange(
        {source, track, av::MediaTime::ticks(5.0)}, ffmpeg, ffprobe, CancellationToken::create()));
    const double rangeBuild = double(clock.elapsed());
    if (!whole || !range) {
        std::fprintf(stderr, "no proxy was made\n");
        return 1;
    }
    // The range proxy is measured through a composition made from the source, and it is read at
    // the same unshifted times as the source itself.
    const std::optional<av::Composition> ranged =
        SeekPreviewCache::replacingVideo({source, std::nullopt, std::nullopt}, {range});
    if (!ranged) {
        std::fprintf(stderr, "the range proxy could not replace the source's video\n");
        return 1;
    }

    std::printf("exact paused frame of a 10 s 3840x2160 H.264 source, GOP 300, at 1536x864:\n");
    std::printf("random times in 0…10 s:\n");
    // Source and proxy get the same list of times, so each speed-up compares the same moments of
    // the video.
    const Timing source10 = fromSource(source, anywhere);
    const Timing whole10 = throughComposition(whole->asset, anywhere);
    print("from the source", source10);
    print("through the whole-source proxy", whole10);
    std::printf("random times in the range window 4…10 s:\n");
    const Timing sourceWindow = fromSource(source, inWindow);
    const Timing rangeWindow = throughComposition(*ranged, inWindow);
    print("from the source", sourceWindow);
    print("through the range proxy", rangeWindow);
    // Each ratio divides the source's mean by the proxy's mean over the same list: 300 ms against
    // 20 ms prints 15.0x. Build times are left out of it and printed separately below.
    std::printf("speed-up: whole-source proxy %.1fx, range proxy %.1fx\n",
                source10.mean / whole10.mean, sourceWindow.mean / rangeWindow.mean);
    std::printf("builds: whole-source proxy %.1f s (%.1f MiB), range proxy %.1f s (%.1f MiB)\n",
                wholeBuild / 1000, double(whole->file->bytes) / 1048576, rangeBuild / 1000,
                double(range->file->bytes) / 1048576);
    return 0;
}
