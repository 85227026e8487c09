/*
 * Kills export processes with SIGKILL and checks what is left in the process table and on disk. In
 * the first test a child process exports from a named pipe that this process feeds. The child is
 * killed, its ffmpeg must end too, and AbandonedWork::reclaim() is then run against the child's
 * temporary and cache folders. The second test exports in this process and kills only ffmpeg, then
 * checks the error and the untouched output file. Both find ffmpeg by parent id and name through
 * Linux's /proc.
 */
#include "render/FragmentExporter.h"

#include "core/MorvaneError.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/TemporaryFolder.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/KilledScene.h"
#include "support/MediaFixtures.h"
#include "tools/AbandonedWork.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Started by the test below in a child process: exports from a pipe that never ends, so that
// ffmpeg is still running when the test kills this process.
TEST(KilledExportScene, Export) {
    // When enter() returns false the scene skips at once, so it never waits on a pipe that nobody
    // feeds.
    if (!test::KilledScene::enter())
        GTEST_SKIP();
    FragmentExportRequest request;
    request.stages = standardExportStages();
    request.executable = *ToolLocator::locateMediaTools().ffmpeg;
    request.input = test::KilledScene::value(QStringLiteral("SOURCE"));
    request.output = test::KilledScene::value(QStringLiteral("OUTPUT"));
    // Longer than the half of an 8 s recording that the parent writes, so ffmpeg cannot reach the
    // end of the range and has to wait for more input.
    request.duration = 7.5;
    test::waitForTask(FragmentExporter::exportFragment(request, CancellationToken::create()));
    ADD_FAILURE() << "the export ended before it was killed";
}

struct ProcessState {
    pid_t parent = 0;
    QString name;
    char state = 0;
};

// Gives nothing when the process is gone or the line cannot be parsed. A process may vanish
// between the listing of /proc and this read, so callers treat an empty result as an ordinary
// answer.
std::optional<ProcessState> processState(pid_t process) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(process));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The name stands in parentheses and may itself hold spaces or parentheses, so it runs from
    // the first '(' to the last ')'. For "42 (a) b) S 7 1" the name is "a) b".
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // Skips the closing parenthesis and the space after it, which leaves the state as rest[0] and
    // the parent's id as rest[1]: "S" and "7" in the example above.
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
        // /proc also holds folders that are not processes, such as "sys"; their names fail the
        // conversion to a number.
        if (!number)
            continue;
        const auto state = processState(process);
        if (state && state->parent == parent && state->name == name)
            found.push_back(process);
    }
    return found;
}

// Reads /proc instead of waiting on the process, because waitpid works only for one's own children
// and the editor's ffmpeg is a grandchild of this test.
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

    test::KilledScene editor(QStringLiteral("KilledExportScene.Export"),
                             {{QStringLiteral("SOURCE"), pipe},
                              {QStringLiteral("OUTPUT"), outputs + QStringLiteral("/cut.mkv")}},
                             temporary, cache);
    ASSERT_TRUE(editor.isStarted());
    const pid_t editorProcess = editor.processId();

    // Half of an 8 s recording, and then nothing more: ffmpeg copies it and waits.
    int writer = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            // A non-blocking open of a pipe for writing fails until some process has it open for
            // reading, so success means the export has reached its input. A blocking open would
            // hold this thread and the time limit could not work.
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
            // The pipe takes only what fits in its buffer and the call returns -1 when it is full.
            // Only positive counts move the position: after 65536 accepted bytes the next try
            // starts at byte 65536.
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
    // Has to be looked up while the editor lives: once it dies, ffmpeg gets another parent and a
    // search by the editor's id finds nothing.
    const std::vector<pid_t> ffmpeg = children(editorProcess, QStringLiteral("ffmpeg"));
    ASSERT_EQ(ffmpeg.size(), 1u);

    // What belongs to others: the user's files and a work folder of this live process.
    const QString usersFile = outputs + QStringLiteral("/interview.mkv");
    QFile(usersFile).open(QIODevice::WriteOnly);
    const QString privateFolder = TemporaryFolder::pathIn(temporary);
    const QString liveWork =
        privateFolder + u'/' + TemporaryFolder::ownedName(QStringLiteral("Morvane-join-"));
    QDir().mkdir(liveWork);

    ASSERT_TRUE(editor.kill());
    // The writing end stays open until this check is over. Closing it earlier would give ffmpeg an
    // end of file, and it could then finish by itself whether or not the editor's death stops it.
    EXPECT_TRUE(waitUntil([&] { return hasEnded(ffmpeg[0]); }, 10000))
        << "ffmpeg outlived the editor";
    ::close(writer);

    const auto leftovers = [&] {
        return QDir(privateFolder)
            .entryList({QStringLiteral("Morvane-*-p%1-*").arg(editorProcess)},
                       QDir::AllEntries | QDir::Hidden);
    };
    // Together with the staged file below, this shows there is something to remove; without it the
    // checks after reclaim() could pass on folders that were empty all along.
    EXPECT_FALSE(leftovers().isEmpty()) << "the killed run left its work folder";
    EXPECT_EQ(stagedFiles().size(), 1);

    // The next start.
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    // Points this process at the folders the killed child was given, so it must come before
    // reclaim().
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
}

