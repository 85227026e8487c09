// Audio extraction on long recordings, against ffmpeg doing the same work.
//
// Two sources, each one minute of testsrc2 at 5 frames a second (H.264 ultrafast, a key frame
// every 10 s) with AAC 48 kHz stereo at 128 kbit/s (a 1 kHz tone, loud for 2 s and quiet for
// 2 s), looped by stream copy, so that the file is laid out like a recording (packets of picture
// and sound interleaved):
//   hour1080p   60 minutes at 1920 × 1080 (about 1.9 GB)
//   4K          20 minutes at 3840 × 2160 (about 2.3 GB: four times the picture bytes to step
//               over for every second of sound)
// The low frame rate only keeps making them quick; both sides read the same packets.
//   oursCopy       AudioExtractionService::exportAudio of ten minutes (20:00…30:00 of the hour,
//                  5:00…15:00 of the 4K file) as a stream copy into an .m4a: the identity of the
//                  source before and after, the destination checks, the staged name, the ffmpeg
//                  run through ProcessRunner with its progress, the publishing rename (the
//                  video inspected once before, outside the timing)
//   ffmpegCopy     /usr/bin/ffmpeg with the same arguments, started by QProcess
//   oursWaveform   AudioExtractionWaveformService::analyze of the whole stream: the identity
//                  checks and the in-process decoding, 48 kHz float stereo, binned into at most
//                  32,768 bins as it is decoded
//   ffmpegDecode   `ffmpeg -v error -i F -map 0:a:0 -f null -`: opening the file and decoding
//                  the same stream
// Each is the median of 9 runs (the copies) or 3 (the waveforms) with the page cache warm.
// Before them the peak resident memory of one waveform analysis of the hour (VmHWM of this
// process, reset before it) and of one ffmpegDecode of it (its maximum resident size, from
// /usr/bin/time) are printed.
// Targets: copy ≤ 1.05 × ffmpeg, waveform ≤ 1.2 × ffmpeg. Run it on two cores as well:
// `taskset -c 0,1 build/AudioExtractionBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "BenchTask.h"
#include "audioextract/AudioExtractionService.h"
#include "audioextract/AudioExtractionWaveformService.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace morvane;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

struct Recording {
    std::string name;
    QString size;
    int minutes = 0;
    // Where the ten copied minutes begin, seconds.
    double copyStart = 0;
    AudioExtractionSource source;
};

QString folderPath;
Recording recordings[] = {{"hour1080p", QStringLiteral("1920x1080"), 60, 1200, {}},
                          {"4K", QStringLiteral("3840x2160"), 20, 300, {}}};
bench::Runs runs;

bool make(const Recording& recording, const QString& output) {
    const QString minute = output + QStringLiteral(".minute.mp4");
    const QString tone =
        QStringLiteral("aevalsrc='if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)|"
                       "if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)':s=48000:d=60");
    return bench::runFfmpeg(
               {"-f",
                "lavfi",
                "-i",
                QStringLiteral("testsrc2=size=%1:rate=5:duration=60").arg(recording.size),
                "-f",
                "lavfi",
                "-i",
                tone,
                "-c:v",
                "libx264",
                "-preset",
                "ultrafast",
                "-g",
                "50",
                "-pix_fmt",
                "yuv420p",
                "-c:a",
                "aac",
                "-b:a",
                "128k",
                "-shortest",
                minute}) &&
           bench::runFfmpeg({"-stream_loop", QString::number(recording.minutes - 1), "-i", minute,
                             "-c", "copy", output}) &&
           QFile::remove(minute);
}

AudioExtractionRequest tenMinutes(const Recording& recording) {
    return {recording.source, recording.source.audioTracks().front().id, recording.copyStart,
            recording.copyStart + 600, AudioExtractionFormat::original};
}

bool oursCopy(const Recording& recording) {
    const QString output = folderPath + QStringLiteral("/ours.m4a");
    return bench::completes([&recording, output]() -> QCoro::Task<void> {
        QCoro::Task<void> exporting = AudioExtractionService::exportAudio(
            tenMinutes(recording), ffmpeg, QUrl::fromLocalFile(output), [](double) {},
            CancellationToken::create());
        co_await std::move(exporting);
    });
}

