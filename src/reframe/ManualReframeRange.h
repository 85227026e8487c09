#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "reframe/ManualReframeKey.h"

#include <QUuid>

namespace morvane {

// A manual A–B range: inside it the keys, not the tracked path, place the crop window.
struct ManualReframeRange {
    static constexpr std::size_t maximumKeyCount = 10000;

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    // In time order.
    CowVector<ManualReframeKey> keys;

    // Half open: start ≤ t < end.
    bool contains(double t) const;
    // Finite start < end; 1…10,000 keys with distinct ids, finite times inside [start, end]
    // strictly increasing, centres within 0…1, valid incoming centres.
    bool isValid() const;

    bool operator==(const ManualReframeRange&) const = default;
};

void to_json(Json& j, const ManualReframeRange& range);
void from_json(const Json& j, ManualReframeRange& range);

} // namespace morvane
