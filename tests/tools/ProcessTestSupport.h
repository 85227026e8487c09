#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/AwaitTask.h"

namespace morvane::test {

// Points TMPDIR at a folder of this test alone for its lifetime, so that the work folders a
// run leaves behind can be counted exactly even while other test programs run beside it.
class IsolatedTemporaryFolder {
public:
    IsolatedTemporaryFolder();
    ~IsolatedTemporaryFolder();
    IsolatedTemporaryFolder(const IsolatedTemporaryFolder&) = delete;
    IsolatedTemporaryFolder& operator=(const IsolatedTemporaryFolder&) = delete;

    // Names in the private temporary folder that begin with `prefix`.
    QStringList entries(const QString& prefix) const;

private:
    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
};

// Writes an executable bash script with `body` as `folder`/`name` and returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace morvane::test
