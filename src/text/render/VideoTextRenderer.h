#pragma once

#include "core/VideoTextStyle.h"
#include "platform/LruCostCache.h"
#include "text/VideoTextOverlay.h"
#include "text/render/RasterKey.h"
#include "tools/TrackingFrameStamp.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <span>
#include <vector>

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
// The size of baseBitmap, from the text's layout alone (nothing is drawn); throws as baseBitmap.
QSize baseSize(const VideoTextOverlay& text, int width, int height);
// The bitmap with the text's transform applied (its warp is cached apart from the base).
// Throws what baseBitmap and the transform's warp throw.
QImage bitmap(const VideoTextOverlay& text, int width, int height);
// The size of bitmap: an untransformed text's from its layout alone; throws as bitmap.
QSize bitmapSize(const VideoTextOverlay& text, int width, int height);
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

// The export stage.
//
// Every text that is enabled, overlaps start…end (seconds on the texts' axis, t = 0 at start)
// and has text is drawn, in list order; the i-th of them (from 0) names its filter instances
// "overlay@vtext_" O "_" i, "overlay@vtext_" O "_mask" i, "gblur@vtext_" O "_blur" i and
// "gblur@vtext_" O "_maskblur" i (O the output label), so filterGraph() and positionCommands()
// must be given the same texts, size and range. Numbers are written with NumberText::fixed6,
// command times and values with NumberText::general17.

// The scale factor of the entry and exit animations as an expression in t: the entry's factor,
// "*", the exit's.
QString scaleExpression(const VideoTextOverlay& text, double start);
// The opacity factor in the time variable `variable` (geq's "T"): "(entry)*(exit)", the entry
// fading in only for a blur fade, any exit animation fading out.
QString opacityExpression(const VideoTextOverlay& text, double start,
                          const QString& variable = QStringLiteral("T"));
// Non-zero exactly while a blur-fade entry or exit runs: "(entry)+(exit)".
QString blurEnableExpression(const VideoTextOverlay& text, double start);

// The graph text (chains joined by ";", no trailing ";") that draws the texts on the
// width × height stream `inputLabel` and leaves the result as `outputLabel`: each text's bitmap
// stream (bitmapLabels by id) scaled, faded and blurred by its animation, placed at its centre,
// on a glass plate through its plate-mask stream (plateMaskLabels), with the subject in front
// restored through its subject-mask stream (foregroundLabels). `commandPath` is the file of
// positionCommands(); it must be given when a drawn text is re-projected or blur-fades. A plain
// "null" pass-through when no text is drawn. Throws TextRenderError::invalidGeometry for a label
// that is empty, over 120 characters, not made of letters, digits and "_", or equal to the
// other, an invalid list, an empty or non-finite range, a side outside 1…32,768, a missing
// command path or a missing bitmap or plate-mask label; the rasteriser's errors; and
// MorvaneError foregroundMaskNotReady for a subject in front without a usable mask stream.
// With an `origin`, the input stream is the part of the frame from drawnArea() whose top left
// corner lies there: the texts keep their places and sizes on the frame.
QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoTextOverlay> overlays,
                    const std::map<QUuid, QString>& bitmapLabels, int width, int height,
                    double start, double end, const std::optional<QString>& commandPath,
                    const std::map<QUuid, QString>& plateMaskLabels,
                    const std::map<QUuid, QString>& foregroundLabels = {}, QPoint origin = {});

// The part of the width × height frame that filterGraph() can change for the texts drawn
// between start and end, with the margin their blurs reach, its corners on even pixels and
// clipped to the frame: the stage may then draw on that part alone, passing its top left corner
// as filterGraph()'s `origin` (the input stream is then the part, not the frame). None when a
// drawn text moves, has the subject in front or has a bitmap that cannot be made, when no text
// is drawn, and when the part is not much smaller than the frame.
std::optional<QRect> drawnArea(std::span<const VideoTextOverlay> overlays, int width, int height,
                               double start, double end);

// The sendcmd text that moves the tracked texts of the same list and changes the strength of
// their blur fades: lines "FROM[-TO] [enter] target command 'value', …;" joined by line feeds.
// A tracked text moves linearly between its geometry times; a re-projected one frame by frame
// through `frameTimes`, hidden ("-100000") on the frames where its projection gives no point.
// The glass plate of a moving text gets the same lines. Empty when nothing moves or fades.
// Never fails; a re-projected text without frame times contributes nothing (the stage refuses
// it before).
QString positionCommands(std::span<const VideoTextOverlay> overlays, int width, int height,
                         double start, double end,
                         const QString& outputLabel = QStringLiteral("texted"),
                         const std::optional<std::vector<TrackingFrameStamp>>& frameTimes = {});

// The text's bitmap for a width × height frame as a PNG file. Throws what bitmap() throws and
// TextRenderError::invalidGeometry when the file cannot be written.
void png(const VideoTextOverlay& text, int width, int height, const QString& path);
// The same for its plate mask.
void plateMaskPNG(const VideoTextOverlay& text, int width, int height, const QString& path);

} // namespace morvane::VideoTextRenderer
