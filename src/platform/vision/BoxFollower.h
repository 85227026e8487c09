#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

namespace morvane::vision {

// Follows one box from picture to picture. Boxes are normalised to the picture (origin at the
// top left). One follower serves one sequence of pictures, one call at a time.
class BoxFollower {
public:
    struct Observation {
        QRectF box;
        // How sure the follower is that `box` shows what it was seeded with, 0…1.
        double confidence = 0;
    };

    virtual ~BoxFollower() = default;

    // Starts following `box` on `picture`, forgetting whatever was followed before.
    virtual void seed(const QImage& picture, const QRectF& box) = 0;
    // Where the box went on the next picture; none before the first seed.
    virtual std::optional<Observation> update(const QImage& picture) = 0;
};

} // namespace morvane::vision
