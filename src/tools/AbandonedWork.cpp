#include "tools/AbandonedWork.h"

#include "platform/AppPaths.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "tools/StagedPrefixes.h"
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::AbandonedWork {

namespace {

bool hasEnded(pid_t process) {
    return process != ::getpid() && ::kill(process, 0) == -1 && errno == ESRCH;
}

// The identity of this boot of the computer: process numbers start again after a restart.
QString bootIdentity() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().trimmed());
}

QString ledgerFolder() {
    return AppPaths::caches() + QStringLiteral("/Staged");
}

// "<boot>_<process>.ledger"
QString ledgerName(const QString& boot, pid_t process) {
    return boot + u'_' + QString::number(process) + QStringLiteral(".ledger");
}

// Whether `name` is one of our staged names: a staged prefix and a UUID, then for a file a full
// stop and its extension, for a work folder nothing more.
bool isStagedName(const QString& name, bool folder) {
    constexpr qsizetype uuidLength = 36;
    for (const QString& prefix : StagedPrefixes::all) {
        const qsizetype end = prefix.size() + uuidLength;
        if (!name.startsWith(prefix) || !Uuid::parse(name.mid(prefix.size(), uuidLength)))
            continue;
        if (folder ? name.size() == end : name.size() > end && name.at(end) == u'.')
            return true;
    }
    return false;
}

// Removes a listed item only while it is still ours: a file or folder of this user with a
// staged name. A link is neither, so nothing is followed.
void removeStaged(const QByteArray& path) {
    struct stat facts {};
    if (::lstat(path.constData(), &facts) != 0 || facts.st_uid != ::getuid())
        return;
    const QString name = QFileInfo(QFile::decodeName(path)).fileName();
    if (S_ISREG(facts.st_mode) && isStagedName(name, false))
        ::unlink(path.constData());
    else if (S_ISDIR(facts.st_mode) && isStagedName(name, true))
        removeWorkItem(QFile::decodeName(path));
}

void reclaimLedger(const QString& path) {
    QFile ledger(path);
    if (!ledger.open(QIODevice::ReadOnly))
        return;
    // Paths are kept as their bytes, each ended by a zero byte.
    for (const QByteArray& entry : ledger.readAll().split('\0'))
        if (!entry.isEmpty())
            removeStaged(entry);
    ledger.close();
    QFile::remove(path);
}

} // namespace

void recordStaged(const QString& path) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const QString folder = ledgerFolder();
    const QByteArray ledger =
        QFile::encodeName(folder + u'/' + ledgerName(bootIdentity(), ::getpid()));
    QDir().mkpath(folder);
    const int descriptor =
        ::open(ledger.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray entry = QFile::encodeName(QFileInfo(path).absoluteFilePath()) + '\0';
    const bool written =
        descriptor >= 0 && ::write(descriptor, entry.constData(), entry.size()) == entry.size();
    if (!written)
        qWarning("Cannot note a staged file in %s: %s", ledger.constData(), ::strerror(errno));
    if (descriptor >= 0)
        ::close(descriptor);
}

void reclaimIn(const QString& folder, const QString& prefix) {
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        if (const std::optional<pid_t> process = TemporaryFolder::owner(name);
            process && hasEnded(*process))
            removeWorkItem(folder + u'/' + name);
    }
}

void reclaim() {
    try {
        reclaimIn(TemporaryFolder::path(), QStringLiteral("Morvane"));
    } catch (const TemporaryFolderError&) {
        // No private folder: nothing of ours can be in it.
    }
    const QString boot = bootIdentity();
    const QDir folder(ledgerFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.ledger")}, QDir::Files)) {
        const qsizetype split = name.lastIndexOf(u'_');
        bool read = false;
        const pid_t process = name.mid(split + 1).chopped(7).toInt(&read);
        if (split <= 0 || !read || process <= 0)
            continue;
        if (name.left(split) != boot || hasEnded(process))
            reclaimLedger(folder.filePath(name));
    }
}

} // namespace morvane::AbandonedWork
