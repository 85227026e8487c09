#include "platform/ObservableObject.h"

#include <QTimer>

namespace morvane {

ObservableObject::ObservableObject(QObject* parent) : QObject(parent) {}

void ObservableObject::notifyWillChange() {
    Q_EMIT objectWillChange();
    if (changeScheduled)
        return;
    changeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        changeScheduled = false;
        Q_EMIT changed();
    });
}

} // namespace morvane
