#include "speech/GigaAMEnvironment.h"

#include "platform/AppPaths.h"
#include "platform/Json.h"
#include "platform/JsonWriter.h"
#include "platform/WorkerTask.h"
#include "speech/DownloadTransferError.h"
#include "speech/GigaAMInstallLock.h"
#include "speech/GigaAMSetupError.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvane {

namespace {

constexpr std::size_t registryCapacity = 20;
constexpr int registrySchema = 1;
constexpr int requestTimeoutMilliseconds = 120'000;
constexpr int resourceTimeoutMilliseconds = 1'800'000;

// A registry text that parses as a URL, as a path when it is an absolute file URL.
struct RegistryUrl {
    bool parsed = false;
    std::optional<QString> path;
};

RegistryUrl registryUrl(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    const QUrl url(QString::fromStdString(found->get<std::string>()), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (!url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile()))
        return {true, std::nullopt};
    return {true, QDir::cleanPath(url.toLocalFile())};
}

std::string fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

// Replaces `path` in one step: a reader sees the old file or the whole new one.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

bool isExecutableFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat facts {};
    return ::stat(name.constData(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           ::access(name.constData(), X_OK) == 0;
}

QString expectedDigest(const QString& name, const SpeechRuntimeSettings& settings) {
    return name.endsWith(QLatin1String(".ckpt")) ? settings.checkpointMD5
                                                 : settings.tokenizerSHA256;
}

QCoro::Task<> downloadModel(SpeechRuntimeSettings settings, QString name, QString destination,
                            CancellationTokenPtr token) {
    if (settings.modelBaseAddress.isEmpty() || expectedDigest(name, settings).isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    QCoro::Task<> fetching =
        GigaAMEnvironment::fetch(QUrl(settings.modelBaseAddress + name), destination, token);
    co_await std::move(fetching);
    // The checkpoint is large: it is hashed off the calling thread.
    QCoro::Task<bool> verifying = runOnWorker([settings, name, destination, token] {
        GigaAMEnvironment::verifyModel(destination, name, settings, token);
        return true;
    });
    co_await std::move(verifying);
}

} // namespace

const QStringList GigaAMEnvironment::modelFiles{QStringLiteral("v3_e2e_rnnt.ckpt"),
                                                QStringLiteral("v3_e2e_rnnt_tokenizer.model")};
const QString GigaAMEnvironment::publishedMarker = QStringLiteral(".vondrel-published");

GigaAMEnvironment::GigaAMEnvironment()
    : GigaAMEnvironment(AppPaths::applicationSupport(), QDir::homePath()) {}

GigaAMEnvironment::GigaAMEnvironment(QString dataLocation, QString home,
                                     SpeechRuntimeSettings settings)
    : dataLocation(std::move(dataLocation)), home(std::move(home)), downloads(std::move(settings)) {
    download = [settings = downloads](QString name, QString destination,
                                      CancellationTokenPtr token) {
        return downloadModel(settings, std::move(name), std::move(destination), std::move(token));
    };
}

QString GigaAMEnvironment::root() const {
    return dataLocation + QStringLiteral("/Vondrel/GigaAM");
}
QString GigaAMEnvironment::sharedModels() const {
    return root() + QStringLiteral("/Models");
}
QString GigaAMEnvironment::registry() const {
    return root() + QStringLiteral("/registry-v1.json");
}
QString GigaAMEnvironment::installLock() const {
    return root() + QStringLiteral("/install.lock");
}

std::vector<GigaAMInstallation> GigaAMEnvironment::registered() const {
    QFile file(registry());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!document.is_object())
        return {};
    const auto schema = document.find("schema");
    if (schema == document.end() || !schema->is_number() || *schema != registrySchema)
        return {};
    const auto entries = document.find("installations");
    if (entries == document.end() || !entries->is_array())
        return {};
    std::vector<GigaAMInstallation> result;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            return {};
        const RegistryUrl python = registryUrl(entry, "python");
        const RegistryUrl models = registryUrl(entry, "models");
        if (!python.parsed || !models.parsed)
            return {};
        if (python.path && models.path)
            result.push_back({*python.path, *models.path});
    }
    if (result.size() > registryCapacity)
        result.erase(result.begin(), result.end() - registryCapacity);
    return result;
}

void GigaAMEnvironment::writeRegistration(const GigaAMInstallation& installation) const {
    std::vector<GigaAMInstallation> list = registered();
    std::erase(list, installation);
    list.push_back(installation);
    if (list.size() > registryCapacity)
        list.erase(list.begin(), list.end() - registryCapacity);
    Json entries = Json::array();
    for (const GigaAMInstallation& entry : list)
        entries.push_back({{"python", fileUrl(entry.python)}, {"models", fileUrl(entry.models)}});
    const Json document{{"schema", registrySchema}, {"installations", std::move(entries)}};
    writeAtomically(registry(), QByteArray::fromStdString(JsonWriter::write(document)));
}

void GigaAMEnvironment::remember(const GigaAMInstallation& installation) const {
    if (!modelsReady(installation.models) || !isExecutableFile(installation.python))
        throw GigaAMSetupError(
            QStringLiteral("Найденные компоненты больше недоступны. Повторите проверку."));
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(root()).toStdString(), error);
    if (error)
        throw FileSystemError(root(), error.value());
    const GigaAMInstallLock lock(installLock());
    writeRegistration(installation);
}

