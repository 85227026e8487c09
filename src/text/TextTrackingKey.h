#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/Json.h"
#include "text/TextTrackingOffset.h"

#include <QUuid>

namespace morvane {

// One manual key of a text's tracked path.
struct TextTrackingKey {
    QUuid id = QUuid::createUuid();
    double time = 0;
    // Where the object is at `time`, as the user placed it (measuring canvas).
    SubjectBox box;
    // The automatic centre (from the samples) at `time` when the key was made.
    ReframeSample::Center automaticCenter;
    // The correction with which the path arrives here from the previous key.
    TextTrackingOffset incomingOffset;
    // The region size with which the path arrives here; only width and height count.
    SubjectBox incomingBox;
    // The key also applies inside a repair range.
    bool overridesVerifiedPath = false;

    bool operator==(const TextTrackingKey&) const = default;

    // The correction that makes the path pass through the centre of `box` at `time`.
    TextTrackingOffset offset() const;

    // Time within 0…31,536,000, `box` inside the canvas (tolerance 0.000001), `incomingBox`
    // a valid box, a valid automatic centre and a valid incoming offset.
    bool isValid() const;
    // With a tracking projection the key may lie outside the measuring canvas: the boxes and
    // the centre are then only held within ±4096.
    bool isValid(bool allowingOutsideCanvas) const;
};

void to_json(Json& j, const TextTrackingKey& key);
// All seven keys are required.
void from_json(const Json& j, TextTrackingKey& key);

} // namespace morvane
