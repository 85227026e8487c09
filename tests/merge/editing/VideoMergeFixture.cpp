#include "VideoMergeFixture.h"

#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace morvane::test {

VideoMergeTrace::VideoMergeTrace(VideoMergeModel& observed) : model(observed) {
    seen << state();
    // Sent before each assignment stores: the state it sees is the one the assignment ends.
    QObject::connect(&model, &ObservableObject::objectWillChange, &model, [this] {
        if (seen.last() != state())
            seen << state();
    });
}

QStringList VideoMergeTrace::states() const {
    // The signal comes before the store, so the effect of the last assignment is not in `seen`
    // yet. It is added to a copy, which leaves the recording as it was.
    QStringList all = seen;
    if (all.last() != state())
        all << state();
    return all;
}

QString VideoMergeTrace::state() const {
    // QString::number keeps six significant digits, so a progress of 1/3 reads 0.333333.
    QString line = model.status.get() + QStringLiteral(" | ") +
                   QString::number(model.progress.get()) + QStringLiteral(" | ") +
                   QString::number(model.sources->size());
    if (model.isAnalyzing)
        line += QStringLiteral(" | adding");
    if (model.isExporting)
        line += QStringLiteral(" | joining");
    return line;
}

VideoMergeFiles::VideoMergeFiles() {
    EXPECT_TRUE(directory.isValid());
}

QString VideoMergeFiles::video(const QString& name) const {
    const QString path = directory.filePath(name);
    // QFile::copy does not overwrite, so asking for the same name twice gives the first copy
    // again.
    if (!QFileInfo::exists(path)) {
        EXPECT_TRUE(QFile::copy(MediaFixtures::standard(), path));
    }
    return path;
}

QString VideoMergeFiles::junk(const QString& name) const {
    const QString path = directory.filePath(name);
    writeFile(path, "no video here");
    return path;
}

QStringList VideoMergeFiles::workFolders() const {
    return QDir(directory.path())
        .entryList({QStringLiteral(".Тромбалка-сборка-*")}, QDir::AllEntries | QDir::Hidden);
}

QString VideoMergeFiles::stalling(const QString& program, const QString& trigger) const {
    const MediaTools tools = ToolLocator::locateMediaTools();
    const QString real = program == u"ffmpeg" ? *tools.ffmpeg : *tools.ffprobe;
    // `exec` keeps the shell's pid, so the number noted from $$ is that of the waiting `sleep`
    // itself.
    return writeScript(
        folder(), program,
        QStringLiteral("for argument in \"$@\"; do\n"
                       "  case \"$argument\" in %1) echo $$ > '%2'; exec sleep 60 ;; esac\n"
                       "done\n"
                       "exec '%3' \"$@\"\n")
            .arg(trigger, directory.filePath(QStringLiteral("stalled.pid")), real));
}

qint64 VideoMergeFiles::stalledProcess() const {
    return readFile(directory.filePath(QStringLiteral("stalled.pid"))).trimmed().toLongLong();
}

bool isRunning(qint64 pid) {
    // Signal 0 delivers nothing; it only asks whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A process that ended but was not collected yet counts as ended.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program name stands in parentheses and may hold some itself, hence the last one. In "12
    // (sleep) S" it is at 9 and the state letter at 11.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

} // namespace morvane::test
