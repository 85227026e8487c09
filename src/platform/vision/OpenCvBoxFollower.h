#pragma once

#include "platform/vision/BoxFollower.h"

#include <memory>

namespace morvane::vision {

// The box follower: a correlation filter of its own on a small grey picture (see
// CorrelationFilter), points followed forward and back (BoxFlow), the subject's colours and grey
// template learnt while it is sure of them (BoxLook), and OpenCV's CSRT tracker (discriminative
// correlation filters with channel and spatial reliability) for large boxes and for the pictures
// its own measures doubt; every few pictures a small box is matched against its seed's picture,
// which keeps the filter from drifting off a subject that still looks as it did. A box
// seeded on a frontal face is also held on it by OpenCV's face cascade, looked for around the box
// every few pictures. Its confidence says whether the box is still on the subject: how far the
// filter's peak stands out of its response, how like the subject's colours are, and whether the
// peak lies where the box is, each against what they were while sure, smoothed over the last
// pictures; a cut (the whole picture changed), the box leaving the picture or the colours changing
// at once lose the subject. Once lost, the answers (where CSRT stands, confidence at most 0.1) go
// on until the subject is found again: the filter and the template are searched around where it
// would be had it gone on, farther each picture, and a place that looks like it on two pictures in
// a row brings it back with the place's confidence. The same picture again gets the same answer.
// Seeding forgets everything followed before. The box keeps the seed's size.
class OpenCvBoxFollower : public BoxFollower {
public:
    OpenCvBoxFollower();
    ~OpenCvBoxFollower() override;

    // A box under 2 pixels a side is followed at 2. Throws std::runtime_error when the box
    // holds no pixel of the picture, or when OpenCV refuses it.
    void seed(const QImage& picture, const QRectF& box) override;
    // Throws std::runtime_error when OpenCV fails.
    std::optional<Observation> update(const QImage& picture) override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace morvane::vision
