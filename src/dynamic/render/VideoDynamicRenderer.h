#pragma once

#include "dynamic/VideoDynamicOverlay.h"
#include "dynamic/render/VideoDynamicRenderError.h"
#include "dynamic/render/VideoDynamicRenderKey.h"
#include "platform/LruCostCache.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <span>

// Stopwatches, countdowns and counters as pictures. Each overlay is drawn from a glyph atlas:
// the fourteen glyphs any block can show, rendered once in the overlay's font, size and colour
// for a frame size, with its plate and plate mask. The preview assembles each block by copying
// atlas cells onto the plate, one per character of the slot text; the export writes atlas, plate
// and mask as PNG files and lets ffmpeg crop the cells by time expressions. Both use the same
// atlas and the same block position, so the digits land on the same pixels. The caches are the
// only state; any thread may call these, several at once.
namespace morvane::VideoDynamicRenderer {

// The glyph set " 0123456789:−.": the glyph index of a character is its position (0 space,
// 1…10 the digits, 11 colon, 12 the minus sign U+2212, 13 the point).
const QString& characters();

struct Atlas {
    QImage image; // 14 cells in one row, glyph index i in cell i (premultiplied sRGB)
    QImage plate; // the empty block: plate fill or transparency, block size
    int cellWidth = 0;
    int cellHeight = 0;
    int slotCount = 0;
    int inset = 0;         // of the first cell from the block's left edge
    int verticalInset = 0; // of the cells from the block's top and bottom
    QImage mask;           // the plate's rounded rectangle, opaque white on transparency

    int width() const { return plate.width(); }
    int height() const { return plate.height(); }
};

// The process's atlases (64 entries, 48 MiB; an entry costs (PW × PH + AW × AH) × 4) and block
// bitmaps (128 entries, 48 MiB; width × height × 4). A failed call stores nothing.
LruCostCache<Key, Atlas>& atlasCache();
LruCostCache<Key, QImage>& rasterCache();

// The overlay's atlas for a frame of width × height pixels: its sizes scaled by
// min(width, height) / 720, the font shrunk (three passes at most) until the slots fit the
// block's width. Throws RenderError: invalidGeometry for an invalid overlay or a side outside
// 1…32768, tooLarge for an atlas or block over 8192 a side or 16,777,216 pixels.
Atlas atlas(const VideoDynamicOverlay& overlay, int width, int height);
// The block (PW × PH) at `at`: the plate with the cells of the slot text, the block opacity
// baked in unless the plate is glass. Throws what atlas() throws, and invalidGeometry for a time
// that is not finite.
QImage bitmap(const VideoDynamicOverlay& overlay, int width, int height, double at);
// Where the block lies on a frame of width × height pixels (origin top left, unclamped); the
// zero rectangle when it cannot be drawn.
QRect frame(const VideoDynamicOverlay& overlay, int width, int height, double at);
// The frame (sRGB) with every active overlay drawn in list order at `time`, each at its own
// time when `objectTimes` holds its id; colour plates laid over, glass plates composited over
// the blurred frame. The frame unchanged for a time that is not finite, a side outside 1…32768
// or more than 128 overlays; an overlay whose block fails is left out.
QImage image(QImage frame, std::span<const VideoDynamicOverlay> overlays, double time,
             const std::map<QUuid, double>& objectTimes = {});

// Whether the overlay's plate is glass: enabled in blur mode.
bool hasGlassPlate(const VideoDynamicOverlay& overlay);

// The PNG files of one overlay for the export.
struct Assets {
    QString atlasURL;
    QString plateURL;
    std::optional<QString> maskURL; // glass plates only
};
// The names writeAssets() gives the overlay's files in `directory` (the mask's whether or not
// it is written).
Assets assetPaths(const VideoDynamicOverlay& overlay, const QString& directory);
// Writes "dynamic-<id>-atlas.png", "-plate.png" and, for a glass plate, "-mask.png" in
// `directory` (made when missing), with straight alpha. Throws what atlas() throws,
// FileSystemError when the folder cannot be made and invalidGeometry when a file cannot be
// written.
Assets writeAssets(const VideoDynamicOverlay& overlay, int width, int height,
                   const QString& directory);

// The dynamic stage of the export graph: from `inputLabel` to `outputLabel`, every overlay that
// meets start…end (display time) laid over the picture, its slots cropped out of the atlas input
// by glyph expressions of the file's time t (0 at `start`). The labels map overlay ids to the
// inputs of writeAssets()'s files. `pictureMatrix` ("bt601" or "bt709") is the YCbCr matrix of
// the picture the blocks are laid over. Throws RenderError: invalidGeometry for invalid labels
// or overlays, start not before end, or a missing input label; what atlas() throws.
QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoDynamicOverlay> overlays,
                    const std::map<QUuid, QString>& atlasLabels,
                    const std::map<QUuid, QString>& plateLabels, int width, int height,
                    double start, double end, const std::map<QUuid, QString>& maskLabels,
                    const QString& pictureMatrix);

// The overlay's units (VideoDynamicOverlay::units) at display time t + `start` as an ffmpeg
// expression of t.
QString unitsExpression(const VideoDynamicOverlay& overlay, double start);
// The glyph index that `slot` of the block shows at display time t + `start`, as an ffmpeg
// expression of t. `slot` lies in 0…slotCount − 1.
QString glyphExpression(const VideoDynamicOverlay& overlay, int slot, double start);

} // namespace morvane::VideoDynamicRenderer
