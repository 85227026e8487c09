#pragma once

#include <QDBusConnection>
#include <QString>

#include <vector>

namespace morvane {

// Shows files in the desktop's file manager with the files selected: the freedesktop
// file-manager interface (org.freedesktop.FileManager1.ShowItems) on the session bus; when no
// file manager answers there, the folders of the files are opened instead.
namespace FileManagerReveal {

// Returns at once; the answer of the file manager (or the fallback) comes later on the event
// loop. Nothing happens for an empty list.
void show(const std::vector<QString>& paths,
          const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace FileManagerReveal
} // namespace morvane
