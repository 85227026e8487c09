/*
 * Finds, checks, downloads and records the Python runtime and model files of the speech
 * recogniser. Candidate folders are gathered in order of preference, from the caller's choice and
 * the registry to the application's own folders and, for models, common caches; duplicates and
 * unfinished folders are then dropped. inspect() and prepare() hand this object to helper classes,
 * while the constructor sets up the replaceable steps: probe, index search, runtime creation and
 * download. The registry file is the shared state: it is rewritten under the install lock and
 * replaced atomically, so reading it needs no lock.
 */
#include "speech/GigaAMEnvironment.h"

#include "platform/AppPaths.h"
#include "platform/Json.h"
#include "platform/JsonWriter.h"
#include "platform/WorkerTask.h"
#include "speech/DownloadTransferError.h"
#include "speech/GigaAMCommand.h"
#include "speech/GigaAMInspector.h"
#include "speech/GigaAMInstallLock.h"
#include "speech/GigaAMPreparation.h"
#include "speech/GigaAMRuntimeMaker.h"
#include "speech/GigaAMSetupError.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ToolLocator.h"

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

// Both the reader and the writer trim from the front of the list, where the oldest registrations
// are.
constexpr std::size_t registryCapacity = 20;
constexpr int registrySchema = 1;
// Limits the time without any bytes moving, whereas the next constant limits the whole download to
// 30 minutes, however steadily it trickles.
constexpr int requestTimeoutMilliseconds = 120'000;
constexpr int resourceTimeoutMilliseconds = 1'800'000;

// A registry text that parses as a URL, as a path when it is an absolute file URL.
struct RegistryUrl {
    // Tells a malformed value, which voids the whole registry, from a valid URL that merely names
    // no absolute local path, which costs only its own entry.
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
    // Cleaned of "." and ".." parts, so /opt/a/../b is read as /opt/b. Links are not followed
    // here.
    return {true, QDir::cleanPath(url.toLocalFile())};
}

constexpr double probeTimeoutSeconds = 45;
constexpr double indexTimeoutSeconds = 8;
// Counts the hits kept after the exact-name check in searchIndex(), not the up to 1000 raw lines
// requested from locate.
constexpr qsizetype indexHitLimit = 200;

// The folder's entries (folders and links to them) by name, so that runs repeat; none when it
// cannot be listed.
QStringList sortedFolders(const QString& folder) {
    QStringList result;
    for (const QString& name :
         QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        result.push_back(folder + u'/' + name);
    return result;
}

// Keeps the first of entries that `key` makes equal, then drops folders under construction.
QStringList withoutDuplicates(const QStringList& paths, QString (*key)(const QString&),
                              const GigaAMEnvironment& environment) {
    // The order of the input is kept, so a path from a preferred source wins over a later spelling
    // of the same place.
    QStringList result;
    QStringList seen;
    for (const QString& path : paths) {
        const QString identity = key(path);
        if (seen.contains(identity))
            continue;
        seen.push_back(identity);
        result.push_back(path);
    }
    // The check looks at the resolved location, so a link from elsewhere into an unfinished folder
    // is dropped as well.
    result.removeIf([&](const QString& path) { return environment.unpublishedOwnedPath(path); });
    return result;
}

// The inverse of registryUrl(). Full encoding matters because that function parses strictly: a
// space in a folder name is stored as %20.
std::string fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

QString expectedDigest(const QString& name, const SpeechRuntimeSettings& settings) {
    // Any name without the .ckpt ending gets the tokenizer's digest. verifyModel() picks the
    // algorithm by the same ending, so the two tests must change together.
    return name.endsWith(QLatin1String(".ckpt")) ? settings.checkpointMD5
                                                 : settings.tokenizerSHA256;
}

// Whether the network layer's error means that no server could be reached at all: the computer
// has no connection (or no working name service), rather than a transfer that went wrong.
bool unreachable(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    // Time-outs, aborted transfers and TLS failures land here: the user then sees the network
    // layer's own reason instead of being told that the computer is offline.
    default:
        return false;
    }
}

