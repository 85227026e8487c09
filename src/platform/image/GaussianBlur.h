#pragma once

#include <QImage>
#include <QRect>

namespace morvane::image {

// Sigmas above this are blurred on a copy shrunk by a power of two.
inline constexpr double directBlurSigmaLimit = 8;
// The smallest sigma that the shrunk copy is blurred with.
inline constexpr double shrunkBlurMinimumSigma = 4;

// The Gaussian blur of `image` (a four-byte picture, PixelFormat.h) with standard deviation
// `sigma` in pixels, computed for `area` only and returned as a picture of the area's size in
// the same format. The picture's edges repeat outward (its extent is clamped); inside, the
// pixels around the area within 3σ are read. Sigmas above directBlurSigmaLimit blur a copy
// shrunk by the largest power-of-two factor f with σ/f ≥ shrunkBlurMinimumSigma (area
// averaging) with σ/f and enlarge it bilinearly. A sigma that is not a positive number gives
// the area unchanged; an area outside the picture gives a null image.
QImage gaussianBlur(const QImage& image, QRect area, double sigma);

// The shrinking factor gaussianBlur uses for `sigma` (1: blurred directly).
int gaussianBlurShrinkFactor(double sigma);

} // namespace morvane::image
