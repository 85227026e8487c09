#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::vision {

// What the smart scene analysis reads off a picture besides its people: the nearly rectangular
// shapes on it (windows, slides), a tiny colour thumbnail to compare pictures by, and an
// appearance descriptor to recognise a person by. Implementations are stateless: any thread
// may call them at any time.
class SceneVision {
public:
    // A four-cornered shape, corners normalised to the picture (origin at the top left).
    struct Quad {
        QPointF topLeft;
        QPointF topRight;
        QPointF bottomRight;
        QPointF bottomLeft;
        // How well the shape fills the rectangle around it, 0…1.
        double confidence = 0;
    };

    // A descriptor whose distances to others say how alike two crops look.
    struct Appearance {
        std::vector<float> values;
    };

    static constexpr int signatureWidth = 32;
    static constexpr int signatureHeight = 18;
    // Crops smaller than this on either side are not described.
    static constexpr int minimumCropSide = 12;

    virtual ~SceneVision() = default;

    // At most `maximumCount` quads whose corners are within `angleTolerance` degrees of
    // square, whose shorter side is at least `minimumSize` of the picture's shorter side and
    // whose side ratio is at least `minimumAspect`, with a confidence of at least
    // `minimumConfidence`; largest first.
    virtual std::vector<Quad> rectangles(const QImage& picture, double minimumSize,
                                         double minimumConfidence, double minimumAspect,
                                         int maximumCount, double angleTolerance) const = 0;
    // Red, green and blue of the picture shrunk to 32 × 18, row by row from the top left.
    virtual std::vector<std::uint8_t> signature(const QImage& picture) const = 0;
    // The appearance of a pixel rectangle of the picture; none for a crop under 12 pixels.
    virtual std::optional<Appearance> appearance(const QImage& picture,
                                                 const QRect& crop) const = 0;
    // 0 for the same look up to 1 for the most different; none for descriptors that cannot
    // be compared.
    virtual std::optional<double> distance(const Appearance& a, const Appearance& b) const = 0;
};

} // namespace morvane::vision
