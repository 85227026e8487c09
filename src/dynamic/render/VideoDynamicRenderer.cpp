// The glyph atlas of VideoDynamicRenderer, the blocks made from it and their preview drawing.
#include "dynamic/render/VideoDynamicRenderer.h"

#include "platform/FontCatalog.h"
#include "platform/image/GlassComposite.h"
#include "platform/image/PixelFormat.h"

#include <QColorSpace>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane::VideoDynamicRenderer {
namespace {

// Must equal the length of characters(): the measures, the atlas width and the drawing loops all
// count on it.
constexpr int glyphCount = 14;
constexpr int maximumFrameSide = 32768;
constexpr int maximumPictureSide = 8192;
// This is 4096 × 4096, so a picture 8192 wide may be at most 2048 high.
constexpr qint64 maximumPictureArea = 16777216;
// 48 MiB, granted to each of the two caches separately.
constexpr qsizetype cacheCostLimit = 50331648;
// Sizes are points of a 720-pixel frame; bitmaps have 72 dots per inch, so a point is a pixel.
constexpr int dotsPerMeter = 2835;

using Error = RenderError::Case;

QColor colour(const VideoRGBA& rgba) {
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue),
                            float(rgba.alpha));
}

// A transparent premultiplied sRGB bitmap of 72 dots per inch.
QImage blankBitmap(int width, int height) {
    // Qt returns a null image when it cannot allocate the pixels; that becomes an exception here,
    // before a painter is opened on it.
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        throw RenderError(Error::invalidGeometry);
    bitmap.setColorSpace(QColorSpace::SRgb);
    bitmap.setDotsPerMeterX(dotsPerMeter);
    bitmap.setDotsPerMeterY(dotsPerMeter);
    bitmap.fill(Qt::transparent);
    return bitmap;
}

// The font's measures over the glyphs after the space, each laid out alone on the bitmaps'
// 72-dpi device.
struct Measures {
    // Entry 0, the space, stays 0 because measuring starts at index 1.
    std::array<double, glyphCount> advances{};
    double largestAdvance = 1;
    double overhang = 0; // the farthest any outline reaches left of its origin or past its advance
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double underlinePosition = 0; // below the baseline
    double xHeight = 0;

    // One width serves all the glyphs, so digits do not shift as they change. The overhang is
    // counted on both sides because glyphs are centred: an advance of 20.3 with an overhang of 1.2
    // gives 26.7, so a cell of 27 pixels.
    int cellWidth() const { return std::max(1, int(std::ceil(largestAdvance + 2 * overhang + 4))); }
    int cellHeight() const { return std::max(1, int(std::ceil(ascent + descent + leading + 4))); }
};

// Fills the measures from the font's metrics and from the outline of each visible glyph. The
// device must have the resolution of the bitmaps drawn later, or the cells would not match the
// glyphs.
Measures measured(const QFont& font, QPaintDevice& device) {
    Measures m;
    const QFontMetricsF metrics(font, &device);
    m.ascent = metrics.ascent();
    m.descent = metrics.descent();
    m.leading = metrics.leading();
    m.underlinePosition = metrics.underlinePos();
    m.xHeight = metrics.xHeight();
    for (int i = 1; i < glyphCount; ++i) {
        QTextLayout layout(characters().mid(i, 1), font, &device);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const double advance = line.naturalTextWidth();
        m.advances[i] = advance;
        m.largestAdvance = std::max(m.largestAdvance, advance);
        // Collects the outlines in the line's coordinates. Only the left and right edges are used,
        // so the vertical position is left out.
        QRectF outline;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size(); ++g)
                outline |= run.rawFont().pathForGlyph(glyphs[g]).boundingRect().translated(
                    positions[g].x(), 0);
        }
        // A glyph without an outline gives a null rectangle and adds no overhang.
        if (!outline.isNull())
            m.overhang = std::max({m.overhang, -outline.left(), outline.right() - advance});
    }
    return m;
}

QFont fontOf(const VideoTextStyle& style, double size) {
    return FontCatalog::font(
        FontCatalog::shared().resolved(style.fontName, style.bold, style.italic), size);
}

// The sides are checked before they are multiplied, so the product stays small, and a size that
// passes also fits the int casts made later.
bool fits(qint64 width, qint64 height) {
    return width >= 1 && height >= 1 && width <= maximumPictureSide &&
           height <= maximumPictureSide && width * height <= maximumPictureArea;
}

