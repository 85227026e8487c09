/*
 * Chooses which frames to load for a zoomed waveform and how finely, then turns the loaded tiles
 * into one bin per drawn column. `visible` converts seconds into a window aligned to tiles;
 * `envelope` accepts any range inside that window and reads the stored parts, loading nothing
 * itself.
 */
#include "waveform/TimelineWaveformDetail.h"

#include "audio/VideoAudioClip.h"
#include "waveform/VideoAudioWaveformService.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double rate = 48000;

} // namespace

std::optional<TimelineWaveformDetail::Window>
TimelineWaveformDetail::Window::visible(double start, double end, double duration, int columns) {
    // NaN makes every ordering comparison false and would slip through the range tests, hence the
    // finiteness checks.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(duration) || start < 0 ||
        start >= end || end > duration || duration > VideoAudioWaveformService::longestDuration ||
        columns < 1 || columns > maximumColumns)
        return std::nullopt;
    const std::int64_t total = VideoAudioClip::audioFrame(duration);
    const std::int64_t a = std::max<std::int64_t>(0, std::int64_t(std::floor(start * rate)));
    const std::int64_t b = std::min(total, std::int64_t(std::ceil(end * rate)));
    // Overview bins are never shorter than 1 ms. Where that floor applies, a column covering more
    // than 48 frames gets no detail.
    const double overviewBin = std::max(duration / VideoAudioWaveform::maximumBins, 0.001);
    const double perColumn = double(b - a) / columns;
    if (a >= b || end - start > longestVisibleSpan || perColumn > rate * overviewBin)
        return std::nullopt;
    int framesPerBin = coarsestFramesPerBin;
    if (perColumn <= coarsestFramesPerBin) {
        framesPerBin = 1;
        // For 2 s over 1,000 columns a column covers 96 frames, so the doubling stops at 64.
        while (framesPerBin * 2 <= std::max(perColumn, 1.0))
            framesPerBin *= 2;
    }
    // At 64 frames a bin a tile is 131,072 frames. Visible frames 300,000 to 396,000 touch tiles 2
    // and 3, so the window runs from 131,072 to 655,360, unless the axis ends sooner.
    const std::int64_t tile = std::int64_t(framesPerBin) * tileBins;
    const std::int64_t first = a / tile;
    const std::int64_t last = (b + tile - 1) / tile;
    return Window{std::max<std::int64_t>(0, (first - 1) * tile), std::min(total, (last + 1) * tile),
                  framesPerBin};
}

std::optional<std::vector<VideoAudioWaveform::Bin>>
TimelineWaveformDetail::envelope(double from, double to, int columns) const {
    if (columns < 1 || !(from < to) || from * rate < double(window.start) ||
        to * rate > double(window.end) + 0.5)
        return std::nullopt;
    const double width = (to - from) * rate / columns;
    std::vector<VideoAudioWaveform::Bin> bins(static_cast<std::size_t>(columns));
    std::size_t cursor = 0;
    for (int i = 0; i < columns; ++i) {
        const double columnStart = from * rate + i * width;
        const double columnEnd = columnStart + width;
        // Columns only move right and parts are in order, so the cursor never goes back. A part
        // reaching into the next column is kept.
        while (cursor < parts.size() && double(parts[cursor].end) <= columnStart)
            ++cursor;
        float peak = 0;
        double energy = 0;
        for (std::size_t p = cursor; p < parts.size() && double(parts[p].start) < columnEnd; ++p) {
            const Part& part = parts[p];
            const double lower = std::max(columnStart, double(part.start));
            const double upper = std::min(columnEnd, double(part.end));
            if (upper <= lower)
                continue;
            // The tile is asked in seconds from its own start, not from the axis.
            const VideoAudioWaveform::Bin level = part.wave.bin(
                (lower - double(part.start)) / rate, (upper - double(part.start)) / rate);
            const double rms = double(part.gain) * level.rms;
            peak = std::max(peak, part.gain * level.peak);
            energy += (upper - lower) * rms * rms;
        }
        // Dividing by the full width counts uncovered frames as silence: a column half covered at
        // RMS 0.4 gives about 0.28.
        bins[std::size_t(i)] = {peak, float(std::sqrt(energy / width))};
    }
    return bins;
}

} // namespace morvane
