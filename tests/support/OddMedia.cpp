/*
 * Builds the odd media files by handing ffmpeg arguments to MediaFixtures::make, put together from
 * shared pieces: lavfi inputs first, then encoder options, then extras for the output. That order
 * matters because ffmpeg applies an option to the next file named after it. No output container is
 * named here, so the file name's ending decides it. The two cut files start as whole fixtures,
 * which cut() then shortens. The option lists are filled during static initialisation, so another
 * source file's static initialiser must not call these functions.
 */
#include "support/OddMedia.h"

#include "support/MediaFixtures.h"

#include <QFile>

namespace morvane::test::OddMedia {
namespace {

// A complete lavfi input at 30 fps; the default 9 s gives 270 frames.
QStringList picture(const QString& size = QStringLiteral("320x240"), int seconds = 9) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=30:duration=%2").arg(size).arg(seconds)};
}

QStringList tone(int seconds) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds)};
}

// 24 frames between key frames are 0.8 s at 30 fps. This encoder makes no B-frames by default, so
// a file has them only where bFrames is added.
const QStringList mpeg4 = {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                           QStringLiteral("3"),    QStringLiteral("-g"),    QStringLiteral("24")};

// The encoder's slices follow its thread count, and with them where the program stream's packets
// begin and which carry no time: the count is fixed so that the file is the same on any machine.
const QStringList mpeg2 = {QStringLiteral("-c:v"),     QStringLiteral("mpeg2video"),
                           QStringLiteral("-threads"), QStringLiteral("2"),
                           QStringLiteral("-q:v"),     QStringLiteral("3"),
                           QStringLiteral("-bf"),      QStringLiteral("2"),
                           QStringLiteral("-g"),       QStringLiteral("12")};

const QStringList bFrames = {QStringLiteral("-bf"), QStringLiteral("2")};

const QStringList h264 = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                          QStringLiteral("-preset"),  QStringLiteral("veryfast"),
                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

// The first `share` of a file's bytes, as a download that stopped leaves it.
QString cut(const QString& whole, const QString& name, double share) {
    // The name alone decides whether the work is done: once the file exists, a changed `share` or
    // source has no effect until it is deleted or the name changes.
    const QString output = MediaFixtures::folder() + u'/' + name;
    if (QFile::exists(output))
        return output;
    QFile source(whole);
    source.open(QIODevice::ReadOnly);
    // Rounded down to a whole byte: 0.3 of 1,000,001 bytes is 300,000.
    const QByteArray head = source.read(qint64(double(source.size()) * share));
    // Written under another name and renamed when done, so that a run stopped midway leaves no
    // short file for the check above to accept. Closing first flushes the bytes still buffered.
    const QString staged = output + QStringLiteral(".part");
    QFile target(staged);
    target.open(QIODevice::WriteOnly);
    target.write(head);
    target.close();
    QFile::rename(staged, output);
    return output;
}

} // namespace

QString mpeg4WithBFrames() {
    return MediaFixtures::make(QStringLiteral("mpeg4-bframes.avi"), picture() + mpeg4 + bFrames);
}

// Only the codec tag differs from mpeg4WithBFrames(), so a difference in how the two are handled
// comes from the tag.
QString xvidWithBFrames() {
    return MediaFixtures::make(QStringLiteral("xvid-bframes.avi"),
                               picture() + mpeg4 + bFrames +
                                   QStringList{QStringLiteral("-vtag"), QStringLiteral("XVID")});
}

QString mpeg4WithoutBFrames() {
    return MediaFixtures::make(QStringLiteral("mpeg4-ip.avi"),
                               picture(QStringLiteral("320x240"), 4) + mpeg4);
}

QString mpeg2ProgramStream() {
    return MediaFixtures::make(QStringLiteral("mpeg2.mpg"), picture() + mpeg2);
}

// The arguments are those of the program stream; the .ts ending alone makes the difference.
QString mpeg2TransportStream() {
    return MediaFixtures::make(QStringLiteral("mpeg2.ts"), picture() + mpeg2);
}

