#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Runs the developer program on the fragment; its output.
QByteArray speedPrepare(const QString& project) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/audiotool"),
                  {QStringLiteral("speed-prepare"), project, QStringLiteral("Ускорение")});
    EXPECT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The files the program names, each with its modification time: ffmpeg writes every file it
// makes, so unchanged times mean it made nothing. (The cache folder is shared with the tests
// running beside this one, so only the files this fragment uses are looked at.)
QStringList timesOf(const Json& files) {
    QStringList listing;
    for (const Json& file : files) {
        const QFileInfo info(QString::fromStdString(file.get<std::string>()));
        listing << info.fileName() + u' ' +
                       (info.exists() ? QString::number(info.lastModified().toMSecsSinceEpoch())
                                      : QStringLiteral("missing"));
    }
    return listing;
}

} // namespace

TEST(SpeedPrepareTool, PreparesAFragmentAsTheEditorWillAndFindsItAgain) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("запись.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), source));

    // A fragment of the whole 3 s with 2× over 1–2 s and music ducked under the source's sound.
    ClipSegment clip;
    clip.name = QStringLiteral("Ускорение");
    clip.end = 3;
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 2;
    effect.rate = 2;
    effect.rampIn = effect.rampOut = 0.25;
    clip.speedEffects = {effect};
    VideoAudioClip music;
    music.id = QUuid::createUuid();
    music.name = QStringLiteral("Музыка");
    music.sourcePath = MediaFixtures::twoAudioStreams();
    music.sourceStreamIndex = 2;
    music.sourceDuration = 3;
    music.end = 3;
    music.ducking.enabled = true;
    clip.audioClips = {music};
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 3;
    project.segments = {clip};
    const QString path = folder.filePath(QStringLiteral("проект.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(JsonWriter::write(Json(project))));
    file.close();

    const QByteArray first = speedPrepare(path);
    const Json printed = parseJson(first.toStdString());
    const QStringList prepared = timesOf(printed.at("cacheFiles"));
    EXPECT_FALSE(prepared.join(u'\n').contains(QStringLiteral("missing")));
    // A second of the source plays in half a second, less what the ramps keep slower.
    const double length = printed.at("length").get<double>();
    EXPECT_NEAR(length, printed.at("outputDuration").get<double>(), 1e-6);
    EXPECT_LT(length, 3.1 - 0.4);
    // The main picture, the music and the primary soundtrack it is ducked under.
    EXPECT_EQ(printed.at("tracks").size(), 3u);
    EXPECT_EQ(printed.at("cacheFiles").size(), 4u);

    EXPECT_EQ(speedPrepare(path), first);
    EXPECT_EQ(timesOf(printed.at("cacheFiles")), prepared);
}
