/*
 * Runs the audiotool executable as a child process and checks its exit code, printed JSON and
 * error text. Each test writes its input into its own temporary folder, passes the paths as
 * arguments and reads the outcome from a ToolRun. The envelope command is checked for its gains
 * and its refusals, the prepare command for the cache files it leaves and for reusing them on a
 * second run.
 */
#include "AudioEngineFixtures.h"
#include "platform/JsonReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// The exit code stays -1 when the tool did not start or finish in time, which matches none of the
// codes the tests expect.
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

ToolRun audiotool(const QStringList& arguments) {
    QProcess process;
    // The tool is looked up beside the test executable, so both have to be built into the same
    // directory.
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/audiotool"), arguments);
    ToolRun run;
    if (!process.waitForFinished(60'000))
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// The file is closed by its destructor on return, so the text is written out before the tool opens
// the path.
QString write(const QTemporaryDir& folder, const char* name, const char* text) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// A 0.04 s clip under a full-scale side chain with a = exp(-step / attack) = 0.5 and a ducked
// gain far below 1e-6: the gains halve at every step.
constexpr const char* halvingClip =
    R"({"id":"0A0A0A0A-0000-4000-8000-00000000000A","name":"Музыка",)"
    R"("sourcePath":"/media/music.wav","sourceStreamIndex":0,"sourceDuration":60,)"
    R"("sourceOffset":0,"start":0,"end":0.04,"gain":1,"enabled":true,)"
    R"("ducking":{"enabled":true,"attenuationDB":-1000,"thresholdDB":-35,)"
    R"("attack":0.028853900817779268,"release":0.35}})";

TEST(AudioTool, PrintsTheEnvelopeTableAndGainsAtTimes) {
    QTemporaryDir folder;
    const QString clip = write(folder, "clip.json", halvingClip);
    const QString rms =
        write(folder, "rms.json", R"({"step":0.02,"duration":0.04,"levels":[1,1]})");

    // 0.04 s at a step of 0.02 s gives three table points: 1, 0.5 and 0.25. Time 0.01 lies halfway
    // between the first two, hence 0.75; time 1 lies past the end, where the last gain holds.
    const ToolRun run = audiotool({"envelope", clip, rms, "0.01", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json printed = parseJson(run.output.toStdString());
    EXPECT_EQ(printed.at("gains"), Json::parse("[1, 0.5, 0.25]"));
    EXPECT_EQ(printed.at("step"), 0.02);
    EXPECT_EQ(printed.at("originLocalFrame"), 0);
    EXPECT_EQ(printed.at("returnFrameCount"), 0);
    EXPECT_FALSE(printed.contains("endLocalFrame"));
    EXPECT_EQ(printed.at("gainAtLocalTime"),
              Json::parse(R"([{"time":0.01,"gain":0.75},{"time":1,"gain":0.25}])"));
}

TEST(AudioTool, RefusesBadInputWithItsReason) {
    QTemporaryDir folder;
    const QString clip = write(folder, "clip.json", halvingClip);
    const QString noDuration = write(folder, "rms.json", R"({"step":0.02,"levels":[1]})");

    const ToolRun missingKey = audiotool({"envelope", clip, noDuration});
    EXPECT_EQ(missingKey.exitCode, 1);
    EXPECT_TRUE(missingKey.errors.contains("duration: required member is missing"))
        << missingKey.errors.toStdString();

    const ToolRun missingFile = audiotool({"envelope", clip, folder.filePath("none.json")});
    EXPECT_EQ(missingFile.exitCode, 1);
    EXPECT_TRUE(missingFile.errors.contains("none.json")) << missingFile.errors.toStdString();

    // Both files are valid here, so only the time argument "soon" can cause the refusal.
    const ToolRun badTime = audiotool(
        {"envelope", clip,
         write(folder, "ok.json", R"({"step":0.02,"duration":0.04,"levels":[1,1]})"), "soon"});
    EXPECT_EQ(badTime.exitCode, 1);
    // A command line the tool cannot run gives 2, as opposed to 1 for input it cannot use.
    EXPECT_EQ(audiotool({"table"}).exitCode, 2);
}

TEST(AudioTool, PreparesClipsAndWritesNothingTheSecondTime) {
    QTemporaryDir folder;
    const QString tone = test::privateCopy(test::toneFile(2, 1), folder.path(), "tone.wav");
    // The tone's path goes into the JSON unescaped, so it must hold no quote or backslash. The
    // clip takes 0.5 s of the tone, from 0.25 s to 0.75 s.
    const QString clips =
        write(folder, "clips.json",
              QStringLiteral(
                  R"({"sourceDuration":2,"clips":[{"id":"0A0A0A0A-0000-4000-8000-00000000000A",)"
                  R"("name":"Музыка","sourcePath":"%1","sourceStreamIndex":0,"sourceDuration":1,)"
                  R"("sourceOffset":0.25,"start":1,"end":1.5,"gain":1,"enabled":true,)"
                  R"("ducking":{"enabled":false,"attenuationDB":-12,"thresholdDB":-35,)"
                  R"("attack":0.08,"release":0.35}}]})")
                  .arg(tone)
                  .toUtf8()
                  .constData());
    const QString cache = folder.filePath("cache");

    const ToolRun first = audiotool({"prepare", clips, cache});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const Json printed = parseJson(first.output.toStdString());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].at("id"), "0A0A0A0A-0000-4000-8000-00000000000A");
    const QString path = QString::fromStdString(printed[0].at("path").get<std::string>());
    EXPECT_EQ(QFileInfo(path).fileName(),
              "raw-" + QString::fromStdString(printed[0].at("cacheKey").get<std::string>()) +
                  ".caf");
    // The window and the whole stream it was cut from.
    const QStringList files = QDir(cache).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a leftover work file with a leading dot would break this
    // count.
    EXPECT_EQ(files.size(), 2);
    const QDateTime written = QFileInfo(path).lastModified();

    const ToolRun second = audiotool({"prepare", clips, cache});
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(QDir(cache).entryList(QDir::Files | QDir::Hidden), files);
    // Equal names alone would not reveal a file rewritten in place; the unchanged modification
    // time does.
    EXPECT_EQ(QFileInfo(path).lastModified(), written);

    EXPECT_EQ(audiotool({"prepare"}).exitCode, 2);
}

} // namespace
