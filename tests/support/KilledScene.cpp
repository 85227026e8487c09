/*
 * Runs one test of this same executable in a child process and ends it with SIGKILL. The parent
 * passes its settings in environment variables, set before the start; in the child, enter() and
 * value() read them back under the same names. enter() has to run before the scene makes temporary
 * or cached files, since it redirects TMPDIR and XDG_CACHE_HOME.
 */
#include "support/KilledScene.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>

namespace morvane::test {

namespace {

const QString temporaryVariable = QStringLiteral("MORVANE_SCENE_TMPDIR");
const QString cacheVariable = QStringLiteral("MORVANE_SCENE_CACHE");

QString variable(const QString& name) {
    return QStringLiteral("MORVANE_SCENE_") + name;
}

} // namespace

KilledScene::KilledScene(const QString& test, const std::map<QString, QString>& values,
                         const QString& temporary, const QString& cache) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : values)
        environment.insert(variable(name), value);
    // Inserted after the values, so a value named TMPDIR or CACHE cannot replace these two.
    environment.insert(temporaryVariable, temporary);
    environment.insert(cacheVariable, cache);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    started = child.waitForStarted();
    process = started ? static_cast<pid_t>(child.processId()) : 0;
}

KilledScene::~KilledScene() {
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    // A killed program runs no destructors, so its home, named after its process id, is removed
    // here.
    if (process != 0)
        QDir(TestEnvironment::root() + QStringLiteral("/home-%1").arg(process)).removeRecursively();
}

bool KilledScene::kill() {
    ::kill(process, SIGKILL);
    return child.waitForFinished();
}

bool KilledScene::enter() {
    if (qEnvironmentVariable(qPrintable(temporaryVariable)).isEmpty())
        return false;
    qputenv("TMPDIR", qgetenv(qPrintable(temporaryVariable)));
    qputenv("XDG_CACHE_HOME", qgetenv(qPrintable(cacheVariable)));
    return true;
}

QString KilledScene::value(const QString& name) {
    return qEnvironmentVariable(qPrintable(variable(name)));
}

} // namespace morvane::test
