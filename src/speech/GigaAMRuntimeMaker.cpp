/*
 * Builds a runtime in two stages: get a uv binary, then let uv do the work. run() calls
 * fetchTool() only when no executable uv is in place, then hands runUv() three commands in a fixed
 * order and returns the path of the new interpreter. The work happens under root, where fresh UUID
 * names keep unfinished folders apart from results. Scope guards remove those folders when an
 * exception, cancellation included, leaves the coroutine.
 */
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

#include <cerrno>
#include <cstdio>

namespace morvane {

namespace {

// Seconds. Unpacking one archive is quick, while an install downloads large packages and gets half
// an hour (1800 / 60 = 30 minutes).
constexpr double tarTimeoutSeconds = 30;
constexpr double uvTimeoutSeconds = 1800;
// The tail of uv's output that goes into the error text; the end is where a failing command
// usually reports its reason.
constexpr qsizetype shownOutput = 4000;

const QString toolFailure = QStringLiteral("Не удалось подготовить установщик Python.");
const QString checksumFailure =
    QStringLiteral("Контрольная сумма инструмента установки не совпала.");
const QString installing = QStringLiteral(
    "Устанавливаю компоненты распознавания речи · это может занять несколько минут…");

// The archive unpacks into a top folder named uvBuild, so the binary sits one level deeper than
// the folder given here.
QString uvIn(const QString& folder) {
    return folder + u'/' + GigaAMRuntimeMaker::uvBuild + QStringLiteral("/uv");
}

bool executable(const QString& path) {
    return ToolLocator::firstExecutable({path}).has_value();
}

} // namespace

const QString GigaAMRuntimeMaker::uvVersion = QStringLiteral("0.9.30");
const QString GigaAMRuntimeMaker::gigaamPackage = QStringLiteral("docling-gigaam==0.1.1");
const QStringList GigaAMRuntimeMaker::packages = {
    QStringLiteral("torch==2.8.0"),         QStringLiteral("torchaudio==2.8.0"),
    QStringLiteral("hydra-core==1.3.2"),    QStringLiteral("omegaconf==2.3.0"),
    QStringLiteral("numpy==2.2.6"),         QStringLiteral("onnx==1.19.0"),
    QStringLiteral("onnxruntime==1.23.2"),  QStringLiteral("soundfile==0.14.0"),
    QStringLiteral("sentencepiece==0.2.2"), QStringLiteral("tqdm==4.70.1"),
};
const QString GigaAMRuntimeMaker::uvBuild = QStringLiteral("uv-") +
                                            SpeechRuntimeSettings::architecture +
                                            QStringLiteral("-unknown-linux-gnu");

GigaAMRuntimeMaker::GigaAMRuntimeMaker(QString root, GigaAMEnvironment::StageReporter stage,
                                       SpeechRuntimeSettings settings, CancellationTokenPtr token)
    : root(std::move(root)), stage(std::move(stage)), settings(std::move(settings)),
      token(std::move(token)) {
    toolFolder = this->root + QStringLiteral("/Tools/uv-") + uvVersion;
    // Passed to each uv run. Interpreters land under the shared root, and uv is kept from reading
    // the user's configuration files or changing the user's PATH.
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
    if (settings.packageIndex.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    // The presence of an executable uv is enough, since fetchTool() renames its folder into place
    // only after unpacking has succeeded.
    if (!executable(uvIn(toolFolder))) {
        QCoro::Task<> fetching = fetchTool();
        co_await std::move(fetching);
    }
    const QString runtime = root + QStringLiteral("/Runtimes/") + Uuid::text(QUuid::createUuid());
    // Covers the ways out by exception up to the dismiss() below, so a failed command or a
    // cancellation leaves no half-filled runtime.
    auto removeRuntime = qScopeGuard([&] { QDir(runtime).removeRecursively(); });
    const QString python = runtime + QStringLiteral("/bin/python3");
    // The index is named on the command line, so that no index of the user's own settings or
    // environment takes its place.
    const QStringList install = {QStringLiteral("pip"),
                                 QStringLiteral("install"),
                                 QStringLiteral("--python"),
                                 python,
                                 QStringLiteral("--default-index"),
                                 settings.packageIndex};

    stage(QStringLiteral("Создаю Python 3.12 · системная среда не меняется…"));
    // The order matters: both installs name the python that the first command creates. --no-deps
    // keeps gigaamPackage from pulling in dependencies of its own choice, which the last command
    // supplies at the pinned versions.
    const QStringList commands[] = {
        {QStringLiteral("venv"), QStringLiteral("--python"), QStringLiteral("3.12"), runtime},
        install + QStringList{QStringLiteral("--no-deps"), gigaamPackage},
        // The default torch for Linux brings several GB of GPU libraries that are never used.
        install + QStringList{QStringLiteral("--torch-backend"), QStringLiteral("cpu")} + packages,
    };
    for (const QStringList& arguments : commands) {
        QCoro::Task<> running = runUv(arguments);
        co_await std::move(running);
        // Shown after a command, so the venv step keeps its own message and the installs run under
        // this one.
        stage(installing);
    }
    // The marker comes last, so this code writes it only when all three commands returned 0.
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
    QCoro::Task<QString> digesting = expectedToolDigest(download);
    const QString expected = co_await std::move(digesting);
    const QString archive = download + QStringLiteral("/uv.tar.gz");
    QCoro::Task<> fetching = GigaAMEnvironment::fetch(
        QUrl(settings.uvReleaseAddress + uvBuild + QStringLiteral(".tar.gz")), archive, token);
    co_await std::move(fetching);
    // An empty digest means the published file could not be understood. It is refused before
    // hashing, as a missing digest must not let the archive through.
    if (expected.isEmpty() ||
        GigaAMEnvironment::hash(archive, GigaAMEnvironment::HashAlgorithm::sha256, token) !=
            expected)
        throw GigaAMSetupError(checksumFailure);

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
    // A zero exit from tar is not enough: the archive must also have held uvBuild/uv with the
    // executable bit.
    if (result.code != 0 || !executable(uvIn(unpacked)))
        throw GigaAMSetupError(toolFailure);
    // A tool folder without an executable uv is a leftover of an interrupted run.
    QDir(toolFolder).removeRecursively();
    // rename(2) can't replace a folder that has content, which is why the old one is removed
    // first. After success the unpacked path no longer exists, so its guard has nothing to delete.
    if (std::rename(QFile::encodeName(unpacked).constData(),
                    QFile::encodeName(toolFolder).constData()) != 0)
        throw FileSystemError(toolFolder, errno);
}

QCoro::Task<QString> GigaAMRuntimeMaker::expectedToolDigest(QString folder) {
    // publishedBeside is a marker value, not a digest: it asks for the .sha256 file next to the
    // archive. With a digest in the settings no extra download takes place.
    if (settings.uvChecksum != SpeechRuntimeSettings::publishedBeside)
        co_return settings.uvChecksum;
    const QString name = uvBuild + QStringLiteral(".tar.gz");
    const QString digestFile = folder + QStringLiteral("/uv.tar.gz.sha256");
    QCoro::Task<> fetching = GigaAMEnvironment::fetch(
        QUrl(settings.uvReleaseAddress + name + QStringLiteral(".sha256")), digestFile, token);
    co_await std::move(fetching);
    QFile file(digestFile);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(digestFile, file.errorString());
    co_return publishedDigest(file.read(4096), name);
}

QString GigaAMRuntimeMaker::publishedDigest(const QByteArray& digestFile, const QString& archive) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QStringList words =
        QString::fromUtf8(digestFile)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // One word is a bare digest, two are digest and name. A list for two archives has four words,
    // and an error page starts with something other than 64 hex digits; both give an empty result.
    if (words.isEmpty() || words.size() > 2 || !hex.match(words[0]).hasMatch())
        return {};
    if (words.size() == 2) {
        QString named = words[1];
        // "*uv.tar.gz" becomes "uv.tar.gz" before the comparison.
        if (named.startsWith(u'*'))
            named.remove(0, 1);
        if (named != archive)
            return {};
    }
    return words[0].toLower();
}

} // namespace morvane
