/*
 * Reads one file through a symbolic link, a hard link and an indirect path to show which facts
 * follow the file and which follow the name. It also checks how the modification time is written
 * as text.
 */
#include "platform/FileFacts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace morvane;

TEST(FileFacts, SeesOneFileThroughItsNames) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("video.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    QFile::link(path, folder.filePath(QStringLiteral("link.mov")));
    // QFile::link makes symbolic links, so the hard link needs the POSIX call.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(folder.filePath(QStringLiteral("hard.mov"))).constData()),
              0);

    const auto facts = FileFacts::read(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 5);
    EXPECT_TRUE(facts->isRegularFile);
    EXPECT_EQ(FileFacts::read(folder.filePath(QStringLiteral("link.mov"))), facts);
    // No folder named sub exists, so the path has to be simplified before the file system is
    // asked.
    EXPECT_EQ(FileFacts::read(folder.path() + QStringLiteral("/sub/../video.mov")), facts);
    const auto hard = FileFacts::read(folder.filePath(QStringLiteral("hard.mov")));
    ASSERT_TRUE(hard);
    EXPECT_EQ(hard->inode, facts->inode);
    // A hard link is a full name of its own, with no target to resolve to, so only the inode
    // reveals the shared file.
    EXPECT_NE(hard->resolvedPath, facts->resolvedPath);
    EXPECT_FALSE(FileFacts::read(folder.filePath(QStringLiteral("missing.mov"))));
    EXPECT_FALSE(FileFacts::read(folder.path())->isRegularFile);
}

TEST(FileFacts, WritesTheModificationTimeWithAFraction) {
    FileFacts facts;
    EXPECT_EQ(facts.modificationTimeText(), QStringLiteral("0.0"));
    facts.modificationTime = 1700000000.0;
    EXPECT_EQ(facts.modificationTimeText(), QStringLiteral("1700000000.0"));
    // 0.25 is exact in binary, so no rounding digits appear.
    facts.modificationTime = 1700000000.25;
    EXPECT_EQ(facts.modificationTimeText(), QStringLiteral("1700000000.25"));
}
