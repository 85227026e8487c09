#pragma once

namespace morvane {

// The wall clock of silent reverse playback: the output time that should be on screen at an
// uptime, running backward from an anchor at a rate of 0.25…16. A rate change re-anchors it so
// that the output time stays continuous.
struct EditorReverseTransportClock {
    double anchorTime = 0;
    double anchorUptime = 0;
    double rate = 1;

    // Stores max(outputTime, 0) (0 for NaN) and the normalised rate.
    EditorReverseTransportClock(double outputTime, double uptime, float rate);

    // max(0, anchorTime − rate × max(0, uptime − anchorUptime)).
    double outputTime(double uptime) const;
    void setRate(float rate, double uptime);

    // A non-finite rate gives 1; otherwise the rate limited to 0.25…16.
    static double normalizedRate(float rate);

    bool operator==(const EditorReverseTransportClock&) const = default;
};

} // namespace morvane
