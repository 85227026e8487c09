// Audio extraction on an hour-long 1080p recording, against ffmpeg doing the same work.
//
// The source is 60 minutes of 1920 × 1080 testsrc2 at 5 frames a second (H.264 ultrafast, a key
// frame every 10 s) with AAC 48 kHz stereo at 128 kbit/s (a 1 kHz tone, loud for 2 s and quiet
// for 2 s): one minute encoded and looped 60 times by stream copy, so that the file is laid out
// like a recording (about 1.4 GB, packets of picture and sound interleaved). The low frame rate
// only keeps making it quick; both sides read every picture packet of the file alike.
//   oursCopy       AudioExtractionService::exportAudio of 20:00…30:00 as a stream copy into an
//                  .m4a: the identity of the source before and after, the destination checks,
//                  the staged name, the ffmpeg run through ProcessRunner with its progress, the
//                  publishing rename (the video inspected once before, outside the timing)
//   ffmpegCopy     /usr/bin/ffmpeg with the same arguments, started by QProcess
//   oursWaveform   AudioExtractionWaveformService::analyze of the whole stream: the identity
//                  checks and the in-process decoding of the hour, 48 kHz float stereo, binned
//                  into 32,768 bins as it is decoded
//   ffmpegDecode   `ffmpeg -v error -i F -map 0:a:0 -f null -`: opening the file and decoding
//                  the same stream
// Each is the median of 9 runs (the copies, half a second each) or 3 (the waveforms) with the
// page cache warm. Before them the peak resident memory of
// one waveform analysis (VmHWM of this process, reset before it) and of one ffmpegDecode (its
// maximum resident size, from /usr/bin/time) are printed.
// Targets: copy ≤ 1.05 × ffmpeg, waveform ≤ 1.2 × ffmpeg. Run it on two cores as well:
// `taskset -c 0,1 build/AudioExtractionBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "audioextract/AudioExtractionService.h"
#include "audioextract/AudioExtractionWaveformService.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace morvane;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

QString folderPath;
AudioExtractionSource source;
bench::Runs runs;

bool makeHour(const QString& minute, const QString& output) {
    const QString tone =
        QStringLiteral("aevalsrc='if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)|"
                       "if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)':s=48000:d=60");
    return bench::runFfmpeg(
               {"-f",        "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=5:duration=60",
                "-f",        "lavfi",   "-i",       tone,
                "-c:v",      "libx264", "-preset",  "ultrafast",
                "-g",        "50",      "-pix_fmt", "yuv420p",
                "-c:a",      "aac",     "-b:a",     "128k",
                "-shortest", minute}) &&
           bench::runFfmpeg({"-stream_loop", "59", "-i", minute, "-c", "copy", output});
}

AudioExtractionRequest tenMinutes() {
    return {source, source.audioTracks().front().id, 1200, 1800, AudioExtractionFormat::original};
}

// QCoro::waitFor never returns for a task that throws: the failure is caught inside.
template <class Work> QCoro::Task<bool> succeeded(Work work) {
    try {
        co_await work();
        co_return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return false;
    }
}

bool oursCopyOnce() {
    const QString output = folderPath + QStringLiteral("/ours.m4a");
    return QCoro::waitFor(succeeded([output]() -> QCoro::Task<void> {
        QCoro::Task<void> exporting = AudioExtractionService::exportAudio(
            tenMinutes(), ffmpeg, QUrl::fromLocalFile(output), [](double) {},
            CancellationToken::create());
        co_await std::move(exporting);
    }));
}

bool ffmpegCopyOnce() {
    QProcess process;
    process.start(ffmpeg, AudioExtractionService::exportArguments(
                              tenMinutes(), folderPath + QStringLiteral("/theirs.m4a")));
    return process.waitForFinished(3600 * 1000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool oursWaveformOnce() {
    return QCoro::waitFor(succeeded([]() -> QCoro::Task<void> {
        QCoro::Task<VideoAudioWaveform> analysis = AudioExtractionWaveformService::analyze(
            source, source.audioTracks().front().id, CancellationToken::create());
        const VideoAudioWaveform waveform = co_await std::move(analysis);
        if (waveform.bins.size() != std::size_t(VideoAudioWaveform::maximumBins))
            throw std::runtime_error("unexpected bin count");
    }));
}

QStringList decodeArguments() {
    return {"-v", "error", "-i", source.url.toLocalFile(), "-map", "0:a:0", "-f", "null", "-"};
}

bool ffmpegDecodeOnce() {
    QProcess process;
    process.start(ffmpeg, decodeArguments());
    return process.waitForFinished(3600 * 1000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void oursCopy(benchmark::State& state) {
    runs.time(state, "oursCopy", oursCopyOnce);
}
void ffmpegCopy(benchmark::State& state) {
    runs.time(state, "ffmpegCopy", ffmpegCopyOnce);
}
void oursWaveform(benchmark::State& state) {
    runs.time(state, "oursWaveform", oursWaveformOnce);
}
void ffmpegDecode(benchmark::State& state) {
    runs.time(state, "ffmpegDecode", ffmpegDecodeOnce);
}
BENCHMARK(oursCopy)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(ffmpegCopy)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(oursWaveform)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ffmpegDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A line of /proc/self/status in MiB.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void printMemory() {
    // Writing 5 resets the peak resident size to the present one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const double before = statusMiB("VmRSS:");
    if (!oursWaveformOnce())
        return;
    std::printf("  waveform: peak %.0f MiB of this process%s, %.0f MiB resident before\n",
                statusMiB("VmHWM:"), reset ? "" : " (peak not reset: whole run)", before);
    QProcess timed;
    timed.start(QStringLiteral("/usr/bin/time"),
                QStringList{QStringLiteral("-f"), QStringLiteral("%M"), ffmpeg} +
                    decodeArguments());
    if (timed.waitForFinished(3600 * 1000)) {
        const QList<QByteArray> lines = timed.readAllStandardError().trimmed().split('\n');
        std::printf("  ffmpeg decoding the stream: peak %.0f MiB\n",
                    lines.last().toDouble() / 1024);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    const QString hour = folder.filePath(QStringLiteral("hour-1080p.mp4"));
    if (!makeHour(folder.filePath(QStringLiteral("minute.mp4")), hour)) {
        std::fprintf(stderr, "ffmpeg could not record the source\n");
        return 1;
    }
    bench::warm(hour);
    const bool inspected = QCoro::waitFor(succeeded([hour]() -> QCoro::Task<void> {
        QCoro::Task<AudioExtractionSource> inspection = AudioExtractionService::inspect(
            QUrl::fromLocalFile(hour), ffprobe, CancellationToken::create());
        source = co_await std::move(inspection);
    }));
    if (!inspected)
        return 1;
    std::printf("source: %.1f s, %.0f MB\n", source.info.duration,
                double(QFile(hour).size()) / 1e6);

    // Before the timed runs, so that what they leave in the allocator does not hide the
    // analysis's own memory.
    std::printf("Peak resident memory:\n");
    printMemory();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of 9 (copies) and 3 (waveforms), page cache warm:\n");
    runs.printRatio("oursCopy", "ffmpegCopy", "  stream copy of 10 minutes", " (target ≤ 1.05)",
                    true);
    runs.printRatio("oursWaveform", "ffmpegDecode", "  waveform of the whole hour",
                    " (target ≤ 1.2)");
    return 0;
}
