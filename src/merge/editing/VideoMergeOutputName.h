#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// The name the save panel proposes for a joined file.
namespace VideoMergeOutputName {

// "Склеенное видео.<extension>", or while a name is among `existing` (the names in the folder
// the panel opens in), "Склеенное видео_<k>.<extension>" for k = 2, 3, …: the first free one.
QString proposed(const QStringList& existing, const QString& extension);

} // namespace VideoMergeOutputName

} // namespace morvane
