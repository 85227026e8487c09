/*
 * Draws subtitle text into transparent images and encodes them as PNG. Layout and box geometry are
 * computed in units of the full frame, and only the painter's transform maps them to output
 * pixels, so a reduced picture or a cut-out region keeps the line breaks of the full one. The
 * public functions bitmap and regionBitmap check sizes and choose that transform, then drawn does
 * the layout and painting. Failures are thrown as SubtitleError.
 */
#include "subtitles/SubtitleRenderer.h"

#include "platform/image/FastPng.h"
#include "subtitles/SubtitleBoxGeometry.h"
#include "subtitles/SubtitleError.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace morvane::SubtitleRenderer {

namespace {

const QString drawingFailed = QStringLiteral("Не удалось подготовить изображение субтитров.");
const QString encodingFailed = QStringLiteral("Не удалось сохранить слой субтитров.");

// 72 dots per inch, so that a font's point size is its pixel size.
constexpr int dotsPerMeter = 2835;

QString fontFamily() {
    // The font is registered once, on the first call, and its family name is kept. If it cannot be
    // loaded, the list is empty and the fixed name is used instead.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/morvane/fonts/DejaVuSans-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }();
    return family;
}

QImage transparentImage(QSize size) {
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    // A failed allocation is passed on as a null image, which drawn turns into an error.
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage has uninitialised pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    return image;
}

bool validSize(int width, int height) {
    return width >= 1 && width <= 8192 && height >= 1 && height <= 8192;
}

// The text laid out for a W-wide picture: lines of the widest line's width, centred, wrapped
// at words (a word longer than a line is broken), from y = 0, measured on a 72 dpi device.
struct Laid {
    // QTextLayout cannot be copied; holding it by pointer lets Laid be returned by value.
    std::unique_ptr<QTextLayout> layout;
    QSizeF size; // widest line, height of all lines with their leading
};

Laid layOut(const QString& text, const SubtitleStyle& style, int width) {
    // Static, so it outlives the layouts measured on it. It has the resolution of the painted
    // images, which keeps measured and drawn sizes in agreement.
    static const QImage device = transparentImage(QSize(1, 1));
    Laid result;
    result.layout = std::make_unique<QTextLayout>(
        text, font(SubtitleBoxGeometry::pointSizeOf(style, width)), &device);
    QTextLayout& layout = *result.layout;
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const double lineWidth = SubtitleBoxGeometry::maximumWidthOf(style, width);
    double y = 0;
    double widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Leading must be switched on before height() is read, or the stacked lines and the total
        // height would leave it out. The width must be set before the line is measured, since that
        // is what breaks the text.
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    result.size = QSizeF(widest, y);
    return result;
}

// The picture of `text` drawn in W × H units through `frameToRaster` onto a transparent
// picture of `raster` pixels.
QImage drawn(const QString& text, const SubtitleStyle& style, int width, int height, QSize raster,
             const QTransform& frameToRaster, std::optional<SubtitleTextRange> highlightedRange,
             std::optional<double> animationElapsed, std::optional<double> animationRemaining) {
    if (!style.isValid())
        throw SubtitleError(drawingFailed);
    QImage image = transparentImage(raster);
    if (image.isNull())
        throw SubtitleError(drawingFailed);
    // Comes after the allocation, so empty text still gives a transparent picture of the requested
    // size.
    if (text.isEmpty())
        return image;

    const Laid laid = layOut(text, style, width);
    const QTextLayout& layout = *laid.layout;
    const SubtitleBoxGeometry g = SubtitleBoxGeometry::of(style, width, height, laid.size,
                                                          animationElapsed, animationRemaining);

    QVector<QTextLayout::FormatRange> highlight;
    // A range that does not fit the text is ignored, not shortened: location 4 with length 2 in a
    // text of 5 units draws no highlight.
    if (style.highlightWords && highlightedRange && highlightedRange->location >= 0 &&
        highlightedRange->length > 0 &&
        highlightedRange->location + highlightedRange->length <= text.size()) {
        QTextCharFormat format;
        format.setForeground(highlightColor(style.color));
        highlight.push_back(
            {int(highlightedRange->location), int(highlightedRange->length), format});
    }

    // Plate, outline and text fade as one: drawn on a layer of their own, then laid down once
    // with the pose's opacity.
    const bool fades = g.pose.opacity < 1;
    // Without the layer, the overlapping parts would each be blended separately and the plate and
    // outline would show through the half-faded text.
    QImage layer = fades ? transparentImage(raster) : QImage();
    if (fades && layer.isNull())
        throw SubtitleError(drawingFailed);
    QPainter painter(fades ? &layer : &image);
    if (!painter.isActive())
        throw SubtitleError(drawingFailed);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(frameToRaster);
    // Combined with the transform already set, so the pose acts first, in frame units, and the
    // result is then mapped to the raster.
    painter.setTransform(g.poseTransform, true);

    if (g.plate) {
        QPainterPath plate;
        plate.addRoundedRect(*g.plate, g.plateRadius, g.plateRadius);
        painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.7f));
    }
    const QPointF origin = g.box.topLeft();
    // The outline is the same text drawn in black at each offset, so it has to come before the
    // coloured text that covers its middle.
    if (style.outline) {
        painter.setPen(Qt::black);
        for (const QPointF& offset : g.outlineOffsets)
            layout.draw(&painter, origin + offset);
    }
    painter.setPen(textColor(style.color));
    // The highlight's foreground replaces the pen colour inside its range only.
    layout.draw(&painter, origin, highlight);
    // Painting must be finished before the layer is read below or the image is returned.
    painter.end();

    if (fades) {
        // A fresh painter has no transform, so the layer, which already contains the pose and the
        // scaling, lands pixel for pixel.
        QPainter composer(&image);
        composer.setOpacity(g.pose.opacity);
        composer.drawImage(0, 0, layer);
    }
    return image;
}

} // namespace

