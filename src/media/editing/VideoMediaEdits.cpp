/*
 * Turns a drag, a zoom placement or a canvas click into a new value, leaving the caller's overlays
 * untouched. A drag edits a copy and ends as a move, a head trim or a tail trim, chosen by
 * comparing the wanted bounds with the old ones. Both trims then cut the local zoom to the bounds
 * really reached, not the requested ones. Requests that leave nothing to show give an empty
 * optional.
 */
#include "media/editing/VideoMediaEdits.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::VideoMediaEdits {

namespace {

// A range request whose length is within this of the old one moves the overlay.
constexpr double sameLength = 1e-6;

// The overlay's local zoom cut to [start, end], its ramps still measured from the bounds it
// had; none when nothing of it is left.
std::optional<VideoMediaZoom> clippedZoom(const VideoMediaZoom& zoom, double start, double end) {
    const double from = std::max(zoom.start, start);
    const double to = std::min(zoom.end, end);
    // Negated so that a NaN bound of the zoom counts as empty too.
    if (!(from < to))
        return std::nullopt;
    VideoMediaZoom clipped = zoom;
    clipped.start = from;
    clipped.end = to;
    // An envelope already present wins, so repeated trims keep the first one: a zoom of 2 to 6 cut
    // to 3 to 5, then to 4 to 5, still ramps over 2 to 6.
    clipped.envelopeStart = zoom.envelopeStart.value_or(zoom.start);
    clipped.envelopeEnd = zoom.envelopeEnd.value_or(zoom.end);
    return clipped;
}

void move(VideoMediaOverlay& overlay, double start, double duration) {
    const double oldStart = overlay.start;
    const double oldEnd = overlay.end;
    const double length = oldEnd - oldStart;
    // The upper limit falls to 0 when the overlay is longer than the timeline. With duration 10
    // and length 4, a start of 8 becomes 6, and everything below shifts by the distance really
    // moved.
    const double placed = std::min(std::max(duration - length, 0.0), std::max(start, 0.0));
    const double shift = placed - oldStart;
    overlay.start = placed;
    overlay.end = placed + length;
    if (overlay.animationStart)
        *overlay.animationStart += shift;
    if (overlay.animationEnd)
        *overlay.animationEnd += shift;
    if (overlay.webcamReveals) {
        std::vector<WebcamReveal> kept;
        // Reveals need the old bounds, since overlay.start and overlay.end already hold the new
        // ones here.
        for (const WebcamReveal& reveal : *overlay.webcamReveals)
            if (std::optional<WebcamReveal> moved = reveal.shifted(shift, oldStart, oldEnd)) {
                moved->id = reveal.retimingID(shift);
                kept.push_back(std::move(*moved));
            }
        overlay.webcamReveals = std::move(kept);
    }
    if (VideoMediaZoom* zoom = overlay.localZoom ? &*overlay.localZoom : nullptr) {
        zoom->start += shift;
        zoom->end += shift;
        if (zoom->envelopeStart)
            *zoom->envelopeStart += shift;
        if (zoom->envelopeEnd)
            *zoom->envelopeEnd += shift;
    }
}

} // namespace

std::optional<VideoMediaOverlay> ranged(const VideoMediaOverlay& overlay, double start, double end,
                                        double duration, double frameDuration) {
    if (!std::isfinite(start) || !std::isfinite(end) || start >= end)
        return std::nullopt;
    VideoMediaOverlay changed = overlay;
    const double oldStart = overlay.start;
    const double oldEnd = overlay.end;
    const double length = oldEnd - oldStart;
    if (std::abs((end - start) - length) < sameLength) {
        move(changed, start, duration);
        return changed;
    }
    const bool video = overlay.kind == VideoMediaKind::video;
    const double shortest = std::min(length, frameDuration);
    // The start is compared first: when both bounds and the length differ, only the head is
    // trimmed and the wanted end is ignored.
    if (std::abs(start - oldStart) > sameLength) {
        // The timeline time at which a video's source begins.
        const double earliest = video ? std::max(oldStart - overlay.sourceOffset, 0.0) : 0.0;
        // The outer max lets the earliest start win. A video at 5 with offset 2 can start at 3 at
        // the earliest: asked for 1 it gets 3, and its offset drops to 0.
        const double trimmed = std::max(earliest, std::min(start, oldEnd - shortest));
        if (video)
            changed.sourceOffset += trimmed - oldStart;
        changed.start = trimmed;
    } else {
        // A video at 5 with 8 seconds of source and offset 2 can run to 11, or to the duration if
        // that is sooner.
        const double latest =
            video ? std::min(oldStart + overlay.sourceDuration - overlay.sourceOffset, duration)
                  : duration;
        changed.end = std::max(oldStart + shortest, std::min(latest, end));
    }
    if (overlay.localZoom)
        changed.localZoom = clippedZoom(*overlay.localZoom, changed.start, changed.end);
    return changed;
}

double cropZoom(double zoom) {
    // NaN is picked out first because clamp would hand it back unchanged.
    return std::isnan(zoom) ? 4.0 : std::clamp(zoom, 1.0, 4.0);
}

std::optional<VideoMediaZoom> mediaZoom(const VideoMediaOverlay& overlay, double at, double localX,
                                        double localY) {
    // In an overlay from 2 to 10, a zoom asked for at 8 gets 8 to 10, and one asked for at 1
    // starts at 2.
    const double start = std::max(overlay.start, at);
    const double end = std::min(start + mediaZoomLength, overlay.end);
    if (!(start < end))
        return std::nullopt;
    VideoMediaZoom zoom;
    zoom.start = start;
    zoom.end = end;
    zoom.centerX = localX;
    zoom.centerY = localY;
    return zoom;
}

std::optional<MediaZoomChoice> hit(std::span<const VideoMediaOverlay> overlays, double x, double y,
                                   int width, int height, double time,
                                   const VideoMediaGeometry::ObjectTimes& times) {
    const double px = x * width;
    const double py = y * height;
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        const double at = VideoMediaGeometry::timeOf(*it, time, times);
        if (!it->isActive(at))
            continue;
        const QRectF frame = VideoMediaGeometry::frame(*it, width, height, at, overlays, times);
        // The size test also keeps the divisions below from dividing by zero.
        if (frame.width() > 0 && frame.height() > 0 && frame.contains(px, py))
            return MediaZoomChoice(it->id, x, y, (px - frame.left()) / frame.width(),
                                   (py - frame.top()) / frame.height());
    }
    return std::nullopt;
}

} // namespace morvane::VideoMediaEdits