bool GigaAMEnvironment::unpublishedOwnedPath(const QString& path) const {
    const QString candidate = GigaAMInstallation::pythonIdentity(path);
    const QString resolvedRoot = GigaAMInstallation::resolvedPath(root()) + u'/';
    if (!candidate.startsWith(resolvedRoot))
        return false;
    const QStringList pieces = candidate.mid(resolvedRoot.size()).split(u'/', Qt::SkipEmptyParts);
    QString owned;
    if (pieces.size() >= 2 && pieces[0] == QLatin1String("Runtimes"))
        owned = resolvedRoot + QStringLiteral("Runtimes/") + pieces[1];
    else if (!pieces.isEmpty() && pieces[0].startsWith(QLatin1String("Models-")))
        owned = resolvedRoot + pieces[0];
    else
        return false;
    const QString resolvedOwned = GigaAMInstallation::resolvedPath(owned);
    for (const GigaAMInstallation& entry : registered()) {
        if (GigaAMInstallation::resolvedPath(entry.models) == resolvedOwned)
            return false;
        // Two levels up from "bin/python3", from the executable's resolved folder.
        const QString runtime =
            QFileInfo(QFileInfo(GigaAMInstallation::pythonIdentity(entry.python)).path()).path();
        if (GigaAMInstallation::resolvedPath(runtime) == resolvedOwned)
            return false;
    }
    return !readableFile(owned + u'/' + publishedMarker);
}

bool GigaAMEnvironment::readableFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat facts {};
    if (::lstat(name.constData(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 1)
        return false;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

bool GigaAMEnvironment::modelsReady(const QString& folder) {
    for (const QString& name : modelFiles)
        if (!readableFile(GigaAMInstallation::resolvedPath(folder + u'/' + name)))
            return false;
    return true;
}

void GigaAMEnvironment::writePublishedMarker(const QString& folder) {
    writeAtomically(folder + u'/' + publishedMarker, QByteArrayLiteral("registry-v1"));
}

QCoro::Task<> GigaAMEnvironment::fetch(QUrl address, QString destination,
                                       CancellationTokenPtr token) {
    token->checkCancellation();
    const QString name = address.fileName();
    QTemporaryFile body(QFileInfo(destination).absolutePath() +
                        QStringLiteral("/.download-XXXXXX"));
    if (!body.open())
        throw FileSystemError(body.fileTemplate(), body.errorString());
    // Declared before the manager, so they outlive every handler that the reply may still run
    // while the manager deletes it.
    bool writeFailed = false;
    bool timedOut = false;

    QNetworkAccessManager network;
    QNetworkRequest request(address);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Owned by the manager, which outlives everything below that refers to it.
    QNetworkReply* const transfer = network.get(request);

    QObject::connect(transfer, &QNetworkReply::readyRead, transfer, [&] {
        const QByteArray bytes = transfer->readAll();
        // Flushed at once, so that a full disk stops the transfer at the chunk that did not fit.
        if (body.write(bytes) != bytes.size() || !body.flush()) {
            writeFailed = true;
            transfer->abort();
        }
    });
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, transfer, [&] {
        timedOut = true;
        transfer->abort();
    });
    overall.start(resourceTimeoutMilliseconds);
    // Ends before the reply is deleted (declared after it), so no abort is posted to a deleted
    // reply; the abort itself runs on this thread, whichever thread cancels.
    const CancellationToken::Subscription subscription = token->onCancel([transfer] {
        QMetaObject::invokeMethod(transfer, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    QCoro::Task<bool> finishing = qCoro(transfer).waitForFinished();
    co_await std::move(finishing);
    overall.stop();

    token->checkCancellation();
    if (writeFailed)
        throw FileSystemError(body.fileName(), body.errorString());
    if (timedOut)
        throw DownloadTransferError(name, QStringLiteral("время ожидания истекло"));
    const QVariant status = transfer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && transfer->error() != QNetworkReply::NoError)
        throw DownloadTransferError(name, transfer->errorString());
    if (!status.isValid() || status.toInt() != 200)
        throw GigaAMSetupError(QStringLiteral("Не удалось загрузить ") + name +
                               QStringLiteral(". Проверьте интернет и повторите установку."));
    if (transfer->error() != QNetworkReply::NoError)
        throw DownloadTransferError(name, transfer->errorString());
    const QByteArray rest = transfer->readAll();
    if (body.write(rest) != rest.size() || !body.flush())
        throw FileSystemError(body.fileName(), body.errorString());
    body.close();
    (void)publishFile(body.fileName(), destination, 0, Replace::no);
    body.setAutoRemove(false);
}

QString GigaAMEnvironment::hash(const QString& file, HashAlgorithm algorithm,
                                const CancellationTokenPtr& token) {
    return Digest::fileDigest(file, algorithm, token);
}

void GigaAMEnvironment::verifyModel(const QString& file, const QString& name,
                                    const SpeechRuntimeSettings& settings,
                                    const CancellationTokenPtr& token) {
    const QString expected = expectedDigest(name, settings);
    if (expected.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    const HashAlgorithm algorithm =
        name.endsWith(QLatin1String(".ckpt")) ? HashAlgorithm::md5 : HashAlgorithm::sha256;
    if (hash(file, algorithm, token) != expected)
        throw GigaAMSetupError(QStringLiteral("Контрольная сумма ") + name +
                               QStringLiteral(" не совпала. Файл не установлен."));
}

} // namespace morvane
