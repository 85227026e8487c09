#pragma once

namespace morvane {

// The state of the K key: K pressed at rest starts playback on release unless a K+J / K+L frame
// chord was used meanwhile; K pressed while running pauses at once and keeps the hold for chords.
// `context` identifies the window in which the hold began (none counts as one window).
struct EditorTransportHold {
    bool isDown = false;
    bool startsOnRelease = false;
    const void* context = nullptr;

    EditorTransportHold() = default;
    explicit EditorTransportHold(bool isDown) : isDown(isDown) {}

    // K pressed: false (and nothing changes) while already held; else the hold starts and the
    // result says whether the transport was running (the caller then pauses).
    bool begin(bool isRunning, const void* context);
    // J or L pressed: true when K is held in the same window; release then starts nothing.
    bool useFrameChord(const void* context);
    // K released: true when K was pressed at rest and no chord was used; the hold ends.
    bool end(const void* context);
    void reset();

    bool operator==(const EditorTransportHold&) const = default;
};

} // namespace morvane
