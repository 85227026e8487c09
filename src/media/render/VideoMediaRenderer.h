#pragma once

#include "media/VideoMediaGeometry.h"
#include "media/VideoMediaOverlay.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundMask.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

// Draws the media overlays of one instant over a base picture, with the placement of
// VideoMediaGeometry. Pictures are sRGB, origin at the top left; layers are premultiplied RGBA.
// Each layer is drawn in a picture of its own frame (and its shadow), never of the whole canvas.
// No state: any thread may call these, several at once.
namespace morvane::VideoMediaRenderer {

using Pictures = std::map<QUuid, QImage>;
using LayerCorrections = std::map<QUuid, std::vector<VideoBlurRegion>>;
// The subject of a foreground mask at a time on a picture of the given size: a Grayscale8 mask
// (255 the subject), or a null image when it is not available.
using SubjectMask = std::function<QImage(const VideoForegroundMask&, double, QSize)>;

// A styled layer and where its top-left pixel lies on the canvas.
struct PlacedLayer {
    QImage image;
    QPoint origin;
};

// The steps a caller of layer() switches.
struct LayerOptions {
    bool rendersShadow = true;
    bool appliesExitOpacity = true;
    bool clipsToCanvas = true;
    bool appliesBackgroundRemoval = true;
};

// The base with the overlays drawn in list order (later ones on top), each at its own time:
// `frames` holds the current frame of each video overlay, `images` the picture of each picture
// overlay (by overlay id); `corrections` the blur regions drawn on a video overlay's own
// picture. A base of unusable size, a time that is not finite or more than
// VideoMediaOverlay::maximumOverlayCount overlays give the base back unchanged. `subjectMask`,
// when set, draws the main video's subject in front of overlays with a foreground and keeps
// only the subject of overlays that remove their background.
QImage image(QImage base, std::span<const VideoMediaOverlay> overlays, const Pictures& frames,
             const Pictures& images, double time, const VideoMediaGeometry::ObjectTimes& times,
             const LayerCorrections& corrections = {}, const SubjectMask& subjectMask = {});

// The base with the block placements: each placement's source moved, scaled to fill, into its
// destination, black under the source first.
QImage baseImage(QImage base, std::span<const VideoMediaOverlay> overlays, double time,
                 const VideoMediaGeometry::ObjectTimes& times);

// One overlay's picture placed and styled on a canvas of `canvas` pixels: fit or fill inside
// its frame, source zoom, local zoom, rounded corners, transform, shadow, exit fade and entrance,
// clipped to its canvas. The picture is scaled to the size it is drawn at by libswscale's
// bilinear filter, in the steps and on the whole pixels of the export's filters (as
// VideoMediaFramedPicture describes), so that a picture drawn far smaller than its file is
// averaged as the export averages it. None when it cannot be drawn (no picture, no usable
// frame, a frame wider or higher than 65,536 pixels).
std::optional<PlacedLayer>
layer(const QImage& picture, const VideoMediaOverlay& overlay, QSize canvas, double time,
      std::optional<std::span<const VideoMediaOverlay>> overlays, const LayerOptions& options,
      const VideoMediaGeometry::ObjectTimes& times, const SubjectMask& subjectMask = {});

// The picture with its background made transparent where the overlay removes it: unchanged
// without an enabled removal, fully transparent while the subject's mask is not available.
QImage removingBackground(const QImage& picture, const VideoMediaOverlay& overlay, double time,
                          const SubjectMask& subjectMask);

// The drop shadow of a layer drawn in `frameSize` pixels: r = max(0.035 · shorter side, 1), a
// black silhouette at 0.6 · intensity of the layer's alpha, blurred with σ = r, 0.7·r lower,
// on the layer's picture grown by ceil(4·r) on every side (the returned origin is relative to
// the layer's).
PlacedLayer shadow(const QImage& layer, double intensity, QSizeF frameSize);

} // namespace morvane::VideoMediaRenderer
