#pragma once

#include "platform/CowOptional.h"
#include "reframe/editing/VerticalTrackingContext.h"

#include <QUuid>

#include <cstddef>
#include <optional>

namespace morvane {

struct VerticalReframe;

// A pending subject-tracking request: made when the subject chooser is prepared, consumed when
// the chosen subject is tracked or keyed.
struct TrackingRequest {
    enum class Action {
        // Track the scope from its start.
        initial,
        // Re-track from the cursor up to the next manual boundary.
        repair,
        // Store one manual key at the cursor.
        manual,
    };

    // First time of the range to track, or the time of the manual key (display timeline).
    double start = 0;
    // End of the range to track (exclusive).
    double end = 0;
    // The scope's plan when the request was made.
    CowOptional<VerticalReframe> previous;
    VerticalTrackingContext context;
    Action action = Action::initial;
    // The piece of the selection's plan that `previous` belongs to.
    std::optional<std::size_t> pieceIndex;
    // The smart panel to track or key; none for the plan's own crop.
    std::optional<QUuid> panelID;
    // The smart scene in force at `start`, when the layout has scenes.
    std::optional<QUuid> sceneID;
};

} // namespace morvane
