/*
 * Turns each post into two signals, the name-only one first; the short overload goes through the
 * full one.
 */
#include "platform/NotificationCenter.h"

namespace morvane {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name) {
    post(name, nullptr, {});
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    Q_EMIT posted(name);
    Q_EMIT postedWith(name, object, userInfo);
}

} // namespace morvane
