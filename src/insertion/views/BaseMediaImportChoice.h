#pragma once

namespace morvane {

class BaseMediaImportSession;

// The part of a chosen file that the insert sheet puts onto the main track: where it starts in
// the file and how long it lasts. A picture can be used for up to a day; a video up to its end.
struct BaseMediaImportChoice {
    double start = 0;
    double length = 0;

    // 3 s of a picture, at most 15 s of a video, or the replaced range's length.
    static BaseMediaImportChoice initial(const BaseMediaImportSession& session);
    // The latest start the sheet offers: just before the end of a video (0 for a picture).
    static double latestStart(const BaseMediaImportSession& session);
    // The length field's bounds: at least 0.05 s, at most what the file holds after `start`.
    static constexpr double shortestLength = 0.05;
    double longestLength(const BaseMediaImportSession& session) const;
    // Enough material after the start for the length.
    bool isValid(const BaseMediaImportSession& session) const;
};

} // namespace morvane
