/*
 * Tracks one key hold from begin to end, where a chord in between cancels the start on release.
 */
#include "playback/editing/EditorTransportHold.h"

namespace morvane {

bool EditorTransportHold::begin(bool isRunning, const void* holdContext) {
    if (isDown)
        return false;
    isDown = true;
    startsOnRelease = !isRunning;
    context = holdContext;
    return isRunning;
}

bool EditorTransportHold::useFrameChord(const void* holdContext) {
    if (!isDown || context != holdContext)
        return false;
    startsOnRelease = false;
    return true;
}

bool EditorTransportHold::end(const void* holdContext) {
    // Read before reset clears the fields; a release from another context starts nothing but still
    // ends the hold.
    const bool starts = isDown && startsOnRelease && context == holdContext;
    reset();
    return starts;
}

void EditorTransportHold::reset() {
    isDown = false;
    startsOnRelease = false;
    context = nullptr;
}

} // namespace morvane
