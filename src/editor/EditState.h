#pragma once

#include "document/ClipSegment.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimeline.h"
#include <QUuid>
#include <optional>

namespace morvane {

// The undo snapshot of the document: everything undo and redo put back, and what the dirty
// state compares with the state at the last save. A feature whose live state is undoable adds
// its field here and to EditorViewModel::editState(), restore() and documentDiffers(). The
// source, its facts, the export settings and every job state are not part of it.
struct EditState {
    double start = 0;
    double end = 0;
    CowVector<ClipSegment> segments;
    std::optional<QUuid> selected;
    bool nextBoundaryStartsNewFragment = false;
    bool audioOnly = false;
    bool originalAudioMuted = false;
    std::optional<int> audioStreamIndex;
    std::optional<BaseTimeline> baseTimeline;
    bool operator==(const EditState&) const = default;
};

} // namespace morvane
