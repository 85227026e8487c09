/*
 * Builds ffmpeg argument lists from shared pieces for picture, tone and codecs, and hands each
 * list to make(), which runs ffmpeg once per file name and returns the path. Inputs come first in
 * a list and are numbered in that order, so the picture is input 0 and the tones follow from 1.
 * Output options come after the inputs, and make() appends the output path last. The shared lists
 * are filled during static initialisation, so no fixture may be requested from another file's
 * static initialiser.
 */
#include "support/MediaFixtures.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane::test::MediaFixtures {
namespace {

const QStringList picture = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=320x240:rate=30:duration=3")};

// Lasts 3 s like the picture, so that both streams of a fixture end together.
QStringList tone(int frequency) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=3").arg(frequency)};
}

// Equal -g and -keyint_min with scene cut detection off keep key frames exactly 12 encoded frames
// apart, 12 / 30 = 0.4 s at the full frame rate. oddSize() looks up the "yuv420p" entry by its
// text, so that entry has to stay in this list.
const QStringList h264 = {
    QStringLiteral("-c:v"),        QStringLiteral("libx264"),    QStringLiteral("-preset"),
    QStringLiteral("veryfast"),    QStringLiteral("-g"),         QStringLiteral("12"),
    QStringLiteral("-keyint_min"), QStringLiteral("12"),         QStringLiteral("-sc_threshold"),
    QStringLiteral("0"),           QStringLiteral("-pix_fmt"),   QStringLiteral("yuv420p"),
    QStringLiteral("-colorspace"), QStringLiteral("bt709"),      QStringLiteral("-color_primaries"),
    QStringLiteral("bt709"),       QStringLiteral("-color_trc"), QStringLiteral("bt709")};

const QStringList aac = {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                         QStringLiteral("96k")};

} // namespace

QString folder() {
    return TestEnvironment::root() + QStringLiteral("/fixtures");
}

// The name alone decides whether a cached file is reused: after changing a fixture's arguments,
// rename it or delete the old file, or tests keep getting the old one.
QString make(const QString& name, const QStringList& arguments) {
    const QString output = folder() + u'/' + name;
    if (QFile::exists(output))
        return output;
    QDir().mkpath(folder());
    // ffmpeg picks the container from the extension, so the temporary name has to end like the
    // final one.
    const QString suffix = name.mid(name.lastIndexOf(u'.'));
    const QString staged = folder() + QStringLiteral("/.making-") +
                           QUuid::createUuid().toString(QUuid::Id128) + suffix;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments + QStringList{staged});
    // waitForFinished() also returns false when ffmpeg cannot be started, in which case the
    // message carries no ffmpeg text. The limit is two minutes for one file.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        QFile::remove(staged);
        const QString message = QStringLiteral("ffmpeg could not make %1: %2")
                                    .arg(name, QString::fromUtf8(ffmpeg.readAllStandardError()));
        // ADD_FAILURE only records the failure and lets the code run on; the exception is what
        // keeps the caller from using a path without a file.
        ADD_FAILURE() << message.toStdString();
        throw std::runtime_error(message.toStdString());
    }
    QFile::rename(staged, output);
    // QFile::rename() does not overwrite, so when another process was first the staged copy is
    // still here and is dropped. After a successful rename there is nothing left to remove.
    QFile::remove(staged);
    return output;
}

QString standard() {
    return make(QStringLiteral("standard.mp4"),
                picture + tone(1000) +
                    QStringList{QStringLiteral("-map"), QStringLiteral("0:v"),
                                QStringLiteral("-map"), QStringLiteral("1:a")} +
                    h264 + aac);
}

