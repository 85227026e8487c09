#pragma once

#include "audio/VideoAudioWaveform.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The zoomed-in waveform of a visible stretch of a drawn axis (the edited timeline, or a clip's
// own file): a window of display frames at 48 kHz and the tiles of source sound placed in it,
// each at the display position where the edit plays it and with the gain of that use. Tiles
// hold 2,048 bins at a power-of-two number of frames a bin and are aligned on their source's own
// axis, so that scrolling and re-cutting reuse them. A new detail gets a new revision.
struct TimelineWaveformDetail {
    static constexpr int tileBins = 2048;
    // The longest visible span, in seconds, that gets a detail.
    static constexpr double longestVisibleSpan = 64;
    static constexpr int coarsestFramesPerBin = 512;
    static constexpr int maximumColumns = 4096;

    struct Window {
        // Display frames [start, end).
        std::int64_t start = 0;
        std::int64_t end = 0;
        int framesPerBin = 1;

        bool isEmpty() const { return end <= start; }
        bool operator==(const Window&) const = default;

        // The window to load for the span start…end seconds of an axis of `duration` seconds
        // drawn into `columns` device columns: none when the overview of the axis already has
        // a bin for every column, for spans over 64 s and for arguments outside their bounds.
        // Its frames a bin are the frames a column covers rounded down to a power of two
        // (1…512); it reaches one whole tile past the visible span on each side, cut to the
        // axis.
        static std::optional<Window> visible(double start, double end, double duration,
                                             int columns);
    };

    // One tile placed on the display axis.
    struct Part {
        // Display frames [start, end) the tile covers.
        std::int64_t start = 0;
        std::int64_t end = 0;
        VideoAudioWaveform wave;
        float gain = 1;
    };

    Window window;
    // In display order, not overlapping.
    std::vector<Part> parts;
    QUuid revision = QUuid::createUuid();

    // One bin per column for the display times from…to seconds: the largest gained peak of the
    // parts under a column and the RMS of their summed energy over the column's width, zero
    // where no part lies. None when the range is not inside the window (its end may lie half a
    // frame past it) or the arguments are empty.
    std::optional<std::vector<VideoAudioWaveform::Bin>> envelope(double from, double to,
                                                                 int columns) const;
};

} // namespace morvane
