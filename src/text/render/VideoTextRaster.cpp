// The rasteriser of VideoTextRenderer: bitmaps, plate masks and PNG files.
#include "text/render/VideoTextRenderer.h"

#include "platform/FontCatalog.h"
#include "render/VideoOverlayTransformRenderer.h"
#include "text/TextRenderError.h"

#include <QColorSpace>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace morvane::VideoTextRenderer {
namespace {

// The side and area limits work together: 8192 × 2048 is exactly 16777216 pixels and passes, while
// 8192 × 8192 keeps to the side limit but fails on area.
constexpr double maximumTextHeight = 8192;
constexpr double maximumBitmapSide = 8192;
constexpr double maximumBitmapArea = 16777216;
// Sizes are points of a 720-pixel frame; bitmaps have 72 dots per inch, so a point is a pixel.
constexpr int dotsPerMeter = 2835;

using Error = TextRenderError::Case;

QColor colour(const VideoRGBA& rgba) {
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue),
                            float(rgba.alpha));
}

bool usableSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= maximumCanvasSide && height <= maximumCanvasSide;
}

// Lets all transforms of one text share a single untransformed bitmap and cache entry.
VideoTextOverlay withoutTransform(const VideoTextOverlay& text) {
    VideoTextOverlay plain = text;
    plain.transform.reset();
    return plain;
}

// A transparent premultiplied sRGB bitmap of 72 dots per inch.
QImage blankBitmap(int width, int height) {
    QImage bitmap(width, height, QImage::Format_RGBA8888_Premultiplied);
    // QImage is null when its memory cannot be had, which is reported as a bitmap that is too
    // large.
    if (bitmap.isNull())
        throw TextRenderError(Error::tooLarge);
    bitmap.setColorSpace(QColorSpace::SRgb);
    bitmap.setDotsPerMeterX(dotsPerMeter);
    bitmap.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is painted
    // over it.
    bitmap.fill(Qt::transparent);
    return bitmap;
}

// The rounded rectangle of a plate: the bitmap inset by 2 pixels, its corners rounded by
// `radius` at most half the shorter side.
void fillPlate(QPainter& painter, QSize size, double radius, const QColor& fill) {
    // A 200 × 60 bitmap gets a 196 × 56 plate, whose radius can be at most 28.
    const QRectF plate(2, 2, size.width() - 4.0, size.height() - 4.0);
    // A side of 4 pixels or less leaves no plate. Returning here also keeps the upper bound of the
    // clamp below above zero.
    if (plate.isEmpty())
        return;
    const double r = std::clamp(radius, 0.0, std::min(plate.width(), plate.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(plate, r, r);
    painter.fillPath(path, fill);
}

// The stretches of the text in one colour: the style's colour outside the ranges (which are
// sorted and apart).
struct ColourRun {
    // Offsets into the text in UTF-16 units; `to` is one past the last.
    int from = 0;
    int to = 0;
    QColor colour;
};

// Walks the ranges and fills the gaps between them. Ten characters with one range from 3 to 7 give
// the runs 0–3, 3–7 and 7–10; ranges that touch leave no empty run between them.
std::vector<ColourRun> colourRuns(const VideoTextOverlay& text) {
    std::vector<ColourRun> runs;
    int at = 0;
    for (const VideoTextColorRange& range : text.colorRanges) {
        if (range.location > at)
            runs.push_back({at, int(range.location), colour(text.style.textColor)});
        runs.push_back({int(range.location), int(range.end()), colour(range.color)});
        at = int(range.end());
    }
    if (at < text.text.size())
        runs.push_back({at, int(text.text.size()), colour(text.style.textColor)});
    return runs;
}

// A line through every glyph run, in the run's colour, at the baseline raised by half the
// x-height.
void strikeThrough(QPainter& painter, const QTextLayout& layout, const VideoTextOverlay& text,
                   QPointF origin, double lineWidth, double xHeight) {
    const std::vector<ColourRun> runs = colourRuns(text);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        for (const ColourRun& run : runs) {
            const int from = std::max(run.from, lineStart);
            const int to = std::min(run.to, lineEnd);
            if (from >= to)
                continue;
            painter.setPen(QPen(run.colour, lineWidth, Qt::SolidLine, Qt::FlatCap));
            // One stretch can come back as several glyph runs, for instance when a fallback font
            // steps in, so each is measured with its own raw font.
            for (const QGlyphRun& glyphs : line.glyphRuns(from, to - from)) {
                const QList<QPointF> positions = glyphs.positions();
                if (positions.isEmpty())
                    continue;
                // Positions say where glyphs start, not where the last one ends, so the length is
                // summed from the advances.
                double advance = 0;
                for (const QPointF& step :
                     glyphs.rawFont().advancesForGlyphIndexes(glyphs.glyphIndexes()))
                    advance += step.x();
                // Glyph positions are relative to the layout, hence the added origin; y grows
                // downwards, so subtracting raises the line.
                const double x0 = origin.x() + positions.first().x();
                const double y = origin.y() + positions.first().y() - xHeight / 2;
                painter.drawLine(QPointF(x0, y), QPointF(x0 + advance, y));
            }
        }
    }
}

} // namespace

