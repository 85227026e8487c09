// The analysis copy of an edited main track, on a 10-minute 1080p30 H.264/AAC source (key frames
// every 10 s, a long group of pictures):
// - The copy of a 3-piece edit totalling 300 s (source 0–100 s, 250–350 s and 500–600 s), built
//   from nothing each time (cache emptied): the probes, every piece rendered by its own ffmpeg
//   (analysis encoding: veryfast, CRF 14, a key frame every 0.5 s, no B-frames), meanwhile the
//   sound (the edited track's reference soundtrack and its AAC encoding, two more ffmpeg runs)
//   in processes of its own, the join of pictures and sound by stream copy, the length check
//   and the publishing. Against one `ffmpeg -i SRC -t 300 -c:v libx264 -preset veryfast -crf 14 -g
//   15 -bf 0 -c:a aac out.mov` process: the same encoding of the same length without the montage
//   (process start, decoding, encoding, writing). Whole commands on the wall clock; the ratio
//   is ours / ffmpeg's, target at most 1.3.
// - The mean time of one exact frame (the engine's still at zero tolerance, full size) at 30
//   random display times, in the copy against the same display times read from the source
//   where the edited track takes them (each read from a fresh generator, so no decoded group
//   of pictures is reused): the copy's half-second key frames should make it cheaper.
// Run it on two cores as well: `taskset -c 0,1 build/AnalysisCopyBench`.

#include "BenchFfmpeg.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/ImageGenerator.h"
#include "render/BaseTimelineService.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <exception>
#include <random>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

BaseTimeline threePieces() {
    std::vector<BaseTimelineSpan> spans;
    for (const double start : {0.0, 250.0, 500.0})
        spans.push_back(
            {QUuid::createUuid(), start, start + 100, false, std::nullopt, std::nullopt});
    return {600, CowVector<BaseTimelineSpan>(std::move(spans))};
}

double exactFrame(const QString& path, double time) {
    QElapsedTimer clock;
    clock.start();
    av::ImageGenerator generator(path);
    if (generator.image(time).image.isNull())
        throw std::runtime_error("no frame");
    return milliseconds(clock);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString minute = folder.filePath(QStringLiteral("minute.mp4"));
    const QString source = folder.filePath(QStringLiteral("1080p-10min.mp4"));
    if (!bench::makeTenMinutes1080p(minute, source)) {
        std::fprintf(stderr, "ffmpeg could not make the test file\n");
        return 1;
    }
    try {
        const MediaTools tools = ToolLocator::locateMediaTools();
        const BaseTimeline timeline = threePieces();
        const QString cache = folder.filePath(QStringLiteral("analysis-cache"));
        QDir(cache).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        const QString copy = QCoro::waitFor(BaseTimelineService::analysisSource(
            source, timeline, tools, cache, CancellationToken::create()));
        const double ours = milliseconds(clock);
        clock.restart();
        if (!bench::runFfmpeg({"-i", source, "-t", "300", "-c:v", "libx264", "-preset", "veryfast",
                               "-crf", "14", "-g", "15", "-bf", "0", "-c:a", "aac",
                               folder.filePath(QStringLiteral("plain.mov"))}))
            throw std::runtime_error("ffmpeg failed");
        const double theirs = milliseconds(clock);
        std::printf("1080p30 H.264/AAC, 10 min, key frames every 10 s\n");
        std::printf("  analysis copy, 3 pieces, 300 s: ours %.0f ms, ffmpeg in one run %.0f ms: "
                    "ratio %.2f (target <= 1.3)\n",
                    ours, theirs, ours / theirs);

        std::mt19937 random(7);
        std::uniform_real_distribution<double> display(0, 299.9);
        double inCopy = 0;
        double inSource = 0;
        constexpr int samples = 30;
        for (int i = 0; i < samples; ++i) {
            const double time = display(random);
            const double sourceTime =
                timeline.mapping(time) ? timeline.mapping(time)->sourceTime : time;
            inCopy += exactFrame(copy, time);
            inSource += exactFrame(source, sourceTime);
        }
        std::printf("  exact frame at a random display time: copy %.1f ms, source %.1f ms "
                    "(mean of %d)\n",
                    inCopy / samples, inSource / samples, samples);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