// Shrinks to the limit but does not enlarge. 1920 × 1080 with limit 960 gives 960 × 540; 8000 × 2
// with limit 100 would round the height to 0, so it is raised to 1.
QSize rasterSize(int width, int height, std::optional<int> maximumDimension) {
    if (!maximumDimension)
        return {width, height};
    const int longer = std::max(width, height);
    if (*maximumDimension >= longer)
        return {width, height};
    const double ratio = double(*maximumDimension) / longer;
    return {std::max(int(std::round(ratio * width)), 1),
            std::max(int(std::round(ratio * height)), 1)};
}

QColor textColor(const QString& name) {
    if (name == u"yellow")
        return QColor::fromRgbF(1, 0.88f, 0.18f);
    if (name == u"mint")
        return QColor::fromRgbF(0.43f, 0.85f, 0.73f);
    // White also serves for every unrecognised name.
    return QColor::fromRgbF(1, 1, 1);
}

// Yellow text is highlighted in mint and everything else in yellow, so the highlight differs from
// the text colour.
QColor highlightColor(const QString& name) {
    return name == u"yellow" ? textColor(QStringLiteral("mint"))
                             : textColor(QStringLiteral("yellow"));
}

QFont font(double pointSize) {
    QFont result(fontFamily());
    result.setBold(true);
    result.setHintingPreference(QFont::PreferNoHinting);
    // Qt accepts only point sizes above zero.
    result.setPointSizeF(std::max(pointSize, 0.01));
    return result;
}

// Goes through the same layout and geometry calls as drawn, so the box matches what is painted for
// equal arguments.
SubtitleBoxGeometry geometry(const QString& text, const SubtitleStyle& style, int width, int height,
                             std::optional<double> animationElapsed,
                             std::optional<double> animationRemaining) {
    return SubtitleBoxGeometry::of(style, width, height, layOut(text, style, width).size,
                                   animationElapsed, animationRemaining);
}

QSizeF textSize(const QString& text, const SubtitleStyle& style, int width) {
    return layOut(text, style, width).size;
}

QImage bitmap(const QString& text, const SubtitleStyle& style, int width, int height,
              std::optional<SubtitleTextRange> highlightedRange,
              std::optional<double> animationElapsed, std::optional<double> animationRemaining,
              std::optional<int> maximumDimension) {
    if (!validSize(width, height))
        throw SubtitleError(drawingFailed);
    // Each side is rounded on its own, so the two scale factors below may differ slightly: 1920 ×
    // 1080 with limit 100 becomes 100 × 56, not 56.25.
    const QSize raster = rasterSize(width, height, maximumDimension);
    return drawn(
        text, style, width, height, raster,
        QTransform::fromScale(double(raster.width()) / width, double(raster.height()) / height),
        highlightedRange, animationElapsed, animationRemaining);
}

QImage regionBitmap(const QString& text, const SubtitleStyle& style, int width, int height,
                    const QRect& region, std::optional<SubtitleTextRange> highlightedRange,
                    std::optional<double> animationElapsed,
                    std::optional<double> animationRemaining) {
    // An empty region or one reaching outside the frame is refused. The translation moves the
    // region's corner to the origin: with a region at (100, 50), that frame point lands on pixel
    // (0, 0).
    if (!validSize(width, height) || region.isEmpty() ||
        !QRect(0, 0, width, height).contains(region))
        throw SubtitleError(drawingFailed);
    // Whole pixels only, so every edge falls on the same pixel grid as in the whole picture.
    return drawn(text, style, width, height, region.size(),
                 QTransform::fromTranslate(-region.x(), -region.y()), highlightedRange,
                 animationElapsed, animationRemaining);
}

QByteArray encodedPng(const QImage& picture) {
    QByteArray data = image::fastPng(picture);
    // An empty result is the encoder's sign of failure here.
    if (data.isEmpty())
        throw SubtitleError(encodingFailed);
    return data;
}

QByteArray png(const QString& text, const SubtitleStyle& style, int width, int height,
               std::optional<SubtitleTextRange> highlightedRange,
               std::optional<double> animationElapsed, std::optional<double> animationRemaining) {
    return encodedPng(
        bitmap(text, style, width, height, highlightedRange, animationElapsed, animationRemaining));
}

} // namespace morvane::SubtitleRenderer
