/*
 * Keeps preview files on disk within a byte budget and ties each file's folder to a lease whose
 * last owner removes it. Range entries hold leases and are dropped oldest first when room runs
 * short, while a separate weak list counts the recorded files still leased, by an entry or by
 * anyone else. One mutex guards the flags and both lists. A build runs from beginBuild to
 * finishBuild, and shutdown waits for that end before it drops the ranges.
 */
#include "playback/SeekPreviewCache.h"

#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "reframe/TrackingReprojection.h"
#include "tools/FileSystemError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace morvane {
namespace {

// The identity of a file, or none when it cannot be read.
std::optional<QString> identity(const QString& path) {
    try {
        return TrackingReprojection::sourceIdentity(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Removes a folder and what it holds; a link is removed itself, never followed.
void removeItem(const QString& path) {
    // The link test comes first because isDir looks through a link at its target.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

// The process identifier named by a proxy folder, when the name has the form
// "<prefix><pid>-<UUID>".
std::optional<pid_t> folderProcess(const QString& name) {
    if (!name.startsWith(SeekPreviewCache::folderPrefix))
        return std::nullopt;
    QString rest = name.mid(SeekPreviewCache::folderPrefix.size());
    while (rest.startsWith(u'-'))
        rest.remove(0, 1);
    const qsizetype split = rest.indexOf(u'-');
    if (split <= 0)
        return std::nullopt;
    const QString process = rest.left(split);
    QString identifier = rest.mid(split + 1);
    while (identifier.startsWith(u'-'))
        identifier.remove(0, 1);
    if (identifier.isEmpty() || !std::all_of(process.begin(), process.end(),
                                             [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    // The digit test has ruled out signs and spaces, which toInt would accept. A number too large
    // for an int fails here, and 0 is refused because kill would take it as the caller's own
    // process group.
    const int pid = process.toInt(&ok);
    if (!ok || pid <= 0 || !Uuid::parse(identifier))
        return std::nullopt;
    return pid_t(pid);
}

} // namespace

// The revision is read through url, as path has already been moved from. If that throws, no lease
// exists and its destructor does not run.
SeekPreviewCache::FileLease::FileLease(QString path, std::int64_t size)
    : url(std::move(path)), bytes(size), revision(TrackingReprojection::sourceIdentity(url)) {}

// The whole folder goes, so a leased file needs a folder to itself, such as makeDirectory gives.
SeekPreviewCache::FileLease::~FileLease() {
    const QString folder = QFileInfo(url).absolutePath();
    removeItem(folder);
}

// Asks the disk anew about the made file and its source; a made file that can no longer be read
// has no identity and so is not current.
bool SeekPreviewCache::RangeEntry::isCurrent() const {
    return identity(file->url) == file->revision && identity(key.source) == key.revision;
}

// Only the asked path is cleaned here, so key.source must already be stored clean.
bool SeekPreviewCache::RangeEntry::covers(const Location& location) const {
    return key.source == QDir::cleanPath(location.source) && key.trackID == location.trackID &&
           sourceRange.contains(location.time);
}

bool SeekPreviewCache::Entry::isCurrent() const {
    return identity(original) == originalRevision && identity(file->url) == file->revision;
}

SeekPreviewCache& SeekPreviewCache::shared() {
    static SeekPreviewCache cache;
    return cache;
}

// A true result must be followed by finishBuild, or later builds are refused and shutdown keeps
// waiting.
bool SeekPreviewCache::beginBuild() {
    const std::lock_guard lock(mutex);
    if (shuttingDown || building)
        return false;
    building = true;
    return true;
}

void SeekPreviewCache::finishBuild() {
    std::vector<std::shared_ptr<void>> waiters;
    {
        const std::lock_guard lock(mutex);
        building = false;
        waiters.swap(idleWaiters);
    }
    // Finished after the lock is released, since shutdown takes the mutex again once it resumes.
    for (const auto& waiter : waiters) {
        auto* promise = static_cast<QPromise<void>*>(waiter.get());
        promise->finish();
    }
}

bool SeekPreviewCache::isBuilding() const {
    const std::lock_guard lock(mutex);
    return building;
}

bool SeekPreviewCache::isShuttingDown() const {
    const std::lock_guard lock(mutex);
    return shuttingDown;
}

QCoro::Task<> SeekPreviewCache::shutdown() {
    std::optional<QFuture<void>> idle;
    {
        const std::lock_guard lock(mutex);
        // Set under the same lock that reads building, so no build can begin between the two.
        shuttingDown = true;
        if (building) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            idle = promise->future();
            idleWaiters.push_back(promise);
        }
    }
    if (idle)
        co_await *idle;
    std::vector<std::shared_ptr<RangeEntry>> dropped;
    {
        // Taken only after the build has ended, so that a range it appended is dropped too.
        const std::lock_guard lock(mutex);
        dropped.swap(ranges);
    }
    // The leases nobody else holds remove their folders here, outside the lock.
    dropped.clear();
}

// Both public overloads share this claim, so only the first call scans, and only the folder that
// call names.
bool SeekPreviewCache::claimReclaim() {
    const std::lock_guard lock(mutex);
    if (checkedAbandonedFiles)
        return false;
    checkedAbandonedFiles = true;
    return true;
}

void SeekPreviewCache::reclaimAbandonedFiles() {
    if (!claimReclaim())
        return;
    try {
        reclaimIn(TemporaryFolder::path());
    } catch (const TemporaryFolderError&) {
        // No private folder: nothing of ours can be in it.
    }
}

void SeekPreviewCache::reclaimAbandonedFiles(const QString& temporaryFolder) {
    if (claimReclaim())
        reclaimIn(temporaryFolder);
}

void SeekPreviewCache::reclaimIn(const QString& folder) {
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const std::optional<pid_t> process = folderProcess(name);
        if (!process)
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. Another error, such as
        // EPERM for a different user's process, does not prove it gone, so the folder stays.
        if (::kill(*process, 0) == -1 && errno == ESRCH)
            removeItem(folder + u'/' + name);
    }
}

QString SeekPreviewCache::makeDirectory(const QString& base) {
    reclaimAbandonedFiles();
    const QString path = base + u'/' + folderPrefix + QString::number(::getpid()) + u'-' +
                         Uuid::text(QUuid::createUuid());
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw FileSystemError(path, errno);
    return path;
}

void SeekPreviewCache::recordFile(const std::shared_ptr<FileLease>& lease) {
    const std::lock_guard lock(mutex);
    files.push_back(lease);
}

void SeekPreviewCache::appendRange(std::shared_ptr<RangeEntry> entry) {
    const std::lock_guard lock(mutex);
    // The back is the newest end; availableBytes relies on this order when it drops from the
    // front.
    ranges.push_back(std::move(entry));
}

std::vector<std::shared_ptr<SeekPreviewCache::RangeEntry>> SeekPreviewCache::rangeEntries() const {
    const std::lock_guard lock(mutex);
    // A copy of the pointers: an entry evicted meanwhile keeps its file on disk for as long as the
    // caller holds it.
    return ranges;
}

// Needs the mutex held by the caller. The result is negative when the leased files exceed the
// budget.
std::int64_t SeekPreviewCache::remaining() {
    std::erase_if(files, [](const std::weak_ptr<FileLease>& file) { return file.expired(); });
    std::int64_t used = 0;
    for (const auto& file : files)
        if (const auto lease = file.lock())
            used += lease->bytes;
    return budgetBytes - used;
}

// With a budget of 10, a minimum of 3 and three ranges of 3 held by nobody else, 1 is left;
// dropping the oldest gives 4 and the loop ends. A range also held elsewhere frees nothing yet, so
// the result can stay below the minimum even after the list is empty.
std::int64_t SeekPreviewCache::availableBytes() {
    std::unique_lock lock(mutex);
    std::int64_t left = remaining();
    while (left < minimumFreeBytes && !ranges.empty()) {
        std::shared_ptr<RangeEntry> oldest = std::move(ranges.front());
        ranges.erase(ranges.begin());
        // A lease let go here removes its folder: outside the lock.
        lock.unlock();
        oldest.reset();
        lock.lock();
        left = remaining();
    }
    return left;
}

} // namespace morvane
