#include "WebcamSignals.h"

#include "ReplacementSignals.h"
#include "support/MediaFixtures.h"

namespace morvane::test::WebcamSignals {
namespace {

// One format for every part that is concatenated.
const QString mono =
    QStringLiteral("aformat=sample_fmts=flt:sample_rates=48000:channel_layouts=mono");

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

// A camera made by `graph` from `source` (its last output unnamed): that output through another
// equaliser over room noise.
QString camera(const QString& name, const QString& source, const QString& graph) {
    return made(name, source,
                graph +
                    QStringLiteral("[raw];[raw]equalizer=f=300:t=o:w=2:g=4,equalizer=f=1200:t=o:"
                                   "w=2:g=-5,highpass=f=90[e];anoisesrc=d=90:c=pink:r=48000:"
                                   "a=0.0015:seed=5,") +
                    mono +
                    QStringLiteral("[room];[e][room]amix=inputs=2:normalize=0:duration=first[c]"));
}

QString noise(double seconds) {
    return QStringLiteral("anoisesrc=d=%1:c=pink:r=48000:a=0.05:seed=9,").arg(seconds) + mono;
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
                QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 8) + QStringLiteral("[a];[y]") +
                    trim(8, 16) + QStringLiteral("[b];") + silence(8) +
                    QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1[c]"));
}

QString silentMiddleCamera() {
    return camera(QStringLiteral("silent-middle-camera"), silentMiddle(),
                  QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 8) + QStringLiteral("[a];[y]") +
                      trim(16, 24) + QStringLiteral("[b];") + noise(8) +
                      QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1"));
}

QString pausedAtEight(double pause) {
    return made(QStringLiteral("paused-%1").arg(int(pause * 100)),
                ReplacementSignals::screencastSound(),
                QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 8) + QStringLiteral("[a];[y]") +
                    trim(8, 20) + QStringLiteral("[b];") + silence(pause) +
                    QStringLiteral("[s];[a][s][b]concat=n=3:v=0:a=1[c]"));
}

QString pausedAtEightCamera(double pause) {
    return camera(QStringLiteral("paused-%1-camera").arg(int(pause * 100)), pausedAtEight(pause),
                  QStringLiteral("[0:a]asplit[x][y];[x]") + trim(0, 8) + QStringLiteral("[a];[y]") +
                      trim(8, 20 + pause) + QStringLiteral("[b];") + noise(2) +
                      QStringLiteral("[n];[a][n][b]concat=n=3:v=0:a=1"));
}

} // namespace morvane::test::WebcamSignals
