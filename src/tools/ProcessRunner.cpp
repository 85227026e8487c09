#include "tools/ProcessRunner.h"

#include "platform/TemporaryFolder.h"
#include "tools/ProcessLaunchError.h"
#include "tools/ProcessLifetime.h"
#include "tools/ProcessProgress.h"
#include "tools/ProcessRegistry.h"
#include "tools/ScopeExit.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace morvane::ProcessRunner {

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 150ms;

// Suspends the coroutine until the process is no longer starting or running: it ended, or it
// could not be started. The coroutine resumes from the event loop, never inside QProcess's own
// signal, so it may destroy the process at once.
class ProcessEnd {
public:
    explicit ProcessEnd(QProcess& process) : process(process) {}
    // A coroutine frame destroyed while it waits must not be called back.
    ~ProcessEnd() { QObject::disconnect(connection); }

    bool await_ready() const { return process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiting) {
        connection = QObject::connect(&process, &QProcess::stateChanged, &process,
                                      [this, waiting](QProcess::ProcessState state) {
                                          if (state != QProcess::NotRunning)
                                              return;
                                          QObject::disconnect(connection);
                                          QMetaObject::invokeMethod(
                                              &process, [waiting] { waiting.resume(); },
                                              Qt::QueuedConnection);
                                      });
    }

    void await_resume() const {}

private:
    QProcess& process;
    QMetaObject::Connection connection;
};

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Reads the new part of a capture file when asked and hands the completed progress lines on, and
// the end of ffmpeg's outputs once its progress reports it.
class ProgressPoller {
public:
    ProgressPoller(const QString& path, double duration, bool textProgress,
                   std::function<void(double)> onProgress, std::function<void()> onOutputsComplete)
        : file(path), progress(duration, textProgress), onProgress(std::move(onProgress)),
          onOutputsComplete(std::move(onOutputsComplete)) {}

    bool watchesOutputs() const { return bool(onOutputsComplete); }

    void poll() {
        // The child creates the file when it starts; until then there is nothing to read.
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        for (const double fraction : progress.feed(bytes))
            if (onProgress)
                onProgress(fraction);
        if (progress.ended() && onOutputsComplete)
            std::exchange(onOutputsComplete, {})();
    }

private:
    QFile file;
    ProcessProgress progress;
    std::function<void(double)> onProgress;
    std::function<void()> onOutputsComplete;
};

} // namespace

QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                               CancellationTokenPtr token, std::map<QString, QString> environment,
                               std::optional<double> progressDuration, bool textProgress,
                               std::function<void(double)> onProgress,
                               std::function<void()> onOutputsComplete) {
    token->checkCancellation();
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(workFolderPrefix);
    const QString outputPath = folder.filePath(QStringLiteral("stdout"));
    const QString errorPath = folder.filePath(QStringLiteral("stderr"));

    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        childEnvironment.insert(name, value);

    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(outputPath);
    process.setStandardErrorFile(errorPath);

    const auto lifetime = std::make_shared<ProcessLifetime>();
    const ProcessRegistry::Entry registration(lifetime);
    const ScopeExit finish([&lifetime] { lifetime->finish(); });
    // Declared after the lifetime's clean-up, so it ends first: once it is gone no
    // cancellation callback runs any more.
    const CancellationToken::Subscription subscription =
        token->onCancel([lifetime] { lifetime->cancel(); });

    if (!lifetime->launch(process))
        throw CancelledError();

    const bool reportsProgress = onProgress && progressDuration && *progressDuration > 0;
    if (!reportsProgress)
        onProgress = {};
    const QString progressPath = textProgress ? errorPath : outputPath;
    std::optional<ProgressPoller> poller;
    if (reportsProgress || onOutputsComplete)
        poller.emplace(progressPath, reportsProgress ? *progressDuration : 1.0, textProgress,
                       std::move(onProgress), std::move(onOutputsComplete));
    // The end of the outputs is waited for: the capture file is read as soon as it grows.
    QFileSystemWatcher growth;
    if (poller && poller->watchesOutputs()) {
        growth.addPath(progressPath);
        QObject::connect(&growth, &QFileSystemWatcher::fileChanged, [&poller] { poller->poll(); });
    }
    QTimer tick;
    tick.setInterval(pollInterval);
    QObject::connect(&tick, &QTimer::timeout, [&poller, &lifetime] {
        if (poller)
            poller->poll();
        lifetime->killIfOverdue();
    });
    tick.start();

    co_await ProcessEnd(process);
    tick.stop();

    // A full temporary folder keeps a program from starting whose capture files cannot be made,
    // and cuts the captures of one that ran short (an empty answer would read as a malformed
    // one).
    if (process.error() == QProcess::FailedToStart) {
        folder.checkRoom();
        throw ProcessLaunchError(executable, process.errorString());
    }
    if (lifetime->isCancelled() || token->isCancelled())
        throw CancelledError();
    folder.checkRoom();
    ProcessResult result;
    result.terminationStatus = process.exitCode();
    result.standardOutput = readWhole(outputPath);
    result.standardError = readWhole(errorPath);
    co_return result;
}

} // namespace morvane::ProcessRunner
