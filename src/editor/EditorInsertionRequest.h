#pragma once

#include "editor/EditorInsertionLocation.h"
#include "timeline/BaseTimeline.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// The state an insertion menu was opened with, taken once when it opens, so that what the
// menu adds goes where the user was when opening it even if the playhead moves meanwhile.
struct EditorInsertionRequest {
    EditorInsertionLocation location = EditorInsertionLocation::rail;
    double time = 0;                      // playhead time in seconds
    QString source;                       // path of the open source file
    std::optional<BaseTimeline> timeline; // the main track at that moment
    std::optional<QUuid> segmentID;       // the fragment selected at that moment

    bool operator==(const EditorInsertionRequest&) const = default;
};

} // namespace morvane
