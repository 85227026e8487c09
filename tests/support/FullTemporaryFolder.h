#pragma once

#include "support/SmallDisk.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace morvane::test {

// TMPDIR pointed, for the object's lifetime, at a small disk (SmallDisk) that a filler file has
// filled up after the private temporary folder was made on it: every capture and work file of a
// run meets a full disk there. Mounting needs root (CI runs as root); a test that cannot mount
// skips itself with why(). Make the files a test needs before, since QTemporaryDir and the
// fixtures use TMPDIR too.
class FullTemporaryFolder {
public:
    FullTemporaryFolder();
    ~FullTemporaryFolder();
    FullTemporaryFolder(const FullTemporaryFolder&) = delete;
    FullTemporaryFolder& operator=(const FullTemporaryFolder&) = delete;

    bool isMounted() const { return disk && disk->isMounted(); }
    QString why() const { return disk ? disk->why() : QStringLiteral("no folder to mount on"); }
    // The private temporary folder on the disk.
    const QString& path() const { return folder; }
    // Every name in the private folder, hidden ones too.
    QStringList entries() const;
    // What a job that met the full folder tells the user.
    QString sentence() const;

private:
    QTemporaryDir mountPoint;
    std::optional<SmallDisk> disk;
    QString folder;
    QByteArray previous;
    bool hadPrevious = false;
};

} // namespace morvane::test
