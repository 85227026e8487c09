#pragma once

#include "media/VideoMediaComposition.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// The file the media import sheet is shown for, with its probed facts. Every value has an
// identity of its own, so each new value opens a new sheet.
struct VideoMediaImportSession {
    VideoMediaImportSession(QString path, VideoMediaComposition::SourceInfo info,
                            std::optional<double> insertionTime)
        : path(std::move(path)), info(info), insertionTime(insertionTime) {}

    QUuid id = QUuid::createUuid();
    // The chosen or pasted file.
    QString path;
    VideoMediaComposition::SourceInfo info;
    // Where on the timeline the overlay is to start.
    std::optional<double> insertionTime;

    bool operator==(const VideoMediaImportSession&) const = default;
};

} // namespace morvane
