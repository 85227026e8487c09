#include "support/FuseDrive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/vfs.h>

namespace morvane::test {

namespace {

// statfs's f_type of every FUSE file system.
constexpr long fuseMagic = 0x65735546;

} // namespace

FuseDrive::FuseDrive(const QString& backing, const QString& mountPoint)
    : path(QFile::encodeName(mountPoint)) {
    QDir().mkpath(backing);
    QDir().mkpath(mountPoint);
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (bindfs.isEmpty()) {
        failure = QStringLiteral("bindfs is not installed");
        return;
    }
    // bindfs returns once the drive is mounted, and serves it from the background.
    QProcess process;
    process.start(bindfs, {backing, mountPoint});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        failure = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return;
    }
    struct statfs facts {};
    mounted = ::statfs(path.constData(), &facts) == 0 && facts.f_type == fuseMagic;
    if (!mounted)
        failure = QStringLiteral("bindfs mounted no FUSE drive");
}

FuseDrive::~FuseDrive() {
    // The drive's server ends when it is detached.
    if (mounted)
        ::umount2(path.constData(), MNT_DETACH);
}

} // namespace morvane::test
