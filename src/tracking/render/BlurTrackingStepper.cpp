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
// Predictions are made over at most this many seconds, from samples this far apart.
constexpr double longestPrediction = 0.1;
constexpr double shortestSampleStep = 1e-4;
// The follower's box keeps the seed's size within these ratios.
constexpr double leastSizeRatio = 0.5;
constexpr double mostSizeRatio = 1.8;
// Both templates agree with a strong follower answer at this correlation.
constexpr double strongAgreement = 0.8;
// The motion-limited searches: their least score, and the first frame's template wins outright
// from `originWins`; the follower wins over the last frame's template within `followerLead`.
constexpr double searchScore = 0.8;
constexpr double originWins = 0.9;
constexpr double followerLead = 0.015;
// The wide searches (when the follower gives nothing, and during recovery).
constexpr double wideRadius = 0.22;
constexpr double wideScore = 0.94;
constexpr double wideMargin = 0.06;
// The look-alike check of a jump of half the box or more.
constexpr double jumpFraction = 0.5;
constexpr double jumpReachFraction = 0.25;
constexpr double jumpMostReach = 0.04;
constexpr double jumpScore = 0.9;
constexpr double jumpMargin = 0.001;
// The follower keeps its own track while it lies this part of the seed's smaller side from the
// chosen box; otherwise it is seeded anew there.
constexpr double followerAgreement = 0.12;
// A lost subject is looked for during this many seconds after the last supported frame.
constexpr double recoverySeconds = 0.6;
// Times within this of the start are the start's own frame.
constexpr double startTolerance = 1e-4;

double smallerSide(const QRectF& box) {
    return std::min(box.width(), box.height());
}

} // namespace

// The frame of one step, produced on first use.
class BlurTrackingStepper::Frame {
public:
    explicit Frame(const FrameProducer& producer) : producer(producer) {}

