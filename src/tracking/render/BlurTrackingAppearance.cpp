#include "tracking/render/BlurTrackingAppearance.h"

#include "tracking/render/BlurTrackingBox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace morvane {
namespace {

// At most this many commonly visible samples make a partial comparison impossible.
constexpr int fewestCommonSamples = 8;
// Coarse peaks kept for the fine pass, and places refined to a quarter pixel.
constexpr std::size_t peakCount = 4;
constexpr std::size_t refinedCount = 4;
// The fine pass searches this many pixels around each seed.
constexpr int fineReach = 4;

struct Candidate {
    QRectF rect;
    double score = 0;
};

struct Peak {
    int x = 0;
    int y = 0;
    double score = 0;
};

} // namespace

namespace {

// The grey levels of `box` on `plane` at the template's points, row by row, and whether each
// point lay on the frame (outside it the edge pixels are sampled); whether all of them did.
bool sampleBox(const BlurTrackingPlane& plane, const QRectF& box, double* values, bool* visible) {
    constexpr int columns = BlurTrackingAppearance::columns;
    constexpr int rows = BlurTrackingAppearance::rows;
    const double width = plane.width;
    const double height = plane.height;
    // A column's place depends on the column alone: worked out once for all rows.
    struct Column {
        int x0 = 0;
        int x1 = 0;
        double fx = 0;
        bool visible = false;
    };
    std::array<Column, columns> places;
    for (int j = 0; j < columns; ++j) {
        const double x = (box.x() + (j + 0.5) / columns * box.width()) * width - 0.5;
        const double cx = std::clamp(x, 0.0, width - 1);
        Column& place = places[std::size_t(j)];
        place.x0 = int(std::floor(cx));
        place.x1 = std::min(place.x0 + 1, plane.width - 1);
        place.fx = cx - place.x0;
        place.visible = x >= -0.5 && x < width - 0.5;
    }
    bool fullyVisible = true;
    int k = 0;
    for (int i = 0; i < rows; ++i) {
        const double y = (box.y() + (i + 0.5) / rows * box.height()) * height - 0.5;
        const bool rowVisible = y >= -0.5 && y < height - 0.5;
        const double cy = std::clamp(y, 0.0, height - 1);
        const int y0 = int(std::floor(cy));
        const int y1 = std::min(y0 + 1, plane.height - 1);
        const double fy = cy - y0;
        for (const Column& place : places) {
            const double fx = place.fx;
            values[k] =
                ((1 - fy) * ((1 - fx) * plane.at(place.x0, y0) + fx * plane.at(place.x1, y0)) +
                 fy * ((1 - fx) * plane.at(place.x0, y1) + fx * plane.at(place.x1, y1))) /
                255.0;
            const bool seen = rowVisible && place.visible;
            visible[k] = seen;
            fullyVisible = fullyVisible && seen;
            ++k;
        }
    }
    return fullyVisible;
}

// The mean of the values and the sum of their squared differences from it.
std::pair<double, double> spreadOf(const double* values) {
    constexpr int count = BlurTrackingAppearance::count;
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += values[k];
    const double mean = sum / count;
    double variance = 0;
    for (int k = 0; k < count; ++k)
        variance += (values[k] - mean) * (values[k] - mean);
    return {mean, variance};
}

} // namespace

BlurTrackingAppearance::BlurTrackingAppearance(const BlurTrackingPlane& plane, const QRectF& box) {
    std::array<double, count> sampled;
    std::array<bool, count> seen;
    fullyVisible = sampleBox(plane, box, sampled.data(), seen.data());
    values.assign(sampled.begin(), sampled.end());
    visible.assign(seen.begin(), seen.end());
    std::tie(mean, variance) = spreadOf(sampled.data());
}

double BlurTrackingAppearance::correlationAt(const BlurTrackingPlane& plane,
                                             const QRectF& box) const {
    std::array<double, count> sampled;
    std::array<bool, count> seen;
    // Only a template wholly in sight on both sides is compared here; the others as templates.
    if (!fullyVisible || !sampleBox(plane, box, sampled.data(), seen.data()))
        return correlation(BlurTrackingAppearance(plane, box));
    const auto [otherMean, otherVariance] = spreadOf(sampled.data());
    if (isFlat() || !(otherVariance >= flatVariance))
        return -1;
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += (values[k] - mean) * (sampled[k] - otherMean);
    return sum / std::sqrt(variance * otherVariance);
}