// Holds plain and transformed text bitmaps together. Their keys cannot meet: plain ones are stored
// without a transform, transformed ones with it.
RasterCache& cache() {
    static RasterCache bitmaps(256, 48 * 1024 * 1024);
    return bitmaps;
}

// Separate from cache() because plateMask() and bitmap() build the same key for a text; in one
// cache a mask could be returned as the picture.
RasterCache& plateMaskCache() {
    static RasterCache masks(128, 24 * 1024 * 1024);
    return masks;
}

bool isFontAvailable(const QString& postScriptName) {
    return FontCatalog::shared().isAvailable(postScriptName);
}

QString resolvedFontName(const VideoTextStyle& style) {
    return FontCatalog::shared().resolved(style.fontName, style.bold, style.italic).postScriptName;
}

namespace {

// The text laid out for a canvas of width × height: `layout` holds its lines, drawn on `device`.
struct Measure {
    double scale = 1; // pixels per point of a 720-pixel frame
    double fontSize = 1;
    QFont font;
    double p = 0; // padding, horizontal and vertical
    double q = 0;
    double u = 0; // height of the lines' frame
    double w = 1; // the bitmap's size
    double h = 1;
};

// Breaks the text into lines and derives the bitmap's size from them. The finished lines stay in
// `layout` for the caller to draw, and `device` supplies the resolution the font is measured at.
Measure layOut(const VideoTextOverlay& text, int width, int height, QTextLayout& layout,
               QPaintDevice* device) {
    if (!text.hasRenderableGeometry() || !usableSize(width, height))
        throw TextRenderError(Error::invalidGeometry);
    const VideoTextStyle& style = text.style;
    Measure m;
    // The shorter side counts, so 1920 × 1080 and 1080 × 1920 both give 1.5, and a 40-point font
    // becomes 60 pixels.
    m.scale = std::min(width, height) / 720.0;
    m.fontSize = std::max(m.scale * style.fontSize, 1.0);
    m.font = FontCatalog::font(
        FontCatalog::shared().resolved(style.fontName, style.bold, style.italic), m.fontSize);
    m.p = m.scale * style.paddingHorizontal;
    m.q = m.scale * style.paddingVertical;
    // text.width is a fraction of the canvas width: 0.5 of 1920 with 24 pixels of padding leaves
    // 960 − 48 − 4 = 908 for the lines. The 4 is the plate's 2-pixel inset on both sides.
    const double available = std::max(std::floor(text.width * width) - 2 * m.p - 4, 1.0);

    // Line breaks in the text end lines; the separator keeps the colour ranges' offsets.
    QString shown = text.text;
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(QFont(m.font, device));
    QTextOption option(Qt::AlignLeft);
    // A word wider than the line is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat whole;
    whole.setForeground(colour(style.textColor));
    whole.setFontUnderline(style.underline);
    formats.append({0, int(shown.size()), whole});
    // Ranges follow the format of the whole text and set nothing but the colour.
    for (const VideoTextColorRange& range : text.colorRanges) {
        QTextCharFormat coloured;
        coloured.setForeground(colour(range.color));
        formats.append({int(range.location), int(range.length), coloured});
    }
    layout.setFormats(formats);
    double suggestedWidth = 0;
    double suggestedHeight = 0;
    // An empty text gets no lines; the minimums further down still give it a bitmap of at least
    // one pixel a side.
    if (!shown.isEmpty()) {
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(available);
            line.setPosition(QPointF(0, suggestedHeight));
            suggestedHeight += line.height();
            suggestedWidth = std::max(suggestedWidth, line.naturalTextWidth());
            // Tested line by line, so a very long text stops early instead of being laid out to
            // its end; the layout is closed before the throw.
            if (suggestedHeight > maximumTextHeight) {
                layout.endLayout();
                throw TextRenderError(Error::tooLarge);
            }
        }
        layout.endLayout();
    }

