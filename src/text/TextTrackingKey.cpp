/*
 * Works out the correction a manual key asks for, checks the key's values, and reads and writes
 * its JSON. The isValid without an argument is the strict form that holds the key to the canvas;
 * the other chooses between that and the wider bounds for projected texts.
 */
#include "text/TextTrackingKey.h"

#include "platform/JsonReader.h"
#include "tracking/TrackingReprojection.h"

#include <cmath>

namespace morvane {

namespace {

constexpr double maximumTime = 31536000;

} // namespace

TextTrackingOffset TextTrackingKey::offset() const {
    // A box at x 0.2 with width 0.2 has its centre at 0.3; with an automatic centre of 0.25 the
    // correction is 0.05.
    return {box.x + box.width / 2 - automaticCenter.x, box.y + box.height / 2 - automaticCenter.y};
}

bool TextTrackingKey::isValid() const {
    return isValid(false);
}

bool TextTrackingKey::isValid(bool allowingOutsideCanvas) const {
    // The time and the incoming offset have the same limits in both forms.
    if (!std::isfinite(time) || time < 0 || time > maximumTime || !incomingOffset.isValid())
        return false;
    if (allowingOutsideCanvas)
        return TrackingReprojection::validBox(box) && TrackingReprojection::validBox(incomingBox) &&
               TrackingReprojection::validPoint(automaticCenter);
    // The far edges get a little slack, so that rounding in x + width does not reject a box that
    // reaches the canvas edge.
    return box.isValid() && box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001 &&
           incomingBox.isValid() && automaticCenter.isValid();
}

void to_json(Json& j, const TextTrackingKey& key) {
    j = Json{{"id", key.id},
             {"time", key.time},
             {"box", key.box},
             {"automaticCenter", key.automaticCenter},
             {"incomingOffset", key.incomingOffset},
             {"incomingBox", key.incomingBox},
             {"overridesVerifiedPath", key.overridesVerifiedPath}};
}

void from_json(const Json& j, TextTrackingKey& key) {
    const ObjectReader r(j);
    key.id = r.required<QUuid>("id");
    key.time = r.required<double>("time");
    key.box = r.required<SubjectBox>("box");
    key.automaticCenter = r.required<ReframeSample::Center>("automaticCenter");
    key.incomingOffset = r.required<TextTrackingOffset>("incomingOffset");
    key.incomingBox = r.required<SubjectBox>("incomingBox");
    key.overridesVerifiedPath = r.required<bool>("overridesVerifiedPath");
}

} // namespace morvane
