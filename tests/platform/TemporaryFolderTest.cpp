/*
 * Checks the private per-user folder that pathIn gives under a base folder, and the work folders
 * made inside it. The first test follows the good path: the folder is made, accepted again, and
 * holds a work folder that disappears with its contents at the end of its scope. The second puts
 * something wrong at the expected path before the call and expects an error that names both the
 * reason and the path. Each case starts from a fresh QTemporaryDir, so nothing carries over.
 */
#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

QString privateName(const QString& base) {
    return base + QStringLiteral("/morvane-%1").arg(::getuid());
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits, which leaves a value that compares directly with 0700.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

TEST(TemporaryFolder, MakesAPrivateFolderAndWorkFoldersInIt) {
    QTemporaryDir base;
    const QString folder = TemporaryFolder::pathIn(base.path());
    EXPECT_EQ(folder, privateName(base.path()));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(TemporaryFolder::pathIn(base.path()), folder) << "an existing good folder is kept";

    QString made;
    {
        // makeWorkFolder takes no base, so the test's base reaches it through the environment.
        qputenv("TMPDIR", base.path().toUtf8());
        WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-process-"));
        made = work.path();
        const QString name = QFileInfo(made).fileName();
        // Named with this process, so that a later run can reclaim it once the process is gone.
        EXPECT_TRUE(name.startsWith(QStringLiteral("Morvane-process-p%1-").arg(::getpid())));
        EXPECT_EQ(TemporaryFolder::owner(name), ::getpid());
        EXPECT_EQ(modeOf(made), 0700u);
        // The file makes the folder non-empty for the removal. It is declared after the work
        // folder, so it is closed before the folder goes.
        QFile file(work.filePath(QStringLiteral("part.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_FALSE(QFileInfo::exists(made)) << "a work folder is removed with its contents";
    qunsetenv("TMPDIR");
}

TEST(TemporaryFolder, RefusesAnUnsafeFolder) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const QString& path) {
             // The target itself is a folder with mode 0700, so the link is the one thing left to
             // refuse.
             QDir().mkpath(path + QStringLiteral("-target"));
             ::chmod(QFile::encodeName(path + QStringLiteral("-target")).constData(), 0700);
             QFile::link(path + QStringLiteral("-target"), path);
         },
         "символическая ссылка"},
        {"mode 0755",
         [](const QString& path) {
             // mkpath's mode depends on the umask, so chmod sets the exact one.
             QDir().mkpath(path);
             ::chmod(QFile::encodeName(path).constData(), 0755);
         },
         "права доступа 755"},
        {"another owner",
         [](const QString& path) {
             QDir().mkpath(path);
             ::chmod(QFile::encodeName(path).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), ::getuid() + 1, ::getgid()), 0);
         },
         "другому пользователю"},
        {"a plain file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         "не папка"},
    };
    for (const auto& c : cases) {
        // Giving a folder to another user needs root, so an ordinary run leaves this case out.
        if (QByteArray(c.what) == "another owner" && ::geteuid() != 0) {
            std::cout << "skipping the ownership case: chown needs root\n";
            continue;
        }
        QTemporaryDir base;
        const QString path = privateName(base.path());
        c.prepare(path);
        try {
            TemporaryFolder::pathIn(base.path());
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const TemporaryFolderError& e) {
            EXPECT_TRUE(e.errorDescription().contains(QString::fromUtf8(c.reason)))
                << c.what << ": " << e.errorDescription().toStdString();
            EXPECT_TRUE(e.errorDescription().contains(path));
        }
    }
}

} // namespace