bool BlurTrackingAppearance::isFlat() const {
    return !(variance >= flatVariance);
}

std::optional<BlurTrackingAppearance::Agreement>
BlurTrackingAppearance::partialAgreement(const BlurTrackingAppearance& other) const {
    std::vector<int> common;
    common.reserve(count);
    for (int k = 0; k < count; ++k)
        if (visible[k] && other.visible[k])
            common.push_back(k);
    if (int(common.size()) < fewestCommonSamples)
        return std::nullopt;
    const double n = double(common.size());
    double sumA = 0;
    double sumB = 0;
    double absolute = 0;
    for (const int k : common) {
        sumA += values[k];
        sumB += other.values[k];
        absolute += std::abs(values[k] - other.values[k]);
    }
    const double meanA = sumA / n;
    const double meanB = sumB / n;
    double covariance = 0;
    double varianceA = 0;
    double varianceB = 0;
    for (const int k : common) {
        const double a = values[k] - meanA;
        const double b = other.values[k] - meanB;
        covariance += a * b;
        varianceA += a * a;
        varianceB += b * b;
    }
    if (!(std::min(varianceA, varianceB) >= flatVariance))
        return std::nullopt;
    return Agreement{covariance / std::sqrt(varianceA * varianceB), absolute / n};
}

double BlurTrackingAppearance::correlation(const BlurTrackingAppearance& other) const {
    if (fullyVisible && other.fullyVisible) {
        if (isFlat() || other.isFlat())
            return -1;
        double sum = 0;
        for (int k = 0; k < count; ++k)
            sum += (values[k] - mean) * (other.values[k] - other.mean);
        return sum / std::sqrt(variance * other.variance);
    }
    const auto agreement = partialAgreement(other);
    return agreement ? agreement->correlation : -1;
}

bool BlurTrackingAppearance::matches(const BlurTrackingAppearance& other) const {
    if (fullyVisible && other.fullyVisible) {
        double absolute = 0;
        for (int k = 0; k < count; ++k)
            absolute += std::abs(values[k] - other.values[k]);
        const double mad = absolute / count;
        if (isFlat() || other.isFlat())
            return mad < 0.04;
        const double c = correlation(other);
        return c > 0.55 && (mad < 0.23 || c > 0.75);
    }
    const auto agreement = partialAgreement(other);
    return agreement && agreement->correlation > 0.8 && agreement->mae < 0.23;
}

