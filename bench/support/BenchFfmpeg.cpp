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

} // namespace morvane::bench
