#pragma once

#include "editor/EditorDialogs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace morvane {

// The editor model's questions as real dialogs: the unsaved-changes question, the open and save
// panels and the one-button message, each over the window that `parent` gives.
namespace WidgetDialogs {

// The open panel's filters: videos and projects first, then every file.
QStringList openFilters();

// The folder a panel starts in: the folder of the open document (`documentFolder`), else the
// folder of the file last chosen in a panel, else the most recent document's, else home.
QString startFolder(const std::optional<QString>& documentFolder, const QString& lastChosen,
                    const QStringList& recentDocuments);

// `documentFolder` gives the open project's or video's folder, if any.
EditorDialogs make(std::function<QWidget*()> parent,
                   std::function<std::optional<QString>()> documentFolder);

} // namespace WidgetDialogs
} // namespace morvane
