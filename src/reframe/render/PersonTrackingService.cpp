/*
 * Finds people on one frame so that a subject can be chosen, and follows chosen subjects through a
 * time range to make a 9:16 plan for each. prepare() reads and searches the frame, and its boxes,
 * normalised to the frame, have the form that track() and trackMany() accept. The tracking calls
 * refuse bad arguments before the tracker starts, then turn each raw track into a smoothed plan.
 * The service keeps no state between calls beyond its detector and tracker.
 */
#include "reframe/render/PersonTrackingService.h"

#include "core/MorvaneError.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/TrackingPathSmoother.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/TrackingUnavailableError.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

double areaOf(const SubjectBox& box) {
    return box.width * box.height;
}

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

// Valid boxes, largest first, the input order kept among equal areas.
std::vector<SubjectBox> largestFirst(const std::vector<SubjectBox>& boxes) {
    std::vector<SubjectBox> valid;
    std::copy_if(boxes.begin(), boxes.end(), std::back_inserter(valid),
                 [](const SubjectBox& box) { return box.isValid(); });
    std::stable_sort(valid.begin(), valid.end(), [](const SubjectBox& a, const SubjectBox& b) {
        return areaOf(a) > areaOf(b);
    });
    return valid;
}

// B lies mostly inside A, or the two overlap by more than half.
bool covered(const SubjectBox& a, const SubjectBox& b) {
    const double left = std::max(a.x, b.x);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double top = std::max(a.y, b.y);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    // Boxes that only touch do not overlap, and the negated test also rejects NaN coordinates.
    if (!(right > left && bottom > top))
        return false;
    const double inter = (right - left) * (bottom - top);
    // The first ratio is one-sided: it asks how much of B, the newcomer, lies in A. A face of area
    // 0.01 wholly inside a body of area 0.24 scores 1 there but only about 0.04 on the second,
    // shared-area ratio. The small floor prevents division by zero.
    return inter / std::max(areaOf(b), 0.000001) > PersonTrackingService::containmentLimit ||
           inter / std::max(areaOf(a) + areaOf(b) - inter, 0.000001) >
               PersonTrackingService::overlapLimit;
}

// Candidates are also compared with what earlier calls put into the result, so a list passed first
// wins over later ones. Within one list the larger box wins.
void accept(const std::vector<SubjectBox>& candidates, std::vector<SubjectBox>& result) {
    for (const SubjectBox& box : largestFirst(candidates))
        if (std::none_of(result.begin(), result.end(),
                         [&](const SubjectBox& taken) { return covered(taken, box); }))
            result.push_back(box);
}

void checkRange(double start, double end, std::int64_t sourceWidth, std::int64_t sourceHeight) {
    // The length is measured at 15 samples per second, the lower of the two rates trackMany()
    // uses, so a range accepted here fits the budget at that rate.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start >= 0) || !(start < end) ||
        (end - start) * 15 > PersonTrackingService::sampleBudget || sourceWidth < 18 ||
        sourceWidth > VerticalReframe::maximumSourceSide || sourceHeight < 32 ||
        sourceHeight > VerticalReframe::maximumSourceSide)
        refuseRange();
}

void checkSubject(const SubjectBox& subject) {
    // A box may pass the right or bottom edge by the tolerance and is still accepted.
    const double limit = 1 + PersonTrackingService::edgeTolerance;
    if (!subject.isValid() || subject.x + subject.width > limit ||
        subject.y + subject.height > limit)
        refuseRange();
}

// Larger frames for a subject that would be under 48 pixels on a frame 640 pixels long.
int trackerFrameSize(const std::vector<SubjectBox>& subjects, std::int64_t sourceWidth,
                     std::int64_t sourceHeight) {
    // The shortest side of all the subjects in source pixels, so one small subject decides the
    // frame size for the whole group.
    double side = std::numeric_limits<double>::infinity();
    for (const SubjectBox& subject : subjects)
        side = std::min(
            {side, subject.width * double(sourceWidth), subject.height * double(sourceHeight)});
    const double k = 640.0 / double(std::max(sourceWidth, sourceHeight));
    // On a 1920x1080 source k is 1/3: a subject 0.06 wide is 115 pixels there and 38 after
    // scaling, which selects 1280, while 0.08 gives 51 and selects 960. Sources no longer than 640
    // pixels are not scaled up for this test.
    return (k >= 1 ? side : side * k) < 48 ? 1280 : 960;
}

} // namespace

// The tracker may be null, in which case trackMany() throws TrackingUnavailableError; prepare()
// needs only the detector.
PersonTrackingService::PersonTrackingService(std::shared_ptr<vision::PersonDetector> detector,
                                             std::shared_ptr<ObjectTracker> tracker)
    : detector(std::move(detector)), tracker(std::move(tracker)) {}

