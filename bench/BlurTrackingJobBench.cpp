// Tracking a blur region through the editor's job against the object tracker called alone on the
// same stretch: what the job adds to the tracker must stay small. Run it from the source folder
// when the machine is quiet, on all cores and on two: `build/BlurTrackingJobBench` and
// `taskset -c 0,1 build/BlurTrackingJobBench`.
// Clip: 60 s of 1920 × 1080 at 30 frames a second, H.264 (ultrafast, x264's default key frame
// interval of 250 frames: the long groups of pictures of a camera), testsrc2 with a 160-pixel
// textured square moving over it; made with ffmpeg and read once before the timing.
// tracker = VideoBlurTrackingService::track alone with the job's request (the region's box at
//           0 s, the whole minute, canvas 960 px, 30 frames a second, no camera framing):
//           opening, decoding, scaling, following and the samples; one run before the job and
//           one after it, with the editor open as during the job;
// job     = VideoBlurEditing::trackSelectedBlurRegion on an editor with the clip open, from the
//           command until the job has ended: the same tracker on a worker, plus the job's own
//           work on the GUI thread (the launch, the samples taken back into the anchor canvas,
//           joined to the kept path, the list checked, the undo step, the store with the status
//           measured again and the fragment sync) and the hops between the threads;
// inside  = the tracker's own time inside the job, from its call on the worker to its return;
// own     = job − inside: the job's own work, timed in the same run, so that a loaded machine
//           slows both sides alike;
// join    = the job's steps on the tracker's result timed alone: back into the anchor canvas,
//           the join and the list's validation.
// Target: own ≤ 5 % of job.

#include "BenchFfmpeg.h"
#include "blur/editing/BlurTrackJoin.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "tracking/render/BlurObjectTracker.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace morvane;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr double seconds = 60;

using bench::timed;

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(600000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

VideoBlurTrackingService::Request requestOn(const QString& clip, const VideoBlurRegion& region) {
    VideoBlurTrackingService::Request request;
    request.url = clip;
    request.region.start = region.start;
    request.region.end = region.end;
    request.region.box = region.box;
    request.from = 0;
    request.sourceWidth = width;
    request.sourceHeight = height;
    request.cameraFraming = false;
    return request;
}

// The system's tracker, timed from its call to its return.
class TimedTracker : public ObjectTracker {
public:
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        QElapsedTimer clock;
        clock.start();
        VideoBlurRegion result = tracker.track(request, progress, token);
        nanoseconds = clock.nsecsElapsed();
        return result;
    }
    std::atomic<qint64> nanoseconds{0};

private:
    BlurObjectTracker tracker;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const std::optional<QString> made =
        bench::preparedMovingSquareClip(folder.isValid() ? folder.path() : QString());
    if (!made)
        return 1;
    const QString& clip = *made;

    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    EditorViewModel model(std::move(options));
    model.openVideo(clip);
    if (!waitUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !model.isBusy();
        })) {
        std::fprintf(stderr, "the clip could not be opened\n");
        return 1;
    }
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();
    VideoBlurRegion region;
    region.start = 0;
    region.end = seconds;
    region.box = SubjectBox::fromRect(bench::movingSquareAt(0));
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>{region});
    blur.setSelectedBlurRegionID(region.id);
    model.playback().seek(0);
    waitUntil([&] { return !model.isBusy(); });

    const VideoBlurTrackingService service;
    VideoBlurRegion tracked;
    const double tracker = timed([&] { tracked = service.track(requestOn(clip, region), {}, {}); });
    const auto timedTracker = std::make_shared<TimedTracker>();
    blur.services.tracker = timedTracker;
    const double job = timed([&] {
        blur.trackSelectedBlurRegion();
        waitUntil([&] { return !blur.isTrackingBlur; });
    });
    const double inside = double(timedTracker->nanoseconds) / 1e9;
    const double again = timed([&] { tracked = service.track(requestOn(clip, region), {}, {}); });
    const VideoBlurRegion stored =
        model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    if (model.alert->has_value() || !stored.samples) {
        std::fprintf(stderr, "the job stored no track\n");
        return 1;
    }

    const std::optional<TrackingProjection> projection = stored.trackingProjection;
    const double join = timed([&] {
        const VideoBlurRegion joined = BlurTrackJoin::joined(
            region, BlurTrackJoin::inAnchorCanvas(tracked.samples->vector(), projection), 0);
        if (!VideoBlurRegion::valid(std::vector<VideoBlurRegion>{joined}))
            std::fprintf(stderr, "the joined track is invalid\n");
    });
    const double own = job - inside;
    std::printf("tracker: %.2f s and %.2f s alone, %zu samples\n", tracker, again,
                tracked.samples->size());
    std::printf("job:     %.2f s, %zu samples stored; its tracker %.2f s\n", job,
                stored.samples->size(), inside);
    std::printf("own:     %.2f s = %.1f %% of the job (target <= 5 %%)\n", own, 100 * own / job);
    std::printf("join:    %.4f s\n", join);
    return 0;
}