// The parameters are values because a coroutine outlives the call that starts it. fetch() puts the
// file under its final name before it is hashed, so `destination` may be used only once this task
// has ended without an error.
QCoro::Task<> downloadModel(SpeechRuntimeSettings settings, QString name, QString destination,
                            CancellationTokenPtr token) {
    const QString expected = expectedDigest(name, settings);
    const QUrl address(settings.modelBaseAddress + name);
    if (settings.modelBaseAddress.isEmpty() || expected.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    // Without a digest, HTTPS is the only proof that the file is the published one.
    if (expected == SpeechRuntimeSettings::httpsOnly && address.scheme() != QLatin1String("https"))
        throw GigaAMSetupError::unconfiguredBuild();
    QCoro::Task<> fetching = GigaAMEnvironment::fetch(address, destination, token);
    co_await std::move(fetching);
    // The checkpoint is large: it is hashed off the calling thread.
    QCoro::Task<bool> verifying = runOnWorker([settings, name, destination, token] {
        GigaAMEnvironment::verifyModel(destination, name, settings, token);
        return true;
    });
    co_await std::move(verifying);
}

} // namespace

// These names are used for the index search and the readiness check, and their endings select
// digest and algorithm: MD5 for the .ckpt file, SHA-256 for the other.
const QStringList GigaAMEnvironment::modelFiles{QStringLiteral("v3_e2e_rnnt.ckpt"),
                                                QStringLiteral("v3_e2e_rnnt_tokenizer.model")};
// Its presence tells a finished folder from one still being built; see unpublishedOwnedPath().
const QString GigaAMEnvironment::publishedMarker = QStringLiteral(".vondrel-published");
// The last line of the probe below prints the same text as a literal of its own. Change both
// together, or every probe fails.
const QString GigaAMEnvironment::readyMarker = QStringLiteral("QUENLET_GIGAAM_READY");
// Each failed assertion or import ends Python with a non-zero code, so the marker is printed only
// after all checks pass. The bare module put into sys.modules carries just the package's path:
// importing the vendored gigaam then works without running docling_gigaam's own __init__. The
// version test compares pairs, so 3.12.7 passes and 3.13.0 does not.
const QString GigaAMEnvironment::runtimeProbe =
    QStringLiteral(R"(import sys, platform, importlib.metadata, importlib.util, types
assert (3, 11) <= sys.version_info[:2] <= (3, 12), "Нужен Python 3.11–3.12"
assert platform.machine() == ")") +
    SpeechRuntimeSettings::architecture +
    QStringLiteral(R"(", "Архитектура Python не соответствует приложению"
assert importlib.metadata.version("docling-gigaam") == "0.1.1", "Нужен docling-gigaam 0.1.1"
found = importlib.util.find_spec("docling_gigaam")
package = types.ModuleType("docling_gigaam")
package.__path__ = list(found.submodule_search_locations)
sys.modules["docling_gigaam"] = package
from docling_gigaam._vendor import gigaam
import numpy, torch, torchaudio, sentencepiece, soundfile
assert callable(gigaam.load_model) and callable(torch.inference_mode)
print("QUENLET_GIGAAM_READY")
)");

GigaAMEnvironment::GigaAMEnvironment()
    : GigaAMEnvironment(AppPaths::applicationSupport(), QDir::homePath()) {}

GigaAMEnvironment::GigaAMEnvironment(QString dataLocation, QString home,
                                     SpeechRuntimeSettings settings)
    : dataLocation(std::move(dataLocation)), home(std::move(home)), downloads(std::move(settings)) {
    // The steps are callables that do not capture `this`, so they stay valid when the environment
    // is copied or moved.
    probe = &GigaAMEnvironment::probeRuntime;
    indexedFiles = [](CancellationTokenPtr token) -> QCoro::Task<QStringList> {
        const std::optional<QString> locate =
            ToolLocator::locateExecutable(QStringLiteral("locate"));
        // Thrown from a plain lambda, so the caller gets this error at the call itself, before
        // there is a task to await.
        if (!locate)
            throw GigaAMSetupError(QStringLiteral("Индекс поиска недоступен."));
        return searchIndex(*locate, std::move(token));
    };
    // Copies `downloads`, since the parameter `settings` has been moved from by now. The copy is
    // fixed here: a later change to `downloads` would not reach this step or the download step.
    makeRuntime = [settings = downloads](QString root, StageReporter stage,
                                         CancellationTokenPtr token) {
        return createRuntime(std::move(root), std::move(stage), settings, std::move(token));
    };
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

// Returns the registrations from oldest to newest without checking that their files still exist. A
// missing, unreadable or malformed registry counts as an empty one and is no error.
std::vector<GigaAMInstallation> GigaAMEnvironment::registered() const {
    QFile file(registry());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Exceptions are turned off: broken JSON yields a discarded value, which the object test below
    // rejects.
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
        // One malformed entry makes the whole list untrustworthy, so nothing is returned, not even
        // the entries already read.
        if (!entry.is_object())
            return {};
        const RegistryUrl python = registryUrl(entry, "python");
        const RegistryUrl models = registryUrl(entry, "models");
        if (!python.parsed || !models.parsed)
            return {};
        if (python.path && models.path)
            result.push_back({*python.path, *models.path});
    }
    // With 23 entries the first three go and the newest 20 stay.
    if (result.size() > registryCapacity)
        result.erase(result.begin(), result.end() - registryCapacity);
    return result;
}

