#pragma once

#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>

namespace morvane::test {

// A 1 kHz sine at amplitude 0.5 (RMS 0.35355), 48 kHz float WAV, `channels` identical channels.
inline QString toneFile(int channels, double seconds) {
    const QString name = QStringLiteral("tone-%1ch-%2s.wav").arg(channels).arg(seconds);
    // One expression per channel: an upmix by ffmpeg would lower each channel by 3 dB.
    QStringList expressions;
    for (int c = 0; c < channels; ++c)
        expressions << QStringLiteral("0.5*sin(2*PI*1000*t)");
    return MediaFixtures::make(
        name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expressions.join(u'|')).arg(seconds),
               QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

// Wrappers around the real ffmpeg and ffprobe that note each start in "runs.log" of `folder`.
struct LoggedTools {
    explicit LoggedTools(const QString& folder) : log(QDir(folder).filePath("runs.log")) {
        const MediaTools tools = ToolLocator::locateMediaTools();
        ffmpeg = writeScript(
            folder, QStringLiteral("ffmpeg"),
            QStringLiteral("echo ffmpeg >> '%1'\nexec '%2' \"$@\"\n").arg(log, *tools.ffmpeg));
        ffprobe = writeScript(
            folder, QStringLiteral("ffprobe"),
            QStringLiteral("echo ffprobe >> '%1'\nexec '%2' \"$@\"\n").arg(log, *tools.ffprobe));
    }

    // The programs started so far, one name a line.
    QString runs() const { return QString::fromUtf8(readFileIfAny(log)); }

    static QByteArray readFileIfAny(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString log;
    QString ffmpeg;
    QString ffprobe;
};

// A copy of `source` in `folder`: a file of its own, whose identity no other test shares.
inline QString privateCopy(const QString& source, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    QFile::copy(source, path);
    return path;
}

} // namespace morvane::test
