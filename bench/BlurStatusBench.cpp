// The blur status is measured again on the GUI thread after every store of the regions, the
// main track, the 9:16 plan or the inserted media, so one measure must stay well inside a frame.
// The case: 32 regions of a 10-minute 3840 × 2160 source, each tracked over 10,000 samples and
// carried into a moving 1080 × 1920 crop by a projection, 30 on the main video in object mode
// with masks over their ranges, 2 on an inserted video with file anchors. The regions are read
// back from their project text, as a project opened from disk holds them: every projection's
// canvas holds its own copy of the plan, compared value by value with the editor's canvas, and
// each mask snapshot is the region's own track again (the reader keeps equal lists as one).
//   refresh         what the editor's refresh runs: the canvas of the main video (the main
//                   track's clock identity, the plan), then BlurMaskStatus::measure with the
//                   inserted videos identified on disk
//   walkSamples     the floor: every tracking sample of the same regions read once, nothing else
// Both report the time of one pass. Target: refresh at most 2 ms and at most 4 × walkSamples.
// Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1): the work is one thread.

#include "blur/BlurMaskStatus.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "reframe/VerticalReframe.h"
#include "timeline/BaseTimeline.h"
#include "timeline/ClockIdentity.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingReprojection.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int sampleCount = 10000;
constexpr int regionCount = 32;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = length * i / (sampleCount - 1);
        samples.push_back({t, 0.5 + 0.2 * std::sin(t * 0.05 + phase),
                           0.5 + 0.1 * std::cos(t * 0.03 + phase), true, std::nullopt});
    }
    return samples;
}

// A 9:16 crop that moves across the source.
VerticalReframe movingCrop() {
    VerticalReframe plan;
    plan.start = 0;
    plan.end = length;
    plan.sourceWidth = 3840;
    plan.sourceHeight = 2160;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.outputWidth = 1080;
    plan.samples = wandering(0.5);
    return plan;
}

struct Case {
    Case() {
        for (int i = 0; i < 2; ++i) {
            const QString path = folder.filePath(QStringLiteral("inserted-%1.mp4").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(4096, 'v'));
            VideoMediaOverlay video;
            video.sourcePath = path;
            video.kind = VideoMediaKind::video;
            video.sourceDuration = length;
            video.sourceWidth = 1920;
            video.sourceHeight = 1080;
            video.end = length;
            media.push_back(video);
        }
        timeline = BaseTimeline::identity(length);
        const std::optional<TrackingCanvasState> source = trackingCanvasState(
            QString(64, u'a'), TrackingReprojection::clockIdentity(timeline, length), 3840, 2160,
            std::nullopt, {});
        // Its own copy of the plan, as a track read from the project file holds it: the
        // canvases are compared sample by sample.
        const std::optional<TrackingCanvasState> cropped = trackingCanvasState(
            QString(64, u'a'), TrackingReprojection::clockIdentity(timeline, length), 3840, 2160,
            movingCrop(), {});
        for (int i = 0; i < regionCount; ++i) {
            VideoBlurRegion region;
            region.start = 0;
            region.end = length;
            region.box = {0.45, 0.45, 0.1, 0.1};
            region.mode = VideoBlurMode::object;
            region.samples = wandering(i);
            if (i < regionCount - 2) {
                region.trackingProjection = TrackingReprojection::projection(
                    *source, *cropped, QPointF(0.5, 0.5), 0, std::nullopt, std::nullopt,
                    std::nullopt, true);
            } else {
                region.targetMediaID = media[i % 2].id;
                region.mediaAnchor = BlurMaskStatus::currentAnchor(media[i % 2]);
            }
            region.maskSamples = CowVector<VideoBlurMaskSample>{
                {0, QByteArray("mask"), false}, {length, QByteArray("mask"), false}};
            region.maskBox = region.box;
            region.maskTrackingSamples = region.samples;
            region.maskManualKeys = region.manualKeys;
            regions.push_back(decode<VideoBlurRegion>(parseJson(JsonWriter::write(Json(region)))));
        }
    }

    // The canvas as the editor builds it for every refresh.
    std::optional<TrackingCanvasState> canvas() const {
        return trackingCanvasState(QString(64, u'a'),
                                   TrackingReprojection::clockIdentity(timeline, length), 3840,
                                   2160, plan, {});
    }

    QTemporaryDir folder;
    std::vector<VideoMediaOverlay> media;
    std::optional<BaseTimeline> timeline;
    VerticalReframe plan = movingCrop();
    std::vector<VideoBlurRegion> regions;
};

const Case& theCase() {
    static const Case made;
    return made;
}

void refresh(benchmark::State& state) {
    const Case& c = theCase();
    BlurMaskStatus status =
        BlurMaskStatus::measure(c.regions, c.canvas(), c.media, BlurMaskStatus::currentAnchor);
    if (status.maskReadyIDs.size() != regionCount)
        state.SkipWithError("not every region is ready: the case is not the one measured");
    for (auto _ : state) {
        status =
            BlurMaskStatus::measure(c.regions, c.canvas(), c.media, BlurMaskStatus::currentAnchor);
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refresh)->Unit(benchmark::kMicrosecond);

void walkSamples(benchmark::State& state) {
    const Case& c = theCase();
    for (auto _ : state) {
        double sum = 0;
        for (const VideoBlurRegion& region : c.regions)
            for (const ReframeSample& sample : *region.samples)
                sum += sample.centerX;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(walkSamples)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
