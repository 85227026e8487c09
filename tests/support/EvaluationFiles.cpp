/*
 * Makes evaluation footage on demand by running outside programs, and reads the JSON data that
 * goes with it. made() and madeFolder() return at once when the output exists; otherwise the
 * caller's function, which may use runFfmpeg(), fills a staged name that is then renamed, so a
 * half-made result never stands under the final name.
 */
#include "support/EvaluationFiles.h"

#include "platform/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <stdexcept>

namespace morvane::evaluation {
namespace {

// "clip.mp4" becomes ".making-", 32 hex digits and ".mp4". The extension is kept because ffmpeg
// picks the output format from it.
QString stagedName(const QString& folder, const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return folder + QStringLiteral("/.making-") + QUuid::createUuid().toString(QUuid::Id128) +
           (dot < 0 ? QString() : name.mid(dot));
}

} // namespace

void runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started. The exit status is
    // checked apart from the code because a crashed program has no meaningful exit code.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " +
                                 QString::fromUtf8(process.readAllStandardError()).toStdString());
}

void runFfmpeg(const QStringList& arguments) {
    runProgram(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                           QStringLiteral("error"), QStringLiteral("-y")} +
                   arguments);
}

QString made(const QString& folder, const QString& name,
             const std::function<void(const QString& staged)>& make) {
    const QString output = folder + u'/' + name;
    // Existence is the only test, so a changed recipe needs a new name or the old file deleted.
    if (QFile::exists(output))
        return output;
    QDir().mkpath(folder);
    const QString staged = stagedName(folder, name);
    try {
        make(staged);
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
    // QFile::rename() does not replace an existing file. If another process was first, its file
    // stays and the next line removes this one; after a successful rename there is nothing left to
    // remove.
    QFile::rename(staged, output);
    QFile::remove(staged);
    return output;
}

QString madeFolder(const QString& folder, const QString& name,
                   const std::function<void(const QString& staged)>& make) {
    const QString output = folder + u'/' + name;
    if (QFileInfo(output).isDir())
        return output;
    const QString staged = stagedName(folder, name);
    // This creates the missing parents too, so `folder` itself needs no step of its own.
    QDir().mkpath(staged);
    try {
        make(staged);
    } catch (...) {
        QDir(staged).removeRecursively();
        throw;
    }
    // Another process may have put its folder in place meanwhile: theirs stays.
    if (!QDir().rename(staged, output))
        QDir(staged).removeRecursively();
    return output;
}

Json readDataFile(const QString& path) {
    QFile file(QStringLiteral(MORVANE_TEST_DATA) + u'/' + path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the evaluation data " + path.toStdString() + " cannot be read");
    return parseJson(file.readAll().toStdString());
}

// Cutting five characters takes off ".json", which the name filter ensures is there. A folder that
// does not exist gives an empty list.
QStringList dataFileNames(const QString& folder) {
    QStringList names;
    for (const QString& file : QDir(QStringLiteral(MORVANE_TEST_DATA) + u'/' + folder)
                                   .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        names << file.chopped(5);
    return names;
}

} // namespace morvane::evaluation
