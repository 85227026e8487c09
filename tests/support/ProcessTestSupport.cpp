/*
 * Puts small files and runnable bash scripts on disk for tests and reads results back, with
 * writeScript building on writeFile.
 */
#include "support/ProcessTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace morvane::test {

QString writeScript(const QString& folder, const QString& name, const QString& body) {
    const QString path = folder + u'/' + name;
    writeFile(path, (QStringLiteral("#!/bin/bash\n") + body).toUtf8());
    // Owner execute is added after the write, since a newly created file has no execute bit.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads the same as an empty one.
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