// Reads the list, changes it and writes it back, so two writers at once could lose an entry;
// remember() holds the install lock around the call.
void GigaAMEnvironment::writeRegistration(const GigaAMInstallation& installation) const {
    std::vector<GigaAMInstallation> list = registered();
    // Removing an equal entry before appending moves it to the newest place: registering A in the
    // list A, B, C gives B, C, A.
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
    if (!modelsReady(installation.models) || !ToolLocator::firstExecutable({installation.python}))
        throw GigaAMSetupError(
            QStringLiteral("Найденные компоненты больше недоступны. Повторите проверку."));
    // The lock file lies in this folder, so the folder must exist before the lock is taken. The
    // lock object lives to the end of the function and thus covers both the reading and the
    // writing of the registry.
    makeFolder(root());
    const GigaAMInstallLock lock(installLock());
    writeRegistration(installation);
}

// The order is the order of preference, since cachedModels() takes the first folder that is ready.
// Folders that resolve to the same place count once.
QStringList GigaAMEnvironment::modelCandidates(const std::optional<QString>& preferred) const {
    QStringList list;
    if (preferred)
        list.push_back(*preferred);
    for (const GigaAMInstallation& entry : registered())
        list.push_back(entry.models);
    list.push_back(sharedModels());
    // The hyphen in the prefix keeps the shared "Models" folder, already listed above, from being
    // matched again.
    for (const QString& folder : sortedFolders(root()))
        if (QFileInfo(folder).fileName().startsWith(QLatin1String("Models-")))
            list.push_back(folder);
    for (const char* application : {"Morvane", "Quenlet"})
        list.push_back(dataLocation + u'/' + QLatin1String(application) +
                       QStringLiteral("/Models/GigaAM"));
    list.push_back(home + QStringLiteral("/.cache/gigaam"));
    list.push_back(home + QStringLiteral("/.cache/torch/hub/checkpoints"));
    return withoutDuplicates(list, &GigaAMInstallation::resolvedPath, *this);
}

QStringList GigaAMEnvironment::pythonCandidates(const std::optional<QString>& preferred) const {
    QStringList list;
    if (preferred)
        list.push_back(*preferred);
    for (const GigaAMInstallation& entry : registered())
        list.push_back(entry.python);
    for (const char* application : {"Morvane", "Quenlet"})
        list.push_back(dataLocation + u'/' + QLatin1String(application) +
                       QStringLiteral("/GigaAM/Runtime/bin/python3"));
    for (const QString& runtime : sortedFolders(root() + QStringLiteral("/Runtimes")))
        list.push_back(runtime + QStringLiteral("/bin/python3"));
    // Keyed by pythonIdentity() and not by the resolved path: a virtual environment's python3 is
    // commonly a link to a shared interpreter, and keying by its target would merge separate
    // environments.
    return withoutDuplicates(list, &GigaAMInstallation::pythonIdentity, *this);
}

// A quick look that only tests for readable, non-empty files; no digest is computed.
std::optional<QString>
GigaAMEnvironment::cachedModels(const std::optional<QString>& preferred) const {
    for (const QString& folder : modelCandidates(preferred))
        if (modelsReady(folder))
            return folder;
    return std::nullopt;
}

// Tests only that the file can be executed. Whether that Python has the needed packages is known
// only after probeRuntime().
std::optional<QString>
GigaAMEnvironment::cachedPython(const std::optional<QString>& preferred) const {
    return ToolLocator::firstExecutable(pythonCandidates(preferred));
}

// The inspector lives in this coroutine's frame and so lasts through the await. The environment
// itself is held only through `this` and must outlive the returned task; the same goes for
// prepare().
QCoro::Task<GigaAMInspection> GigaAMEnvironment::inspect(std::optional<QString> preferredPython,
                                                         std::optional<QString> preferredModels,
                                                         CancellationTokenPtr token) const {
    GigaAMInspector inspector(*this, std::move(token));
    QCoro::Task<GigaAMInspection> inspecting =
        inspector.run(std::move(preferredPython), std::move(preferredModels));
    co_return co_await std::move(inspecting);
}