    const QImage& image() {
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
    const FrameProducer& producer;
    std::optional<QImage> picture;
    std::optional<BlurTrackingPlane> grey;
};

BlurTrackingStepper::BlurTrackingStepper(Setup setup)
    : seed(setup.seed), start(setup.start), cuts(std::move(setup.cuts)),
      cameraFraming(setup.cameraFraming), follower(std::move(setup.follower)),
      faceDetector(std::move(setup.faceDetector)), box(setup.seed), previousTime(setup.start),
      cameraCenter(setup.seed.center()), lastSupportedTime(setup.start) {
    recorded.push_back(
        ReframeSample{start, cameraCenter.x(), cameraCenter.y(), true, setup.incomingCenter});
}

double BlurTrackingStepper::motionLimit(const QSizeF& size, double elapsed) {
    return std::clamp(diagonalPerInterval * std::hypot(size.width(), size.height()), leastLimit,
                      mostLimit) *
           std::clamp(elapsed * 30, 1.0, mostIntervals);
}

std::optional<QRectF> BlurTrackingStepper::predicted(double elapsed) const {
    if (recorded.size() < 2 || !(elapsed <= longestPrediction))
        return std::nullopt;
    const ReframeSample& before = recorded[recorded.size() - 2];
    const ReframeSample& last = recorded.back();
    const double step = last.time - before.time;
    if (!before.confident || !last.confident || !(std::abs(step) > shortestSampleStep))
        return std::nullopt;
    return box.translated(elapsed * (last.centerX - before.centerX) / step,
                          elapsed * (last.centerY - before.centerY) / step);
}

void BlurTrackingStepper::advance(double time, const FrameProducer& frameImage) {
    Frame frame(frameImage);
    if (std::any_of(cuts.begin(), cuts.end(),
                    [&](double cut) { return previousTime < cut && cut <= time; }))
        lost = cutLost = true;
    std::optional<Outcome> outcome;
    const bool faceGuided = initialized && !cutLost && faceGuide;
    if (faceGuided)
        outcome = faceGuidedStep(frame, time);
    else if (!lost)
        outcome = initialized ? trackingStep(frame, time) : firstStep(frame);
    else if (!cutLost)
        outcome = recoveryStep(frame, time);
    if (outcome == Outcome::supported) {
        lost = false;
        lastSupportedTime = time;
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
    const BlurTrackingPlane& plane = frame.plane();
    origin = recent = BlurTrackingAppearance(plane, seed);
    lastSupportedPlane = plane;
    try {
        faceGuide = BlurTrackingFaceGuide::make(*faceDetector, frame.image(), plane, seed);
    } catch (const std::exception&) {
        // Tracked without a guide.
    }
    const bool flat = origin->isFlat();
    follower->seed(frame.image(), seed);
    return flat ? Outcome::lost : Outcome::supported;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::trackingStep(Frame& frame, double time) {
    const BlurTrackingPlane& plane = frame.plane();
    const std::optional<vision::BoxFollower::Observation> observation =
        follower->update(frame.image());
    const double elapsed = time - previousTime;
    const double limit = motionLimit(seed.size(), elapsed);
    const std::optional<QRectF> ahead = predicted(elapsed);

    // The follower's answer, taken at the seed's size where the last template still matches it.
    struct Followed {
        QRectF rect;
        BlurTrackingAppearance look;
        double recentScore = 0;
        double originScore = 0;
    };
    std::optional<Followed> followed;
    if (observation && observation->confidence >= consideredConfidence) {
        const QRectF& answer = observation->box;
        const double widthRatio = answer.width() / seed.width();
        const double heightRatio = answer.height() / seed.height();
        if (widthRatio >= leastSizeRatio && widthRatio <= mostSizeRatio &&
            heightRatio >= leastSizeRatio && heightRatio <= mostSizeRatio &&
            BlurTrackingBox::distance(answer, box) <= limit) {
            const QRectF rect =
                BlurTrackingBox::bounded(BlurTrackingBox::centered(seed.size(), answer.center()));
            BlurTrackingAppearance look(plane, rect);
            if (recent->matches(look)) {
                const double recentScore = recent->correlation(look);
                const double originScore = origin->correlation(look);
                followed = Followed{rect, std::move(look), recentScore, originScore};
            }
        }
    }

    std::optional<QRectF> chosen;
    std::optional<BlurTrackingAppearance> chosenLook;
    bool tookFollower = false;
    const auto chooseFollowed = [&] {
        tookFollower = true;
        chosen = followed->rect;
        chosenLook = followed->look;
    };
    if (followed && observation->confidence >= strongConfidence &&
        followed->recentScore >= strongAgreement && followed->originScore >= strongAgreement) {
        chooseFollowed();
    } else if (const auto found = origin->locate(plane, box, limit, ahead, searchScore, 0);
               found && found->score >= originWins) {
        chosen = found->rect;
    } else if (const auto again = recent->locate(plane, box, limit, ahead, searchScore, 0)) {
        // The search is there to catch a follower on the wrong thing, not to refine a sure one:
        // a template holding still background scores best where the box stood, so a search
        // close to a strong answer would hold the box back a little every frame, lagging ever
        // further behind a subject moving over a textured, unmoving background.
        if (followed && (again->score <= followed->recentScore + followerLead ||
                         (observation->confidence >= strongConfidence &&
                          followed->recentScore >= strongAgreement &&
                          BlurTrackingBox::distance(again->rect, followed->rect) <
                              followerAgreement * smallerSide(seed)))) {
            chooseFollowed();
        } else {
            chosen = again->rect;
        }
    } else if (followed) {
        chooseFollowed();
    } else if (origin->fullyVisible) {
        if (const auto wide = origin->locate(plane, box, std::max(limit, wideRadius), std::nullopt,
                                             wideScore, wideMargin))
            chosen = wide->rect;
    }
    if (!chosen || jumpsToLookAlike(*chosen))
        return Outcome::lost;

    box = *chosen;
    recent = chosenLook ? std::move(*chosenLook) : BlurTrackingAppearance(plane, *chosen);
    lastSupportedPlane = plane;
    // The follower is seeded anew where the run stands when it strayed, and also when an answer
    // of its own was taken as it turned weak: its confidence is its agreement with the picture
    // it was seeded on, which fades as the subject passes over other background, and a follower
    // held to an outdated picture would soon be ignored while still on the subject. A follower
    // that has not been strong since its seed is left to learn (seeding costs about as much as
    // following).
    if (observation && observation->confidence >= strongConfidence)
        followerStrong = true;
    if (!observation ||
        !(BlurTrackingBox::distance(observation->box, *chosen) <
          followerAgreement * smallerSide(seed)) ||
        (tookFollower && followerStrong && observation->confidence < strongConfidence)) {
        follower->seed(frame.image(), *chosen);
        followerStrong = false;
    }
    return Outcome::supported;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::faceGuidedStep(Frame& frame, double time) {
    const double elapsed = time - lastSupportedTime;
    if (elapsed > recoverySeconds)
        return Outcome::lost;
    const std::optional<QRectF> found =
        faceGuide->locate(*faceDetector, frame.image(), frame.plane(), seed.size(), elapsed);
    if (!found)
        return Outcome::lost;
    box = BlurTrackingBox::bounded(*found);
    cameraCenter = QPointF(std::clamp(found->center().x(), 0.0, 1.0),
                           std::clamp(found->center().y(), 0.0, 1.0));
    return Outcome::supported;
}

BlurTrackingStepper::Outcome BlurTrackingStepper::recoveryStep(Frame& frame, double time) {
    if (time - lastSupportedTime > recoverySeconds || !origin || !recent || !origin->fullyVisible)
        return Outcome::lost;
    const BlurTrackingPlane& plane = frame.plane();
    const auto fromOrigin =
        origin->locate(plane, box, wideRadius, std::nullopt, wideScore, wideMargin);
    const auto fromRecent =
        recent->locate(plane, box, wideRadius, std::nullopt, wideScore, wideMargin);
    std::optional<QRectF> candidate;
    if (fromOrigin && fromRecent) {
        if (BlurTrackingBox::distance(fromOrigin->rect, fromRecent->rect) < 0.5 * smallerSide(seed))
            candidate = fromRecent->rect;
    } else if (fromOrigin) {
        candidate = fromOrigin->rect;
    } else if (fromRecent) {
        candidate = fromRecent->rect;
    }
    if (!candidate || jumpsToLookAlike(*candidate))
        return Outcome::lost;
    box = *candidate;
    recent = BlurTrackingAppearance(plane, *candidate);
    lastSupportedPlane = plane;
    follower->seed(frame.image(), *candidate);
    followerStrong = false;
    return Outcome::supported;
}

bool BlurTrackingStepper::jumpsToLookAlike(const QRectF& chosen) const {
    if (BlurTrackingBox::distance(chosen, box) < jumpFraction * smallerSide(box) ||
        !lastSupportedPlane)
        return false;
    const double reach = std::min(jumpReachFraction * smallerSide(box), jumpMostReach);
    return recent->locate(*lastSupportedPlane, chosen, reach, std::nullopt, jumpScore, jumpMargin)
        .has_value();
}

void BlurTrackingStepper::record(double time) {
    const QPointF center = cameraFraming ? cameraCenter : box.center();
    if (time > start + startTolerance) {
        recorded.push_back(ReframeSample{time, center.x(), center.y(), !lost, std::nullopt});
    } else if (lost) {
        const auto incoming = recorded.front().incomingCenter;
        recorded.front() = ReframeSample{start, center.x(), center.y(), false, incoming};
    }
}

} // namespace morvane