// The metadata specifiers count output audio streams in -map order: s:a:0 is input 1 (1000 Hz),
// s:a:1 is input 2 (440 Hz).
QString twoAudioStreams() {
    return make(QStringLiteral("two-audio-streams.mkv"),
                picture + tone(1000) + tone(440) +
                    QStringList{QStringLiteral("-map"), QStringLiteral("0:v"),
                                QStringLiteral("-map"), QStringLiteral("1:a"),
                                QStringLiteral("-map"), QStringLiteral("2:a"),
                                QStringLiteral("-metadata:s:a:0"), QStringLiteral("title=Голос"),
                                QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=rus"),
                                QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=Music")} +
                    h264 + aac);
}

QString noAudio() {
    return make(QStringLiteral("no-audio.mp4"), picture + h264);
}

QString rotated90() {
    // Needed as ffmpeg's input, so the standard file is made first. Copying the stream leaves the
    // coded pictures at 320x240; only the metadata asks for the turn.
    const QString source = standard();
    return make(QStringLiteral("rotated-90.mp4"),
                {QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"),
                 QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
}

QString oddSize() {
    QStringList arguments =
        picture + QStringList{QStringLiteral("-vf"), QStringLiteral("scale=321:241")} + h264;
    arguments[arguments.indexOf(QStringLiteral("yuv420p"))] = QStringLiteral("yuv444p");
    return make(QStringLiteral("odd-size.mp4"), arguments);
}

// The filter counts frames from 0 and drops 10 to 20: frame 9 at 9 / 30 = 0.3 s is followed by
// frame 21 at 0.7 s. "passthrough" keeps ffmpeg from filling that gap with copies. Key frames are
// counted in encoded frames, so the second one is the thirteenth frame kept, number 23 at about
// 0.77 s, not at 0.4 s.
QString variableFrameRate() {
    return make(QStringLiteral("variable-frame-rate.mp4"),
                picture +
                    QStringList{QStringLiteral("-vf"),
                                QStringLiteral("select='not(between(n,10,20))'"),
                                QStringLiteral("-fps_mode"), QStringLiteral("passthrough")} +
                    h264);
}

QString stillPicture() {
    return make(QStringLiteral("still.png"),
                picture + QStringList{QStringLiteral("-frames:v"), QStringLiteral("1")});
}

// Does not use the shared H.264 list: a key frame every 30 frames is one a second here, and the
// high -crf trades picture quality for a small file.
QString minute() {
    return make(
        QStringLiteral("minute-160x90.mp4"),
        {"-f",       "lavfi",   "-i",      "testsrc2=size=160x90:rate=30:duration=60",
         "-f",       "lavfi",   "-i",      "sine=frequency=1000:sample_rate=48000:duration=60",
         "-c:v",     "libx264", "-preset", "veryfast",
         "-crf",     "40",      "-g",      "30",
         "-pix_fmt", "yuv420p", "-c:a",    "aac",
         "-shortest"});
}

QString speechBursts(double amplitude) {
    // The same text goes into the file name and the filter, so each level gets its own file;
    // amplitudes equal to six significant digits share one.
    const QString level = QString::number(amplitude, 'g', 6);
    // mod(t,2) < 1 switches the tone on: t = 2.5 gives 0.5 and sounds, t = 3.2 gives 1.2 and is
    // silent. Without eval=frame the volume would be computed once and stay fixed. It is computed
    // per audio frame, so a burst's edges fall on frame boundaries rather than on an exact sample.
    return make(QStringLiteral("speech-bursts-%1-8s.mp4").arg(level),
                {QStringLiteral("-f"),
                 QStringLiteral("lavfi"),
                 QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=160x120:rate=30:duration=8"),
                 QStringLiteral("-f"),
                 QStringLiteral("lavfi"),
                 QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=48000:duration=8,"
                                "volume='if(lt(mod(t,2),1),%1,0)':eval=frame")
                     .arg(level),
                 QStringLiteral("-c:v"),
                 QStringLiteral("libx264"),
                 QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"),
                 QStringLiteral("-g"),
                 QStringLiteral("30"),
                 QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p"),
                 QStringLiteral("-c:a"),
                 QStringLiteral("aac"),
                 QStringLiteral("-b:a"),
                 QStringLiteral("192k"),
                 QStringLiteral("-shortest")});
}

} // namespace morvane::test::MediaFixtures
