/*
 * Exercises the reveal call against a session bus started for the test, once with a file manager
 * registered on it and once without. In the first case the paths must arrive at the fake service
 * as file URIs; in the second their folders must reach the handler installed for file URLs, which
 * stands in for the desktop. Both tests wait on the event loop, because the outcome arrives after
 * the call, and both are skipped when dbus-daemon is not installed.
 */
#include "export/editing/FileManagerReveal.h"

#include "support/EventLoop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A private session bus of this test alone.
class PrivateBus {
public:
    PrivateBus() {
        // With --nofork the daemon stays this QProcess's own child, so the destructor's kill
        // reaches it. The address goes to descriptor 1, which is the output read below.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        // If the daemon doesn't start, or prints nothing within 10 s, the address stays empty; the
        // tests assert on that before connecting.
        if (daemon.waitForStarted() && daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished();
    }
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(address, name);
    }
    QString address;

private:
    QProcess daemon;
};

// The file manager's side of org.freedesktop.FileManager1, recording what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Empty until the first ShowItems call, which is what the test waits on.
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

// Receives the folders the fallback opens.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(FileManagerRevealTest, AsksTheFileManagerToSelectTheFiles) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
    FakeFileManager manager;
    // The object goes on the connection before the name is claimed, so whoever sees the name can
    // already call it. ExportAllSlots makes the plain ShowItems slot callable over the bus.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    OpenedFolders opened;
    // From here QDesktopServices passes file URLs to opened.open and not to the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    QDBusConnection client = bus.connect(QStringLiteral("editor"));
    FileManagerReveal::show({QStringLiteral("/out/Фрагмент 1.mp4"), QStringLiteral("/out/b.mp4")},
                            client);
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown,
              (QStringList{QUrl::fromLocalFile(QStringLiteral("/out/Фрагмент 1.mp4")).toString(),
                           QStringLiteral("file:///out/b.mp4")}));
    // The fallback must stay unused once the file manager has been asked.
    EXPECT_TRUE(opened.urls.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("editor"));
}

TEST(FileManagerRevealTest, OpensTheFoldersWhenNoFileManagerAnswers) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    OpenedFolders opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QDBusConnection client = bus.connect(QStringLiteral("lonely-editor"));
    FileManagerReveal::show({QStringLiteral("/out/a.mp4"), QStringLiteral("/out/b.mp4"),
                             QStringLiteral("/other/c.mp4")},
                            client);
    // Three files lie in two folders: a.mp4 and b.mp4 give /out once, c.mp4 gives /other, in the
    // order of the paths passed.
    ASSERT_TRUE(test::waitUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/out")),
                                        QUrl::fromLocalFile(QStringLiteral("/other"))}));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely-editor"));
}

} // namespace
} // namespace morvane

#include "export/FileManagerRevealTest.moc"
