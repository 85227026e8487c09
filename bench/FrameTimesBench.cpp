// The exact frame times of an inserted video's used part, as its background removal records
// them: VideoMediaBackgroundRemovalAnalysisService::sourceFrameTimes over the whole of a file,
// against `ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 FILE`.
// Files, made once and kept in the private temporary folder ("bench-media"):
//   mp4   ten minutes of 1920 × 1080 testsrc2 at 30 frames a second, H.264 with a key frame
//         every 10 s (one minute encoded, looped by stream copy), about 18,000 frames
//   mkv   the same stream copied into Matroska, which has no sample table: every packet is read
// The sides, each in the same process run after run, with the page cache warm:
//   cold     opening the file with the media engine, reading its packet index (no decoding) and
//            walking it over the whole file. The file's modification time is moved before each
//            run (outside the timing), so the engine meets a new identity of the file and reads
//            it again, as it does for a file it has not seen.
//   warm     the same call again on the same version of the file: the packet index and the
//            file's facts are those read before.
//   ffprobe  /usr/bin/ffprobe with the command above as a new process, start to exit, its
//            output read (process start, opening the file, reading every video packet).
// Each is the median of 7 runs. Targets: cold at most 1 × ffprobe, warm at most 0.05 × ffprobe.
// Run it on two cores as well: `taskset -c 0,1 build/FrameTimesBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace morvane;

namespace {

const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
constexpr int iterations = 7;
// Frames of ten minutes at 30 a second.
constexpr std::size_t expectedFrames = 18000;
// Past the end of the file: the looped copies run a little beyond ten minutes.
constexpr double wholeFile = 601;

bench::Runs runs;
// The cold runs, timed here since each is prepared outside its timing.
std::map<std::string, std::vector<double>> coldSeconds;

bool frameTimes(const QString& file) {
    try {
        const std::size_t count =
            VideoMediaBackgroundRemovalAnalysisService::sourceFrameTimes(file, 0, wholeFile).size();
        if (count == expectedFrames)
            return true;
        std::fprintf(stderr, "%zu frame times instead of %zu\n", count, expectedFrames);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the frame times failed: %s\n", error.what());
    }
    return false;
}

// A new identity for the file: the engine's caches know it no more.
void touch(const QString& file) {
    QFile handle(file);
    if (!handle.open(QIODevice::ReadWrite))
        return;
    const QDateTime modified = handle.fileTime(QFileDevice::FileModificationTime);
    handle.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime);
}

void cold(benchmark::State& state, const std::string& name, const QString& file) {
    for (auto _ : state) {
        state.PauseTiming();
        touch(file);
        state.ResumeTiming();
        const double seconds = bench::secondsOfRun([&] { return frameTimes(file); });
        if (seconds < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        coldSeconds[name].push_back(seconds);
    }
}

bool probeProcess(const QString& file) {
    QProcess process;
    process.start(ffprobe, {"-v", "error", "-select_streams", "v", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", file});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return false;
    return process.readAllStandardOutput().count('\n') >= qsizetype(expectedFrames);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString folder = TemporaryFolder::path() + QStringLiteral("/bench-media");
    QDir().mkpath(folder);
    const QString mp4 = folder + QStringLiteral("/frametimes-10min-1080p.mp4");
    const QString mkv = folder + QStringLiteral("/frametimes-10min-1080p.mkv");
    if (!(QFile::exists(mp4) ||
          bench::makeTenMinutes1080p(folder + QStringLiteral("/frametimes-minute-1080p.mp4"),
                                     mp4)) ||
        !(QFile::exists(mkv) || bench::runFfmpeg({"-i", mp4, "-map", "0:v", "-c", "copy", mkv}))) {
        std::fprintf(stderr, "ffmpeg could not make the files\n");
        return 1;
    }
    for (const QString& file : {mp4, mkv}) {
        bench::warm(file);
        std::printf("%s: %.0f MB\n", qPrintable(QFileInfo(file).fileName()),
                    double(QFile(file).size()) / 1e6);
    }

    for (const auto& [name, file] :
         {std::pair{std::string("Mp4"), mp4}, std::pair{std::string("Mkv"), mkv}}) {
        const std::string coldName = "cold" + name;
        benchmark::RegisterBenchmark(
            coldName.c_str(),
            [coldName, file = file](benchmark::State& state) { cold(state, coldName, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->UseRealTime();
        // The warm runs follow a cold one, which reads the index they reuse.
        runs.add("warm" + name, iterations, [file = file] { return frameTimes(file); });
        runs.add("ffprobe" + name, iterations, [file = file] { return probeProcess(file); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of %d, page cache warm:\n", iterations);
    for (const char* name : {"Mp4", "Mkv"}) {
        const double probe = runs.median(std::string("ffprobe") + name);
        const double coldTime = bench::median(coldSeconds[std::string("cold") + name]);
        const double warmTime = runs.median(std::string("warm") + name);
        if (probe <= 0 || coldTime <= 0 || warmTime <= 0)
            continue;
        std::printf("  %s, 10 min 1080p30 H.264: ffprobe %.1f ms; cold %.1f ms, ratio %.3f "
                    "(target ≤ 1); warm %.3f ms, ratio %.4f (target ≤ 0.05)\n",
                    name, probe * 1000, coldTime * 1000, coldTime / probe, warmTime * 1000,
                    warmTime / probe);
    }
    return 0;
}
