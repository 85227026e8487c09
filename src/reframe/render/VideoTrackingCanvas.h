#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morvane {

// The tracking canvas: the source picture after what moves or reframes the whole image (the
// clip's 9:16 layout, the base layouts of block media overlays and the auto zooms, in that
// order), on which object tracks are measured. Every canvas frame follows one rule (`image`).
// The base layouts are drawn by the media rendering, which hands its drawing over at start
// (setBaseLayoutDrawing); until it has, a canvas that needs them is refused with
// MorvaneError(invalidRange) rather than measured on a picture without them. The canvas's
// identities are not read. Every operation blocks and is cancellable between frames (run it on a
// worker through a job).
namespace VideoTrackingCanvas {

// The laid-out picture at `time` with the base layouts drawn on it, at the same size.
using BaseLayoutDrawing = std::function<QImage(
    QImage laid, std::span<const VideoForegroundBaseLayout> layouts, double time)>;
// Set once by the program's assembly before any canvas is drawn; any thread may draw after.
void setBaseLayoutDrawing(BaseLayoutDrawing drawing);
// Whether canvases with base layouts can be drawn.
bool drawsBaseLayouts();

// A composition with its frames: the asset's first video track over its whole length, and the
// canvas at the delivered size.
struct Reading {
    av::Composition composition;
    av::VideoComposition video;
};

// The canvas size scaled down so that its longer side is at most `maximumDimension`, never up,
// each side at least 2.
QSize deliveredSize(std::int64_t width, std::int64_t height, int maximumDimension);

// The canvas of one source frame (upright, any pixel size) at `time`, at `delivered` size.
// A frame without a picture gives black.
QImage image(const QImage& frame, const TrackingCanvasState& canvas, double time, QSize delivered);

// The asset's canvas frames for a reader: plain scaling without a plan, zooms or base layouts,
// else the canvas rule per frame. MorvaneError(invalidRange) for a canvas size outside
// 1…32768, `maximumDimension` outside 2…4096, `frameRate` outside 1…30 or base layouts that
// cannot be drawn; frameUnavailable without a video track.
Reading composition(const QString& url, const TrackingCanvasState& canvas,
                    int maximumDimension = 960, int frameRate = 30);

// The canvas of the exact source frame shown at `time`, at most 960 pixels on its longer side.
// `before` is an exclusive limit for the frame's own time (else the plan's end, else the end
// of the file). MorvaneError(invalidRange) for times outside the file or the plan, or a canvas
// out of bounds; frameUnavailable when no frame before the limit shows then.
QImage frame(const QString& url, double time, std::optional<double> before,
             const TrackingCanvasState& canvas, const CancellationTokenPtr& token = {});

// Takes the frame's time and its canvas; false stops the sequence.
using Visit = std::function<bool(double time, QImage image)>;

// The canvas of every decoded frame of [start, end), at most 1280 pixels long, in presentation
// order: first the frame on screen at `start` (at the time `start`, when it began at most 1 s
// before), then each later frame at its own time.
void physicalFrames(const QString& url, double start, double end, const TrackingCanvasState& canvas,
                    const Visit& visit, const CancellationTokenPtr& token = {});
// The first of those images; MorvaneError(frameUnavailable) when there is none.
QImage physicalFrame(const QString& url, double start, double end,
                     const TrackingCanvasState& canvas, const CancellationTokenPtr& token = {});

} // namespace VideoTrackingCanvas

} // namespace morvane
