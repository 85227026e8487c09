#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace morvane::test {

// Points TMPDIR at a folder of this test alone for its lifetime, so that the work folders and
// cache entries a run leaves behind can be counted exactly while other test programs run
// beside it.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    // The names in the private per-user folder inside it (hidden ones too) that begin with
    // `prefix`; every name without one.
    QStringList entries(const QString& prefix = {}) const;

private:
    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
};

} // namespace morvane::test
