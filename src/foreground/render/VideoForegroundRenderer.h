#pragma once

#include "platform/CancellationToken.h"
#include "tools/TrackingFrameStamp.h"
#include "tracking/VideoForegroundMask.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The subject of the main video drawn in front of overlays: the subject mask of one moment, the
// cut that takes the subject out of an overlay's layer, and the coloured outline around the
// subject. Overlay renderers draw a layer, cut it, composite it over the frame and outline the
// result, in that order. Pictures are top-left based; masks are Grayscale8, 255 on the subject.
// No state besides the decoded-mask cache: any thread may call these, several at once.
namespace morvane::VideoForegroundRenderer {

// The largest outline, in pixels.
inline constexpr int maximumOutlineRadius = 64;

// A mask PNG as a grey picture: the one decoder and cache of masks (decodedMask).
QImage decoded(const QByteArray& png);

// The subject at `at` over a canvas of `canvas` pixels (fractions truncated): a Grayscale8
// picture of the canvas, black outside the subject. The PNG in force is stretched over the
// subject's box (its edge pixels repeating) and cut at the canvas edge, or, measured on another
// canvas, carried through the projection's perspective and cut to its clip. None (a null image)
// for a canvas that is not 1…32768 a side, a mask that cannot be projected, a region that is
// not an active, non-inverted object region with renderable geometry, a box edited after the
// analysis, no sample in force or a PNG that does not decode.
QImage mask(const VideoForegroundMask& foreground, double at, QSizeF canvas);

// Cuts the subject (a mask of the canvas from mask()) out of a layer whose top-left pixel lies
// at `origin` on the canvas: every byte of the layer (a premultiplied four-byte picture, or a
// Grayscale8 coverage) is scaled by 1 − subject. A null subject leaves the layer as it is.
void occlude(QImage& layer, QPoint origin, const QImage& subject);

// The ring width for a canvas: ceil(outlineWidth × shorter side / 720), 1 below 2, at most 64.
int outlineRadius(const VideoForegroundMask& foreground, int width, int height);

// The frame (a four-byte picture, the canvas) with the subject's outline drawn when the mask
// asks for one: the ring E = dilation of the subject by outlineRadius minus the subject, and
// each byte frame + E × alpha × (colour − frame) on the encoded values. The frame unchanged
// without a foreground, an enabled outline of positive width and valid colour, or a subject.
QImage outline(QImage frame, const std::optional<VideoForegroundMask>& foreground,
               const QImage& subject);

// The export stage.

// Writes the subject masks of start…end (seconds on the display axis, the list's time 0 at
// start) at width × height as grey PNGs in `directory` (made when missing) and returns the path
// of the concat list that plays them, one entry per exact frame of `frameTimes` (opened with
// "-f concat -safe 0"). A mask measured on this canvas (no projection, or an identity one) is
// written by the blur regions' mask export, with its errors; a projected one renders
// mask() at each frame into "foreground-<id>-<k>.png", a frame without a subject in view the
// black "foreground-<id>-blank.png", equal neighbours merged, and writes the list
// "foreground-<id>.ffconcat" last. Runs on the caller's thread and checks `token` at every frame.
// Throws MorvaneError foregroundMaskNotReady for a mask that is invalid or cannot be projected,
// a range that is not finite, starts below 0, is empty or lasts over 600 s, a side outside
// 1…32,768 or over 64 megapixels, no frame times or more than 18,001 of them, a mask that does
// not cover the range, or a subject in view whose mask cannot be drawn or written;
// FileSystemError for the folder and the list; CancelledError. Files written stay.
QString maskOverlay(const VideoForegroundMask& foreground, double start, double end, int width,
                    int height, const QString& directory,
                    const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                    const CancellationToken& token);

// Where maskOverlay() writes the list of that mask in `directory`.
QString maskListPath(const VideoForegroundMask& foreground, const QString& directory);

// The graph text that puts the subject back in front: where the mask stream `maskLabel` is
// white, the frame `baseLabel` from before the overlay replaces the frame `overlaidLabel` with
// it, and the outline's ring is painted around the subject; the result, in planar RGB, is
// `outputLabel`. With `activeRange` (seconds from the range's start) the subject is restored
// only inside it. The empty text when it cannot be built: a label that is empty, over 100
// characters, not made of letters, digits and "_", or equal to another; a mask that is invalid,
// cannot be projected or needs analysis; a side outside 1…32,768; an active range that is not
// finite or empty.
QString compositeGraph(const QString& baseLabel, const QString& overlaidLabel,
                       const QString& maskLabel, const QString& outputLabel,
                       const VideoForegroundMask& foreground, int width, int height,
                       const std::optional<std::pair<double, double>>& activeRange);

} // namespace morvane::VideoForegroundRenderer
