#include "export/editing/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace morvane::FileManagerReveal {

namespace {

// The distinct folders of the files, in the order of the files.
QStringList foldersOf(const std::vector<QString>& paths) {
    QStringList folders;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void openFolders(const QStringList& folders) {
    for (const QString& folder : folders)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void show(const std::vector<QString>& paths, const QDBusConnection& bus) {
    if (paths.empty())
        return;
    const QStringList folders = foldersOf(paths);
    if (!bus.isConnected()) {
        openFolders(folders);
        return;
    }
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is the startup notification id; none is known here.
    call << uris << QString();
    // Owned by the application as well, so that a call still unanswered when the program ends
    // is freed with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folders](QDBusPendingCallWatcher* finished) {
                         if (QDBusPendingReply<>(*finished).isError())
                             openFolders(folders);
                         finished->deleteLater();
                     });
}

} // namespace morvane::FileManagerReveal
