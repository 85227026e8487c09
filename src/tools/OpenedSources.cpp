/*
 * Remembers what each path named when it was recorded and compares that with what it names later.
 * One process-wide map, guarded by its mutex, holds the records. A call to record() must come
 * before the checks, since a path without a record passes them, and recording again replaces the
 * earlier identity.
 */
#include "tools/OpenedSources.h"

#include "platform/FileFacts.h"
#include "tools/SourceChangedError.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <optional>

namespace morvane::OpenedSources {

namespace {

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::optional<double> modificationTime;

    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    if (!facts)
        return std::nullopt;
    return Identity{facts->device, facts->inode, facts->size, facts->modificationTime};
}

// Normalises the spelling only, without resolving symbolic links, so a link and its target have
// separate records.
QString key(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Records {
    std::mutex mutex;
    std::map<QString, std::optional<Identity>> identities; // guarded by mutex
};

Records& records() {
    static Records shared;
    return shared;
}

} // namespace

void record(const QString& path) {
    const std::optional<Identity> now = identity(path);
    Records& all = records();
    const std::lock_guard lock(all.mutex);
    all.identities[key(path)] = now;
}

bool isAsOpened(const QString& path) {
    std::optional<Identity> opened;
    {
        Records& all = records();
        const std::lock_guard lock(all.mutex);
        const auto found = all.identities.find(key(path));
        if (found == all.identities.end())
            return true;
        // Copied out so that the file is examined after the lock is released.
        opened = found->second;
    }
    // Two absent identities are equal, so a path that was unreadable when recorded and still is
    // counts as unchanged.
    return identity(path) == opened;
}

void check(const QString& path) {
    if (!isAsOpened(path))
        throw SourceChangedError(path, !QFileInfo::exists(path));
}

} // namespace morvane::OpenedSources
