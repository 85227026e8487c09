#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The person service was built without an object tracker: subjects can be found and keyed by
// hand, but not followed through a range.
class TrackingUnavailableError : public DescribedError {
public:
    QString errorDescription() const override;
};

} // namespace morvane
