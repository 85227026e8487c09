#include "speech/GigaAMRuntimeMaker.h"

#include "platform/Uuid.h"
#include "speech/GigaAMCommand.h"
#include "speech/GigaAMSetupError.h"
#include "tools/FileSystemError.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

namespace morvane {

namespace {

constexpr double tarTimeoutSeconds = 30;
constexpr double uvTimeoutSeconds = 1800;
constexpr qsizetype shownOutput = 4000;

const QString toolFailure = QStringLiteral("Не удалось подготовить установщик Python.");
const QString installing = QStringLiteral(
    "Устанавливаю компоненты распознавания речи · это может занять несколько минут…");

QString uvIn(const QString& folder) {
    return folder + u'/' + GigaAMRuntimeMaker::uvBuild + QStringLiteral("/uv");
}

bool executable(const QString& path) {
    return ToolLocator::firstExecutable({path}).has_value();
}

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw FileSystemError(path, file.errorString());
}

} // namespace

const QString GigaAMRuntimeMaker::uvVersion = QStringLiteral("0.9.30");
const QString GigaAMRuntimeMaker::uvBuild = QStringLiteral("uv-") +
                                            SpeechRuntimeSettings::architecture +
                                            QStringLiteral("-unknown-linux-gnu");

GigaAMRuntimeMaker::GigaAMRuntimeMaker(QString root, GigaAMEnvironment::StageReporter stage,
                                       SpeechRuntimeSettings settings, CancellationTokenPtr token)
    : root(std::move(root)), stage(std::move(stage)), settings(std::move(settings)),
      token(std::move(token)) {
    toolFolder = this->root + QStringLiteral("/Tools/uv-") + uvVersion;
    environment = {
        {QStringLiteral("UV_PYTHON_INSTALL_DIR"), this->root + QStringLiteral("/Python")},
        {QStringLiteral("UV_PYTHON_INSTALL_BIN"), QStringLiteral("0")},
        {QStringLiteral("UV_NO_MODIFY_PATH"), QStringLiteral("1")},
        {QStringLiteral("UV_NO_CACHE"), QStringLiteral("1")},
        {QStringLiteral("UV_NO_CONFIG"), QStringLiteral("1")},
        {QStringLiteral("UV_HTTP_TIMEOUT"), QStringLiteral("120")},
        {QStringLiteral("UV_PYTHON_PREFERENCE"), QStringLiteral("managed")},
        {QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")},
    };
}

QCoro::Task<QString> GigaAMRuntimeMaker::run() {
    const Requirements requirements = splitRequirements(settings.requirements);
    if (requirements.gigaam.isEmpty() || requirements.packages.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    if (!executable(uvIn(toolFolder))) {
        QCoro::Task<> fetching = fetchTool();
        co_await std::move(fetching);
    }
    const QString runtime = root + QStringLiteral("/Runtimes/") + Uuid::text(QUuid::createUuid());
    auto removeRuntime = qScopeGuard([&] { QDir(runtime).removeRecursively(); });
    QTemporaryDir lists;
    if (!lists.isValid())
        throw FileSystemError(lists.path(), lists.errorString());
    const QString gigaamList = lists.filePath(QStringLiteral("docling-gigaam.txt"));
    const QString packagesList = lists.filePath(QStringLiteral("packages.txt"));
    writeText(gigaamList, requirements.gigaam);
    writeText(packagesList, requirements.packages);
    const QString python = runtime + QStringLiteral("/bin/python3");

    stage(QStringLiteral("Создаю Python 3.12 · системная среда не меняется…"));
    const QStringList commands[] = {
        {QStringLiteral("venv"), QStringLiteral("--python"), QStringLiteral("3.12"), runtime},
        {QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"), python,
         QStringLiteral("--no-deps"), QStringLiteral("--require-hashes"), QStringLiteral("-r"),
         gigaamList},
        // The default torch for Linux brings several GB of GPU libraries that are never used.
        {QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"), python,
         QStringLiteral("--torch-backend"), QStringLiteral("cpu"),
         QStringLiteral("--require-hashes"), QStringLiteral("-r"), packagesList},
    };
    for (const QStringList& arguments : commands) {
        QCoro::Task<> running = runUv(arguments);
        co_await std::move(running);
        stage(installing);
    }
    GigaAMEnvironment::writeAtomically(runtime + QStringLiteral("/.vondrel-ready"),
                                       QByteArrayLiteral("GigaAM-v3-e2e-rnnt"));
    removeRuntime.dismiss();
    co_return python;
}

QCoro::Task<> GigaAMRuntimeMaker::runUv(QStringList arguments) {
    token->checkCancellation();
    // uv always runs to its end: one stopped in the middle of an install leaves a broken
    // environment. The caller's cancellation takes effect right after.
    QCoro::Task<GigaAMCommand::Result> running = GigaAMCommand::run(
        uvIn(toolFolder), arguments, environment, uvTimeoutSeconds, CancellationToken::create());
    const GigaAMCommand::Result result = co_await std::move(running);
    token->checkCancellation();
    if (result.code != 0)
        throw GigaAMSetupError(
            QStringLiteral("Не удалось подготовить модель распознавания речи (код ") +
            QString::number(result.code) + QStringLiteral(").\n") +
            result.output.right(shownOutput));
}

QCoro::Task<> GigaAMRuntimeMaker::fetchTool() {
    stage(QStringLiteral("Загружаю инструмент подготовки Python…"));
    if (settings.uvReleaseAddress.isEmpty() || settings.uvChecksum.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    const QString download =
        root + QStringLiteral("/uv-download-") + Uuid::text(QUuid::createUuid());
    GigaAMEnvironment::makeFolder(download);
    const auto removeDownload = qScopeGuard([&] { QDir(download).removeRecursively(); });
    const QString archive = download + QStringLiteral("/uv.tar.gz");
    QCoro::Task<> fetching = GigaAMEnvironment::fetch(
        QUrl(settings.uvReleaseAddress + uvBuild + QStringLiteral(".tar.gz")), archive, token);
    co_await std::move(fetching);
    if (GigaAMEnvironment::hash(archive, GigaAMEnvironment::HashAlgorithm::sha256, token) !=
        settings.uvChecksum)
        throw GigaAMSetupError(
            QStringLiteral("Контрольная сумма инструмента установки не совпала."));

    // Unpacked beside the tool folder, so that a failed or stopped tar never leaves a partial
    // uv where later runs would trust it.
    const QString unpacked =
        root + QStringLiteral("/Tools/.uv-") + uvVersion + u'-' + Uuid::text(QUuid::createUuid());
    GigaAMEnvironment::makeFolder(unpacked);
    const auto removeUnpacked = qScopeGuard([&] { QDir(unpacked).removeRecursively(); });
    const std::optional<QString> tar = ToolLocator::locateExecutable(QStringLiteral("tar"));
    if (!tar)
        throw GigaAMSetupError(toolFailure);
    QCoro::Task<GigaAMCommand::Result> unpacking =
        GigaAMCommand::run(*tar, {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), unpacked},
                           {}, tarTimeoutSeconds, token);
    const GigaAMCommand::Result result = co_await std::move(unpacking);
    if (result.code != 0 || !executable(uvIn(unpacked)))
        throw GigaAMSetupError(toolFailure);
    // A tool folder without an executable uv is a leftover of an interrupted run.
    QDir(toolFolder).removeRecursively();
    if (std::rename(QFile::encodeName(unpacked).constData(),
                    QFile::encodeName(toolFolder).constData()) != 0)
        throw FileSystemError(toolFolder, errno);
}

GigaAMRuntimeMaker::Requirements GigaAMRuntimeMaker::splitRequirements(const QString& text) {
    static const QRegularExpression continuation(
        QStringLiteral("[ \\t]*\\\\[ \\t]*\\r?\\n[ \\t]*"));
    static const QRegularExpression gigaam(QStringLiteral("^docling[-_.]gigaam\\s*=="),
                                           QRegularExpression::CaseInsensitiveOption);
    Requirements result;
    for (QString line : QString(text).replace(continuation, QStringLiteral(" ")).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        (gigaam.match(line).hasMatch() ? result.gigaam : result.packages) += line + u'\n';
    }
    return result;
}

} // namespace morvane
