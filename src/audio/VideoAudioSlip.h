#pragma once

namespace morvane {

// The state of one slip drag, which moves a clip's content under its fixed window; taken when
// the drag begins.
struct VideoAudioSlip {
    double initialOffset = 0;
    double sourceDuration = 0;
    double clipDuration = 0;

    bool operator==(const VideoAudioSlip&) const = default;

    // The new sourceOffset after a horizontal drag of `translation` points on a timeline drawn
    // at `pointsPerSecond`: a positive translation means a later source offset. The window never
    // runs past either end of the source; any non-finite input or a scale ≤ 0 moves nothing.
    double offset(double translation, double pointsPerSecond) const;
    // The same for gestures in which the content follows the pointer.
    double pointerOffset(double translation, double pointsPerSecond) const;
};

} // namespace morvane
