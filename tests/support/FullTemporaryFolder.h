#pragma once

#include "support/PrivateTemporaryFolder.h"
#include "support/SmallDisk.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane::test {

// A private temporary folder (PrivateTemporaryFolder) on a small disk (SmallDisk) that a filler
// file has filled up once the folder was made on it, for the object's lifetime: every capture and
// work file of a run meets a full disk there. Mounting needs root (CI runs as root); a test that
// cannot mount skips itself with why(). Make the files a test needs before, since QTemporaryDir
// and the fixtures use TMPDIR too.
class FullTemporaryFolder {
public:
    FullTemporaryFolder();

    bool isMounted() const { return disk.isMounted(); }
    QString why() const { return disk.why(); }
    // The private temporary folder on the disk.
    const QString& path() const { return folder; }
    // Every name in the private folder, hidden ones too.
    QStringList entries() const { return temporary.entries(); }
    // What a job that met the full folder tells the user.
    QString sentence() const;

private:
    PrivateTemporaryFolder temporary;
    SmallDisk disk;
    QString folder;
};

} // namespace morvane::test
