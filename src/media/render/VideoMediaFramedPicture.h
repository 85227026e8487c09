#pragma once

#include "media/VideoMediaOverlay.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// An overlay's picture in its frame of whole pixels, made in the steps and with the roundings of
// the export's filters, so that the preview shows at every size the pixels the export writes:
// crop (`exact`: each side and offset to the nearest pixel, halves to even), scale with the aspect
// kept (its sides to the nearest pixel, halves up; libswscale's bilinear filter), pad (centred,
// cut down) or crop (centred, to the nearest, halves to even), and the source zoom's scale (sides
// rounded up) and centred crop. The export's graph takes these steps on RGB pictures, where no
// side or offset is evened for subsampled colour. Pure arithmetic and pictures: any thread.
namespace morvane::VideoMediaFramedPicture {

// Where each step puts the picture, for a picture of a given size in a frame of a given size.
struct Steps {
    // The part of the picture shown.
    QRect crop;
    // The part scaled to fit inside or fill the frame, and where its top-left pixel lands in the
    // frame (negative where the fill cuts it).
    QSize fitted;
    QPoint fittedAt;
    // With a source zoom: the framed picture enlarged, and where its top-left lands (cut, ≤ 0).
    std::optional<QSize> zoomed;
    QPoint zoomedAt;

    bool operator==(const Steps&) const = default;
};

// The part of a picture of `picture` pixels that `overlay` shows: its source crop in whole
// pixels; none for an empty picture or a crop that leaves no pixel.
std::optional<QRect> shownPart(QSize picture, const VideoMediaOverlay& overlay);

// The steps for `overlay`'s picture of `picture` pixels in a frame of `frame` pixels; none for an
// empty picture or frame, or a source crop that leaves no pixel.
std::optional<Steps> steps(QSize picture, const VideoMediaOverlay& overlay, QSize frame);

// The largest side and area the steps may scale to, beyond which the frame is drawn otherwise.
inline constexpr int largestSide = 16384;

// Whether every picture the steps make lies within largestSide a side and within `area` pixels.
bool fits(const Steps& steps, qint64 area);

// The picture in its frame, premultiplied (in the byte order of BilinearScale's results) and of
// the frame's size, transparent where the picture does not reach; null when the steps cannot be
// taken. Kept per overlay and frame size while the
// picture (by its cache key) and the steps stay the same: a still picture is scaled once however
// many frames show it, and a paused frame drawn again is not scaled again.
QImage framed(const QImage& picture, const VideoMediaOverlay& overlay, const Steps& steps,
              QSize frame);

} // namespace morvane::VideoMediaFramedPicture
