/*
 * Turns bins into vertical lines centred on the rectangle, one line a column for the peak and a
 * second one over it for the RMS. paint() takes its bins from envelope(), while callers with bins
 * of their own use paintColumns(). The QImage overload computes the pixels itself when each line
 * fits simple conditions and otherwise hands the whole job to the QPainter overload. The two share
 * the same geometry and opacities, so a change to one must be made in the other to keep their
 * output alike.
 */
#include "waveform/views/TimelineWaveformDrawing.h"

#include <QImage>
#include <QPainter>
#include <QRgba64>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A NaN draws at full height and values above 1 are cut to 1. The test is needed because std::min
// would return the NaN itself here.
double height(float value) {
    return std::isnan(value) ? 1.0 : std::min(double(value), 1.0);
}

// Each channel of `x` times `a`/255, rounded as the raster engine blends.
QRgb byteMultiplied(QRgb x, uint a) {
    // Works on two channels at once, red and blue here and alpha and green below, each with eight
    // spare bits above it for the product. Adding the product's high byte and 128 before the shift
    // divides by 255 with rounding: 200 times 128 is 25600, plus 100 plus 128 is 25828, and the
    // shift gives 100.
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

} // namespace

bool TimelineWaveformDrawing::operator==(const TimelineWaveformDrawing& other) const {
    if (start != other.start || end != other.end || columns != other.columns ||
        scale != other.scale)
        return false;
    // Details are compared by revision alone, without going through their bins.
    if (bool(detail) != bool(other.detail) ||
        (detail && detail->revision != other.detail->revision))
        return false;
    if (bool(overview) != bool(other.overview) ||
        (overview && overview != other.overview && *overview != *other.overview))
        return false;
    return color == other.color && peakOpacity == other.peakOpacity &&
           rmsOpacity == other.rmsOpacity && showsBaseline == other.showsBaseline;
}

std::vector<VideoAudioWaveform::Bin> TimelineWaveformDrawing::envelope() const {
    // The detail is used only if it can answer for the whole range; otherwise the overview answers
    // for all of it, and the two are not mixed here.
    if (detail)
        if (auto bins = detail->envelope(start, end, columns))
            return std::move(*bins);
    if (overview)
        return overview->envelope(start, end, columns);
    return {};
}

void TimelineWaveformDrawing::paint(QPainter& painter, const QRectF& rect) const {
    paintColumns(painter, rect, envelope());
}

