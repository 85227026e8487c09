/*
 * Checks one scene against the limits a layout relies on and converts it to and from JSON. The two
 * optional settings appear in the JSON when they hold a value. Reading doesn't call isValid(), so
 * a decoded scene still has to be checked by its user.
 */
#include "reframe/SmartScene.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "reframe/SmartLayout.h"

#include <cmath>

namespace morvane {

// Requires a non-empty slice: start equal to end is refused. An unset topFraction passes, while a
// set one may be exactly 0.2 or 0.8.
bool SmartScene::isValid() const {
    return std::isfinite(start) && start >= 0 && std::isfinite(end) &&
           end <= SmartPanel::maximumTime && start < end &&
           hasAtMostGraphemes(note, maximumNoteLength) && SmartLayout::isValidPanelList(panels) &&
           (!topFraction ||
            (std::isfinite(*topFraction) && *topFraction >= 0.2 && *topFraction <= 0.8));
}

void to_json(Json& j, const SmartScene& scene) {
    j = Json{{"id", scene.id},
             {"start", scene.start},
             {"end", scene.end},
             {"panels", scene.panels},
             {"needsReview", scene.needsReview},
             {"note", scene.note}};
    // An unset option leaves its key out, so unset and false stay distinct after a round trip.
    if (scene.primaryOnTop)
        j["primaryOnTop"] = *scene.primaryOnTop;
    if (scene.topFraction)
        j["topFraction"] = *scene.topFraction;
}

void from_json(const Json& j, SmartScene& scene) {
    const ObjectReader r(j);
    scene.id = r.required<QUuid>("id");
    scene.start = r.required<double>("start");
    scene.end = r.required<double>("end");
    scene.panels = r.required<std::vector<SmartPanel>>("panels");
    scene.needsReview = r.required<bool>("needsReview");
    scene.note = r.required<QString>("note");
    scene.primaryOnTop = r.optional<bool>("primaryOnTop");
    scene.topFraction = r.optional<double>("topFraction");
}

} // namespace morvane
