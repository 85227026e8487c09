/*
 * Mounts a tiny tmpfs in the constructor and detaches it in the destructor, keeping the mount's
 * outcome for the test to ask about.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace morvane::test {

SmallDisk::SmallDisk(const QString& folder) : path(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") == 0;
    // Read before another call can change errno; it means something only when the mount failed.
    failure = errno;
}

SmallDisk::~SmallDisk() {
    // A lazy detach succeeds even while files there are open.
    if (mounted)
        ::umount2(path.constData(), MNT_DETACH);
}

QString SmallDisk::why() const {
    return QString::fromLocal8Bit(std::strerror(failure));
}

QString SmallDisk::sentence(const QString& file) {
    return QStringLiteral("Не удалось записать файл «%1»: на диске недостаточно места.").arg(file);
}

} // namespace morvane::test
