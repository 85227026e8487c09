#pragma once

#include "tracking/render/BlurTrackingPlane.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace morvane {

// What a box of a frame looks like to the tracker: its grey levels sampled at 32 × 24 points on
// a plane, with the measures that compare two such templates and the local search that finds
// one on another plane. In every comparison the receiver is the stored template and the
// argument the one sampled afresh.
struct BlurTrackingAppearance {
    static constexpr int columns = 32;
    static constexpr int rows = 24;
    static constexpr int count = columns * rows;
    // Below this `variance` a template is flat: too little texture to correlate.
    static constexpr double flatVariance = 0.1;

    // Grey levels 0…1, row by row from the top.
    std::vector<double> values;
    // Whether each sample's position lay on the frame (outside it the edge pixels are sampled).
    std::vector<bool> visible;
    bool fullyVisible = true;
    double mean = 0;
    // The sum of the squared differences from `mean`, not divided by the count.
    double variance = 0;

    // The template of `box` (normalised, origin at the top left) on `plane`.
    BlurTrackingAppearance(const BlurTrackingPlane& plane, const QRectF& box);

    bool isFlat() const;

    // Over the samples visible in both templates: their correlation and their mean absolute
    // difference. None with fewer than 8 such samples, or when either side is flat over them.
    struct Agreement {
        double correlation = 0;
        double mae = 0;
    };
    std::optional<Agreement> partialAgreement(const BlurTrackingAppearance& other) const;

    // −1…1; −1 also when the templates cannot be compared (flat, too little in common).
    double correlation(const BlurTrackingAppearance& other) const;
    // The correlation with the template of `box` on `plane`, without keeping that template.
    double correlationAt(const BlurTrackingPlane& plane, const QRectF& box) const;

    // Whether `other` still shows this template's subject.
    bool matches(const BlurTrackingAppearance& other) const;

    struct Found {
        QRectF rect;
        double score = 0;
    };
    // Where this template lies on `plane` within `radius` (normalised distance between centres)
    // of `near`, a box of near's size kept inside the frame. A positive `minimumMargin` searches
    // every pixel, refines the best places to a quarter pixel and asks the best to beat any
    // place half a box away by that margin; otherwise the search walks a 4-pixel grid.
    // `predicted`, when given, is searched around too. None when nothing scores
    // `minimumScore`, when the margin fails, or at once for a flat template.
    std::optional<Found> locate(const BlurTrackingPlane& plane, const QRectF& near, double radius,
                                const std::optional<QRectF>& predicted, double minimumScore,
                                double minimumMargin) const;
};

} // namespace morvane
