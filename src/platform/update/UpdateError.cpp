/*
 * Keeps the sentence given at construction and returns it unchanged as description.
 */
#include "platform/update/UpdateError.h"

namespace morvane {

UpdateError::UpdateError(QString message) : message(std::move(message)) {}

QString UpdateError::errorDescription() const {
    return message;
}

} // namespace morvane
