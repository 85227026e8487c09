#pragma once

#include "timeline/BaseTimeline.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace morvane {

// What the editor hands to the replacement sheet when it opens, and what the result is checked
// against before it is added.
struct AudioReplacementContext {
    // The open source video.
    QUrl sourceURL;
    // The edited main track when the sheet opened.
    BaseTimeline timeline;
    // The source's chosen audio stream.
    int audioStreamIndex = 0;
    // The editor's timeline length in seconds when the sheet opened.
    double duration = 0;
    // The source video's file identity; none when it was not available.
    std::optional<QString> sourceIdentity;
    // The selected fragment; none when no fragment is selected.
    std::optional<QUuid> segmentID;

    bool operator==(const AudioReplacementContext&) const = default;
};

} // namespace morvane