// The rounded rectangle of a plate: the block inset by 2 pixels, its corners rounded by `radius`
// at most half the shorter side.
QPainterPath platePath(QSize size, double radius) {
    QPainterPath path;
    const QRectF plate(2, 2, size.width() - 4.0, size.height() - 4.0);
    // A block too small for the 2-pixel margin gives an empty path, and filling that paints
    // nothing.
    if (plate.width() <= 0 || plate.height() <= 0)
        return path;
    const double r = std::clamp(radius, 0.0, std::min(plate.width(), plate.height()) * 0.5);
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(plate, r, r);
    return path;
}

// Chooses the font size, derives the cell and block sizes, checks them and only then allocates and
// paints the three pictures. It neither reads nor fills the cache; atlas() does that.
Atlas drawnAtlas(const VideoDynamicOverlay& overlay, int width, int height) {
    const VideoTextStyle& style = overlay.style;
    // A 1920 × 1080 frame gives 1.5, so a style size of 40 becomes 60 pixels.
    const double s = std::min(width, height) / 720.0;
    // The extra 2 pixels are the margin platePath() leaves around the plate, so the padding counts
    // from the plate's edge.
    const int inset = int(std::ceil(s * style.paddingHorizontal)) + 2;
    const int verticalInset = int(std::ceil(s * style.paddingVertical)) + 2;
    const int n = overlay.slotCount();
    // At least one pixel per slot, so the shrinking below has a positive target even when the
    // padding uses up the whole width.
    const double available = std::max(std::floor(overlay.width * width) - 2.0 * inset, double(n));

    QImage device = blankBitmap(1, 1);
    double size = std::max(s * style.fontSize, 1.0);
    QFont font = fontOf(style, size);
    Measures m = measured(font, device);
    // The font only shrinks: after three passes the block may still be wider than the room.
    for (int pass = 0; pass < 3 && n * m.cellWidth() > available && size > 1; ++pass) {
        // Scales the size by the room over the needed width, less 2 percent. Eight cells of 60
        // need 480; with 400 available, size 60 becomes 50 and then 49. The 4 fixed pixels of a
        // cell do not shrink with the font, which is why another pass may be needed.
        size = std::max(available * size / (n * m.cellWidth()) * 0.98, 1.0);
        font = fontOf(style, size);
        // The measures must belong to the final font, because the cell size and the baseline come
        // from them.
        m = measured(font, device);
    }

    const int cw = m.cellWidth();
    const int ch = m.cellHeight();
    // Computed in 64 bits so that large cells cannot overflow before the limits are checked.
    const qint64 atlasWidth = qint64(glyphCount) * cw;
    const qint64 plateWidth = qint64(n) * cw + 2 * inset;
    const qint64 plateHeight = qint64(ch) + 2 * verticalInset;
    // Checked before the large bitmaps are allocated.
    if (!fits(atlasWidth, ch) || !fits(plateWidth, plateHeight))
        throw RenderError(Error::tooLarge);

    Atlas atlas;
    atlas.cellWidth = cw;
    atlas.cellHeight = ch;
    atlas.slotCount = n;
    atlas.inset = inset;
    atlas.verticalInset = verticalInset;
    atlas.image = blankBitmap(int(atlasWidth), ch);
    {
        QPainter painter(&atlas.image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setFont(font);
        const QColor ink = colour(style.textColor);
        painter.setPen(ink);
        // The baseline lies descent + 2 above the cell's bottom.
        const double baseline = ch - (m.descent + 2);
        const double lineWidth = std::max(size * 0.0625, 1.0);
        // Cell 0 stays transparent, without underline or strikethrough, so a blank slot shows just
        // the plate.
        for (int i = 1; i < glyphCount; ++i) {
            painter.setPen(ink);
            // Centres the glyph by its advance: with cells of 27 and an advance of 20, glyph 3
            // starts at 3.5 + 81 = 84.5.
            painter.drawText(QPointF((cw - m.advances[i]) * 0.5 + double(cw) * i, baseline),
                             characters().mid(i, 1));
            painter.setPen(QPen(ink, lineWidth, Qt::SolidLine, Qt::FlatCap));
            // The lines run over the full cell, not just the glyph, so they join up between
            // neighbouring slots; the flat caps keep them from reaching into the next cell of the
            // atlas.
            const double left = double(cw) * i;
            if (style.underline) {
                const double y = baseline + m.underlinePosition;
                painter.drawLine(QPointF(left, y), QPointF(left + cw, y));
            }
            if (style.strikethrough) {
                const double y = baseline - m.xHeight * 0.5;
                painter.drawLine(QPointF(left, y), QPointF(left + cw, y));
            }
        }
    }
    const QSize block{int(plateWidth), int(plateHeight)};
    // The same path fills the plate and the mask, so their edges coincide.
    const QPainterPath plate = platePath(block, s * style.cornerRadius);
    // Made even without a background, because Atlas::width() and height() read the block size from
    // this picture.
    atlas.plate = blankBitmap(block.width(), block.height());
    if (style.backgroundEnabled && style.backgroundOpacity > 0) {
        QColor fill = colour(style.backgroundColor);
        // The two opacities multiply: a colour alpha of 0.8 at a background opacity of 0.5 is
        // painted at 0.4.
        fill.setAlphaF(float(style.backgroundColor.alpha * style.backgroundOpacity));
        QPainter painter(&atlas.plate);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(plate, fill);
    }
    atlas.mask = blankBitmap(block.width(), block.height());
    {
        QPainter painter(&atlas.mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(plate, Qt::white);
    }
    return atlas;
}

bool usableFrame(int width, int height) {
    return width >= 1 && height >= 1 && width <= maximumFrameSide && height <= maximumFrameSide;
}

// The coverage of a premultiplied white mask: its alpha as grey.
QImage coverage(const QImage& mask) {
    // The conversion keeps only the alpha channel. The second step relabels the same bytes as grey
    // without converting them, which works because both formats use 8 bits per pixel.
    QImage grey = mask.convertToFormat(QImage::Format_Alpha8);
    grey.reinterpretAsFormat(QImage::Format_Grayscale8);
    return grey;
}

// One overlay drawn on the canvas at its own time `t`.
void draw(QImage& canvas, const VideoDynamicOverlay& overlay, double t) {
    QImage block;
    try {
        // Comes first because a failure here must leave the canvas untouched. It also puts the
        // atlas in the cache, where the calls below can find it.
        block = bitmap(overlay, canvas.width(), canvas.height(), t);
    } catch (const std::exception&) {
        return;
    }
    const QRect placed = frame(overlay, canvas.width(), canvas.height(), t);
    QImage mask;
    if (hasGlassPlate(overlay)) {
        try {
            mask = atlas(overlay, canvas.width(), canvas.height()).mask;
        } catch (const std::exception&) {
            // Laid over as a plain block.
        }
    }
    if (!mask.isNull()) {
        const double s = std::min(canvas.width(), canvas.height()) / 720.0;
        // The block opacity is passed here because bitmap() leaves it out for glass; the blur
        // radius is scaled like the other sizes of the style.
        image::glassComposite(canvas, placed.topLeft(), block, coverage(mask),
                              overlay.style.backgroundBlurRadius * s, overlay.style.blockOpacity);
        return;
    }
    QPainter painter(&canvas);
    painter.drawImage(placed.topLeft(), block);
}

} // namespace

const QString& characters() {
    // The order is a contract with glyphExpression(), which writes the indexes 11, 12 and 13 as
    // plain numbers. The minus is U+2212; an ASCII hyphen has no cell.
    static const QString glyphs = QStringLiteral(" 0123456789:\u2212.");
    return glyphs;
}

LruCostCache<Key, Atlas>& atlasCache() {
    static LruCostCache<Key, Atlas> atlases(64, cacheCostLimit);
    return atlases;
}

LruCostCache<Key, QImage>& rasterCache() {
    static LruCostCache<Key, QImage> blocks(128, cacheCostLimit);
    return blocks;
}

bool hasGlassPlate(const VideoDynamicOverlay& overlay) {
    return overlay.style.backgroundEnabled &&
           overlay.style.backgroundMode == VideoTextBackgroundMode::blur;
}

Atlas atlas(const VideoDynamicOverlay& overlay, int width, int height) {
    // Checked before the cache lookup, so an invalid overlay or frame size always throws.
    if (!overlay.isValid() || !usableFrame(width, height))
        throw RenderError(Error::invalidGeometry);
    // The empty text marks the key as that of the atlas rather than of a block.
    const Key key{LayoutKey::of(overlay, width, height), QString()};
    if (std::optional<Atlas> hit = atlasCache().find(key))
        return *hit;
    Atlas drawn = drawnAtlas(overlay, width, height);
    // Four bytes per pixel: a plate of 300 × 80 and an atlas of 378 × 60 cost (24000 + 22680) × 4
    // = 186720.
    const qsizetype cost = (qsizetype(drawn.width()) * drawn.height() +
                            qsizetype(drawn.image.width()) * drawn.image.height()) *
                           4;
    atlasCache().insert(key, drawn, cost);
    return drawn;
}

QImage bitmap(const VideoDynamicOverlay& overlay, int width, int height, double at) {
    if (!std::isfinite(at))
        throw RenderError(Error::invalidGeometry);
    const QString text = overlay.paddedText(at);
    // The key holds the text and not the time, so all moments that show the same text share one
    // bitmap.
    const Key key{LayoutKey::of(overlay, width, height), text};
    if (std::optional<QImage> hit = rasterCache().find(key))
        return *hit;
    const Atlas glyphs = atlas(overlay, width, height);
    QImage block = blankBitmap(glyphs.width(), glyphs.height());
    {
        QPainter painter(&block);
        painter.drawImage(0, 0, glyphs.plate);
        for (qsizetype j = 0; j < text.size(); ++j) {
            const qsizetype g = characters().indexOf(text[j]);
            // Skips the space at 0 as well as a character outside the set, for which indexOf()
            // returns −1.
            if (g <= 0)
                continue;
            // Copies one cell to its slot: with an inset of 14 and cells of 27, slot 3 lands at x
            // = 95.
            painter.drawImage(
                QPoint(glyphs.inset + int(j) * glyphs.cellWidth, glyphs.verticalInset),
                glyphs.image,
                QRect(int(g) * glyphs.cellWidth, 0, glyphs.cellWidth, glyphs.cellHeight));
        }
    }
    // Glass keeps the block opaque here: its opacity applies where the glass is composited.
    if (overlay.style.blockOpacity < 1 && !hasGlassPlate(overlay)) {
        // Fades the finished block as a whole. Fading the plate and the glyphs one by one would
        // let the plate show through the digits.
        QImage faded = blankBitmap(block.width(), block.height());
        QPainter painter(&faded);
        painter.setOpacity(overlay.style.blockOpacity);
        painter.drawImage(0, 0, block);
        // The painter must let go of the picture before it is shared with `block`.
        painter.end();
        block = faded;
    }
    rasterCache().insert(key, block, qsizetype(block.width()) * block.height() * 4);
    return block;
}

QRect frame(const VideoDynamicOverlay& overlay, int width, int height, double at) {
    if (!std::isfinite(at))
        return QRect(0, 0, 0, 0);
    try {
        const Atlas glyphs = atlas(overlay, width, height);
        // Floor also rounds negative positions to the left, where a plain cast would go towards
        // zero: −3.5 becomes −4. The tiny addend keeps a product just under a whole number from
        // losing a pixel. overlayChains() repeats this formula, and the two must stay equal or the
        // export would shift against the preview.
        const int x = int(std::floor(overlay.centerX * width - glyphs.width() * 0.5 + 0.00000001));
        const int y =
            int(std::floor(overlay.centerY * height - glyphs.height() * 0.5 + 0.00000001));
        return QRect(x, y, glyphs.width(), glyphs.height());
    } catch (const std::exception&) {
        return QRect(0, 0, 0, 0);
    }
}

QImage image(QImage frame, std::span<const VideoDynamicOverlay> overlays, double time,
             const std::map<QUuid, double>& objectTimes) {
    if (!std::isfinite(time) || frame.isNull() || !usableFrame(frame.width(), frame.height()) ||
        overlays.size() > VideoDynamicOverlay::maximumListCount)
        return frame;
    // Noted now because the frame is moved away once an overlay is drawn.
    const QImage::Format format = frame.format();
    QImage canvas;
    for (const VideoDynamicOverlay& overlay : overlays) {
        const auto own = objectTimes.find(overlay.id);
        // The overlay's own time decides both whether it is active and what it shows.
        const double t = own != objectTimes.end() ? own->second : time;
        if (!overlay.isValid() || !overlay.isActive(t))
            continue;
        // Converted only for the first overlay to be drawn, so a frame without active overlays is
        // returned as it came. From here on `frame` is moved from and must not be read.
        if (canvas.isNull())
            canvas = image::paintable(std::move(frame));
        draw(canvas, overlay, t);
    }
    // A null canvas means that the frame was never moved and can be returned itself.
    return canvas.isNull() ? frame : image::restored(std::move(canvas), format);
}

} // namespace morvane::VideoDynamicRenderer
