/*
 * Builds the benchmarks' input clips with ffmpeg and measures what a piece of work costs in
 * wall-clock and CPU time. The clip makers assemble argument lists for runFfmpeg() and pass its
 * success on as a bool; the prepared variants then read the clip once and print what is measured.
 * The CPU figures are differences between two cpuSeconds() readings, so the order of reading,
 * starting and waiting matters throughout. Two position functions repeat in C++ the motion written
 * in the ffmpeg filters, and each pair has to change together.
 */
#include "BenchFfmpeg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace morvane::bench {

bool runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin"),
                              QStringLiteral("-y")} +
                      arguments);
    // The wait also returns false when ffmpeg could not be started, so the exit code is read only
    // after a process has ended. After a timeout the QProcess destructor kills the one still
    // running.
    return process.waitForFinished(1800000) && process.exitCode() == 0;
}

bool makeLongGopClip(const QString& size, int seconds, const QString& output) {
    const QString duration = QString::number(seconds);
    // A group of 300 frames at 30 frames a second lasts 10 s; the equal -keyint_min and the zero
    // -sc_threshold keep scene changes from adding key frames in between.
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=" + size + ":rate=30:duration=" + duration,
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=1000:sample_rate=48000:duration=" + duration,
                      "-c:v",
                      "libx264",
                      "-threads",
                      "8",
                      "-preset",
                      "ultrafast",
                      "-g",
                      "300",
                      "-keyint_min",
                      "300",
                      "-sc_threshold",
                      "0",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      output});
}

bool makeTenMinutes1080p(const QString& minute, const QString& output) {
    // The loop count tells the repeats after the first pass: 1 + 9 passes of 60 s make 600 s. The
    // second command runs only once `minute` has been made.
    return makeLongGopClip(QStringLiteral("1920x1080"), 60, minute) &&
           runFfmpeg({"-stream_loop", "9", "-i", minute, "-c", "copy", output});
}

bool makeLoopedHour(const QString& clip, int rate, const QString& output) {
    // The bar separates the two channels, which carry the same tone. At t = 1 mod(t,4) is 1 and
    // the amplitude 0.5; at t = 3 it is 0.0005, a thousandth of that or 60 dB lower.
    const QString tone = QStringLiteral("aevalsrc='if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)|"
                                        "if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)':s=%1:d=60")
                             .arg(rate);
    return runFfmpeg(
               {"-f",       "lavfi",   "-i",        "testsrc2=size=640x360:rate=30:duration=60",
                "-f",       "lavfi",   "-i",        tone,
                "-c:v",     "libx264", "-preset",   "veryfast",
                "-b:v",     "1M",      "-g",        "300",
                "-pix_fmt", "yuv420p", "-c:a",      "aac",
                "-b:a",     "128k",    "-shortest", clip}) &&
           runFfmpeg({"-stream_loop", "59", "-i", clip, "-c", "copy", output});
}

QStringList compatibleEncoding(const QString& output) {
    return {"-c:v", "libx264", "-preset", "fast", "-crf",      "18",         "-pix_fmt", "yuv420p",
            "-c:a", "aac",     "-b:a",    "192k", "-movflags", "+faststart", output};
}

bool decodeAnalysisSignal(const QString& source, const QString& output) {
    // The output is bare samples with no header: 4000 a second at 4 bytes each, 16000 bytes for a
    // second of sound. A source without an audio stream fails at the -map option and gives false.
    return runFfmpeg({"-i", source, "-map", "0:a:0", "-vn", "-sn", "-dn", "-af",
                      "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0", "-ac", "1", "-c:a",
                      "pcm_f32le", "-f", "f32le", output});
}

void warm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Reads 16 MiB at a time and drops the bytes, so a long clip is never held whole in memory; an
    // empty read, at the end or on an error, stops the loop.
    while (!file.read(1 << 24).isEmpty()) {
    }
}