// A minute of a 1280×720 picture with its sound, cheap to make and slow to encode again.
QString longSource() {
    return test::MediaFixtures::make(
        QStringLiteral("killed-export-60s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=30:duration=60"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=60"),
         QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
         QStringLiteral("20"), QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:a"),
         QStringLiteral("pcm_s16le"), QStringLiteral("-shortest")});
}

// The kernel's out-of-memory killer ends ffmpeg with SIGKILL in the middle of its work: the
// export fails with ffmpeg's failure at once, the user's file stays as it was and no work file
// is left behind.
TEST(KilledExport, AnExportWhoseFfmpegIsKilledFailsAndLeavesNothing) {
    const QString source = longSource();
    ASSERT_FALSE(source.isEmpty());
    struct Route {
        const char* name;
        bool mixedSound;
    };
    for (const Route& route : {Route{"encoded", false}, Route{"mixed sound", true}}) {
        SCOPED_TRACE(route.name);
        const test::PrivateTemporaryFolder temporary;
        QTemporaryDir folder;
        const QString output = folder.filePath(QStringLiteral("kept.mp4"));
        {
            // The inner scope closes the file, so its bytes are on disk before the export starts.
            QFile file(output);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's old file");
        }
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = *ToolLocator::locateMediaTools().ffmpeg;
        request.input = source;
        request.output = output;
        request.startTime = 1;
        // From 1 s to 59 s, inside the 60 s source.
        request.duration = 58;
        request.mode = ExportMode::precise;
        request.videoStreamIndex = 0;
        request.audioStreamIndex = 1;
        // The only setting in which the two routes differ.
        request.originalAudioMuted = route.mixedSound;
        // Killed once ffmpeg has reported work on the fragment, while it encodes.
        std::vector<pid_t> killed;
        // Progress may be reported many times. While no ffmpeg is found the list stays empty and
        // the next report looks again; once one has been killed, later reports do nothing.
        request.onProgress = [&](double) {
            if (!killed.empty())
                return;
            killed = children(::getpid(), QStringLiteral("ffmpeg"));
            for (const pid_t process : killed)
                ::kill(process, SIGKILL);
        };

        // Holds three states: no value while the export runs, a null pointer after success, and
        // the exception after a failure.
        std::optional<std::exception_ptr> outcome;
        // Takes the task by value so that the coroutine owns it across suspension, while `outcome`
        // is a reference and must outlive it. Storing the result lets the test wait with its own
        // time limit.
        const auto settle = [](QCoro::Task<void> task,
                               std::optional<std::exception_ptr>& outcome) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                outcome = nullptr;
            } catch (...) {
                outcome = std::current_exception();
            }
        };
        QCoro::Task<void> exporting =
            settle(FragmentExporter::exportFragment(request, CancellationToken::create()), outcome);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000))
            << "the export still waits for the killed ffmpeg";
        ASSERT_EQ(killed.size(), 1u);
        // Must precede the rethrow, which requires a pointer that is not null.
        ASSERT_TRUE(*outcome) << "the export succeeded";
        try {
            std::rethrow_exception(*outcome);
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
            // The signal's number arrives as the code: SIGKILL is 9, the same number the message
            // below carries.
            EXPECT_EQ(error.code(), SIGKILL);
            EXPECT_TRUE(
                error.errorDescription().startsWith(QStringLiteral("ffmpeg завершился с кодом 9.")))
                << error.errorDescription().toStdString();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another failure: " << error.what();
        }

        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the user's old file"));
        // The added-audio cache stays: it is no work file of this export.
        QStringList work = temporary.entries(QStringLiteral("Morvane-"));
        work.removeAll(QStringLiteral("Morvane-AddedAudioCache"));
        EXPECT_TRUE(work.isEmpty()) << work.join(u' ').toStdString();
        // Hidden files are listed too, so a staged ".Morvane-" file left beside the output would
        // fail this check.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("kept.mp4")});
    }
}

} // namespace
} // namespace morvane
