#pragma once

#include <QString>

namespace morvane {

class EditorTransport;

// The entry convention of the dynamic overlay views: a button, menu, row or bar that acts first
// announces "Morvane.VideoDynamic.finishEntry" on the notification centre, so that every number
// field on screen commits or drops its half-typed text (and closes its undo step), and gives the
// keyboard back to the timeline. GUI thread only; every listener has run when it returns.
namespace VideoDynamicInteraction {

// "Morvane.VideoDynamic.finishEntry".
const QString& finishEntryNotification();

// Posts the notification, then asks the transport to give the timeline the keyboard focus.
void finishEntry(EditorTransport& transport);

} // namespace VideoDynamicInteraction

} // namespace morvane