QCoro::Task<GigaAMInstallation> GigaAMEnvironment::prepare(std::optional<QString> preferredPython,
                                                           std::optional<QString> preferredModels,
                                                           StageReporter stage,
                                                           CancellationTokenPtr token) const {
    GigaAMPreparation preparation(*this, std::move(stage), std::move(token));
    QCoro::Task<GigaAMInstallation> preparing =
        preparation.run(std::move(preferredPython), std::move(preferredModels));
    co_return co_await std::move(preparing);
}

QCoro::Task<QString> GigaAMEnvironment::createRuntime(QString root, StageReporter stage,
                                                      SpeechRuntimeSettings settings,
                                                      CancellationTokenPtr token) {
    GigaAMRuntimeMaker maker(std::move(root), std::move(stage), std::move(settings),
                             std::move(token));
    QCoro::Task<QString> creating = maker.run();
    co_return co_await std::move(creating);
}

// The -I option makes Python ignore its environment variables and the user's site folder, so
// PYTHONOPTIMIZE cannot switch the probe's assertions off; -B keeps it from writing bytecode. A
// program stopped at the time limit reports its signal's number as the code, for example 15, and
// so gives false. A program that cannot be started throws instead.
QCoro::Task<bool> GigaAMEnvironment::probeRuntime(QString python, CancellationTokenPtr token) {
    token->checkCancellation();
    QCoro::Task<GigaAMCommand::Result> running = GigaAMCommand::run(
        python, {QStringLiteral("-I"), QStringLiteral("-B"), QStringLiteral("-c"), runtimeProbe},
        {}, probeTimeoutSeconds, token);
    const GigaAMCommand::Result result = co_await std::move(running);
    // A search within the output and not a comparison, because libraries may print warnings to the
    // same pipe.
    co_return result.code == 0 && result.output.contains(readyMarker);
}

QCoro::Task<QStringList> GigaAMEnvironment::searchIndex(QString locate,
                                                        CancellationTokenPtr token) {
    token->checkCancellation();
    static const QString packageFolder = QStringLiteral("docling_gigaam");
    const QStringList names = modelFiles + QStringList{packageFolder};
    // A base-name substring match that every locate understands; exact names are kept below.
    QCoro::Task<GigaAMCommand::Result> running = GigaAMCommand::run(
        locate,
        QStringList{QStringLiteral("-0"), QStringLiteral("-e"), QStringLiteral("-b"),
                    QStringLiteral("-l"), QStringLiteral("1000")} +
            names,
        {}, indexTimeoutSeconds, token);
    // The exit code is not looked at: locate also fails when it merely finds nothing, and whatever
    // was printed before a time-out can still be used.
    const GigaAMCommand::Result result = co_await std::move(running);
    QStringList hits;
    // Entries end with a zero character (-0), so paths containing line breaks stay whole.
    for (const QString& path : result.output.split(QChar(0), Qt::SkipEmptyParts)) {
        if (hits.size() == indexHitLimit)
            break;
        // Drops substring matches, such as "v3_e2e_rnnt.ckpt.part" or
        // "docling_gigaam-0.1.1.dist-info".
        if (names.contains(QFileInfo(path).fileName()))
            hits.push_back(path);
    }
    co_return hits;
}

