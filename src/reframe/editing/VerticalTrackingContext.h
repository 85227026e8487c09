#pragma once

#include "platform/CowOptional.h"
#include "timeline/BaseTimeline.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

struct VerticalReframe;

// What a long vertical operation depends on, taken when it starts and compared before its
// result is stored (VerticalReframeEditing::isCurrentVerticalTrackingContext).
struct VerticalTrackingContext {
    QUuid load;
    std::optional<QUuid> segmentID;
    QString sourceURL;
    // The source file's identity when the context was taken.
    QString sourceIdentity;
    // The file whose frames the operation reads.
    QString analysisURL;
    std::optional<BaseTimeline> timeline;
    CowOptional<VerticalReframe> plan;
    double rangeStart = 0;
    double rangeEnd = 0;

    bool operator==(const VerticalTrackingContext&) const = default;
};

} // namespace morvane
