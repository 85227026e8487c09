/*
 * Makes the sounds of the audio tests by running espeak-ng and sox directly and ffmpeg through
 * MediaFixtures. Single utterances are synthesised first, padded to their start times and mixed
 * over a bed of noise or music into two sounds of 60 s. Further recordings are cut from the
 * video's sound or joined to it, so the tests know their true offsets in advance. Each function
 * asks for the files it builds on, so callers need no order of calls. A sox or espeak-ng file
 * already on disk is reused by its name alone, whatever arguments made it.
 */
#include "ReplacementSignals.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>

namespace morvane::test::ReplacementSignals {
namespace {

const QString sentences[] = {
    QStringLiteral("Сегодня мы проверяем, как запись с петлички ложится на звук видео."),
    QStringLiteral("Отдельный микрофон звучит чище, ближе и без эха большой комнаты."),
};
constexpr int utterances = 8;

QString path(const QString& name) {
    QDir().mkpath(MediaFixtures::folder());
    return MediaFixtures::folder() + QStringLiteral("/replacement-") + name;
}

// Runs a program that writes `output` (given in `arguments` as the staged name "%OUT%") unless
// it exists; the output appears whole or not at all.
QString runOnce(const QString& program, QStringList arguments, const QString& output) {
    // Only the name is checked here: after a change to a program's arguments the old file is still
    // returned until it is deleted or the name changes.
    if (QFileInfo::exists(output))
        return output;
    // The staged name repeats the extension, as in "noise.wav.<id>.wav", because sox picks the
    // output format by it. The random id keeps two test processes from writing the same staged
    // file.
    const QString staged = output + u'.' + QUuid::createUuid().toString(QUuid::Id128) +
                           output.mid(output.lastIndexOf(u'.'));
    arguments.replaceInStrings(QStringLiteral("%OUT%"), staged);
    QProcess process;
    process.start(program, arguments);
    // Covers a program that is not installed, one that runs over two minutes, a crash and a
    // non-zero exit code.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        QFile::remove(staged);
        const std::string message =
            (program + QStringLiteral(" could not make ") + output + QStringLiteral(": ") +
             QString::fromUtf8(process.readAllStandardError()))
                .toStdString();
        // The failure is recorded for gtest, and the throw then stops the caller from building on
        // a file that does not exist.
        ADD_FAILURE() << message;
        throw std::runtime_error(message);
    }
    // QFile::rename does not overwrite: if another process has finished the same output first, its
    // file stays and the staged one is removed next. After a successful rename the removal finds
    // nothing.
    QFile::rename(staged, output);
    QFile::remove(staged);
    return output;
}

// Pitch runs from 25 to 74 and speed from 140 to 203 words a minute for `i` from 0 to 7, and the
// sentence alternates. Equal sentences therefore still differ in their waveform.
QString utterance(int i) {
    return runOnce(QStringLiteral("espeak-ng"),
                   {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-p"),
                    QString::number(25 + 7 * i), QStringLiteral("-s"), QString::number(140 + 9 * i),
                    QStringLiteral("-w"), QStringLiteral("%OUT%"), sentences[i % 2]},
                   path(QStringLiteral("utterance-%1.wav").arg(i)));
}

} // namespace

QString videoSound() {
    // "-R" seeds sox's random generator with a fixed number, so the noise is the same on every
    // machine that makes it anew.
    const QString noise = runOnce(
        QStringLiteral("sox"),
        {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
         QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-e"),
         QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
         QStringLiteral("%OUT%"), QStringLiteral("synth"), QStringLiteral("60"),
         QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.03")},
        path(QStringLiteral("noise.wav")));
    // Without an explicit "-v 1" for each input sox would divide every level by the number of
    // inputs when mixing.
    QStringList mix{QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), noise};
    for (int i = 0; i < utterances; ++i) {
        // "pad" puts silence before the utterance: number 0 starts at 1 s, number 1 at 8.3 s and
        // number 7 at 52.1 s. The rate is converted to 48 kHz here, as sox mixes only inputs of
        // one rate.
        const QString placed = runOnce(
            QStringLiteral("sox"),
            {utterance(i), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-e"),
             QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
             QStringLiteral("%OUT%"), QStringLiteral("pad"), QString::number(1 + 7.3 * i)},
            path(QStringLiteral("placed-%1.wav").arg(i)));
        mix << QStringLiteral("-v") << QStringLiteral("1") << placed;
    }
    mix << QStringLiteral("-e") << QStringLiteral("floating-point") << QStringLiteral("-b")
        << QStringLiteral("32") << QStringLiteral("%OUT%") << QStringLiteral("trim")
        << QStringLiteral("0") << QStringLiteral("60");
    return runOnce(QStringLiteral("sox"), mix, path(QStringLiteral("video.wav")));
}