    // The bitmap shrinks to the widest line, and the cap keeps it within the width given to the
    // lines.
    const double t = std::max(std::min(std::ceil(suggestedWidth), available), 1.0);
    m.u = std::max(std::ceil(suggestedHeight) + 2, 1.0);
    // With p = 24 and a widest line of 300.4, t is 301 and the bitmap is 48 + 301 + 4 = 353 wide.
    // With q = 12 and 70 pixels of lines, u is 72 and the height is 24 + 72 + 4 = 100.
    m.w = std::max(std::ceil(2 * m.p + t + 4), 1.0);
    m.h = std::max(std::ceil(2 * m.q + m.u + 4), 1.0);
    // Refused here, before a bitmap of this size is allocated.
    if (m.w > maximumBitmapSide || m.h > maximumBitmapSide || m.w * m.h > maximumBitmapArea)
        throw TextRenderError(Error::tooLarge);
    return m;
}

} // namespace

// The size baseBitmap() would have, without drawing it: taken from the cached picture if there is
// one, otherwise from the layout. The transform is ignored.
QSize baseSize(const VideoTextOverlay& text, int width, int height) {
    if (!text.hasRenderableGeometry() || !usableSize(width, height))
        throw TextRenderError(Error::invalidGeometry);
    if (std::optional<QImage> hit =
            cache().find(RasterKey::of(withoutTransform(text), width, height)))
        return hit->size();
    QImage device = blankBitmap(1, 1);
    QTextLayout layout;
    const Measure m = layOut(text, width, height, layout, &device);
    return QSize(int(m.w), int(m.h));
}

