/*
 * Draws each operation of a selection as its own byte mask of the box and folds the masks together
 * in the order given. A brush stroke needs only its points and radii, while an object polygon is
 * laid over the frame, a crop around it goes to the instance finder, and the instances with enough
 * cells inside the polygon are fetched as one soft mask. Both kinds come back with width × height
 * bytes, so the merge pairs them byte by byte. Order matters: a removing operation only lowers
 * what earlier ones have drawn.
 */
#include "tracking/render/VideoObjectSelectionRenderer.h"

#include "core/MorvaneError.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane::VideoObjectSelectionRenderer {
namespace {

// The margin follows the longer side of the polygon's box within these limits: 200 px gives 12, 50
// px would give 3 and is raised to 4, 1000 px would give 60 and is cut to 48.
constexpr double marginShare = 0.06;
constexpr double leastMargin = 4;
constexpr double largestMargin = 48;
// Thinner polygons select nothing.
constexpr double thinnestPolygon = 2;
// An instance is chosen with at least this many cells inside the polygon, and at least half.
constexpr int fewestInsideCells = 4;

using Mask = std::vector<std::uint8_t>;

// The subject instances inside the polygon, drawn over the box.
Mask object(const QImage& image, const QRectF& roi, int width, int height,
            const std::vector<VideoObjectSelection::Point>& points,
            vision::ForegroundInstances& instances, const CancellationTokenPtr& token) {
    Mask mask(std::size_t(width) * std::size_t(height), 0);
    QPolygonF polygon;
    for (const VideoObjectSelection::Point& point : points)
        polygon << QPointF(roi.x() + point.x * roi.width(), roi.y() + point.y * roi.height());
    const QRectF bounds = polygon.boundingRect().intersected(QRectF(image.rect()));
    if (bounds.isEmpty() || bounds.width() < thinnestPolygon || bounds.height() < thinnestPolygon)
        return mask;
    const double margin = std::clamp(marginShare * std::max(bounds.width(), bounds.height()),
                                     leastMargin, largestMargin);
    const QRect crop =
        bounds.adjusted(-margin, -margin, margin, margin).toAlignedRect().intersected(image.rect());
    const QImage picture = image.copy(crop);
    if (picture.isNull())
        throw MorvaneError(MorvaneError::Case::frameUnavailable);

    // The crop has whole-pixel edges, so this shift moves the polygon into the crop's own
    // coordinates without rounding it.
    const QPolygonF local = polygon.translated(-crop.topLeft());
    const auto observation = instances.observe(picture, {local.boundingRect(), local}, token);
    // Checked before the empty result, so that a cancel during the observation is not taken for a
    // polygon with nothing in it.
    checkCancellation(token);
    if (!observation)
        return mask;
    // The observation's area in frame pixels.
    const QRectF area = QRectF(observation->area).translated(crop.topLeft());
    const QImage& labels = observation->labels;
    int total[256] = {};
    int inside[256] = {};
    for (int row = 0; row < labels.height(); ++row) {
        const uchar* line = labels.constScanLine(row);
        for (int column = 0; column < labels.width(); ++column) {
            const int label = line[column];
            if (label == 0)
                continue;
            ++total[label];
            // Cells are tested by their centres in frame pixels, hence against the unshifted
            // polygon: with an area 100 px wide from x = 20 and 50 columns, column 10 lies at 20 +
            // 10.5 × 2 = 41.
            const QPointF centre(area.x() + (column + 0.5) * area.width() / labels.width(),
                                 area.y() + (row + 0.5) * area.height() / labels.height());
            if (polygon.containsPoint(centre, Qt::OddEvenFill))
                ++inside[label];
        }
    }
    // Doubling the inside count keeps the half exact in integers: 5 of 10 cells pass, 5 of 11 do
    // not. An instance with 3 of 3 cells inside still fails the least count.
    std::vector<int> chosen;
    for (const int label : observation->instances)
        if (label > 0 && label < 256 && inside[label] >= fewestInsideCells &&
            2 * inside[label] >= total[label])
            chosen.push_back(label);
    if (chosen.empty())
        return mask;
    const vision::ForegroundInstances::SoftMask soft = instances.softMask(*observation, chosen);
    if (soft.width < 1 || soft.height < 1 ||
        soft.values.size() != std::size_t(soft.width) * std::size_t(soft.height))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return vision::maskBytes(soft, area, roi, width, height);
}

} // namespace

Mask brush(const VideoObjectSelection::Operation& operation, int width, int height) {
    const double rx = operation.radiusX * width;
    const double ry = operation.radiusY * height;
    // The negated comparisons refuse NaN as well as zero; both radii are divisors below.
    if (!(rx > 0) || !(ry > 0))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    QImage canvas(width, height, QImage::Format_Grayscale8);
    if (canvas.isNull())
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    canvas.fill(0);
    {
        // This block ends the painter before the canvas rows are read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // One drawing unit is one radius, so a pen 2 units wide is the brush's ellipse.
        painter.scale(rx, ry);
        // Points are divided by the radii because the painter multiplies them back: x = 0.5 on a
        // width of 200 with rx = 20 becomes 5 units, drawn at pixel 100.
        std::vector<QPointF> points;
        for (const VideoObjectSelection::Point& point : operation.points)
            points.emplace_back(point.x * width / rx, point.y * height / ry);
        if (points.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(points[0].x() - 1, points[0].y() - 1, 2, 2));
        } else if (points.size() > 1) {
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(points.data(), int(points.size()));
        }
    }
    Mask mask(std::size_t(width) * std::size_t(height));
    // Copied row by row because QImage pads its scan lines to four bytes: a row 10 pixels wide
    // takes 12.
    for (int row = 0; row < height; ++row)
        std::copy_n(canvas.constScanLine(row), width, mask.begin() + std::ptrdiff_t(row) * width);
    return mask;
}

Mask pixels(const QImage& image, const QRectF& roi, int width, int height,
            const VideoObjectSelection& selection, vision::ForegroundInstances& instances,
            const CancellationTokenPtr& token) {
    if (!selection.isValid() || width < 1 || width > largestSide || height < 1 ||
        height > largestSide)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // Looked up over the whole selection first, so a failing polygon is forgiven even when the
    // kept stroke comes after it.
    const bool keepsBrush = std::any_of(
        selection.operations.begin(), selection.operations.end(), [](const auto& operation) {
            return operation.kind == VideoObjectSelection::Kind::brush && operation.keep;
        });
    Mask accumulated(std::size_t(width) * std::size_t(height), 0);
    for (const VideoObjectSelection::Operation& operation : selection.operations) {
        checkCancellation(token);
        Mask drawn;
        if (operation.kind == VideoObjectSelection::Kind::brush) {
            drawn = brush(operation, width, height);
        } else {
            try {
                drawn = object(image, roi, width, height, operation.points, instances, token);
            } catch (const CancelledError&) {
                // Cancellation must leave before the general handler, which could otherwise skip
                // it like a failed polygon.
                throw;
            } catch (const std::exception&) {
                if (!keepsBrush)
                    throw;
                continue; // An empty mask merges to nothing.
            }
        }
        // The added 127 rounds the division to the nearest value: removing with 128 from 200 gives
        // (127 × 200 + 127) / 255 = 100.
        for (std::size_t i = 0; i < accumulated.size(); ++i)
            accumulated[i] = operation.keep
                                 ? std::max(accumulated[i], drawn[i])
                                 : std::uint8_t(((255 - drawn[i]) * accumulated[i] + 127) / 255);
    }
    return accumulated;
}

} // namespace morvane::VideoObjectSelectionRenderer
