#include "render/FragmentExporter.h"

#include "editor/assembly/StandardExportStages.h"
#include "platform/TemporaryFolder.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/TestEnvironment.h"
#include "tools/AbandonedWork.h"
#include "tools/ScopeExit.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {
namespace {

using test::waitUntil;

// The variables that turn this program into the editor that exports and gets killed.
const char* const sceneSource = "MORVANE_KILLED_EXPORT_SOURCE";
const char* const sceneOutput = "MORVANE_KILLED_EXPORT_OUTPUT";
const char* const sceneTemporary = "MORVANE_KILLED_EXPORT_TMPDIR";
const char* const sceneCache = "MORVANE_KILLED_EXPORT_CACHE";

// Started by the test below in a child process: exports from a pipe that never ends, so that
// ffmpeg is still running when the test kills this process.
TEST(KilledExportScene, Export) {
    if (qEnvironmentVariable(sceneSource).isEmpty())
        GTEST_SKIP();
    qputenv("TMPDIR", qgetenv(sceneTemporary));
    qputenv("XDG_CACHE_HOME", qgetenv(sceneCache));
    FragmentExportRequest request;
    request.stages = standardExportStages();
    request.executable = *ToolLocator::locateMediaTools().ffmpeg;
    request.input = qEnvironmentVariable(sceneSource);
    request.output = qEnvironmentVariable(sceneOutput);
    request.duration = 7.5;
    test::waitForTask(FragmentExporter::exportFragment(request, CancellationToken::create()));
    ADD_FAILURE() << "the export ended before it was killed";
}

struct ProcessState {
    pid_t parent = 0;
    QString name;
    char state = 0;
};

std::optional<ProcessState> processState(pid_t process) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(process));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return std::nullopt;
    return ProcessState{static_cast<pid_t>(rest[1].toInt()),
                        QString::fromUtf8(line.mid(open + 1, close - open - 1)), rest[0].at(0)};
}

// The running children of `parent` named `name`.
std::vector<pid_t> children(pid_t parent, const QString& name) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t process = entry.toInt(&number);
        if (!number)
            continue;
        const auto state = processState(process);
        if (state && state->parent == parent && state->name == name)
            found.push_back(process);
    }
    return found;
}

bool hasEnded(pid_t process) {
    const auto state = processState(process);
    // Reaped, or a zombie whose new parent has not reaped it yet.
    return !state || state->state == 'Z' || state->state == 'X';
}

TEST(KilledExport, NoFfmpegOutlivesAKilledEditorAndTheNextStartRemovesItsLeftovers) {
    QTemporaryDir folder;
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    const QString cache = folder.filePath(QStringLiteral("cache"));
    const QString outputs = folder.filePath(QStringLiteral("out"));
    QDir().mkpath(temporary);
    QDir().mkpath(outputs);
    const QString pipe = folder.filePath(QStringLiteral("download.mkv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(sceneSource, pipe);
    environment.insert(sceneOutput, outputs + QStringLiteral("/cut.mkv"));
    environment.insert(sceneTemporary, temporary);
    environment.insert(sceneCache, cache);
    editor.setProcessEnvironment(environment);
    editor.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=KilledExportScene.Export")});
    ASSERT_TRUE(editor.waitForStarted());
    const pid_t editorProcess = static_cast<pid_t>(editor.processId());
    const ScopeExit stopEditor([&] {
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished();
        }
    });

    // Half of an 8 s recording, and then nothing more: ffmpeg copies it and waits.
    int writer = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        },
        60000));
    QFile recording(test::reorderedMkv());
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    const QByteArray half = recording.read(recording.size() / 2);
    qsizetype written = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const ssize_t count =
                ::write(writer, half.constData() + written, half.size() - written);
            if (count > 0)
                written += count;
            return written == half.size();
        },
        60000));
    const auto stagedFiles = [&] {
        return QDir(outputs).entryList({QStringLiteral(".Morvane-*.mkv")},
                                       QDir::Files | QDir::Hidden);
    };
    // ffmpeg has opened its output: it copied what there was and waits for the rest.
    ASSERT_TRUE(waitUntil([&] { return !stagedFiles().isEmpty(); }, 60000));
    const std::vector<pid_t> ffmpeg = children(editorProcess, QStringLiteral("ffmpeg"));
    ASSERT_EQ(ffmpeg.size(), 1u);

    // What belongs to others: the user's files and a work folder of this live process.
    const QString usersFile = outputs + QStringLiteral("/interview.mkv");
    QFile(usersFile).open(QIODevice::WriteOnly);
    const QString privateFolder = TemporaryFolder::pathIn(temporary);
    const QString liveWork =
        privateFolder + u'/' + TemporaryFolder::ownedName(QStringLiteral("Morvane-join-"));
    QDir().mkdir(liveWork);

    ::kill(editorProcess, SIGKILL);
    ASSERT_TRUE(editor.waitForFinished());
    EXPECT_TRUE(waitUntil([&] { return hasEnded(ffmpeg[0]); }, 10000))
        << "ffmpeg outlived the editor";
    ::close(writer);

    const auto leftovers = [&] {
        return QDir(privateFolder)
            .entryList({QStringLiteral("Morvane-*-p%1-*").arg(editorProcess)},
                       QDir::AllEntries | QDir::Hidden);
    };
    EXPECT_FALSE(leftovers().isEmpty()) << "the killed run left its work folder";
    EXPECT_EQ(stagedFiles().size(), 1);

    // The next start.
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    AbandonedWork::reclaim();
    qputenv("TMPDIR", previousTemporary);
    qputenv("XDG_CACHE_HOME", previousCache);

    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    EXPECT_TRUE(stagedFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(usersFile));
    EXPECT_TRUE(QFileInfo::exists(liveWork));
    EXPECT_TRUE(QDir(cache + QStringLiteral("/Morvane/Staged")).isEmpty());
    // The killed test program's own home.
    QDir(test::TestEnvironment::root() + QStringLiteral("/home-%1").arg(editorProcess))
        .removeRecursively();
}

} // namespace
} // namespace morvane