bool ran(const QStringList& arguments) {
    QProcess process;
    process.start(ffmpeg, arguments);
    return process.waitForFinished(3600 * 1000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool ffmpegCopy(const Recording& recording) {
    return ran(AudioExtractionService::exportArguments(
        tenMinutes(recording), folderPath + QStringLiteral("/theirs.m4a"), std::nullopt));
}

bool oursWaveform(const Recording& recording) {
    return bench::completes([&recording]() -> QCoro::Task<void> {
        QCoro::Task<VideoAudioWaveform> analysis = AudioExtractionWaveformService::analyze(
            recording.source, recording.source.audioTracks().front().id,
            CancellationToken::create());
        const VideoAudioWaveform waveform = co_await std::move(analysis);
        if (!waveform.isValid())
            throw std::runtime_error("no waveform");
    });
}

QStringList decodeArguments(const Recording& recording) {
    return {"-v", "error", "-i", recording.source.url.toLocalFile(), "-map", "0:a:0",
            "-f", "null",  "-"};
}

bool ffmpegDecode(const Recording& recording) {
    return ran(decodeArguments(recording));
}

void registerRuns() {
    for (const Recording& recording : recordings) {
        runs.add("oursCopy" + recording.name, 9, [&recording] { return oursCopy(recording); });
        runs.add("ffmpegCopy" + recording.name, 9, [&recording] { return ffmpegCopy(recording); });
        runs.add("oursWaveform" + recording.name, 3,
                 [&recording] { return oursWaveform(recording); });
        runs.add("ffmpegDecode" + recording.name, 3,
                 [&recording] { return ffmpegDecode(recording); });
    }
}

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

void printMemory(const Recording& recording) {
    // Writing 5 resets the peak resident size to the present one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const double before = statusMiB("VmRSS:");
    if (!oursWaveform(recording))
        return;
    std::printf("  waveform: peak %.0f MiB of this process%s, %.0f MiB resident before\n",
                statusMiB("VmHWM:"), reset ? "" : " (peak not reset: whole run)", before);
    QProcess timed;
    timed.start(QStringLiteral("/usr/bin/time"),
                QStringList{QStringLiteral("-f"), QStringLiteral("%M"), ffmpeg} +
                    decodeArguments(recording));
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
    for (Recording& recording : recordings) {
        const QString path = folder.filePath(QString::fromStdString(recording.name) + ".mp4");
        if (!make(recording, path)) {
            std::fprintf(stderr, "ffmpeg could not record %s\n", recording.name.c_str());
            return 1;
        }
        bench::warm(path);
        const bool inspected = bench::completes([&recording, path]() -> QCoro::Task<void> {
            QCoro::Task<AudioExtractionSource> inspection = AudioExtractionService::inspect(
                QUrl::fromLocalFile(path), ffprobe, CancellationToken::create());
            recording.source = co_await std::move(inspection);
        });
        if (!inspected)
            return 1;
        std::printf("%s: %.1f s, %.0f MB\n", recording.name.c_str(), recording.source.info.duration,
                    double(QFile(path).size()) / 1e6);
    }

    // Before the timed runs, so that what they leave in the allocator does not hide the
    // analysis's own memory.
    std::printf("Peak resident memory, the hour:\n");
    printMemory(recordings[0]);

    registerRuns();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of 9 (copies) and 3 (waveforms), page cache warm:\n");
    for (const Recording& recording : recordings) {
        const std::string copy = "  " + recording.name + ", stream copy of 10 minutes";
        const std::string waveform = "  " + recording.name + ", waveform of the whole stream";
        runs.printRatio("oursCopy" + recording.name, "ffmpegCopy" + recording.name, copy.c_str(),
                        " (target ≤ 1.05)", true);
        runs.printRatio("oursWaveform" + recording.name, "ffmpegDecode" + recording.name,
                        waveform.c_str(), " (target ≤ 1.2)");
    }
    return 0;
}
