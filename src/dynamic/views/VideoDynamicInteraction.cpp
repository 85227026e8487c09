/*
 * Ends open typing in listening number fields by a broadcast, then passes the keyboard to the
 * timeline.
 */
#include "dynamic/views/VideoDynamicInteraction.h"

#include "editor/EditorTransport.h"
#include "platform/NotificationCenter.h"

namespace morvane::VideoDynamicInteraction {

const QString& finishEntryNotification() {
    static const QString name = QStringLiteral("Morvane.VideoDynamic.finishEntry");
    return name;
}

void finishEntry(EditorTransport& transport) {
    // Posted first, so values are committed before focus moves.
    NotificationCenter::defaultCenter().post(finishEntryNotification());
    transport.requestTimelineFocus();
}

} // namespace morvane::VideoDynamicInteraction