QString untaggedSd() {
    return MediaFixtures::make(QStringLiteral("untagged-480.mp4"),
                               picture(QStringLiteral("640x480"), 1) + h264);
}

QString untaggedHd() {
    return MediaFixtures::make(QStringLiteral("untagged-720.mp4"),
                               picture(QStringLiteral("1280x720"), 1) + h264);
}

QString webmWithOpus() {
    return MediaFixtures::make(QStringLiteral("vp9-opus.webm"),
                               picture(QStringLiteral("320x240"), 2) + tone(2) +
                                   QStringList{QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"),
                                               QStringLiteral("-deadline"),
                                               QStringLiteral("realtime"), QStringLiteral("-c:a"),
                                               QStringLiteral("libopus")});
}

// The offset is in seconds and has to follow the inputs to count for the output. At 1000000 s
// neighbouring 32-bit floats are 0.0625 s apart, more than the 0.033 s of a frame, so times held
// as float would merge frames.
QString matroskaOffsetBy1000000() {
    return MediaFixtures::make(
        QStringLiteral("offset-1000000.mkv"),
        picture(QStringLiteral("320x240"), 2) + h264 +
            QStringList{QStringLiteral("-output_ts_offset"), QStringLiteral("1000000")});
}

// The offset applies to the whole output, so picture and sound move together, by 15 frames' time.
QString mp4StartingLate() {
    return MediaFixtures::make(QStringLiteral("late-start.mp4"),
                               picture(QStringLiteral("320x240"), 2) + tone(2) + h264 +
                                   QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                               QStringLiteral("-output_ts_offset"),
                                               QStringLiteral("0.5")});
}

// Spells out its inputs because picture() is fixed at 30 fps. At 25 fps, 50 frames between key
// frames are 2 s.
QString transportStream() {
    return MediaFixtures::make(QStringLiteral("late-start.ts"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=320x240:rate=25:duration=10"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-g"), QStringLiteral("50"), QStringLiteral("-c:a"),
                                QStringLiteral("aac")});
}

// The offset is part of the name, so each value has its own file: 60 gives
// offset-60-with-sound.mkv. The "with-sound" keeps an offset of 1000000 apart from the silent file
// of matroskaOffsetBy1000000().
QString matroskaOffsetBy(int seconds) {
    return MediaFixtures::make(QStringLiteral("offset-%1-with-sound.mkv").arg(seconds),
                               {QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=320x240:rate=25:duration=10"),
                                QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("libx264"),
                                QStringLiteral("-preset"),
                                QStringLiteral("veryfast"),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                QStringLiteral("-g"),
                                QStringLiteral("50"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-output_ts_offset"),
                                QString::number(seconds)});
}

// tone() takes whole seconds only, so the sound input is written out: 6.03 s are 289,440 samples,
// against 288,000 for the picture's 180 frames.
QString soundOutlastingPicture() {
    return MediaFixtures::make(
        QStringLiteral("sound-outlasting-picture.mp4"),
        picture(QStringLiteral("320x240"), 6) +
            QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=6.03")} +
            h264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
}

// Without faststart ffmpeg writes the MP4 index after the media data, and the cut would remove it;
// in front, it survives and still describes all 10 s.
QString cutMp4() {
    const QString whole = MediaFixtures::make(
        QStringLiteral("whole-faststart.mp4"),
        picture(QStringLiteral("320x240"), 10) + tone(10) + h264 +
            QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"),
                        QStringLiteral("+faststart")});
    return cut(whole, QStringLiteral("cut-faststart.mp4"), 0.3);
}

// Matroska needs no such flag: its track headers come first and its clusters carry their own
// times. The seek index, which ffmpeg writes at the end by default, is lost in the cut.
QString cutMatroska() {
    const QString whole =
        MediaFixtures::make(QStringLiteral("whole.mkv"),
                            picture(QStringLiteral("320x240"), 10) + tone(10) + h264 +
                                QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
    return cut(whole, QStringLiteral("cut.mkv"), 0.3);
}

} // namespace morvane::test::OddMedia
