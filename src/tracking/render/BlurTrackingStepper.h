#pragma once

#include "core/ReframeSample.h"
#include "platform/vision/BoxFollower.h"
#include "platform/vision/PersonDetector.h"
#include "tracking/render/BlurTrackingAppearance.h"
#include "tracking/render/BlurTrackingFaceGuide.h"
#include "tracking/render/BlurTrackingPlane.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// One tracking run: follows a box of the seed's size from frame to frame and records one
// sample per frame, confident where the box was found and at the last accepted place where it
// was lost. The box follower's answer is taken by its confidence (whether it is still on the
// subject): from `strongConfidence` on as it is, from `consideredConfidence` on where the last
// taken box's template still matches it; never further than the motion limit, nor in a jump onto
// a look-alike of the subject that stood there before. Once lost, the follower looks for the
// subject again by itself, for as long as the run goes, and a strong answer brings it back
// wherever it lies. In a camera-framing run, a selection holding one face is followed by the face
// detector alone, for as long as the face is found within 0.6 s of the last one. A scene cut
// loses the rest of the run. Boxes are normalised, origin at the top left. The stepper lives on
// one worker thread; `advance` is called once per frame in time order.
class BlurTrackingStepper {
public:
    struct Setup {
        // The box at the start; every tracked box has its size.
        QRectF seed;
        // The run's start time on the step's own time axis, seconds.
        double start = 0;
        // Scene-cut times on that axis.
        std::vector<double> cuts;
        // Samples carry the camera centre (the face's place in a face-guided run) instead of
        // the box centre.
        bool cameraFraming = false;
        // The incoming centre of the first sample.
        std::optional<ReframeSample::Center> incomingCenter;
        // Both required. The detector serves this stepper alone while it steps.
        std::unique_ptr<vision::BoxFollower> follower;
        std::shared_ptr<vision::PersonDetector> faceDetector;
    };

    // Produces the frame being stepped; throws what keeps it from doing so.
    using FrameProducer = std::function<QImage()>;

    // The gates on the follower's confidence, calibrated on the hand-marked evaluation set of
    // the tests (tests/data/tracks; bench/TrackerAccuracyBench prints the calibration). The box
    // follower alone on its twelve tracks answers 178 times on the subject at the marks (10th
    // percentile 0.89, median 0.99) and 114 times where the subject is hidden, gone or more than
    // 0.1 of the width away (median 0.04; 29 % from 0.35 on, where it follows something else
    // sure of it). Its confidence lies near 0 or near 1: any gate from 0.2 to 0.55 keeps 98 to
    // 99 % of the answers on the subject and 29 to 30 % of the others. Below 0.35 the follower
    // itself holds the subject lost; from 0.55 on its own measures agree without the template.
    static constexpr double consideredConfidence = 0.35;
    static constexpr double strongConfidence = 0.55;

    explicit BlurTrackingStepper(Setup setup);

    // Steps to the frame at `time`. The producer is called at most once, and only when the
    // frame's pixels are needed; a null picture from it is MorvaneError(frameUnavailable). The
    // errors of the producer, the follower and the face detector pass through; what the step
    // changed before is kept, and the stepper is not to be used further.
    void advance(double time, const FrameProducer& frameImage);

    // The largest move of the box centre accepted in one step: 35 % of the seed's diagonal per
    // 1/30 s (between 0.012 and 0.08), times the 1/30-s intervals elapsed (1 to 3).
    static double motionLimit(const QSizeF& size, double elapsed);

    const std::vector<ReframeSample>& samples() const { return recorded; }
    // The last accepted box.
    const QRectF& previous() const { return box; }
    // Where the camera looks: the last accepted box's centre, or the face's place in a
    // face-guided run.
    QPointF cameraPoint() const { return cameraCenter; }
    // Whether the subject is lost at the last step.
    bool isLost() const { return lost; }
    // Whether a frame has been stepped.
    bool hasStepped() const { return initialized; }
    // The time of the last step (the start before the first).
    double lastStepTime() const { return previousTime; }

private:
    // Where a path ends: whether the frame is supported.
    enum class Outcome { supported, lost };

    class Frame;

    Outcome firstStep(Frame& frame);
    Outcome trackingStep(Frame& frame, double time);
    Outcome faceGuidedStep(Frame& frame, double time);
    Outcome recoveryStep(Frame& frame);
    // The answer taken at the seed's size, where a weak one (`strong` false) still matches the
    // last taken template and it is no jump onto a look-alike.
    Outcome taken(Frame& frame, const QRectF& answer, bool strong);
    // Whether the subject's picture already stood near `chosen` on the last supported frame:
    // then a jump there goes to a look-alike.
    bool jumpsToLookAlike(const QRectF& chosen) const;
    void record(double time);

    QRectF seed;
    double start = 0;
    std::vector<double> cuts;
    bool cameraFraming = false;
    std::unique_ptr<vision::BoxFollower> follower;
    std::shared_ptr<vision::PersonDetector> faceDetector;
    QRectF box;
    double previousTime = 0;
    // The last taken box's template.
    std::optional<BlurTrackingAppearance> recent;
    QPointF cameraCenter;
    std::optional<BlurTrackingPlane> lastSupportedPlane;
    std::optional<BlurTrackingFaceGuide> faceGuide;
    std::vector<ReframeSample> recorded;
    bool lost = false;
    bool cutLost = false;
    bool initialized = false;
    double lastSupportedTime = 0;
};

} // namespace morvane