double secondsOfRun(const std::function<bool()>& work) {
    QElapsedTimer clock;
    clock.start();
    if (!work())
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

double bestOfTwo(const std::function<void()>& work) {
    // Larger than a run can take, so the first run replaces it. Keeping the faster of the two
    // leaves out a delay that hit only one of them.
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, double(clock.nsecsElapsed()) / 1e9);
    }
    return best;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    // User and system time together: 1 s 500000 µs of the one and 0 s 700000 µs of the other give
    // 1 + 1.2 = 2.2 s.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double childCpu(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The system adds a child's time to this total only once the child has been waited for, so the
    // second reading follows waitForFinished(). Another child that ends in between is counted too.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    process.start(program, arguments);
    if (!process.waitForFinished(3600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

CpuSample measureCpu(const std::function<void()>& work) {
    QElapsedTimer clock;
    const double before = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    clock.start();
    work();
    // Braces evaluate from left to right, so the wall time is taken before the closing CPU
    // readings. CPU time can exceed it: four cores busy for 2 s give wall 2 and cpu 8.
    return {double(clock.nsecsElapsed()) / 1e9,
            cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - before};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Sorts its own copy, so the caller's runs keep their order. Of {4, 1, 3, 2} it takes index 2
    // of the sorted values, which is 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

QRectF movingSquareAt(double time) {
    // Fractions of the frame, not pixels. At 5 s the sine is 1, so the corner is at 400 / 1920 and
    // 600 / 1080, about 0.208 and 0.556. Over the 60 s the square stays wholly inside the frame.
    return {(300 + 20 * time) / 1920, (400 + 200 * std::sin(2 * M_PI * time / 20)) / 1080,
            160.0 / 1920, 160.0 / 1080};
}

bool makeMovingSquareClip(const QString& output) {
    // The overlay's x and y are movingSquareAt() in pixels. The texture's brightness stays within
    // 128 ± 110, that is 18 to 238, so it does not clip.
    return runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=1920x1080:r=30:d=60"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=160x160:r=30:d=60,format=gray,"
                        "geq=lum='128+60*sin(X/7+Y/13)+50*cos(X*Y/500)'"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]overlay=x='300+20*t':y='400+200*sin(2*PI*t/20)',format=yuv420p"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-threads"), QStringLiteral("4"), output});
}

namespace {

// `clip` read once, after the machine's cores and `description` are printed; none, with a
// message, when it could not be `made`.
std::optional<QString> preparedClip(const QString& clip, bool made, const char* description) {
    if (!made) {
        std::fprintf(stderr, "the clip could not be made\n");
        return std::nullopt;
    }
    warm(clip);
    std::printf("%d cores, %s\n", QThread::idealThreadCount(), description);
    return clip;
}

} // namespace

std::optional<QString> preparedMovingSquareClip(const QString& folder) {
    const QString clip = QDir(folder).filePath(QStringLiteral("square-1080p-60s.mp4"));
    // The folder is tested first because an empty one would place the clip in the current
    // directory. This clip is encoded anew on each call.
    return preparedClip(clip, !folder.isEmpty() && makeMovingSquareClip(clip),
                        "60 s of 1920 x 1080 at 30 fps (key frames every 250 frames)");
}

double driftingCardLeft(double time) {
    // 240 at 0 s, 480 at 15 s and 720 at 30 s, the same expression as the overlay's x below.
    return 480 - 240 * std::cos(2 * M_PI * time / 60);
}

std::optional<QString> preparedDriftingCardClip(const QString& folder) {
    const QString clip = QDir(folder).filePath(QStringLiteral("card-1080p-60s.mp4"));
    // A clip already there is taken by its name alone, so a change to these arguments takes effect
    // only after the old file is deleted.
    const bool made =
        QFileInfo::exists(clip) ||
        runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=0x20B040:s=1920x1080:r=30:d=60"), QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=960x540:r=30:d=60"),
                   QStringLiteral("-filter_complex"),
                   QStringLiteral("[0][1]overlay=x='480-240*cos(2*PI*t/60)':y=270,format=yuv420p"),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("ultrafast"), QStringLiteral("-x264-params"),
                   QStringLiteral("threads=4"), clip});
    return preparedClip(clip, made,
                        "60 s of 1920 x 1080 at 30 fps, the object a quarter of the frame");
}

double timed(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace morvane::bench