// True for a path inside a runtime or "Models-" folder of our own that is neither registered nor
// marked as published. Paths outside the root and the shared "Models" folder give false.
bool GigaAMEnvironment::unpublishedOwnedPath(const QString& path) const {
    const QString candidate = GigaAMInstallation::pythonIdentity(path);
    // The closing slash keeps a sibling such as "GigaAM-old" from passing as part of "GigaAM".
    const QString resolvedRoot = GigaAMInstallation::resolvedPath(root()) + u'/';
    if (!candidate.startsWith(resolvedRoot))
        return false;
    const QStringList pieces = candidate.mid(resolvedRoot.size()).split(u'/', Qt::SkipEmptyParts);
    QString owned;
    // Reduces the path to the folder that is published as a unit: Runtimes/abc/bin/python3 becomes
    // Runtimes/abc, and Models-x/file becomes Models-x.
    if (pieces.size() >= 2 && pieces[0] == QLatin1String("Runtimes"))
        owned = resolvedRoot + QStringLiteral("Runtimes/") + pieces[1];
    else if (!pieces.isEmpty() && pieces[0].startsWith(QLatin1String("Models-")))
        owned = resolvedRoot + pieces[0];
    else
        return false;
    const QString resolvedOwned = GigaAMInstallation::resolvedPath(owned);
    // A registered folder counts as finished even without a marker.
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
    // lstat looks at the name itself, so a link is refused, as are folders and empty files.
    // Testing the type before opening also avoids blocking on a named pipe.
    if (::lstat(name.constData(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 1)
        return false;
    // Really opening the file tests the access rights. O_NOFOLLOW makes this fail if a link has
    // taken the name since lstat.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

// Each path is resolved first because readableFile() refuses links, while model files in a cache
// may well be links.
bool GigaAMEnvironment::modelsReady(const QString& folder) {
    for (const QString& name : modelFiles)
        if (!readableFile(GigaAMInstallation::resolvedPath(folder + u'/' + name)))
            return false;
    return true;
}

// QSaveFile writes a temporary file and renames it on commit, so a reader sees either the old
// content or the new one. After a failure the old file stays as it was.
void GigaAMEnvironment::writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

// Creates missing parents too; a folder that already exists is no error.
void GigaAMEnvironment::makeFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        throw FileSystemError(folder, error.value());
}

// To be called last, when the folder is complete: from then on the folder is offered as a
// candidate. The text must not be empty, since readableFile() rejects files without content.
void GigaAMEnvironment::writePublishedMarker(const QString& folder) {
    writeAtomically(folder + u'/' + publishedMarker, QByteArrayLiteral("registry-v1"));
}

QCoro::Task<> GigaAMEnvironment::fetch(QUrl address, QString destination,
                                       CancellationTokenPtr token) {
    token->checkCancellation();
    const QString name = address.fileName();
    // Placed beside the destination, so that publishing stays within one file system. It is
    // removed automatically on every error path.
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

    // Writes chunk by chunk, so the large checkpoint is never held in memory whole. The body of an
    // error page lands here too and is discarded by the status check below.
    QObject::connect(transfer, &QNetworkReply::readyRead, transfer, [&] {
        const QByteArray bytes = transfer->readAll();
        // Flushed at once, so that a full disk stops the transfer at the chunk that did not fit.
        if (body.write(bytes) != bytes.size() || !body.flush()) {
            // Set before abort(), which can end the wait below; the code after the wait reads the
            // flag to learn the cause.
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

    // An abort looks the same to the reply whether it came from cancellation, a failed write or
    // the timer, so these causes are tested before the reply's own error.
    token->checkCancellation();
    if (writeFailed)
        throw FileSystemError(body.fileName(), body.errorString());
    if (timedOut)
        throw DownloadTransferError(name, QStringLiteral("время ожидания истекло"));
    const QVariant status = transfer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived at all. Only here can the host be reported as
    // unreachable.
    if (!status.isValid() && transfer->error() != QNetworkReply::NoError)
        throw DownloadTransferError(
            name, transfer->errorString(),
            unreachable(transfer->error()) ? std::optional<QString>(address.host()) : std::nullopt);
    // Tested before the reply's error because Qt reports an error for a 404 as well, and that
    // would be shown as a network failure. Anything but 200 is refused, also a partial 206.
    if (!status.isValid() || status.toInt() != 200)
        throw GigaAMSetupError(QStringLiteral("Не удалось загрузить ") + name +
                               QStringLiteral(". Проверьте интернет и повторите установку."));
    // The response began well with 200, but the transfer broke off before the body was complete.
    if (transfer->error() != QNetworkReply::NoError)
        throw DownloadTransferError(name, transfer->errorString());
    // Takes what arrived after the last readyRead, or the end of the file would be missing.
    const QByteArray rest = transfer->readAll();
    if (body.write(rest) != rest.size() || !body.flush())
        throw FileSystemError(body.fileName(), body.errorString());
    body.close();
    (void)publishFile(body.fileName(), destination, 0, Replace::no);
    // Only after publishing has succeeded: if publishFile() throws, the temporary file is still
    // deleted.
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
    // A missing digest is an error and not a pass; only the explicit httpsOnly value below skips
    // hashing, and the file is then not read at all.
    if (expected.isEmpty())
        throw GigaAMSetupError::unconfiguredBuild();
    if (expected == SpeechRuntimeSettings::httpsOnly)
        return;
    const HashAlgorithm algorithm =
        name.endsWith(QLatin1String(".ckpt")) ? HashAlgorithm::md5 : HashAlgorithm::sha256;
    // An exact, case-sensitive comparison, so the configured digest must be spelt the way
    // Digest::fileDigest() returns it.
    if (hash(file, algorithm, token) != expected)
        throw GigaAMSetupError(QStringLiteral("Контрольная сумма ") + name +
                               QStringLiteral(" не совпала. Файл не установлен."));
}

} // namespace morvane
