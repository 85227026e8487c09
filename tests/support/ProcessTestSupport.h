#pragma once

#include <QByteArray>
#include <QString>

#include "support/AwaitTask.h"
#include "support/PrivateTemporaryFolder.h"

namespace morvane::test {

// Writes an executable bash script with `body` as `folder`/`name` and returns its path.
QString writeScript(const QString& folder, const QString& name, const QString& body);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace morvane::test
