/*
 * Swaps TMPDIR on construction and restores it on destruction; the variable is process-wide, so
 * objects whose lifetimes overlap must be destroyed in reverse order.
 */
#include "support/PrivateTemporaryFolder.h"

#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace morvane::test {

PrivateTemporaryFolder::PrivateTemporaryFolder() {
    // Remembered separately so that an unset TMPDIR is unset again rather than left empty.
    hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    previous = qgetenv("TMPDIR");
    EXPECT_TRUE(folder.isValid());
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    if (hadPrevious)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
}

QStringList PrivateTemporaryFolder::entries(const QString& prefix) const {
    return QDir(TemporaryFolder::path())
        .entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace morvane::test
