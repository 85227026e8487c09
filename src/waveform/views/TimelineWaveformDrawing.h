#pragma once

#include "audio/VideoAudioWaveform.h"
#include "waveform/TimelineWaveformDetail.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QImage;
class QPainter;

namespace morvane {

// A peak/RMS waveform of the times start…end in `columns` columns, from the detail where it
// answers for that range (even with no columns), else from the overview. Every waveform of the
// timeline is drawn by this rule: lines mirrored about the middle, values over 1 and NaN at full
// height, one device pixel wide, the RMS lines over the peak lines, an optional baseline. Two
// drawings are equal when nothing that shows differs: details count as equal by their revision
// alone, overviews by value; a view redraws only when the drawing changed.
struct TimelineWaveformDrawing {
    std::shared_ptr<const VideoAudioWaveform> overview;
    std::shared_ptr<const TimelineWaveformDetail> detail;
    double start = 0;
    double end = 0;
    int columns = 0;
    // Device pixels a point.
    double scale = 1;
    QColor color = Qt::cyan;
    double peakOpacity = 0.35;
    double rmsOpacity = 0.9;
    bool showsBaseline = true;

    bool operator==(const TimelineWaveformDrawing& other) const;

    // The columns to draw; empty when there is nothing to draw.
    std::vector<VideoAudioWaveform::Bin> envelope() const;
    void paint(QPainter& painter, const QRectF& rect) const;

    // Draws `bins` as the first columns of `columns` that split `rect` evenly; nothing at all,
    // not even the baseline, when `bins` is empty.
    void paintColumns(QPainter& painter, const QRectF& rect,
                      const std::vector<VideoAudioWaveform::Bin>& bins) const;
    // Draws as paintColumns() does through a painter on `image` (premultiplied ARGB32, at its
    // device pixel ratio) moved by `offset` points: the same pixels, set straight into the
    // image, which spares the paint engine's line stroking for views that redraw their columns
    // often. Hands the drawing to a painter where a line would not be a plain run of pixels
    // inside the image (a baseline, a column of height 0, a line past the image's edge).
    void paintColumns(QImage& image, QPointF offset, const QRectF& rect,
                      const std::vector<VideoAudioWaveform::Bin>& bins) const;
};

} // namespace morvane
