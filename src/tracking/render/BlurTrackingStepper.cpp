/*
 * Runs one tracking pass as a small state machine. `advance` checks for cuts, then picks one path:
 * the first step, normal tracking, recovery after a loss, or the face guide. The path reports
 * supported or lost, and `advance` turns that into the flags and the recorded sample. Follower
 * answers go through `taken`, which alone replaces the box, its template and its plane together
 * after the first step; the guided path moves the box without touching the other two. Times must
 * not go backwards, since cuts and motion limits are measured from earlier steps.
 */
#include "tracking/render/BlurTrackingStepper.h"

#include "core/MorvaneError.h"
#include "tracking/render/BlurTrackingBox.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane {
namespace {

// A step moves the box at most this part of its diagonal per 1/30 s, within these bounds.
constexpr double diagonalPerInterval = 0.35;
constexpr double leastLimit = 0.012;
constexpr double mostLimit = 0.08;
constexpr double mostIntervals = 3;
// The follower's box keeps the seed's size within these ratios.
constexpr double leastSizeRatio = 0.5;
constexpr double mostSizeRatio = 1.8;
// The look-alike check of a jump of half the box or more.
constexpr double jumpFraction = 0.5;
constexpr double jumpReachFraction = 0.25;
constexpr double jumpMostReach = 0.04;
constexpr double jumpScore = 0.9;
constexpr double jumpMargin = 0.001;
// A face-guided run looks for its face during this many seconds after the last one found.
constexpr double faceRecoverySeconds = 0.6;
// Times within this of the start are the start's own frame.
constexpr double startTolerance = 1e-4;

double smallerSide(const QRectF& box) {
    return std::min(box.width(), box.height());
}

// Measured against the seed, not the last box, so size changes cannot add up: a seed 0.2 wide
// admits answers from 0.1 to 0.36.
bool ofSizeOf(const QRectF& answer, const QRectF& seed) {
    const double widthRatio = answer.width() / seed.width();
    const double heightRatio = answer.height() / seed.height();
    return widthRatio >= leastSizeRatio && widthRatio <= mostSizeRatio &&
           heightRatio >= leastSizeRatio && heightRatio <= mostSizeRatio;
}

} // namespace

// The frame of one step, produced on first use.
class BlurTrackingStepper::Frame {
public:
    explicit Frame(const FrameProducer& producer) : producer(producer) {}

    const QImage& image() {
        // Kept after the first call, so the follower, the detector and the plane work on the same
        // picture and the producer runs once. A null picture throws before anything is kept.
        if (!picture) {
            QImage made = producer();
            if (made.isNull())
                throw MorvaneError(MorvaneError::Case::frameUnavailable);
            picture = std::move(made);
        }
        return *picture;
    }

    const BlurTrackingPlane& plane() {
        if (!grey)
            grey = BlurTrackingPlane::of(image());
        return *grey;
    }

private:
    // A reference, not a copy: a Frame must not outlive the `advance` call whose argument it
    // points to.
    const FrameProducer& producer;
    std::optional<QImage> picture;
    std::optional<BlurTrackingPlane> grey;
};

BlurTrackingStepper::BlurTrackingStepper(Setup setup)
    : seed(setup.seed), start(setup.start), cuts(std::move(setup.cuts)),
      cameraFraming(setup.cameraFraming), follower(std::move(setup.follower)),
      faceDetector(std::move(setup.faceDetector)), box(setup.seed), previousTime(setup.start),
      cameraCenter(setup.seed.center()), lastSupportedTime(setup.start) {
    // The first sample exists before any step and counts as confident; `record` replaces it if the
    // step at the start turns out lost.
    recorded.push_back(
        ReframeSample{start, cameraCenter.x(), cameraCenter.y(), true, setup.incomingCenter});
}

// A seed of 0.1 × 0.1 gives about 0.049 for 1/30 s and 0.148 for 0.1 s; one of 0.3 × 0.4 would
// give 0.175 and is held to 0.08 per interval.
double BlurTrackingStepper::motionLimit(const QSizeF& size, double elapsed) {
    return std::clamp(diagonalPerInterval * std::hypot(size.width(), size.height()), leastLimit,
                      mostLimit) *
           std::clamp(elapsed * 30, 1.0, mostIntervals);
}

