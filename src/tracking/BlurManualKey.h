#pragma once

#include "core/SubjectBox.h"
#include "platform/Json.h"

#include <QUuid>

namespace morvane {

// A box placed by hand at one instant of a blur region; it governs the region's geometry from
// the first key on. The box is in the same canvas as the region's own box.
struct BlurManualKey {
    QUuid id = QUuid::createUuid();
    double time = 0;
    SubjectBox box;

    bool operator==(const BlurManualKey&) const = default;

    // The time within 0…31,536,000 and the box inside the frame.
    bool isValid() const;
    // With `allowingOutsideCanvas` (keys stored with a tracking projection) the box only needs
    // to be a finite, non-empty rectangle within ±4096.
    bool isValid(bool allowingOutsideCanvas) const;
};

// All three keys are required.
void to_json(Json& j, const BlurManualKey& key);
void from_json(const Json& j, BlurManualKey& key);

} // namespace morvane
