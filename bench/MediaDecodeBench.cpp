// Decoding measures of the media engine against the ffmpeg program on the same files: 1080p
// H.264 with key frames every 2 s, and 2160p H.264 with key frames every 10 s (a long group of
// pictures). Every ratio says what it compares; above 1 means ours is faster.
// - An exact frame at a random time:
//   - in-process: our reader, opened once beforehand, against a new `ffmpeg -ss T -i FILE
//     -frames:v 1` process per frame (process start, open, seek, decode, RGBA, writing it);
//   - process against process: a new process of ours per frame (this program with --frame FILE
//     T: start, open, read the index, seek, decode, RGBA) against the same ffmpeg process.
// - The whole file decoded forward into RGBA (our reader, in-process):
//   - against `ffmpeg -i FILE -f rawvideo -pix_fmt rgba -` (decoding, conversion and writing
//     every picture into a pipe that is thrown away);
//   - against `ffmpeg -i FILE -pix_fmt rgba -f null -` (decoding and conversion only).
// Run it on two cores as well: `taskset -c 0,1 build/MediaDecodeBench`.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/VideoFrameReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <random>

using namespace morvane;

namespace {

struct Source {
    const char* name;
    QString file;
    double duration;
    int exactSamples;
};

double milliseconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// One frame in a process of its own, as --frame does it.
bool ourFrameProcess(const QString& file, double seconds) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--frame"), file, QString::number(seconds, 'f', 6)});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

bool ffmpegFrameProcess(const QString& file, double seconds) {
    return bench::runFfmpeg({"-ss", QString::number(seconds, 'f', 6), "-i", file, "-frames:v", "1",
                             "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
}

void measure(const Source& source) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> times(0, source.duration - 0.1);
    std::vector<double> samples(std::size_t(source.exactSamples));
    for (double& t : samples)
        t = times(random);
    const double count = double(samples.size());

    av::VideoFrameReader reader(source.file);
    QElapsedTimer clock;
    clock.start();
    for (double t : samples)
        reader.frameAt(t);
    const double openReader = milliseconds(clock) / count;

    clock.restart();
    for (double t : samples)
        ourFrameProcess(source.file, t);
    const double ourProcess = milliseconds(clock) / count;

    clock.restart();
    for (double t : samples)
        ffmpegFrameProcess(source.file, t);
    const double ffmpegProcess = milliseconds(clock) / count;

    std::size_t frames = 0;
    clock.restart();
    reader.readForward(0, source.duration, [&frames](av::VideoFrame&&) {
        ++frames;
        return true;
    });
    const double forward = milliseconds(clock);

    clock.restart();
    bench::runFfmpeg({"-i", source.file, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    const double ffmpegRaw = milliseconds(clock);

    clock.restart();
    bench::runFfmpeg({"-i", source.file, "-pix_fmt", "rgba", "-f", "null", "-"});
    const double ffmpegNull = milliseconds(clock);

    std::printf("%s\n", source.name);
    std::printf("  exact frame at a random time (%zu samples):\n", samples.size());
    std::printf("    open reader %.1f ms against a new ffmpeg process per frame %.1f ms: "
                "in-process ratio %.2f\n",
                openReader, ffmpegProcess, ffmpegProcess / openReader);
    std::printf("    a new process of ours per frame %.1f ms against ffmpeg's %.1f ms: "
                "process ratio %.2f\n",
                ourProcess, ffmpegProcess, ffmpegProcess / ourProcess);
    std::printf("  forward decode to RGBA (%zu frames): ours %.0f ms\n", frames, forward);
    std::printf("    against ffmpeg writing rawvideo RGBA to a pipe %.0f ms: ratio %.2f\n",
                ffmpegRaw, ffmpegRaw / forward);
    std::printf("    against ffmpeg converting to RGBA into the null muxer %.0f ms: ratio %.2f\n",
                ffmpegNull, ffmpegNull / forward);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--frame") {
        av::VideoFrameReader reader(QString::fromLocal8Bit(argv[2]));
        reader.frameAt(QByteArray(argv[3]).toDouble());
        return 0;
    }

    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p.mp4"));
    // Key frames every 2 s, as a camera or screen recorder writes them; every 10 s for 4K.
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-keyint_min",
                           "60", "-sc_threshold", "0", "-pix_fmt", "yuv420p", hd}) ||
        !bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "300", "-keyint_min",
                           "300", "-sc_threshold", "0", "-pix_fmt", "yuv420p", uhd})) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    measure({"1080p30 H.264, key frames every 2 s, 10 s", hd, 10, 20});
    measure({"2160p30 H.264, key frames every 10 s, 10 s", uhd, 10, 5});
    return 0;
}
