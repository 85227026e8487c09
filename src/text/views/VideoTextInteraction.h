#pragma once

#include <QString>

namespace morvane {

class EditorTransport;

// The text-entry convention of the text views: a control that leaves a field or moves the focus
// first announces "Morvane.VideoText.finishEntry" on the notification centre, so that the text
// inspector closes its typing session (one undo step), and gives the keyboard back to the
// timeline. GUI thread only.
namespace VideoTextInteraction {

// "Morvane.VideoText.finishEntry".
const QString& finishEntryNotification();

// Posts the notification, then asks the transport to give the timeline the keyboard focus.
void finishTextEntry(EditorTransport& transport);

} // namespace VideoTextInteraction

} // namespace morvane
