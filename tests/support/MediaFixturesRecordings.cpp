/*
 * Makes recordings with awkward timing or older formats, whose sound carries a pitch change and
 * clicks at known file times, so that a test can measure where sound lands. Each recording joins a
 * generated picture and the shared sound into one argument list and passes it to
 * MediaFixtures::make(), which caches the result by name. Where a stream starts late, -itsoffset
 * must stand directly before the input it shifts. clicksWithin() gives the click times to expect
 * in a cut from such a recording.
 */
#include "support/MediaFixturesRecordings.h"

#include "support/MediaFixtures.h"

#include <QStringList>

namespace morvane::test::MediaFixturesRecordings {
namespace {

constexpr double length = 4.5;

QStringList picture(const QString& size, int rate) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(length)};
}

// The shared sound (see the header) for a stream that starts at file time `start`: its own time
// t is file time t + start.
QStringList sound(int rate, const QString& layout, double start) {
    // The events are compared in file time, while the sines run on the stream's own t. With a
    // start of 0.25, a click at 1 s sounds at the stream's 0.75 s, and the offset given to ffmpeg
    // brings it back to 1 s.
    const QString at = start > 0 ? QStringLiteral("(t+%1)").arg(start) : QStringLiteral("t");
    // Each arg() fills every occurrence of the lowest marker left, so the single 0.2 sets the
    // loudness of both pitches.
    QString expression = QStringLiteral("if(lt(%1,%2),%3*sin(2*PI*%4*t),%3*sin(2*PI*%5*t))")
                             .arg(at)
                             .arg(pitchChange)
                             .arg(0.2)
                             .arg(lowPitch)
                             .arg(highPitch);
    // Each click adds 0.9 to the samples within 0.5 ms on either side of its time, a pulse of
    // about 1 ms or some 48 samples at 48 kHz.
    for (const double click : clickTimes)
        expression += QStringLiteral("+0.9*lt(abs(%1-%2),0.0005)").arg(at).arg(click);
    // The quotes keep the expression's commas from ending the filter. One expression serves both
    // channels of a stereo layout. Taking the start off the duration makes the shifted sound end
    // at file time 4.5 s.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc='%1':s=%2:c=%3:d=%4")
                .arg(expression)
                .arg(rate)
                .arg(layout)
                .arg(length - start)};
}

} // namespace

QString phone() {
    // The stream is encoded first and given its display matrix by a stream copy: ffmpeg 5.1
    // turns the "rotate" tag into a matrix only when it copies.
    QStringList encoding = picture(QStringLiteral("320x180"), 30);
    // Applies to the next input only, the sound, and must equal the start given to sound(), or the
    // clicks leave their file times.
    encoding << QStringLiteral("-itsoffset") << QString::number(phoneSoundStart);
    encoding += sound(48000, QStringLiteral("stereo"), phoneSoundStart);
    // setpts spaces frames 0 to 29 at 1/30 s, 30 to 53 at 1/24 s and the rest at 1/30 s again:
    // frame 42 lands at 1 + 12 / 24 = 1.5 s. select then cuts a hole shortly before 3 s. In ticks
    // of 1/90000 s both spacings are whole numbers, 3000 and 3750, so the same time base is set
    // for the filter, the encoder and the MP4 track; "passthrough" keeps the uneven times.
    encoding +=
        {QStringLiteral("-map"),
         QStringLiteral("0:v"),
         QStringLiteral("-map"),
         QStringLiteral("1:a"),
         QStringLiteral("-vf"),
         QStringLiteral("settb=1/90000,"
                        "setpts='if(lt(N,30),N/30,if(lt(N,54),1+(N-30)/24,2+(N-54)/30))/TB',"
                        "select='not(between(t,2.7,2.95))'"),
         QStringLiteral("-fps_mode"),
         QStringLiteral("passthrough"),
         QStringLiteral("-enc_time_base:v"),
         QStringLiteral("1/90000"),
         QStringLiteral("-video_track_timescale"),
         QStringLiteral("90000"),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-preset"),
         QStringLiteral("veryfast"),
         QStringLiteral("-g"),
         QStringLiteral("30"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"),
         QStringLiteral("aac"),
         QStringLiteral("-b:a"),
         QStringLiteral("128k")};
    const QString sideways =
        MediaFixtures::make(QStringLiteral("recording-phone-sideways.mp4"), encoding);
    // "-map 0" takes both streams along, and the copy keeps their uneven timing. Both files are
    // cached, so a changed encoding shows only after both are deleted.
    return MediaFixtures::make(QStringLiteral("recording-phone.mp4"),
                               {QStringLiteral("-i"), sideways, QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                                QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
}

// Here the offset precedes the picture, and the sound starts at 0. Both inputs last 4.5 s, so a
// picture that starts at 0.5 s runs on to 5 s, past the end of the sound.
QString latePicture() {
    QStringList encoding{QStringLiteral("-itsoffset"), QString::number(latePictureStart)};
    encoding += picture(QStringLiteral("320x240"), 30);
    encoding += sound(48000, QStringLiteral("mono"), 0);
    // Without "passthrough" ffmpeg fills the picture's first 0.5 s with copies of its first frame.
    encoding +=
        {QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"),   QStringLiteral("-preset"),     QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),     QStringLiteral("-c:a"),
         QStringLiteral("aac"),       QStringLiteral("-b:a"),        QStringLiteral("128k")};
    return MediaFixtures::make(QStringLiteral("recording-late-picture.mp4"), encoding);
}

// Motion JPEG codes each frame on its own and PCM is uncompressed, so seeking depends on no
// earlier frame and the sound has no encoder delay.
QString cameraAvi() {
    return MediaFixtures::make(
        QStringLiteral("recording-camera.avi"),
        picture(QStringLiteral("320x240"), 30) + sound(44100, QStringLiteral("mono"), 0) +
            QStringList{QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
                        QStringLiteral("4"), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj422p"),
                        QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
}

// "-bf 2" allows up to two B-frames in a row, which are stored in a different order from the one
// they are shown in. At 25 frames a second "-g 25" puts key frames at most a second apart.
QString archiveAvi() {
    return MediaFixtures::make(
        QStringLiteral("recording-archive.avi"),
        picture(QStringLiteral("320x240"), 25) + sound(44100, QStringLiteral("mono"), 0) +
            QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                        QStringLiteral("3"), QStringLiteral("-bf"), QStringLiteral("2"),
                        QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-c:a"),
                        QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                        QStringLiteral("96k")});
}

// Times are returned relative to `start`, in the order of clickTimes. The end is excluded: for a
// start of 1 and a length of 1, a click at 1.5 gives 0.5, and one at 2 belongs to the next window.
// The parameter `length` hides the constant of that name above.
std::vector<double> clicksWithin(double start, double length) {
    std::vector<double> clicks;
    for (const double click : clickTimes)
        if (click >= start && click < start + length)
            clicks.push_back(click - start);
    return clicks;
}

} // namespace morvane::test::MediaFixturesRecordings
