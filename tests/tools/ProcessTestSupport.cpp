/*
 * Gives process tests a guard that swaps TMPDIR and puts it back, plus helpers for scripts and raw
 * bytes. writeScript goes through writeFile, whose failed assertions leave only writeFile itself,
 * so the path is still returned and the caller's test runs on.
 */
#include "ProcessTestSupport.h"

#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace morvane::test {

IsolatedTemporaryFolder::IsolatedTemporaryFolder() {
    // An unset TMPDIR and an empty one both read back as an empty array; the flag tells the
    // destructor which to restore.
    hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    previous = qgetenv("TMPDIR");
    EXPECT_TRUE(folder.isValid());
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
}

IsolatedTemporaryFolder::~IsolatedTemporaryFolder() {
    if (hadPrevious)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
}

QStringList IsolatedTemporaryFolder::entries(const QString& prefix) const {
    return QDir(TemporaryFolder::path())
        .entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString writeScript(const QString& folder, const QString& name, const QString& body) {
    const QString path = folder + u'/' + name;
    writeFile(path, (QStringLiteral("#!/bin/bash\n") + body).toUtf8());
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace morvane::test
