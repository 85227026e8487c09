/*
 * Builds an alert under a fresh random id; copies keep that id.
 */
#include "core/UserAlert.h"

namespace morvane {

UserAlert::UserAlert(QString title, QString message)
    : id(QUuid::createUuid()), title(std::move(title)), message(std::move(message)) {}

} // namespace morvane