TrackingSetup PersonTrackingService::prepare(const QString& url, double time,
                                             const CancellationTokenPtr& token) const {
    checkCancellation(token);
    const double duration = av::MediaAsset::open(url).duration();
    // The end itself is excluded: a 10-second file accepts 9.9 but not 10. The negated comparisons
    // refuse NaN as well.
    if (!std::isfinite(time) || !(time >= 0) || !std::isfinite(duration) || !(time < duration))
        refuseRange();
    av::ImageGenerator generator(url);
    generator.setAppliesPreferredTransform(true);
    generator.setMaximumSize(QSize(chooserFrameSize, chooserFrameSize));
    generator.setTolerance(0, 0);
    TrackingSetup setup;
    setup.image = AnalysisVideoFrame::image(generator, time, duration, token).image;
    setup.time = time;
    checkCancellation(token);

    const vision::PersonDetector::Detections found = detector->detect(setup.image, token);
    std::vector<SubjectBox> humans;
    // Both lists go into one, so a person found as a body and as an upper body appears twice until
    // mergedCandidates() drops the covered box.
    for (const auto* list : {&found.bodies, &found.upperBodies})
        for (const vision::PersonDetector::Box& body : *list)
            if (body.confidence > humanConfidence)
                humans.push_back(SubjectBox::fromRect(body.rect));
    std::vector<SubjectBox> faces;
    for (const vision::PersonDetector::Box& face : found.faces) {
        if (!(face.confidence > faceConfidence))
            continue;
        const QRectF& r = face.rect;
        // Adds 15% of the width on each side and 10% of the height above and below: a face of 0.10
        // by 0.20 becomes 0.13 by 0.24. The result is then cut to the frame, which a face near an
        // edge would otherwise leave.
        const QRectF widened =
            r.adjusted(-0.15 * r.width(), -0.1 * r.height(), 0.15 * r.width(), 0.1 * r.height());
        faces.push_back(SubjectBox::fromRect(widened.intersected(QRectF(0, 0, 1, 1))));
    }
    setup.candidates = mergedCandidates(humans, faces);
    checkCancellation(token);
    return setup;
}

std::vector<SubjectBox>
PersonTrackingService::mergedCandidates(const std::vector<SubjectBox>& humans,
                                        const std::vector<SubjectBox>& faces) {
    std::vector<SubjectBox> result;
    // People go first, so a face covered by an accepted person is dropped and a face without one
    // stays as its own candidate.
    accept(humans, result);
    accept(faces, result);
    // The final order is left to right, then top to bottom, no longer by size.
    std::stable_sort(result.begin(), result.end(), [](const SubjectBox& a, const SubjectBox& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    return result;
}

VerticalReframe PersonTrackingService::track(const QString& url, double start, double end,
                                             const SubjectBox& subject, std::int64_t sourceWidth,
                                             std::int64_t sourceHeight, const Progress& onProgress,
                                             const CancellationTokenPtr& token) const {
    // front() is valid because trackMany() either throws or returns one plan for each subject.
    return trackMany(url, start, end, {subject}, sourceWidth, sourceHeight, onProgress, token)
        .front();
}

std::vector<VerticalReframe>
PersonTrackingService::trackMany(const QString& url, double start, double end,
                                 const std::vector<SubjectBox>& subjects, std::int64_t sourceWidth,
                                 std::int64_t sourceHeight, const Progress& onProgress,
                                 const CancellationTokenPtr& token) const {
    // The range is checked before the tracker, so a bad range is reported as such even when no
    // tracker is available.
    checkRange(start, end, sourceWidth, sourceHeight);
    if (!tracker)
        throw TrackingUnavailableError();
    if (subjects.empty() || subjects.size() > maximumSubjectCount)
        refuseRange();
    for (const SubjectBox& subject : subjects)
        checkSubject(subject);
    const int frameSize = trackerFrameSize(subjects, sourceWidth, sourceHeight);
    const double count = double(subjects.size());

    std::vector<VerticalReframe> plans;
    for (std::size_t index = 0; index < subjects.size(); ++index) {
        checkCancellation(token);
        ObjectTracker::Request request;
        request.url = url;
        request.region.start = start;
        request.region.end = end;
        request.region.box = subjects[index];
        request.from = start;
        request.sourceWidth = sourceWidth;
        request.sourceHeight = sourceHeight;
        // 30 frames per second while the whole range fits the budget at that rate, otherwise 15,
        // which checkRange() has already shown to fit.
        request.analysisFrameRate = (end - start) * 30 <= sampleBudget ? 30 : 15;
        request.maximumDimension = frameSize;
        const VideoBlurRegion tracked = tracker->track(
            request,
            [&onProgress, index, count](double fraction) {
                // Each subject owns an equal share of the progress: with two subjects, the second
                // one at 0.5 reports 0.75.
                if (onProgress)
                    onProgress((fraction + double(index)) / count);
            },
            token);

        VerticalReframe plan;
        plan.start = start;
        plan.end = end;
        plan.sourceWidth = sourceWidth;
        plan.sourceHeight = sourceHeight;
        plan.subject = subjects[index];
        plan.outputWidth = planOutputWidth;
        // A track without samples is passed on as an empty path, and the validity check below
        // decides about it.
        plan.samples = TrackingPathSmoother::smoothed(
            tracked.samples ? tracked.samples->vector() : std::vector<ReframeSample>{});
        // One invalid plan fails the whole call, and the plans already finished for other subjects
        // are discarded with it.
        if (!plan.isValid())
            throw MorvaneError(MorvaneError::Case::frameUnavailable);
        plans.push_back(std::move(plan));
    }
    // A cancellation that arrives during the last subject's run still throws here, before
    // completion is reported.
    checkCancellation(token);
    if (onProgress)
        onProgress(1.0);
    return plans;
}

} // namespace morvane
