/*
 * Generates the test videos from ffmpeg's synthetic sources, so no media files need to be stored.
 * Each fixture joins argument lists in the order ffmpeg wants them: first the inputs, then the
 * stream maps, then the codecs. MediaFixtures::make receives the result together with the file
 * name. The shared lists are built during static initialization, so the fixtures are to be called
 * from running tests and not from another file's static initializer.
 */
#include "ExtractionFixtures.h"

#include "support/MediaFixtures.h"

#include <QStringList>

namespace morvane::test::ExtractionFixtures {

namespace {

// One call adds one input; its place in the joined list is the input number that maps() refers to.
QStringList lavfi(const QString& graph) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

const QStringList picture = lavfi(QStringLiteral("testsrc2=size=160x120:rate=10:duration=10"));

const QStringList h264 = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                          QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

// The right channel has half the level of the left, so swapped or merged channels can be told
// apart.
const QStringList stereoTone =
    lavfi(QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10,"
                         "pan=stereo|c0=c0|c1=0.5*c0"));

// Without explicit maps ffmpeg would pick one video and one audio stream. maps(4) gives -map 0 to
// -map 3, and the output streams keep that order. The count must equal the number of lavfi inputs
// in front of it.
QStringList maps(int inputs) {
    QStringList arguments;
    for (int i = 0; i < inputs; ++i)
        arguments << QStringLiteral("-map") << QString::number(i);
    return arguments;
}

} // namespace

// Four inputs, hence maps(4): the picture becomes stream 0 and the sounds 1 to 3. The single -c:a
// applies to all three sounds.
QString threeStreams() {
    return MediaFixtures::make(
        QStringLiteral("extraction-three-streams.mkv"),
        picture + lavfi(QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10")) +
            lavfi(QStringLiteral("aevalsrc=sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=48000:d=10")) +
            lavfi(QStringLiteral("anoisesrc=d=10:c=pink:r=48000:a=0.3,"
                                 "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0")) +
            maps(4) + h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")});
}

QString aacVideo() {
    return MediaFixtures::make(QStringLiteral("extraction-aac.mp4"),
                               picture + stereoTone + maps(2) + h264 +
                                   QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
}

QString bigEndianPcm() {
    return MediaFixtures::make(
        QStringLiteral("extraction-pcm-s16be.mov"),
        picture + stereoTone + maps(2) + h264 +
            QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")});
}

} // namespace morvane::test::ExtractionFixtures
