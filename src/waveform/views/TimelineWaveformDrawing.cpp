#include "waveform/views/TimelineWaveformDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

double height(float value) {
    return std::isnan(value) ? 1.0 : std::min(double(value), 1.0);
}

} // namespace

bool TimelineWaveformDrawing::operator==(const TimelineWaveformDrawing& other) const {
    if (start != other.start || end != other.end || columns != other.columns ||
        scale != other.scale)
        return false;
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

void TimelineWaveformDrawing::paintColumns(QPainter& painter, const QRectF& rect,
                                           const std::vector<VideoAudioWaveform::Bin>& bins) const {
    if (bins.empty() || columns <= 0)
        return;
    painter.save();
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
        const double x = rect.left() + rect.width() * (double(i) + 0.5) / columns;
        const double peak = half * height(bins[i].peak);
        const double level = half * height(bins[i].rms);
        peaks.emplace_back(x, mid - peak, x, mid + peak);
        rms.emplace_back(x, mid - level, x, mid + level);
    }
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
