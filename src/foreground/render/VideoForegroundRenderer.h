#pragma once

#include "tracking/VideoForegroundMask.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QSizeF>

#include <optional>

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

} // namespace morvane::VideoForegroundRenderer
