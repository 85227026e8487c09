/*
 * Makes small clips with known pictures and tones, and takes media files apart again so that tests
 * can compare what is in them. The clips go through MediaFixtures, while the readers run ffmpeg
 * and parse its output: decodedSound() supplies the samples in which clicksOf() and
 * soundFrequency() search. A failing ffmpeg run is recorded as a test failure through EXPECT,
 * which does not stop the function, so a reader still returns whatever output there was.
 */
#include "ExportTestSupport.h"

#include "support/MediaFixtures.h"
#include "support/ProbeAnswer.h"
#include "support/ToneAnalysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>

namespace morvane::test {

// "-ss" stands before "-i", so ffmpeg seeks in the input instead of decoding everything up to
// `time`. "-update 1" lets it write a single image under a plain name, without a number pattern.
void saveFrame(const QString& video, double time, const QString& name) {
    // The pictures go into a folder beside the fixtures; cleanPath() below resolves the "..".
    const QString folder = MediaFixtures::folder() + QStringLiteral("/../export-frames");
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                  QString::number(time), QStringLiteral("-i"), video, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"),
                  QDir::cleanPath(folder + u'/' + name)});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

// The length is part of the file name, so clips of different lengths do not take each other's
// place: 5 gives "wide-5s.mp4". "-g 12" at 30 fps puts key frames at most 0.4 s apart.
QString wideSource(int seconds) {
    const QString length = QString::number(seconds);
    return MediaFixtures::make(
        QStringLiteral("wide-%1s.mp4").arg(seconds),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=") + length, QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=") + length,
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-c:a"), QStringLiteral("aac"),
         QStringLiteral("-shortest")});
}

namespace {

// Both inputs come first and the key frame options after them, so callers can append their codecs
// as further output options. The options ask for a key frame every 24 frames, 0.96 s at 25 fps,
// and none at scene changes, which keeps their places predictable.
QStringList eightSeconds() {
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=320x240:rate=25:duration=8"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=8"),
            QStringLiteral("-g"),
            QStringLiteral("24"),
            QStringLiteral("-keyint_min"),
            QStringLiteral("24"),
            QStringLiteral("-sc_threshold"),
            QStringLiteral("0")};
}

} // namespace

// "-bf 2" allows up to two B-frames in a row. AVI stores no presentation times, so a reader has to
// work out the display order by itself.
QString packedAvi() {
    return MediaFixtures::make(
        QStringLiteral("packed-bframes.avi"),
        eightSeconds() + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                                     QStringLiteral("-bf"), QStringLiteral("2"),
                                     QStringLiteral("-q:v"), QStringLiteral("5"),
                                     QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
}

// No "-bf" is given here: the B-frames come from x264's own preset settings.
QString reorderedMp4() {
    return MediaFixtures::make(
        QStringLiteral("reordered.mp4"),
        eightSeconds() + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                     QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                     QStringLiteral("-c:a"), QStringLiteral("aac")});
}

// Copied from the MP4 without encoding again, so the two files hold the same coded pictures and
// sound and differ in their container.
QString reorderedMkv() {
    return MediaFixtures::make(QStringLiteral("reordered.mkv"),
                               {QStringLiteral("-i"), reorderedMp4(), QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy")});
}

QString mp3Sound() {
    return MediaFixtures::make(
        QStringLiteral("mp3-sound.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=3"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=3"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
}

// "+faststart" moves the MP4 index to the front of the file. Without it the index would be at the
// end, and cutting the file would take it away, leaving nothing that can be opened.
QString cutOffDownload(double share) {
    const QString whole =
        MediaFixtures::make(QStringLiteral("download-whole.mp4"),
                            {QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10"),
                             QStringLiteral("-c:v"),
                             QStringLiteral("libx264"),
                             QStringLiteral("-preset"),
                             QStringLiteral("veryfast"),
                             QStringLiteral("-g"),
                             QStringLiteral("12"),
                             QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("aac"),
                             QStringLiteral("-movflags"),
                             QStringLiteral("+faststart")});
    // The share is rounded to whole percents in the name: 0.6 gives "download-60pc.mp4", and 0.604
    // would find that same file and not make its own.
    const QString cut =
        MediaFixtures::folder() + QStringLiteral("/download-%1pc.mp4").arg(qRound(share * 100));
    if (!QFile::exists(cut)) {
        QFile from(whole);
        // Test programs run side by side: each writes a name of its own and renames it.
        QFile to(cut + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128));
        EXPECT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        to.write(from.read(qRound64(double(from.size()) * share)));
        // Closing writes out what QFile still buffers; renaming first could show other processes a
        // file that is too short.
        to.close();
        QFile::rename(to.fileName(), cut);
    }
    return cut;
}

// `stream` counts among the audio streams only, from 0. The samples come back interleaved,
// converted to the channels and rate asked for whatever the file holds.
std::vector<float> decodedSound(const QString& file, int channels, int sampleRate, int stream) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"),
                  QStringLiteral("0:a:") + QString::number(stream), QStringLiteral("-f"),
                  QStringLiteral("f32le"), QStringLiteral("-ac"), QString::number(channels),
                  QStringLiteral("-ar"), QString::number(sampleRate), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // One second of 48 kHz stereo is 384000 bytes and gives 96000 floats. The division drops an
    // incomplete last sample, and the copy is sized by the vector so that it cannot run past it.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

std::vector<double> clicksOf(const QString& file) {
    constexpr int rate = 48000;
    // Raw samples carry no times, so the start of the audio stream is added to each position to
    // get times on the file's own timeline.
    const double start = streamStart(probe(file), QStringLiteral("audio"));
    const std::vector<float> samples = decodedSound(file, 1, rate);
    std::vector<double> clicks;
    // A click is counted at its first sample beyond 0.6 in either direction, and loud samples in
    // the next 10 ms belong to it. The distance is taken from that first sample, not from the
    // latest loud one: samples at 1.000, 1.004 and 1.012 s give clicks at 1.000 and 1.012.
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.6 &&
            (clicks.empty() || start + double(i) / rate > clicks.back() + 0.01))
            clicks.push_back(start + double(i) / rate);
    return clicks;
}

double soundFrequency(const QString& file) {
    const std::vector<float> samples = decodedSound(file, 2, 48000);
    // Two interleaved samples make one frame, and the search covers the whole file from frame 0.
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    return dominantFrequency(samples, 48000, 0, frames);
}

// "-skip_frame nokey" stands before "-i" because it is an option for the decoder, which then
// leaves out all but key frames. The hashes are of decoded pictures, so two files give equal lists
// only if their key frames decode to the same pixels.
QStringList keyPictures(const QString& video) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-skip_frame"), QStringLiteral("nokey"),
                  QStringLiteral("-i"), video, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                  QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QStringList pictures;
    // framemd5 writes header lines that begin with "#", then one line per picture with
    // comma-separated fields, the hash last.
    for (const QString& line : QString::fromUtf8(ffmpeg.readAllStandardOutput()).split(u'\n'))
        if (!line.startsWith(u'#') && !line.trimmed().isEmpty())
            pictures << line.split(u',').last().trimmed();
    return pictures;
}

// Linux counts in rchar what the whole process has asked for through read calls, including data
// served from the page cache, but not memory-mapped access. The number grows from the start of the
// process, so the cost of one step is the difference between two calls, which includes the small
// read of this file itself.
std::int64_t bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    EXPECT_TRUE(io.open(QIODevice::ReadOnly));
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

} // namespace morvane::test
