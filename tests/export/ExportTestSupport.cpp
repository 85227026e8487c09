/*
 * Runs ffprobe and ffmpeg as child processes and turns their answers into values a test can
 * compare. probe() parses the JSON once, and the duration and stream helpers read only from that
 * object. A failing tool is recorded as a non-fatal gtest expectation, so the helpers still return
 * and the test goes on. PrivateTemporaryFolder changes TMPDIR for the whole process while it
 * lives, so overlapping instances must end in reverse order.
 */
#include "ExportTestSupport.h"

#include "platform/TemporaryFolder.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace morvane::test {

PrivateTemporaryFolder::PrivateTemporaryFolder() {
    // qgetenv returns an empty array for an unset variable and for an empty one, so this flag
    // alone tells the destructor whether to restore or to unset.
    hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    previous = qgetenv("TMPDIR");
    EXPECT_TRUE(folder.isValid());
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
}

// The body runs before the members are destroyed, so TMPDIR no longer names the folder when
// QTemporaryDir removes it.
PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    if (hadPrevious)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
}

// Lists the path TemporaryFolder reports, not the member folder, so the answer depends on that
// path following TMPDIR.
QStringList PrivateTemporaryFolder::entries() const {
    return QDir(TemporaryFolder::path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                   QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

double formatDuration(const QJsonObject& answer) {
    return answer.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

QStringList streamTypes(const QJsonObject& answer) {
    QStringList types;
    for (const QJsonValue& stream : answer.value(QStringLiteral("streams")).toArray())
        types << stream.toObject().value(QStringLiteral("codec_type")).toString();
    return types;
}

QJsonObject firstStream(const QJsonObject& answer, const QString& type) {
    for (const QJsonValue& stream : answer.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

void saveFrame(const QString& video, double time, const QString& name) {
    const QString folder = MediaFixtures::folder() + QStringLiteral("/../export-frames");
    QDir().mkpath(folder);
    QProcess ffmpeg;
    // With -ss before -i, ffmpeg seeks in the input instead of decoding up to the time; -y
    // replaces a picture of an earlier run.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                  QString::number(time), QStringLiteral("-i"), video, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"),
                  QDir::cleanPath(folder + u'/' + name)});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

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

} // namespace morvane::test
