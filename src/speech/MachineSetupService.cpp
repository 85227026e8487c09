#include "speech/MachineSetupService.h"

#include "speech/GigaAMSetupError.h"
#include "speech/SpeechRuntime.h"
#include "tools/ProcessLaunchError.h"
#include "tools/ProcessRunner.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace morvane {

namespace {

constexpr qsizetype brewLogLength = 6000;

const QStringList mediaTools = {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")};
// In the order they are tried.
const QStringList pythonNames = {QStringLiteral("python3.12"), QStringLiteral("python3.11"),
                                 QStringLiteral("python3")};

const QStringList versionArguments = {QStringLiteral("-version")};
const QStringList pythonVersionCheck = {
    QStringLiteral("-c"),
    QStringLiteral("import sys; sys.exit(0 if (3,11) <= sys.version_info[:2] <= (3,12) else 1)")};

// The last `count` user-perceived characters of `text`.
QString lastCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

} // namespace

const std::map<QString, QString> MachineSetupService::homebrewEnvironment = {
    {QStringLiteral("HOMEBREW_NO_AUTO_UPDATE"), QStringLiteral("1")},
    {QStringLiteral("HOMEBREW_NO_INSTALL_CLEANUP"), QStringLiteral("1")},
    {QStringLiteral("HOMEBREW_NO_ANALYTICS"), QStringLiteral("1")},
    {QStringLiteral("HOMEBREW_NO_ENV_HINTS"), QStringLiteral("1")},
    {QStringLiteral("HOMEBREW_NO_INSTALLED_DEPENDENTS_CHECK"), QStringLiteral("1")},
};

const QString MachineSetupService::packageManagerCommand =
    QStringLiteral("sudo apt install ffmpeg");

const QString MachineSetupService::mediaToolsMissingMessage =
    QStringLiteral("FFmpeg не найден. Установите его системным менеджером пакетов (например: ") +
    packageManagerCommand + QStringLiteral(") и нажмите «Проверить снова».");

MachineSetupService::MachineSetupService(std::optional<QString> runtime)
    : inspect([runtime](CancellationTokenPtr token) { return detect(runtime, std::move(token)); }),
      runBrew([](QString brew, QStringList arguments) {
          // A token of its own: cancelling the set-up never interrupts Homebrew.
          return ProcessRunner::run(std::move(brew), std::move(arguments),
                                    CancellationToken::create(), homebrewEnvironment);
      }),
      installGigaAM(&SpeechRuntime::install), prepareModel(&SpeechRuntime::prepareModel) {}

QCoro::Task<bool> MachineSetupService::probe(QString program, QStringList arguments,
                                             CancellationTokenPtr token) {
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
        co_return false;
    } catch (const ProcessLaunchError&) {
        co_return false;
    }
}

QCoro::Task<MachineSetupStatus> MachineSetupService::detect(std::optional<QString> runtime,
                                                            CancellationTokenPtr token,
                                                            MachineSetupLookup lookup) {
    MachineSetupStatus status;
    status.brew = lookup.locateBrew();
    for (const QString& name : mediaTools) {
        const std::optional<QString> tool = lookup.locateTool(name, status.brew);
        if (tool && co_await probe(*tool, versionArguments, token))
            (name == QLatin1String("ffmpeg") ? status.ffmpeg : status.ffprobe) = tool;
        token->checkCancellation();
    }

    const GigaAMInspection inspection =
        co_await lookup.environment.inspect(runtime, std::nullopt, token);
    status.runtime = inspection.python;
    status.models = inspection.models;
    status.modelsReady = inspection.models.has_value();

    if (!status.runtime) {
        for (const QString& name : pythonNames) {
            const std::optional<QString> python = lookup.locateTool(name, status.brew);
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

QString MachineSetupService::brewFailure(const QString& formula, const ProcessResult& result) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        output.clear();
    output += u'\n' + result.standardErrorString();
    return QStringLiteral("Homebrew не смог установить ") + formula + QStringLiteral(" (код ") +
           QString::number(result.terminationStatus) + QStringLiteral(").\n") +
           lastCharacters(output, brewLogLength);
}

QCoro::Task<QString> MachineSetupService::install(StageHandler onStage, ProgressHandler onProgress,
                                                  CancellationTokenPtr token) const {
    MachineSetupStatus status = co_await inspect(token);
    if (!status.canInstall())
        throw GigaAMSetupError(mediaToolsMissingMessage);
    for (const QString& formula : status.requiredFormulae()) {
        token->checkCancellation();
        if (!status.brew)
            throw GigaAMSetupError(QStringLiteral("Homebrew не найден."));
        onStage(QStringLiteral("Устанавливаю FFmpeg и FFprobe…"), true);
        QStringList arguments;
        arguments << QStringLiteral("install") << formula;
        const ProcessResult result = co_await runBrew(*status.brew, arguments);
        token->checkCancellation();
        if (result.terminationStatus != 0)
            throw GigaAMSetupError(brewFailure(formula, result));
    }

    status = co_await inspect(token);
    if (!status.mediaReady())
        throw GigaAMSetupError(
            QStringLiteral("FFmpeg или FFprobe недоступны после установки. Проверьте сообщение "
                           "Homebrew и повторите проверку."));
    token->checkCancellation();
    if (!status.runtime) {
        onStage(QStringLiteral(
                    "Подготавливаю модель распознавания речи · среда, зависимости и модель…"),
                false);
        co_return co_await installGigaAM(status.python, onProgress, token);
    }
    if (status.modelsReady)
        co_return *status.runtime;
    onStage(QStringLiteral("Загружаю модель распознавания речи…"), false);
    co_await prepareModel(*status.runtime, onProgress, token);
    co_return *status.runtime;
}

} // namespace morvane
