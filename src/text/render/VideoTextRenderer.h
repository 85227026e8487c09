#pragma once

#include "core/VideoTextStyle.h"
#include "platform/LruCostCache.h"
#include "text/VideoTextOverlay.h"
#include "text/render/RasterKey.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <map>
#include <span>

class QPainter;

// Text overlays as pictures: the rasteriser that turns a text into a premultiplied sRGB bitmap
// for a frame size (font, wrapping, colour ranges, underline and strikethrough, plate, block
// opacity, transform), the drawing of all texts of a frame in the preview (placement, entry and
// exit animation, glass plates, the subject in front), the texts' pixel frames for the editing
// views, the font rules and the easing text of the export's animation expressions. Bitmaps are
// cached by everything that changes their pixels. No other state: any thread may call these,
// several at once.
namespace morvane::VideoTextRenderer {

// The largest frame side, and the most texts one frame draws.
inline constexpr int maximumCanvasSide = 32768;
inline constexpr std::size_t maximumTextCount = 128;

// The process's bitmaps (256 entries, 48 MiB) and glass plate masks (128 entries, 24 MiB), each
// entry costing width × height × 4 bytes.
using RasterCache = LruCostCache<RasterKey, QImage>;
RasterCache& cache();
RasterCache& plateMaskCache();

// Whether a font of that PostScript name is installed (any letter case).
bool isFontAvailable(const QString& postScriptName);
// The PostScript name of the face a text of that style is drawn with.
QString resolvedFontName(const VideoTextStyle& style);

// The text's bitmap without its transform for a frame of width × height pixels: the text laid
// out at s = min(width, height) / 720 times the style's sizes, wrapped at the text box's width,
// on its plate, with the block opacity baked in except under glass. Throws TextRenderError:
// invalidGeometry for a text without renderable geometry or a side outside 1…32768, tooLarge
// for text taller than 8192 pixels or a bitmap over 8192 a side or 16,777,216 pixels.
QImage baseBitmap(const VideoTextOverlay& text, int width, int height);
// The bitmap with the text's transform applied (its warp is cached apart from the base).
// Throws what baseBitmap and the transform's warp throw.
QImage bitmap(const VideoTextOverlay& text, int width, int height);
// The plate of the bitmap as opaque white on transparent (whatever `backgroundEnabled` says),
// transformed like the bitmap: what a glass plate shows the blurred video through. Throws as
// bitmap().
QImage plateMask(const VideoTextOverlay& text, int width, int height);
// Draws `bitmap` stretched into `rect` (smoothly).
void placedImage(QPainter& painter, const QImage& bitmap, const QRectF& rect);
// Writes the picture as a PNG file; throws TextRenderError::invalidGeometry when it cannot.
void writePNG(const QImage& picture, const QString& path);

// The frame (sRGB, top left origin) with the texts drawn in list order at `time`, each at its
// own time when `objectTimes` holds its id: placed at its drawn centre, scaled, faded and
// blurred by its animation, on its colour or glass plate, with the subject of its mask cut out
// and outlined. The frame unchanged for a time that is not finite, a side outside 1…32768 or
// more than 128 texts; a text that is disabled, empty, inactive or whose bitmap fails is
// skipped, and a glass plate whose mask fails is drawn as a plain plate.
QImage image(QImage frame, std::span<const VideoTextOverlay> texts, double time,
             const std::map<QUuid, double>& objectTimes = {});

// Where the text's (transformed) bitmap is drawn at `at` on a canvas of width × height pixels,
// origin top left; the zero rectangle when the bitmap cannot be made or the time is not finite.
QRect frame(const VideoTextOverlay& text, int width, int height, double at);
// The same for the untransformed text: what the editing views draw handles on.
QRect baseFrame(const VideoTextOverlay& text, int width, int height, double at);

// The smootherstep easing of an ffmpeg expression `x` (clamped to 0…1 by the caller):
// "(x)*(x)*(x)*((x)*((x)*6-15)+10)".
QString eased(const QString& x);

} // namespace morvane::VideoTextRenderer
