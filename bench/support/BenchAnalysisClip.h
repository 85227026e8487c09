#pragma once

#include "platform/TemporaryFolder.h"
#include "tracking/TrackingCanvasState.h"

#include <QDir>
#include <QProcess>
#include <QString>

namespace morvane::bench {

// The folder of the private temporary folder in which the benches keep the media they make once
// ("bench-media"), made when missing.
inline QString benchMediaFolder() {
    const QString folder = TemporaryFolder::path() + QStringLiteral("/bench-media");
    QDir().mkpath(folder);
    return folder;
}

// The canvas a subject analysis of a 1920 × 1080 clip runs on: the whole frame, the file known by
// `sourceIdentity`.
inline TrackingCanvasState fullHdCanvas(const QString& sourceIdentity) {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = sourceIdentity;
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = 1920;
    canvas.sourceHeight = 1080;
    return canvas;
}

// `/usr/bin/ffmpeg -v error [-t seconds] -i clip -vf fps=30,scale=960:-2 -f null -` as a new
// process, start to exit: decoding the frames a subject analysis reads and scaling them as the
// object tracker does; the whole file when `seconds` is 0. True when it exited with 0.
inline bool ffmpegDecodesAndScales(const QString& clip, double seconds = 0) {
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    if (seconds > 0)
        arguments << QStringLiteral("-t") << QString::number(seconds);
    arguments << QStringLiteral("-i") << clip << QStringLiteral("-vf")
              << QStringLiteral("fps=30,scale=960:-2") << QStringLiteral("-f")
              << QStringLiteral("null") << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("/usr/bin/ffmpeg"), arguments);
    return process.waitForFinished(3600000) && process.exitCode() == 0;
}

} // namespace morvane::bench
