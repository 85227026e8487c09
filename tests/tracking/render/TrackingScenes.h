#pragma once

#include "platform/vision/BoxFollower.h"
#include "platform/vision/PersonDetector.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane::test {

// A smooth grey texture (random blobs about an eighth of its side), the same for the same seed.
QImage blobTexture(int side, unsigned seed = 7);

// A frame of `size` in `background` grey with the blob texture drawn into each normalised rect.
QImage sceneWith(QSize size, const std::vector<QRectF>& squares, int background = 90);

// A follower that answers from a script and counts its calls. The counters live apart, so that
// a test still reads them once the follower belongs to a stepper.
class ScriptedFollower : public vision::BoxFollower {
public:
    struct Counts {
        int seeds = 0;
        int updates = 0;
        std::vector<QRectF> seededBoxes;
    };

    // The answers of successive updates; none once the script is used up.
    std::deque<std::optional<Observation>> answers;
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();

    void seed(const QImage& picture, const QRectF& box) override;
    std::optional<Observation> update(const QImage& picture) override;
};

// A follower that finds the one textured square of a picture of flat grey (128): sure of the box
// of the seed's size around the pixels more than 12 levels off that grey, and sure of nothing
// (confidence 0, the box where it was) where there are none.
class SquareFinder : public vision::BoxFollower {
public:
    void seed(const QImage& picture, const QRectF& box) override;
    std::optional<Observation> update(const QImage& picture) override;

private:
    std::optional<QRectF> box;
};

// A detector whose faces come from a function of the call's number (from 0); it counts calls.
class ScriptedFaces : public vision::PersonDetector {
public:
    std::function<std::vector<QRectF>(int call)> faces;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    Detections detect(const QImage& picture, const CancellationTokenPtr& token) override;
};

} // namespace morvane::test
