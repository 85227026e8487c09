#include "platform/NotificationCenter.h"

namespace morvane {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name) {
    Q_EMIT posted(name);
}

} // namespace morvane
