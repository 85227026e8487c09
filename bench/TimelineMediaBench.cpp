// The media of an edited main track, on a 10-minute 1080p30 H.264/AAC source (key frames every
// 10 s, a long group of pictures) and on 30 s of 2160p30 H.264 (key frames every 10 s):
// - The reference soundtrack of a 10-piece edit (30 s from every minute, 300 s in all; on the
//   2160p file 1.5 s from every 3 s, 15 s in all), built from nothing each time (cache emptied):
//   the cache key, one opening of the source's sound in the process (its header and stream
//   information; the file's facts were read once beforehand, as loading the document does),
//   decoding each piece at its own samples (a seek between pieces, a tenth of a second of
//   pre-roll after each, nothing of the gaps), writing the CAF file and publishing it. No
//   process runs. Against one `ffmpeg -i SRC -t LENGTH -vn -ar 48000 -ac 2 -c:a pcm_f32le
//   out.caf` process over the same total length (process start, opening, decoding and
//   writing). Timed as whole commands on the wall clock; the ratio is ours / ffmpeg's, target
//   at most 1.5.
// - From a removal to a playable edited item on the source-only path, for 10 and 100 spans:
//   making the edit (BaseTimeline::removing), the composition (opening the source, laying out
//   every slice on every track, on a worker) and the player item until it is ready to play.
//   The source is opened and its packet index read once beforehand, as loading the document
//   does: the composition and the item take the source's facts from memory and read its header
//   again, nothing more. Target at most 50 ms for 100 spans. No process runs on this path.
// Run it on two cores as well: `taskset -c 0,1 build/TimelineMediaBench`.

#include "BenchFfmpeg.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PlayerItem.h"
#include "render/BaseTimelineService.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using namespace morvane;

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class T> T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// `count` spans of `length` seconds, one from the start of every (duration / count) seconds of
// the source.
BaseTimeline spaced(double sourceDuration, int count, double length) {
    std::vector<BaseTimelineSpan> spans;
    const double step = sourceDuration / count;
    for (int i = 0; i < count; ++i)
        spans.push_back(
            {QUuid::createUuid(), i * step, i * step + length, false, std::nullopt, std::nullopt});
    return {sourceDuration, CowVector<BaseTimelineSpan>(std::move(spans))};
}

void referenceSoundtrack(const QString& source, double sourceDuration, double pieceLength,
                         const QString& folder) {
    // Loading the document has read the source's facts already.
    av::MediaAsset::open(source);
    const MediaTools tools = ToolLocator::locateMediaTools();
    const BaseTimeline timeline = spaced(sourceDuration, 10, pieceLength);
    const QString length = QString::number(timeline.duration());
    const QString cache = folder + QStringLiteral("/reference-cache");
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int run = 0; run < 5; ++run) {
        QDir(cache).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        finish(BaseTimelineService::audioReference(source, timeline, 1, tools, cache,
                                                   CancellationToken::create()));
        ours.push_back(milliseconds(clock));
        clock.restart();
        if (!bench::runFfmpeg({"-i", source, "-t", length, "-vn", "-ar", "48000", "-ac", "2",
                               "-c:a", "pcm_f32le", folder + QStringLiteral("/whole.caf")}))
            throw std::runtime_error("ffmpeg failed");
        theirs.push_back(milliseconds(clock));
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("  reference soundtrack, 10 pieces, %s s: ours %.0f ms, ffmpeg in one run "
                "%.0f ms: ratio %.2f (target <= 1.5)\n",
                qPrintable(length), a, b, a / b);
}

void removalToItem(const QString& source, double sourceDuration, int spans, double length) {
    // Loading the document has opened the source and read its packet index already.
    const av::MediaAsset asset = av::MediaAsset::open(source);
    asset.packetIndex(asset.firstVideoTrack()->id);
    const MediaTools tools = ToolLocator::locateMediaTools();
    const BaseTimeline before = spaced(sourceDuration, spans + 1, length);
    std::vector<double> times;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer clock;
        clock.start();
        const BaseTimelineSlice removed = before.slices()[std::size_t(run % spans)];
        const std::optional<BaseTimelineEdit> edit =
            before.removing(removed.displayStart, removed.displayEnd);
        av::Composition composition = finish(
            BaseTimelineService::prepare(source, edit->after, tools, CancellationToken::create()));
        const auto item =
            av::PlayerItem::forComposition(std::move(composition), av::VideoComposition{});
        QEventLoop loop;
        QObject::connect(item.get(), &av::PlayerItem::statusChanged, &loop, &QEventLoop::quit);
        if (item->status() == av::PlayerItem::Status::unknown)
            loop.exec();
        if (item->status() != av::PlayerItem::Status::readyToPlay)
            throw std::runtime_error("the item did not become ready");
        times.push_back(milliseconds(clock));
    }
    std::sort(times.begin(), times.end());
    std::printf("  removal to a playable item, %d spans: median %.1f ms, worst %.1f ms "
                "(target <= 50 ms for 100)\n",
                spans, median(times), times.back());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString minute = folder.filePath(QStringLiteral("minute.mp4"));
    const QString hd = folder.filePath(QStringLiteral("1080p-10min.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p.mp4"));
    if (!bench::makeTenMinutes1080p(minute, hd) ||
        !bench::makeLongGopClip(QStringLiteral("3840x2160"), 30, uhd)) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    try {
        std::printf("1080p30 H.264/AAC, 10 min, key frames every 10 s\n");
        referenceSoundtrack(hd, 600, 30, folder.path());
        removalToItem(hd, 600, 10, 0.5);
        removalToItem(hd, 600, 100, 0.5);
        std::printf("2160p30 H.264/AAC, 30 s, key frames every 10 s\n");
        referenceSoundtrack(uhd, 30, 1.5, folder.path());
        removalToItem(uhd, 30, 100, 0.25);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