void TimelineWaveformDrawing::paintColumns(QImage& image, QPointF offset, const QRectF& rect,
                                           const std::vector<VideoAudioWaveform::Bin>& bins) const {
    if (bins.empty() || columns <= 0)
        return;
    const double ratio = image.devicePixelRatio();
    // The painter's map from points to device pixels: the move, then the pixel ratio.
    const QTransform toDevice =
        QTransform::fromTranslate(offset.x(), offset.y()) * QTransform::fromScale(ratio, ratio);
    const double mid = rect.top() + rect.height() / 2;
    // Leaves 4 points free above and below, but never less than 1 point of reach. In a rectangle
    // 40 high, half is 16, so a peak of 0.5 runs from 12 to 28.
    const double half = std::max(rect.height() / 2 - 4, 1.0);
    // A line as the raster engine runs it without antialiasing: its ends in 26.6 fixed point,
    // its pixel column the floor of x, its rows from the rounded top up to the rounded bottom.
    struct Run {
        int x;
        int top;
        int bottom;
    };
    const auto run = [&](double x, double extent, Run& made) {
        const QPointF from = toDevice.map(QPointF(x, mid - extent));
        const QPointF to = toDevice.map(QPointF(x, mid + extent));
        const auto fixed = [](double value) { return int(value * 64.); };
        // A silent bin has no height and fails here, which sends the whole call to the painter.
        if (!(from.y() < to.y()) || from.x() != to.x())
            return false;
        const int x1 = fixed(from.x());
        const int y1 = fixed(from.y());
        const int y2 = fixed(to.y());
        if (y2 - y1 <= 0)
            return false;
        // Shifting by 6 drops the 64ths: x 10.75 is 688 and falls in column 10, while y 12.5 is
        // 800 and rounds to row 13.
        made = {x1 >> 6, (y1 + 32) >> 6, (y2 + 32) >> 6};
        // The pixel loop below does no clipping, so a line that reaches outside the image must be
        // refused here.
        return made.x >= 0 && made.x < image.width() && made.top >= 0 &&
               made.bottom <= image.height();
    };
    std::vector<Run> peaks(bins.size());
    std::vector<Run> levels(bins.size());
    // The direct path knows only 32-bit premultiplied pixels, moves and scalings, and it draws no
    // baseline. All lines are worked out before the first pixel is written, so falling back starts
    // from an untouched image.
    bool plain = !showsBaseline && image.format() == QImage::Format_ARGB32_Premultiplied &&
                 toDevice.type() <= QTransform::TxScale;
    for (std::size_t i = 0; plain && i < bins.size(); ++i) {
        const double x = rect.left() + rect.width() * (double(i) + 0.5) / columns;
        plain = run(x, half * height(bins[i].peak), peaks[i]) &&
                run(x, half * height(bins[i].rms), levels[i]);
    }
    if (!plain) {
        QPainter painter(&image);
        painter.translate(offset);
        paintColumns(painter, rect, bins);
        return;
    }
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Peaks come first, so the RMS lines blend over them and the middle of a column is coloured
    // twice.
    for (const auto& [lines, opacity] : {std::pair{&peaks, peakOpacity}, {&levels, rmsOpacity}}) {
        QColor stroke = color;
        stroke.setAlphaF(float(color.alphaF() * opacity));
        // The pen's colour as the engine fills with it: premultiplied, eight bits a channel.
        const QRgb pen = qPremultiply(stroke.rgba64()).toArgb32();
        // What remains of the pixel below: an opaque pen gives 0 and replaces it, a pen with alpha
        // 102 gives 153 and keeps 60 percent.
        const uint inverse = 255 - qAlpha(pen);
        for (const Run& line : *lines)
            for (int y = line.top; y < line.bottom; ++y) {
                auto* pixel = reinterpret_cast<QRgb*>(bits + y * stride) + line.x;
                *pixel = pen + byteMultiplied(*pixel, inverse);
            }
    }
}

void TimelineWaveformDrawing::paintColumns(QPainter& painter, const QRectF& rect,
                                           const std::vector<VideoAudioWaveform::Bin>& bins) const {
    if (bins.empty() || columns <= 0)
        return;
    painter.save();
    // With antialiasing a one-pixel line could spread over two neighbouring columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double mid = rect.top() + rect.height() / 2;
    if (showsBaseline) {
        // One point wide whatever the scale.
        QColor line = color;
        line.setAlphaF(float(color.alphaF() * 0.2));
        painter.setPen(QPen(line, 1, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(rect.left(), mid), QPointF(rect.right(), mid));
    }
    const double half = std::max(rect.height() / 2 - 4, 1.0);
    // One segment per column for each of the two levels, drawn as line lists: the raster
    // engine draws one-pixel lines directly instead of stroking outlines.
    std::vector<QLineF> peaks;
    std::vector<QLineF> rms;
    peaks.reserve(bins.size());
    rms.reserve(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // The half puts the line in the middle of its column: with 200 columns over 100 points at
        // scale 2, column 0 is at 0.25 points, the centre of device pixel 0.
        const double x = rect.left() + rect.width() * (double(i) + 0.5) / columns;
        const double peak = half * height(bins[i].peak);
        const double level = half * height(bins[i].rms);
        peaks.emplace_back(x, mid - peak, x, mid + peak);
        rms.emplace_back(x, mid - level, x, mid + level);
    }
    // One device pixel in points, 0.5 at scale 2; a scale that is not positive counts as 1.
    const double width = 1 / (scale > 0 ? scale : 1);
    for (const auto& [lines, opacity] : {std::pair{&peaks, peakOpacity}, {&rms, rmsOpacity}}) {
        QColor stroke = color;
        stroke.setAlphaF(float(color.alphaF() * opacity));
        painter.setPen(QPen(stroke, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLines(lines->data(), int(lines->size()));
    }
    painter.restore();
}

} // namespace morvane
