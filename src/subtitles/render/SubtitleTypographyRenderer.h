#pragma once

#include "subtitles/SubtitleBurnInLayer.h"
#include "subtitles/SubtitleCue.h"
#include "subtitles/SubtitleRenderer.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleTypographyFrame.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoForegroundMask.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

// Lines with styled word blocks drawn by the text-overlay renderer: a block looks exactly like
// a text overlay of the same style. The layout itself is SubtitleRenderer's; this namespace
// measures and draws its blocks. Safe on any thread, several at once.
namespace morvane::SubtitleTypographyRenderer {

// The untransformed size of a block drawn on a W × H frame at its start.
QSize blockSize(const VideoTextOverlay& block, int width, int height);

// SubtitleRenderer::typographyOverlays with the blocks measured by the text renderer.
std::vector<VideoTextOverlay>
typographyOverlays(const SubtitleCue& cue, const SubtitleStyle& style, int width, int height,
                   const std::optional<VideoForegroundMask>& foreground);

// The W × H picture (premultiplied RGBA, sRGB, transparent where no block is) of the frame's
// blocks drawn at its time, the subject of blocks behind it cut out, every pixel's alpha then
// scaled by the frame's opacity. A null picture for W or H outside 1…32768.
QImage typographyImage(const SubtitleTypographyFrame& frame, int width, int height);
// The part `region` of that picture, the same pixels; a null picture as well for a region that
// is empty or leaves the frame.
QImage typographyImage(const SubtitleTypographyFrame& frame, int width, int height,
                       const QRect& region);

// The pixels of the W × H frame that typographyImage of the frame may cover: its active blocks'
// drawn rectangles, grown by their entry's blur and a pixel; the whole frame when a block
// stands behind a subject (whose outline may ring it anywhere) or on a glass plate.
QRect typographyArea(const SubtitleTypographyFrame& frame, int width, int height);

// typographyImage scaled (the picture, not the layout) to the raster size of at most
// `maximumDimension` pixels on its longer side; none when it cannot be drawn.
std::optional<QImage> typographyBitmap(const SubtitleTypographyFrame& frame, int width, int height,
                                       std::optional<int> maximumDimension = std::nullopt);

// What the burn-in layer measures and draws blocks with.
SubtitleBurnInLayer::TypographyPainter painter();

} // namespace morvane::SubtitleTypographyRenderer