std::optional<BlurTrackingAppearance::Found>
BlurTrackingAppearance::locate(const BlurTrackingPlane& plane, const QRectF& near, double radius,
                               const std::optional<QRectF>& predicted, double minimumScore,
                               double minimumMargin) const {
    if (isFlat())
        return std::nullopt;
    const double width = plane.width;
    const double height = plane.height;
    const bool exhaustive = minimumMargin > 0;
    const int rx = int(std::ceil(radius * width));
    const int ry = int(std::ceil(radius * height));
    const int step = exhaustive ? 1 : 4;
    const QRectF unit(0, 0, 1, 1);

    std::vector<Candidate> candidates;
    Candidate best{BlurTrackingBox::bounded(near), -1};
    // Takes a box's score; a score strictly above the best so far makes it the best.
    const auto take = [&](const QRectF& rect, double value) {
        if (exhaustive)
            candidates.push_back({rect, value});
        if (value > best.score)
            best = {rect, value};
        return value;
    };
    const auto score = [&](const QRectF& rect) { return take(rect, correlationAt(plane, rect)); };
    // The scores of the whole-pixel moves already made: the passes overlap, and a box scored
    // again scores the same.
    std::map<std::pair<int, int>, double> scored;
    // The score of near moved by whole pixels (kept inside the frame); none when that box is
    // not searched.
    const auto evaluate = [&](int dx, int dy) -> std::optional<double> {
        const QRectF rect = BlurTrackingBox::bounded(near.translated(dx / width, dy / height));
        const QRectF inside = rect.intersected(unit);
        if (inside.isEmpty() ||
            !(BlurTrackingBox::area(inside) / std::max(BlurTrackingBox::area(rect), 1e-6) > 0) ||
            BlurTrackingBox::distance(rect, near) > radius)
            return std::nullopt;
        const auto [known, added] = scored.try_emplace({dx, dy}, 0.0);
        if (added)
            known->second = correlationAt(plane, rect);
        return take(rect, known->second);
    };

    evaluate(0, 0);
    // The coarse grid, remembering the best offset and up to four peaks, highest first. With a
    // margin, a point close to a peak replaces it only when it scores higher.
    int bestX = 0;
    int bestY = 0;
    std::vector<Peak> peaks;
    const double suppression =
        std::max(0.4 * std::min(near.height() * height, near.width() * width), 4.0);
    for (int dy = -ry; dy <= ry; dy += step) {
        for (int dx = -rx; dx <= rx; dx += step) {
            const double bestBefore = best.score;
            const auto value = evaluate(dx, dy);
            if (!value)
                continue;
            if (best.score > bestBefore) {
                bestX = dx;
                bestY = dy;
            }
            if (exhaustive) {
                const auto close = std::find_if(peaks.begin(), peaks.end(), [&](const Peak& peak) {
                    return std::hypot(peak.x - dx, peak.y - dy) < suppression;
                });
                if (close != peaks.end()) {
                    if (!(*value > close->score))
                        continue;
                    peaks.erase(close);
                }
            }
            peaks.push_back({dx, dy, *value});
            std::stable_sort(peaks.begin(), peaks.end(),
                             [](const Peak& a, const Peak& b) { return a.score > b.score; });
            if (peaks.size() > peakCount)
                peaks.pop_back();
        }
    }

    // The fine pass, pixel by pixel around each seed; equal seeds are searched again.
    std::vector<std::pair<int, int>> seeds{{0, 0}, {bestX, bestY}};
    for (const Peak& peak : peaks)
        seeds.emplace_back(peak.x, peak.y);
    if (predicted)
        seeds.emplace_back(int(std::lround((predicted->x() - near.x()) * width)),
                           int(std::lround((predicted->y() - near.y()) * height)));
    for (const auto& [sx, sy] : seeds)
        for (int y = sy - fineReach; y <= sy + fineReach; ++y)
            for (int x = sx - fineReach; x <= sx + fineReach; ++x)
                evaluate(x, y);

    const double apart = 0.5 * std::min(near.width(), near.height());
    if (exhaustive) {
        // Quarter-pixel refinement around the best places that lie apart from each other,
        // neither kept inside the frame nor tested against it.
        std::vector<Candidate> sorted = candidates;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
        std::vector<QRectF> taken;
        for (const Candidate& candidate : sorted) {
            if (taken.size() == refinedCount)
                break;
            if (std::none_of(taken.begin(), taken.end(), [&](const QRectF& rect) {
                    return BlurTrackingBox::distance(rect, candidate.rect) < apart;
                }))
                taken.push_back(candidate.rect);
        }
        for (const QRectF& rect : taken)
            for (int qy = -3; qy <= 3; ++qy)
                for (int qx = -3; qx <= 3; ++qx) {
                    const QRectF moved = rect.translated(qx * 0.25 / width, qy * 0.25 / height);
                    if (BlurTrackingBox::distance(moved, near) <= radius)
                        score(moved);
                }
    }

    if (!(best.score >= minimumScore))
        return std::nullopt;
    if (exhaustive) {
        double runnerUp = -1;
        for (const Candidate& candidate : candidates)
            if (BlurTrackingBox::distance(candidate.rect, best.rect) >= apart)
                runnerUp = std::max(runnerUp, candidate.score);
        if (!(best.score - runnerUp >= minimumMargin))
            return std::nullopt;
    }
    return Found{best.rect, best.score};
}

} // namespace morvane
