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
// was lost. The box follower's answer is taken only after checks against two templates (the
// first frame's and the last accepted frame's), which also search for the box when the follower
// fails or disagrees (a strong answer within a few pixels of the search's place keeps its own);
// a selection holding one face is followed by the face detector alone. A
// scene cut loses the rest of the run; after any other loss the subject is looked for during
// 0.6 s. Boxes are normalised, origin at the top left. The stepper lives on one worker thread;
// `advance` is called once per frame in time order.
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

    // The follower's answers below `consideredConfidence` are ignored; from `strongConfidence`
    // on, one that both templates agree with wins without a search. Measured with the CSRT
    // follower at one thread (bench/TrackingGatesBench):
    // - a 96-pixel textured square drifting over changing noise (960 × 540, 299 answers, the
    //   box at most 12 pixels off) scores 0.56 to 1 (median 0.89). On other noise CSRT's box
    //   may drift 16 pixels and grow by a fifth, scoring 0.28 to 0.36 then: considered, not
    //   strong, so the templates correct it;
    // - the same square passing 60 pixels from a mirrored copy of itself (119 answers, all on
    //   the square) scores 0.87 to 1, while a box on the copy would score 0 to 0.25 (109 of 119
    //   below 0.15);
    // - the 87 walkers of the pedestrian recording of Debian's opencv-doc (vtest.avi) marked a
    //   second apart, each followed over that second (783 answers at 10 frames a second; every
    //   walker within half its width of its marked place at the end), score 0.20 to 1 (median
    //   0.76, 59 below 0.55).
    // So no answer on the subject lies under 0.15, and 0.55 passes the square's answers and
    // 92 % of the walkers' without a search.
    static constexpr double consideredConfidence = 0.15;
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
    // The box moved on at the speed of the last two samples, when both are confident and
    // `elapsed` is at most 0.1 s.
    std::optional<QRectF> predicted(double elapsed) const;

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
    Outcome recoveryStep(Frame& frame, double time);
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
    // Whether the follower gave a strong answer since it was last seeded.
    bool followerStrong = false;
    QRectF box;
    double previousTime = 0;
    std::optional<BlurTrackingAppearance> origin;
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