void BlurTrackingStepper::advance(double time, const FrameProducer& frameImage) {
    Frame frame(frameImage);
    // The interval is open at the previous time and closed at this one, so a cut exactly on a
    // frame counts at that frame, and one at the start does not count. `cutLost` is never cleared:
    // from then on no path runs and no frame is produced.
    if (std::any_of(cuts.begin(), cuts.end(),
                    [&](double cut) { return previousTime < cut && cut <= time; }))
        lost = cutLost = true;
    std::optional<Outcome> outcome;
    // The guide is asked even while `lost` is set, so one missed face does not end the guided run.
    // The follower does not take over from it.
    const bool faceGuided = initialized && !cutLost && faceGuide;
    if (faceGuided)
        outcome = faceGuidedStep(frame, time);
    else if (!lost)
        outcome = initialized ? trackingStep(frame, time) : firstStep(frame);
    else if (!cutLost)
        outcome = recoveryStep(frame);
    if (outcome == Outcome::supported) {
        lost = false;
        lastSupportedTime = time;
        // The guided step has already set the camera point itself; the box centre would overwrite
        // it with a place moved by the frame's edge.
        if (!faceGuided)
            cameraCenter = box.center();
    } else if (outcome == Outcome::lost) {
        lost = true;
    }
    record(time);
    initialized = true;
    previousTime = time;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::firstStep(Frame& frame) {
    // Producing the plane first also produces the picture, so a producer error is thrown here and
    // not swallowed by the catch below.
    const BlurTrackingPlane& plane = frame.plane();
    recent = BlurTrackingAppearance(plane, seed);
    lastSupportedPlane = plane;
    if (cameraFraming) {
        try {
            faceGuide = BlurTrackingFaceGuide::make(*faceDetector, frame.image(), plane, seed);
        } catch (const std::exception&) {
            // Tracked without a guide.
        }
    }
    const bool flat = recent->isFlat();
    // Seeded even when the template is flat, because `recoveryStep` asks the follower on the next
    // frames.
    follower->seed(frame.image(), seed);
    return flat ? Outcome::lost : Outcome::supported;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::trackingStep(Frame& frame, double time) {
    const std::optional<vision::BoxFollower::Observation> observation =
        follower->update(frame.image());
    if (!observation || observation->confidence < consideredConfidence)
        return Outcome::lost;
    const QRectF& answer = observation->box;
    // This path runs only if the last step was supported, so `box` dates from `previousTime` and
    // the elapsed time fits the distance.
    if (!ofSizeOf(answer, seed) ||
        BlurTrackingBox::distance(answer, box) > motionLimit(seed.size(), time - previousTime))
        return Outcome::lost;
    return taken(frame, answer, observation->confidence >= strongConfidence);
}

BlurTrackingStepper::Outcome BlurTrackingStepper::recoveryStep(Frame& frame) {
    // The follower looks for the subject again by itself: only a sure answer brings it back,
    // and it may come back far from where it was lost.
    const std::optional<vision::BoxFollower::Observation> observation =
        follower->update(frame.image());
    if (!observation || observation->confidence < strongConfidence ||
        !ofSizeOf(observation->box, seed))
        return Outcome::lost;
    // A strong answer skips the template match, but the look-alike check still applies.
    return taken(frame, observation->box, true);
}

BlurTrackingStepper::Outcome BlurTrackingStepper::taken(Frame& frame, const QRectF& answer,
                                                        bool strong) {
    const BlurTrackingPlane& plane = frame.plane();
    // Only the answer's centre is used; its size served the gate alone.
    const QRectF rect =
        BlurTrackingBox::bounded(BlurTrackingBox::centered(seed.size(), answer.center()));
    BlurTrackingAppearance look(plane, rect);
    // An answer between the gates is taken where it still shows what the last taken one did.
    if ((!strong && !recent->matches(look)) || jumpsToLookAlike(rect))
        return Outcome::lost;
    // Replaced only after both checks, which compare with the last taken box, template and plane.
    box = rect;
    recent = std::move(look);
    lastSupportedPlane = plane;
    return Outcome::supported;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::faceGuidedStep(Frame& frame, double time) {
    // Counted from the last supported frame, not the last step, so misses add up towards the limit
    // and widen the guide's reach meanwhile.
    const double elapsed = time - lastSupportedTime;
    if (elapsed > faceRecoverySeconds)
        return Outcome::lost;
    const std::optional<QRectF> found =
        faceGuide->locate(*faceDetector, frame.image(), frame.plane(), seed.size(), elapsed);
    if (!found)
        return Outcome::lost;
    box = BlurTrackingBox::bounded(*found);
    // Only the point is clamped here, not the whole box: a centre at x 0.05 with a width of 0.2
    // moves the box centre to 0.1 but leaves the camera at 0.05.
    cameraCenter = QPointF(std::clamp(found->center().x(), 0.0, 1.0),
                           std::clamp(found->center().y(), 0.0, 1.0));
    return Outcome::supported;
}

bool BlurTrackingStepper::jumpsToLookAlike(const QRectF& chosen) const {
    if (BlurTrackingBox::distance(chosen, box) < jumpFraction * smallerSide(box) ||
        !lastSupportedPlane)
        return false;
    // For a box of 0.2 × 0.1 the check starts at a jump of 0.05 and searches 0.025 around the new
    // place. It searches the old plane: a hit means the same look was already there while the
    // subject was elsewhere.
    const double reach = std::min(jumpReachFraction * smallerSide(box), jumpMostReach);
    return recent->locate(*lastSupportedPlane, chosen, reach, std::nullopt, jumpScore, jumpMargin)
        .has_value();
}

void BlurTrackingStepper::record(double time) {
    const QPointF center = cameraFraming ? cameraCenter : box.center();
    // A step at the start adds no second sample; if lost, it rewrites the first one as not
    // confident and keeps its incoming centre.
    if (time > start + startTolerance) {
        recorded.push_back(ReframeSample{time, center.x(), center.y(), !lost, std::nullopt});
    } else if (lost) {
        const auto incoming = recorded.front().incomingCenter;
        recorded.front() = ReframeSample{start, center.x(), center.y(), false, incoming};
    }
}

} // namespace morvane
