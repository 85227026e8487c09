#pragma once

#include "core/SubjectBox.h"
#include "platform/CancellationToken.h"
#include "platform/vision/PersonDetector.h"
#include "reframe/render/ObjectTracker.h"
#include "reframe/render/TrackingSetup.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {

struct VerticalReframe;

// Finds the people on one frame of a recording and tracks chosen subjects through a range into
// 9:16 plans. Every operation blocks and is cancellable (run it on a worker through a job);
// progress is reported from the calling thread.
class PersonTrackingService {
public:
    static constexpr int chooserFrameSize = 1280;
    static constexpr double humanConfidence = 0.35;
    static constexpr double faceConfidence = 0.5;
    static constexpr double containmentLimit = 0.85;
    static constexpr double overlapLimit = 0.5;
    static constexpr double sampleBudget = 299998;
    static constexpr double edgeTolerance = 0.000001;
    static constexpr std::size_t maximumSubjectCount = 6;
    static constexpr std::int64_t planOutputWidth = 720;

    using Progress = std::function<void(double)>;

    PersonTrackingService(std::shared_ptr<vision::PersonDetector> detector,
                          std::shared_ptr<ObjectTracker> tracker);

    // The frame at `time` (seconds of the file) and the people on it. MorvaneError(invalidRange)
    // for a time outside the video.
    TrackingSetup prepare(const QString& url, double time, const CancellationTokenPtr& token) const;

    // One box per person: bodies first (largest first), then faces, each dropped when it lies
    // mostly inside, or overlaps by more than half, a box taken before; left to right, then top
    // to bottom.
    static std::vector<SubjectBox> mergedCandidates(const std::vector<SubjectBox>& humans,
                                                    const std::vector<SubjectBox>& faces);

    // The subject tracked over [start, end) into a smoothed plan 720 pixels wide.
    // MorvaneError(invalidRange) for a range, size or subject out of bounds,
    // MorvaneError(frameUnavailable) when the track gives no valid plan, TrackingUnavailableError
    // when the service has no tracker.
    VerticalReframe track(const QString& url, double start, double end, const SubjectBox& subject,
                          std::int64_t sourceWidth, std::int64_t sourceHeight,
                          const Progress& onProgress, const CancellationTokenPtr& token) const;
    // One plan per subject (1 to 6), in order; the first failure ends the call.
    std::vector<VerticalReframe> trackMany(const QString& url, double start, double end,
                                           const std::vector<SubjectBox>& subjects,
                                           std::int64_t sourceWidth, std::int64_t sourceHeight,
                                           const Progress& onProgress,
                                           const CancellationTokenPtr& token) const;

private:
    std::shared_ptr<vision::PersonDetector> detector;
    std::shared_ptr<ObjectTracker> tracker;
};

} // namespace morvane
