/*
 * Assembles ffmpeg filter graphs that turn the screencast's sound into test recordings. Cut
 * pieces, silence and noise are brought to one mono 48 kHz float format and joined in order;
 * camera versions are then equalised and mixed with room noise. The silent and paused cameras take
 * the altered screencast as their source, so their cut times count in that file's time. The noise
 * sources have fixed seeds, which keeps the signals repeatable.
 */
#include "WebcamSignals.h"

#include "ReplacementSignals.h"
#include "support/MediaFixtures.h"

namespace morvane::test::WebcamSignals {
namespace {

// One format for every part that is concatenated.
const QString mono =
    QStringLiteral("aformat=sample_fmts=flt:sample_rates=48000:channel_layouts=mono");

// Seconds become sample numbers at 48 kHz, cut off to whole samples: trim(12, 40) keeps samples
// 576000 up to 1920000. The cut comes before `mono` can resample, so the input must already run at
// 48 kHz. asetpts restarts the piece at time zero.
QString trim(double from, double to) {
    return QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=N/SR/TB,")
               .arg(qint64(from * 48000))
               .arg(qint64(to * 48000)) +
           mono;
}

// A sound of this folder made by `graph` from `source` (input 0), which ends in [c].
QString made(const QString& name, const QString& source, const QString& graph) {
    return MediaFixtures::make(QStringLiteral("webcam-") + name + QStringLiteral(".wav"),
                               {QStringLiteral("-i"), source, QStringLiteral("-filter_complex"),
                                graph, QStringLiteral("-map"), QStringLiteral("[c]"),
                                QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

// A camera made by `graph` from `source` (its last output unnamed): that output through
// another equaliser when `equalised`, over room noise.
QString camera(const QString& name, const QString& source, const QString& graph,
               bool equalised = true) {
    const QString equaliser =
        equalised ? QStringLiteral("equalizer=f=300:t=o:w=2:g=4,equalizer=f=1200:t=o:w=2:g=-5,"
                                   "highpass=f=90")
                  : QStringLiteral("anull");
    // amix stops with its first input, so the 90 s of noise must outlast the graph's sound; the
    // longest here is 63 s. normalize=0 adds the two without lowering either.
    return made(name, source,
                graph + QStringLiteral("[raw];[raw]") + equaliser +
                    QStringLiteral("[e];anoisesrc=d=90:c=pink:r=48000:a=0.0015:seed=5,") + mono +
                    QStringLiteral("[room];[e][room]amix=inputs=2:normalize=0:duration=first[c]"));
}

QString noise(double seconds) {
    return QStringLiteral("anoisesrc=d=%1:c=pink:r=48000:a=0.3:seed=9,").arg(seconds) + mono;
}

QString silence(double seconds) {
    return QStringLiteral("anullsrc=r=48000:cl=mono:d=%1,").arg(seconds) + mono;
}

} // namespace

QString middle() {
    return camera(QStringLiteral("middle"), ReplacementSignals::screencastSound(),
                  QStringLiteral("[0:a]") + trim(12, 40));
}

QString earlier() {
    return camera(QStringLiteral("earlier"), ReplacementSignals::screencastSound(),
                  QStringLiteral("[0:a]adelay=3000:all=1,apad=whole_dur=63"));
}

QString restarted() {
    return camera(QStringLiteral("restarted"), ReplacementSignals::screencastSound(),
                  QStringLiteral("[0:a]asplit[x][y];[x]") + trim(5, 25) +
                      QStringLiteral("[a];[y]") + trim(30, 55) +
                      QStringLiteral("[b];[a][b]concat=n=2:v=0:a=1"));
}

QString silentMiddle() {
    return made(QStringLiteral("silent-middle"), ReplacementSignals::screencastSound(),
                QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 7.7) + QStringLiteral("[a];[y]") +
                    trim(7.7, 15.7) + QStringLiteral("[b];") + silence(8.6) +
                    QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1[c]"));
}

// Silence fills 7.7 to 16.3 s of the source, so the same 8.6 s of noise goes there and both
// recordings keep the same time.
QString silentMiddleCamera() {
    return camera(QStringLiteral("silent-middle-camera"), silentMiddle(),
                  QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 7.7) +
                      QStringLiteral("[a];[y]") + trim(16.3, 24) + QStringLiteral("[b];") +
                      noise(8.6) + QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1"));
}

// The name holds hundredths of a second, 8.25 giving paused-825, so starts within the same
// hundredth share a name.
QString pausedAtEight(double pauseStart) {
    return made(
        QStringLiteral("paused-%1").arg(int(pauseStart * 100)),
        ReplacementSignals::screencastSound(),
        QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, pauseStart) + QStringLiteral("[a];[y]") +
            trim(pauseStart, 20) + QStringLiteral("[b];") +
            QStringLiteral("anoisesrc=d=%1:c=pink:r=48000:a=0.0005:seed=3,").arg(pauseLength) +
            mono + QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1[c]"));
}

// With a pause at 8 s, the source's sound resumes at 8.86 s and the camera's at 10.86 s: the 2 s
// go in before the hiss, which is kept.
QString pausedAtEightCamera(double pauseStart) {
    return camera(
        QStringLiteral("paused-%1-camera").arg(int(pauseStart * 100)), pausedAtEight(pauseStart),
        QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, pauseStart) + QStringLiteral("[a];[y]") +
            trim(pauseStart, 20 + pauseLength) + QStringLiteral("[b];") + silence(2) +
            QStringLiteral("[n];[a][n][b]concat=n=3:v=0:a=1"));
}

} // namespace morvane::test::WebcamSignals
