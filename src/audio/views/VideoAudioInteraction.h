#pragma once

#include <QString>

namespace morvane {

class EditorTransport;

// The text-entry convention of the added-audio views: whoever starts a selection, a rename or a
// continuous adjustment first announces "Morvane.VideoAudio.finishEntry" on the notification
// centre, so that any other entry of these views (a clip name being typed) ends cleanly; the
// views that end an entry also give the keyboard focus back to the timeline. GUI thread only.
namespace VideoAudioInteraction {

// "Morvane.VideoAudio.finishEntry".
const QString& finishEntryNotification();

// Posts the notification and nothing else (the ducking card's adjustments keep the focus).
void postFinishEntry();

// Posts the notification, then asks the transport to give the timeline the keyboard focus.
void finishNameEntry(EditorTransport& transport);

} // namespace VideoAudioInteraction

} // namespace morvane
