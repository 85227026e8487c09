#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::test {

// The files of `backing` seen through a user-space file system (bindfs) at `mountPoint` (both
// made when missing) for the object's lifetime, then detached: a real FUSE drive, which answers
// EINVAL to renameat2's RENAME_NOREPLACE, as NTFS and exFAT drives mounted through FUSE do.
// Needs bindfs and the right to mount FUSE (CI runs as root); a test that cannot mount skips
// itself with why().
class FuseDrive {
public:
    FuseDrive(const QString& backing, const QString& mountPoint);
    ~FuseDrive();
    FuseDrive(const FuseDrive&) = delete;
    FuseDrive& operator=(const FuseDrive&) = delete;

    bool isMounted() const { return mounted; }
    // Why the mount failed.
    QString why() const { return failure; }

private:
    QByteArray path;
    bool mounted = false;
    QString failure;
};

} // namespace morvane::test
