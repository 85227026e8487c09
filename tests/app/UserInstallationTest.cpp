#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Runs `program` with `home` as the home folder (and the XDG data folder left at its default
// inside it); its exit code and standard output.
std::pair<int, QString> run(const QString& program, const QStringList& arguments,
                            const QString& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("XDG_DATA_HOME");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(300000))
        return {-1, {}};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The installation that scripts/run makes: the version in the user's "Morvane" folder, and
// what lets the desktop start it and open projects with it.
TEST(UserInstallation, TheLauncherDesktopEntryIconAndProjectTypeAreInstalledForTheUser) {
    QTemporaryDir base;
    // A home whose name needs the desktop entry's quoting.
    const QString home = base.filePath("Мой дом 100%");
    ASSERT_TRUE(QDir().mkpath(home));
    const QString build = QCoreApplication::applicationDirPath();
    const QString data = home + "/.local/share";
    const QString root = data + "/Morvane";
    const QStringList install{"--install", build, "--prefix", root + "/versions/0.1.0"};
    ASSERT_EQ(run("cmake", install, home).first, 0);

    const QString launcher = home + "/.local/bin/morvane";
    const QFileInfo link(launcher);
    ASSERT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), root + "/current/bin/morvane");
    EXPECT_TRUE(link.isExecutable());
    const auto [code, help] = run(launcher, {"--help"}, home);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(help.contains("Видео или проект, который нужно открыть.")) << help.toStdString();

    const QString entry = read(data + "/applications/morvane.desktop");
    EXPECT_TRUE(entry.contains("\nExec=\"" + home.chopped(1) + "%%/.local/bin/morvane\" %f\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=application/x-morvane-project;"));
    EXPECT_TRUE(QFile::exists(data + "/icons/hicolor/scalable/apps/morvane.svg"));
    EXPECT_TRUE(QFile::exists(data + "/mime/packages/morvane-project.xml"));
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
        EXPECT_TRUE(
            read(data + "/mime/globs2").contains("application/x-morvane-project:*.morvane"));
    }
    if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
        EXPECT_TRUE(read(data + "/applications/mimeinfo.cache")
                        .contains("application/x-morvane-project=morvane.desktop;"));
    }

    // A file of the user's own where the link goes is left alone by the next installation.
    QFile::remove(launcher);
    QFile own(launcher);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("#!/bin/sh\n");
    own.close();
    ASSERT_EQ(run("cmake", install, home).first, 0);
    EXPECT_FALSE(QFileInfo(launcher).isSymLink());
    EXPECT_EQ(read(launcher), QStringLiteral("#!/bin/sh\n"));

    // Installing anywhere else leaves the home alone.
    const QString other = base.filePath("other home");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(
        run("cmake", {"--install", build, "--prefix", base.filePath("opt/morvane")}, other).first,
        0);
    EXPECT_FALSE(QFileInfo::exists(other + "/.local"));
}

} // namespace
} // namespace morvane
