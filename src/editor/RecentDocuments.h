#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// The recent-documents list of the application: absolute paths in the settings store, most
// recent first, each path once, at most `limit` entries.
namespace RecentDocuments {
inline constexpr int limit = 10;
QStringList paths();
void note(const QString& path);
void clear();
} // namespace RecentDocuments

} // namespace morvane
