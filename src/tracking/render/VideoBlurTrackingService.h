#pragma once

#include "platform/CancellationToken.h"
#include "platform/vision/BoxFollower.h"
#include "platform/vision/PersonDetector.h"
#include "reframe/render/ObjectTracker.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundMask.h"
#include "tracking/render/ReverseTrackingFrameReader.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <functional>
#include <memory>

namespace morvane {

// The one object tracker: follows a region's box, chosen at a time, through the neighbouring
// frames of a video as its tracking canvas shows them (the source, a 9:16 crop or panels), and
// records where its centre goes as the region's samples, each confident or not. A lost subject
// still gives a sample per frame, at its last accepted place, up to the end of the range. Both
// runs block (run them on a worker through a job), report progress 0…1 from the worker only
// when it grew by more than 0.01 and 1 at the end, and throw CancelledError when the token fires;
// the caller's region is never changed.
class VideoBlurTrackingService {
public:
    using Request = ObjectTracker::Request;
    using Progress = ObjectTracker::Progress;
    using ReaderStatistics = std::function<void(const ReverseTrackingFrameReader::Statistics&)>;
    using FollowerFactory = std::function<std::unique_ptr<vision::BoxFollower>()>;
    using FaceDetectorFactory = std::function<std::shared_ptr<vision::PersonDetector>()>;

    // The most frames one run analyses.
    static constexpr double maximumAnalysedFrames = 299998;
    // The most masks of a subtitle subject before the closing one.
    static constexpr int subtitleMaskCount = 1800;

    // Follows with the OpenCV box follower, guided in camera-framing runs by the OpenCV face
    // detector.
    VideoBlurTrackingService();
    // Each run makes its follower and face detector with these; subjects are masked by `masks`.
    VideoBlurTrackingService(FollowerFactory follower, FaceDetectorFactory faceDetector,
                             VideoBlurMaskAnalysisService masks = {});

    // The region tracked forward from `from` to its end: its samples before `from` are kept, the
    // first new one records the old path's centre just before `from` as where it comes from, and
    // a last sample closes the range at its end. With `preservesSourceTiming` the source's own
    // frames are analysed (the earliest of each 1/rate slot), on the region's axis through
    // `sourceDelta` (source time minus region time); otherwise the canvas frames every 1/rate s
    // from `from`. Mask analysis is cleared.
    // MorvaneError(invalidRange) for a request out of bounds (range, box, rate 1…30, size
    // 2…4096, more than 299,998 frames, source size, a source delta without source timing or
    // with a plan, zooms or base layouts, a plan that does not cover the range), a range past
    // the file's end or a canvas that cannot be drawn yet (zooms, base layouts);
    // frameUnavailable when no frame can be analysed; the errors of decoding and following.
    VideoBlurRegion track(const Request& request, const Progress& onProgress,
                          const CancellationTokenPtr& token) const;
    // The region cut to [start, `from`] with the track followed from `from` back to its start on
    // the source's own frames (newest first, one per 1/rate slot); the track ends at `from`
    // (sure when the seed frame was) and a sample that loses the subject after a sure one
    // records the jump. A request from the region's start gives the region unchanged. Errors as
    // for `track`, the size limited to 960; source timing is not asked of it (a source delta is
    // refused).
    VideoBlurRegion trackBackward(const Request& request, const ReaderStatistics& onStatistics,
                                  const Progress& onProgress,
                                  const CancellationTokenPtr& token) const;

    // The subject that subtitles pass behind, tracked forward from its box over every canvas
    // frame of its region and masked at its tracked place: the first frame and then every frame
    // at least a 1,800th of the range after the last masked one, so that any range up to 10
    // minutes stays within 1,800 masks (a placeholder to review at the start when the first frame
    // comes later; a lost frame is a mask to review). The region's samples and frame times are
    // those of every tracked frame, and its masks close the range with a repeat of the last one;
    // outline settings are kept. Progress after every frame, 1 at the end.
    // MorvaneError(invalidRange) for an invalid subject or canvas (checked first) or a canvas
    // that cannot be drawn; VideoBlurMaskAnalysisError(rangeTooLong) over 600 s, cacheLimit for
    // a PNG over 262,144 bytes or more than 48 MiB in all, objectNotFound when no frame gives a
    // mask; MorvaneError(foregroundMaskNotReady) when the result does not cover its range; the
    // errors of reading, following and masking.
    VideoForegroundMask analyzeSubtitleForeground(const QString& url,
                                                  const VideoForegroundMask& foreground,
                                                  const TrackingCanvasState& canvas,
                                                  const Progress& onProgress,
                                                  const CancellationTokenPtr& token) const;

private:
    FollowerFactory makeFollower;
    FaceDetectorFactory makeFaceDetector;
    VideoBlurMaskAnalysisService masks;
};

} // namespace morvane
