/*
 * Finds out what the machine has for speech recognition and installs what is missing. detect()
 * fills a MachineSetupStatus by running the tools it finds through probe() and asking the
 * GigaAMEnvironment for a runtime and models; install() runs the inspection first and picks its
 * step from the answer. The steps are stored as callables, so install() works with whichever ones
 * the object holds. A tool that fails its probe counts as absent, while the caller's cancellation
 * ends the work.
 */
#include "speech/MachineSetupService.h"

#include "speech/GigaAMSetupError.h"
#include "speech/SpeechRuntime.h"
#include "tools/ProcessLaunchError.h"
#include "tools/ProcessRunner.h"

#include <QTimer>

namespace morvane {

namespace {

const QStringList mediaTools = {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")};
// In the order they are tried.
const QStringList pythonNames = {QStringLiteral("python3.12"), QStringLiteral("python3.11"),
                                 QStringLiteral("python3")};

const QStringList versionArguments = {QStringLiteral("-version")};
// Exit code 0 stands for 3.11 or 3.12: (3,12) passes, while (3,13) is above the upper bound and
// exits with 1. The name python3 says nothing about the minor version, so the interpreter itself
// is asked.
const QStringList pythonVersionCheck = {
    QStringLiteral("-c"),
    QStringLiteral("import sys; sys.exit(0 if (3,11) <= sys.version_info[:2] <= (3,12) else 1)")};

} // namespace

const QString MachineSetupService::packageManagerCommand =
    QStringLiteral("sudo apt install ffmpeg");

// Must stay below packageManagerCommand: within a file, such statics are initialised from top to
// bottom, and this text is built from that one.
const QString MachineSetupService::mediaToolsMissingMessage =
    QStringLiteral("FFmpeg не найден. Установите его системным менеджером пакетов (например: ") +
    packageManagerCommand + QStringLiteral(") и нажмите «Проверить снова».");

MachineSetupService::MachineSetupService(std::optional<QString> runtime)
    : inspect([runtime](CancellationTokenPtr token) { return detect(runtime, std::move(token)); }),
      installGigaAM(&SpeechRuntime::install), prepareModel(&SpeechRuntime::prepareModel) {}

QCoro::Task<bool> MachineSetupService::probe(QString program, QStringList arguments,
                                             CancellationTokenPtr token) {
    // A token of its own lets the time limit stop this one program without cancelling the caller's
    // whole check.
    const CancellationTokenPtr limited = CancellationToken::create();
    const CancellationToken::Subscription forwarded =
        token->onCancel([limited] { limited->cancel(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [limited] { limited->cancel(); });
    limit.start(probeTimeLimit * 1000);
    try {
        const ProcessResult result =
            co_await ProcessRunner::run(std::move(program), std::move(arguments), limited);
        co_return result.terminationStatus == 0;
    } catch (const CancelledError&) {
        // A timeout and the caller's cancellation look alike here, both giving false; that is why
        // detect() checks the caller's token after probing.
        co_return false;
    } catch (const ProcessLaunchError&) {
        co_return false;
    }
}

QCoro::Task<MachineSetupStatus> MachineSetupService::detect(std::optional<QString> runtime,
                                                            CancellationTokenPtr token,
                                                            MachineSetupLookup lookup) {
    MachineSetupStatus status;
    for (const QString& name : mediaTools) {
        const std::optional<QString> tool = lookup.locateExecutable(name);
        if (tool && co_await probe(*tool, versionArguments, token))
            (name == QLatin1String("ffmpeg") ? status.ffmpeg : status.ffprobe) = tool;
        token->checkCancellation();
    }

    const GigaAMInspection inspection =
        co_await lookup.environment.inspect(runtime, std::nullopt, token);
    status.runtime = inspection.python;
    status.models = inspection.models;
    status.modelsReady = inspection.models.has_value();

    // A plain Python is looked for only when there is no runtime yet, so status.python stays empty
    // when one was found.
    if (!status.runtime) {
        for (const QString& name : pythonNames) {
            const std::optional<QString> python = lookup.locateExecutable(name);
            if (!python)
                continue;
            if (co_await probe(*python, pythonVersionCheck, token)) {
                status.python = python;
                break;
            }
            token->checkCancellation();
        }
    }
    token->checkCancellation();
    co_return status;
}

QCoro::Task<QString> MachineSetupService::install(StageHandler onStage, ProgressHandler onProgress,
                                                  CancellationTokenPtr token) const {
    const MachineSetupStatus status = co_await inspect(token);
    if (!status.mediaReady())
        throw GigaAMSetupError(mediaToolsMissingMessage);
    token->checkCancellation();
    if (!status.runtime) {
        onStage(QStringLiteral(
            "Подготавливаю модель распознавания речи · среда, зависимости и модель…"));
        // status.python may be empty here, when no suitable interpreter turned up; the step still
        // runs.
        co_return co_await installGigaAM(status.python, onProgress, token);
    }
    if (status.modelsReady)
        co_return *status.runtime;
    onStage(QStringLiteral("Загружаю модель распознавания речи…"));
    co_await prepareModel(*status.runtime, onProgress, token);
    co_return *status.runtime;
}

} // namespace morvane