QImage baseBitmap(const VideoTextOverlay& text, int width, int height) {
    if (!text.hasRenderableGeometry() || !usableSize(width, height))
        throw TextRenderError(Error::invalidGeometry);
    const RasterKey key = RasterKey::of(withoutTransform(text), width, height);
    if (std::optional<QImage> hit = cache().find(key))
        return *hit;

    const VideoTextStyle& style = text.style;
    // The bitmap's size is not known until the text is laid out, so a 1 × 1 bitmap of the same
    // resolution stands in for measuring.
    QImage device = blankBitmap(1, 1);
    QTextLayout layout;
    const Measure m = layOut(text, width, height, layout, &device);
    QImage result = blankBitmap(int(m.w), int(m.h));
    const bool glass =
        style.backgroundEnabled && style.backgroundMode == VideoTextBackgroundMode::blur;
    {
        QPainter painter(&result);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Glass gets this fill too. The two opacities multiply: a colour alpha of 0.8 at a
        // background opacity of 0.5 is painted at 0.4.
        if (style.backgroundEnabled && style.backgroundOpacity > 0) {
            QColor plate = colour(style.backgroundColor);
            plate.setAlphaF(float(style.backgroundColor.alpha * style.backgroundOpacity));
            fillPlate(painter, result.size(), m.scale * style.cornerRadius, plate);
        }
        // The text frame: p + 2 from the left, its bottom q + 2 above the bitmap's bottom; the
        // lines fill it from its top.
        const QPointF origin(m.p + 2, m.h - m.q - 2 - m.u);
        layout.draw(&painter, origin);
        // Drawn after the glyphs and so on top of them. A 48-pixel font gets a 3-pixel line, and
        // fonts under 16 pixels keep 1 pixel.
        if (style.strikethrough)
            strikeThrough(painter, layout, text, origin, std::max(m.fontSize / 16, 1.0),
                          QFontMetricsF(m.font, &device).xHeight());
    }
    // Glass keeps the block opaque here: its opacity applies where the glass is composited.
    if (style.blockOpacity < 1 && !glass) {
        // Plate and glyphs are faded as one finished picture; fading them separately would let the
        // plate show through the letters.
        QImage faded = blankBitmap(result.width(), result.height());
        QPainter painter(&faded);
        painter.setOpacity(style.blockOpacity);
        painter.drawImage(0, 0, result);
        painter.end();
        result = faded;
    }
    cache().insert(key, result, qsizetype(result.width()) * result.height() * 4);
    return result;
}

// A missing or identity transform needs no second picture or cache entry. Otherwise the base
// bitmap is warped and stored under the key that includes the transform.
QImage bitmap(const VideoTextOverlay& text, int width, int height) {
    if (!text.transform || text.transform->isIdentity())
        return baseBitmap(text, width, height);
    const RasterKey key = RasterKey::of(text, width, height);
    if (std::optional<QImage> hit = cache().find(key))
        return *hit;
    const QImage base = baseBitmap(withoutTransform(text), width, height);
    QImage warped = VideoOverlayTransformRenderer::bitmap(base, text.transform);
    cache().insert(key, warped, qsizetype(warped.width()) * warped.height() * 4);
    return warped;
}

// White where the plate is, whatever its colour or opacity, and put through the text's own
// transform so that it lines up with the bitmap.
QImage plateMask(const VideoTextOverlay& text, int width, int height) {
    // Supplies the mask's size and rejects unusable geometry before the cache is asked.
    const QImage base = baseBitmap(withoutTransform(text), width, height);
    const RasterKey key = RasterKey::of(text, width, height);
    if (std::optional<QImage> hit = plateMaskCache().find(key))
        return *hit;
    QImage mask = blankBitmap(base.width(), base.height());
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // The radius must be scaled just as layOut() scales it, or the mask's corners would not
        // match those of the painted plate.
        fillPlate(painter, mask.size(), text.style.cornerRadius * std::min(width, height) / 720.0,
                  Qt::white);
    }
    QImage warped = VideoOverlayTransformRenderer::bitmap(mask, text.transform);
    plateMaskCache().insert(key, warped, qsizetype(base.width()) * base.height() * 4);
    return warped;
}

// The bitmap is stretched to `rect`, which may have fractional edges; smooth filtering keeps it
// from jumping between whole pixels.
void placedImage(QPainter& painter, const QImage& bitmap, const QRectF& rect) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, bitmap);
}

void writePNG(const QImage& picture, const QString& path) {
    QImageWriter writer(path, "png");
    if (picture.isNull() || !writer.write(picture))
        throw TextRenderError(Error::invalidGeometry);
}

// Goes through bitmap(), so a picture that is still cached is written without being drawn again.
void png(const VideoTextOverlay& text, int width, int height, const QString& path) {
    writePNG(bitmap(text, width, height), path);
}

void plateMaskPNG(const VideoTextOverlay& text, int width, int height, const QString& path) {
    writePNG(plateMask(text, width, height), path);
}

} // namespace morvane::VideoTextRenderer
