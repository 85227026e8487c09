/*
 * Ends text entry for the text views by posting a notification, whose name is built once on first
 * use, before the timeline asks for focus.
 */
#include "text/views/VideoTextInteraction.h"

#include "editor/EditorTransport.h"
#include "platform/NotificationCenter.h"

namespace morvane::VideoTextInteraction {

const QString& finishEntryNotification() {
    static const QString name = QStringLiteral("Morvane.VideoText.finishEntry");
    return name;
}

void finishTextEntry(EditorTransport& transport) {
    NotificationCenter::defaultCenter().post(finishEntryNotification());
    transport.requestTimelineFocus();
}

} // namespace morvane::VideoTextInteraction
