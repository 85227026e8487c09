#include "BenchFfmpeg.h"

#include <QProcess>

namespace morvane::bench {

bool runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin"),
                              QStringLiteral("-y")} +
                      arguments);
    return process.waitForFinished(1800000) && process.exitCode() == 0;
}

bool makeTenMinutes1080p(const QString& minute, const QString& output) {
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=1920x1080:rate=30:duration=60",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=1000:sample_rate=48000:duration=60",
                      "-c:v",
                      "libx264",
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
                      minute}) &&
           runFfmpeg({"-stream_loop", "9", "-i", minute, "-c", "copy", output});
}

} // namespace morvane::bench
