/*
 * Keeps the text it is given and returns it as description.
 */
#include "reframe/editing/SmartLayoutError.h"

namespace morvane {

SmartLayoutError::SmartLayoutError(QString message) : message(std::move(message)) {}

QString SmartLayoutError::errorDescription() const {
    return message;
}

} // namespace morvane
