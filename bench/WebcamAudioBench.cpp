// The webcam recording's sound laid under its pieces.
//
// Input: a one-hour camera file (640 × 360 H.264 with AAC at 48 kHz stereo, a 60 s clip looped by
// stream copy) and 120 pieces of 20 s, one every 30 s, each playing the camera 5 s later than
// its place: a one-hour timeline, 172,800,000 frames of 48 kHz stereo float written.
//   coldMaterialize  WebcamAudioService::materialize on an empty cache folder with the camera
//                    file touched to a new modification time, so that no cache of any kind knows
//                    it: ffprobe's run, the whole camera sound decoded once to 48 kHz float
//                    (ffmpeg), the render of the 120 pieces with their gaps, the publication and
//                    the pruning
//   warmMaterialize  the same call with another piece layout (one piece a little shorter, as
//                    after a split) on the same folder: the decoded camera sound is found again,
//                    the pieces are rendered anew
//   ffmpegLayout     one ffmpeg command that decodes the camera and lays the same pieces out:
//                    atrim and asetpts per piece, anullsrc for the gaps, concat, written as 32-bit
//                    float CAF; process start included
// Reported: cold / ffmpeg (target at most 1.0) and warm / ffmpeg (target at most 0.1). Both
// sides run one decoder and one writer at a time, so the two-core case is the usual one:
// `taskset -c 0,1 build/WebcamAudioBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "platform/TemporaryFolder.h"
#include "tools/ToolLocator.h"
#include "webcam/WebcamAudioService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <sys/time.h>

using namespace morvane;

namespace {

constexpr int pieceCount = 120;
constexpr double pieceLength = 20;
constexpr double spacing = 30;
constexpr double delay = 5;

QString folderPath;
QString cameraFile;
QString ffprobe;
QString warmCache;
bench::Runs runs;
int run = 0;

std::vector<VideoMediaOverlay> pieces(double shortening) {
    const QUuid group = QUuid::createUuid();
    std::vector<VideoMediaOverlay> list;
    for (int i = 0; i < pieceCount; ++i) {
        VideoMediaOverlay piece;
        piece.kind = VideoMediaKind::video;
        piece.sourcePath = cameraFile;
        piece.sourceDuration = 3600;
        piece.start = spacing * i;
        piece.end = piece.start + pieceLength - (i == pieceCount / 2 ? shortening : 0);
        piece.sourceOffset = piece.start + delay;
        piece.webcamGroupID = group;
        list.push_back(piece);
    }
    return list;
}

bool materialize(const std::vector<VideoMediaOverlay>& layout, const QString& cache) {
    bool done = false;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            QCoro::Task<std::optional<VideoAudioClip>> task = WebcamAudioService::materialize(
                layout, ffprobe, {}, cache, CancellationToken::create());
            done = (co_await std::move(task)).has_value();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
    }());
    return done;
}

void coldMaterialize(benchmark::State& state) {
    runs.time(state, "cold", [] {
        // A new modification time gives the camera a new identity: new keys everywhere.
        const timeval times[2] = {{1'000'000'000 + ++run, 0}, {1'000'000'000 + run, 0}};
        ::utimes(QFile::encodeName(cameraFile).constData(), times);
        if (!warmCache.isEmpty())
            QDir(warmCache).removeRecursively();
        warmCache = QDir(folderPath).filePath(QStringLiteral("cache-%1").arg(run));
        return materialize(pieces(0), warmCache);
    });
}
BENCHMARK(coldMaterialize)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void warmMaterialize(benchmark::State& state) {
    int layout = 0;
    runs.time(state, "warm", [&] {
        // Each run a layout not rendered before; the previous rendering is removed so that the
        // folder does not grow.
        for (const QString& name : QDir(warmCache).entryList({QStringLiteral("raw-webcam-*")}))
            QFile::remove(QDir(warmCache).filePath(name));
        return materialize(pieces(0.5 * ++layout), warmCache);
    });
}
BENCHMARK(warmMaterialize)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The same layout as one ffmpeg filter graph.
QString layoutGraph() {
    QString graph = QStringLiteral("[0:a]aformat=sample_fmts=flt:sample_rates=48000:"
                                   "channel_layouts=stereo,asplit=%1")
                        .arg(pieceCount);
    for (int i = 0; i < pieceCount; ++i)
        graph += QStringLiteral("[s%1]").arg(i);
    graph += u';';
    QString inputs;
    double position = 0;
    const std::vector<VideoMediaOverlay> layout = pieces(0);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const VideoMediaOverlay& piece = layout[i];
        if (piece.start > position) {
            graph += QStringLiteral("anullsrc=r=48000:cl=stereo,aformat=sample_fmts=flt,"
                                    "atrim=duration=%1[g%2];")
                         .arg(piece.start - position)
                         .arg(i);
            inputs += QStringLiteral("[g%1]").arg(i);
        }
        graph += QStringLiteral("[s%1]atrim=start=%2:end=%3,asetpts=PTS-STARTPTS[p%1];")
                     .arg(i)
                     .arg(piece.sourceOffset)
                     .arg(piece.sourceOffset + piece.duration());
        inputs += QStringLiteral("[p%1]").arg(i);
        position = piece.end;
    }
    const int segments = int(inputs.count(u'['));
    return graph + inputs + QStringLiteral("concat=n=%1:v=0:a=1[out]").arg(segments);
}

void ffmpegLayout(benchmark::State& state) {
    const QString output = QDir(folderPath).filePath(QStringLiteral("ffmpeg-layout.caf"));
    const QString graph = layoutGraph();
    runs.time(state, "ffmpeg", [&] {
        const bool ran = bench::runFfmpeg({"-i", cameraFile, "-filter_complex", graph, "-map",
                                           "[out]", "-c:a", "pcm_f32le", output});
        QFile::remove(output);
        return ran;
    });
}
BENCHMARK(ffmpegLayout)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.isComplete()) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }
    ffprobe = *tools.ffprobe;
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    cameraFile = folder.filePath(QStringLiteral("camera.mp4"));
    if (!bench::makeLoopedHour(folder.filePath(QStringLiteral("minute.mp4")), 48'000, cameraFile)) {
        std::fprintf(stderr, "ffmpeg could not make the camera file\n");
        return 1;
    }
    bench::warm(cameraFile);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nOne-hour camera file, 120 pieces of 20 s:\n");
    runs.printRatio("cold", "ffmpeg", "  cold (decode + render)", " (target at most 1.0)");
    runs.printRatio("warm", "ffmpeg", "  warm, new layout (decoded sound cached)",
                    " (target at most 0.1)");
    return 0;
}