QString screencastSound() {
    // The main note steps through 196, 245, 294, 343 and 392 Hz, changing 1.7 times a second and
    // fading after each onset. The inner quotes keep ffmpeg from reading the commas of the
    // expression as filter separators.
    const QString bed = MediaFixtures::make(
        QStringLiteral("replacement-music-bed.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc='0.05*sin(2*PI*(196+49*mod(floor(t*1.7),5))*t)*"
                        "exp(-4*mod(t,1/1.7))+0.02*sin(2*PI*523*t)*exp(-6*mod(t+0.3,1/1.7))':"
                        "s=48000:d=60"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
    QStringList mix{QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("1"), bed};
    // The gaps between the starts are uneven, from 7.7 to 9.2 s, so no single shift lines up all
    // the utterances with one another.
    const double starts[] = {1, 9.5, 17.2, 26.4, 34.1, 43.3, 51.6};
    for (int i = 0; i < int(std::size(starts)); ++i) {
        const QString placed = runOnce(
            QStringLiteral("sox"),
            {utterance(i), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-e"),
             QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
             QStringLiteral("%OUT%"), QStringLiteral("pad"), QString::number(starts[i])},
            path(QStringLiteral("screencast-placed-%1.wav").arg(i)));
        mix << QStringLiteral("-v") << QStringLiteral("1") << placed;
    }
    mix << QStringLiteral("-e") << QStringLiteral("floating-point") << QStringLiteral("-b")
        << QStringLiteral("32") << QStringLiteral("%OUT%") << QStringLiteral("trim")
        << QStringLiteral("0") << QStringLiteral("60");
    return runOnce(QStringLiteral("sox"), mix, path(QStringLiteral("screencast.wav")));
}

QString cut(const QString& source, const QString& name, int fromSample, double seconds,
            const QString& filter) {
    // A fraction of a sample is dropped. The camera clip, for example, runs from sample 672000 to
    // 1152000, the end not included.
    const int toSample = fromSample + int(seconds * 48000);
    // "asetpts" counts time from zero again after the trim, so `filter` and the written file do
    // not keep the position in the source.
    return MediaFixtures::make(
        QStringLiteral("replacement-") + name + QStringLiteral(".wav"),
        {QStringLiteral("-i"), source, QStringLiteral("-af"),
         QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=N/SR/TB,%3")
             .arg(fromSample)
             .arg(toSample)
             .arg(filter),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

QString earlyRecording() {
    // 816000 samples are 17 s, so the result lasts 20 s and a moment t of the video is found at t
    // + 3 s.
    return MediaFixtures::make(
        QStringLiteral("replacement-early.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=d=3:c=pink:seed=11:a=0.03:r=48000"), QStringLiteral("-i"),
         videoSound(), QStringLiteral("-filter_complex"),
         QStringLiteral("[1:a]atrim=end_sample=816000[v];[0:a][v]concat=n=2:v=0:a=1"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

QString cameraClip() {
    return cut(videoSound(), QStringLiteral("camera"), 14 * 48000, 10, QStringLiteral("anull"));
}

QString secondMicrophone(double from, double seconds) {
    // The gain of 0.7 and the uniform hiss of up to ±0.012 are applied after the 4 dB lift around
    // 250 Hz. Both times are part of the name, so different cuts get different files.
    return cut(videoSound(), QStringLiteral("microphone-%1-%2").arg(from).arg(seconds),
               int(from * 48000), seconds,
               QStringLiteral("equalizer=f=250:t=o:w=2:g=4,"
                              "aeval='0.7*val(0)+0.012*(2*random(0)-1)'"));
}

QString saidTwice() {
    // The delays are in milliseconds. "normalize=0" keeps both copies at their full level, which
    // makes them equally good matches 8 s apart.
    return MediaFixtures::make(
        QStringLiteral("replacement-twice.wav"),
        {QStringLiteral("-i"), utterance(0), QStringLiteral("-filter_complex"),
         QStringLiteral("[0:a]aresample=48000,asplit[a][b];[a]adelay=2000:all=1[x];"
                        "[b]adelay=10000:all=1[y];[x][y]amix=inputs=2:normalize=0,"
                        "apad=whole_dur=16"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

QString analysis(const QString& wav) {
    // Only the base name counts, so two sounds of the same name in different folders would share
    // one signal. The output is bare 32-bit floats without a header: 60 s give 240000 samples, or
    // 960000 bytes.
    const QString name = QFileInfo(wav).completeBaseName() + QStringLiteral(".f32");
    return MediaFixtures::make(
        name, {QStringLiteral("-i"), wav, QStringLiteral("-af"),
               QStringLiteral("highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0"),
               QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
               QStringLiteral("pcm_f32le"), QStringLiteral("-f"), QStringLiteral("f32le")});
}

} // namespace morvane::test::ReplacementSignals
