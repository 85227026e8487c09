#pragma once

#include "platform/vision/BoxFollower.h"

#include <memory>

namespace morvane::vision {

// The box follower on OpenCV's CSRT tracker (discriminative correlation filters with channel
// and spatial reliability; it also follows changes of scale). Seeding makes a new tracker on the
// picture. CSRT itself says only whether it found the box: when it did not, the answer is the
// box where it last was with confidence 0; otherwise the confidence is the correlation of the
// grey picture inside the box it gives with the picture inside the seed box, both sampled at
// 32 × 24, clamped to 0…1 (0 as well when either is flat).
class OpenCvBoxFollower : public BoxFollower {
public:
    OpenCvBoxFollower();
    ~OpenCvBoxFollower() override;

    // A box under 2 pixels a side is followed at 2. Throws std::runtime_error when the box
    // holds no pixel of the picture, or when OpenCV refuses it.
    void seed(const QImage& picture, const QRectF& box) override;
    // Throws std::runtime_error when OpenCV fails.
    std::optional<Observation> update(const QImage& picture) override;

    static constexpr int templateWidth = 32;
    static constexpr int templateHeight = 24;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace morvane::vision
