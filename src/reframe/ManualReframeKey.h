#pragma once

#include "core/ReframeSample.h"
#include "platform/Json.h"

#include <QUuid>

#include <optional>

namespace morvane {

// One hand-placed crop centre inside a manual range.
struct ManualReframeKey {
    QUuid id = QUuid::createUuid();
    double time = 0;
    double centerX = 0;
    double centerY = 0;
    // Without an incoming centre: hold the previous key until `time`, then jump here.
    bool jump = false;
    // Present: glide from the previous key to this point, then jump to the key's centre at
    // `time` (correction keys).
    std::optional<ReframeSample::Center> incomingCenter;

    bool operator==(const ManualReframeKey&) const = default;
};

void to_json(Json& j, const ManualReframeKey& key);
void from_json(const Json& j, ManualReframeKey& key);

} // namespace morvane
