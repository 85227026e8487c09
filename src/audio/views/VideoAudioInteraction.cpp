/*
 * Announces through one shared notification that a running text entry should end and, for callers
 * that also leave the field, moves the keyboard focus to the timeline.
 */
#include "audio/views/VideoAudioInteraction.h"

#include "editor/EditorTransport.h"
#include "platform/NotificationCenter.h"

namespace morvane::VideoAudioInteraction {

const QString& finishEntryNotification() {
    static const QString name = QStringLiteral("Morvane.VideoAudio.finishEntry");
    return name;
}

void postFinishEntry() {
    NotificationCenter::defaultCenter().post(finishEntryNotification());
}

void finishNameEntry(EditorTransport& transport) {
    postFinishEntry();
    transport.requestTimelineFocus();
}

} // namespace morvane::VideoAudioInteraction
