// Every step of a trim drag on the main track applies the edit on the GUI thread, and with it
// the steps that keep tracked geometry valid: before the re-timing each tracked text is checked
// on the canvas it was validated in, and after it every text and blur region is re-expressed in
// the canvas of the new montage and checked there. That work must fit beside the rest of a step.
// The case: a 120 s 1920 × 1080 source cut into 40 spans of 3 s, seen through a 1080 × 1920 smart
// layout of 4 panels (each following a path of 240 samples); the working selection holds 100
// texts tracked with 1,000 samples each and 100 tracked blur regions (1,000 samples each), all
// measured on that canvas and pinned to one panel, all after the trimmed span; the step shortens
// span 10 by 1 s (alternating with 0.5 s, so that no step repeats the last).
//   withTracking     BaseTrackEditing::trimBaseSpan in a running gesture as the program runs it:
//                    the edit applied (every record re-timed and stored, the refreshes) with the
//                    preservation before the re-timing and the re-stamp after it
//   passThrough      the same step with the main track's tracking steps left as pass-throughs:
//                    no stamping, no re-stamp
// Both report the time of one step; the difference is what the tracking steps add. Target: at
// most 50 ms added a step. Run pinned to one core (taskset -c 0): the work is one thread.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchTimeline.h"
#include "reframe/VerticalReframe.h"

#include "document/FeatureTable.h"
#include "editor/EditorTrackingCanvas.h"
#include "reframe/SmartLayout.h"
#include "text/editing/VideoTextEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingProjection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 120;
constexpr int spanCount = 40;
constexpr int trimmedSpan = 10;
constexpr int itemCount = 100;
constexpr int itemSamples = 1000;
constexpr int panelCount = 4;
constexpr int steps = 20;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    for (int i = 0; i < 240; ++i) {
        const double t = length * i / 239;
        samples.push_back({t, 0.5 + 0.1 * std::sin(t * 0.05 + phase),
                           0.5 + 0.05 * std::cos(t * 0.03 + phase), true, std::nullopt});
    }
    return samples;
}

VerticalReframe smartPlan() {
    std::vector<SmartPanel> panels;
    for (int i = 0; i < panelCount; ++i) {
        SmartPanel panel;
        panel.source = {0.05 + 0.2 * i, 0.1, 0.3, 0.6};
        panel.destination = {0.5 * (i % 2), 0.5 * (i / 2), 0.5, 0.5};
        panel.samples = wandering(i);
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::make(panels);
    return VerticalReframe::stacked(0, length, 1920, 1080, 1080, layout);
}

// The item's stretch: after the trimmed span, 20 s long.
double itemStart(int index) {
    return 40 + 0.5 * (index % 100);
}

// Items with the same numbers of samples and the same stretches in both editors.
struct Project {
    std::vector<VideoTextOverlay> texts;
    std::vector<VideoBlurRegion> regions;
};

Project project(const TrackingCanvasState& textCanvas, const TrackingCanvasState& blurCanvas) {
    Project made;
    const SmartLayout& smart = *textCanvas.plan->stackedLayout->smart;
    for (int i = 0; i < itemCount; ++i) {
        const QUuid panel = smart.panels[i % panelCount].id;
        const double start = itemStart(i);
        const double x = smart.panels[i % panelCount].source.x + 0.1;
        std::vector<ReframeSample> samples;
        for (int s = 0; s < itemSamples; ++s)
            samples.push_back({start + 20.0 * s / (itemSamples - 1), x + 0.02 * std::sin(s * 0.1),
                               0.4, true, std::nullopt});
        VideoTextOverlay text;
        text.start = start;
        text.end = start + 20;
        text.trackingBox = SubjectBox{x - 0.03, 0.37, 0.06, 0.06};
        text.trackingSamples = CowVector<ReframeSample>(samples);
        text.trackingContextSignature = trackingContext(textCanvas);
        text.trackingProjection = TrackingProjection::make(textCanvas, textCanvas, panel, panel);
        made.texts.push_back(std::move(text));
        VideoBlurRegion region;
        region.start = start;
        region.end = start + 20;
        region.box = {x - 0.03, 0.37, 0.06, 0.06};
        region.samples = CowVector<ReframeSample>(std::move(samples));
        region.trackingProjection = TrackingProjection::make(blurCanvas, blurCanvas, panel, panel);
        made.regions.push_back(std::move(region));
    }
    return made;
}

std::unique_ptr<EditorViewModel> openEditor(const QString& source) {
    auto model = bench::makeEditor();
    model->openVideo(source);
    if (!bench::runUntil([&] {
            return model->mediaInfo->has_value() && !model->loadJob() && !model->isLoadingVideo &&
                   !model->isAnalyzingKeyframes;
        }))
        return nullptr;
    model->storeBaseTimeline(bench::cutTrack(spanCount, length / spanCount));
    model->storeOutPoint(length);
    model->storeSelectionValue(FeatureTable::entry<VerticalReframe>(), smartPlan());
    return model;
}

// The mean milliseconds of a trim step; how many texts came out validated for the new montage.
struct Steps {
    std::vector<double> milliseconds;
    std::size_t validated = 0;
};

Steps trimSteps(EditorViewModel& model) {
    BaseTrackEditing& track = model.baseTrack();
    const BaseTimelineSpan span = model.baseTimeline.get()->spans[trimmedSpan];
    track.beginBaseTimelineAdjustment(span.id);
    Steps result;
    bool shorter = false;
    for (int step = 0; step < steps; ++step) {
        shorter = !shorter;
        QElapsedTimer clock;
        clock.start();
        track.trimBaseSpan(span.id, span.sourceStart, span.sourceEnd - (shorter ? 1 : 0.5), false);
        result.milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const std::optional<TrackingCanvasState> canvas =
        trackingCanvasState(model, model.selectionValue(FeatureTable::entry<VerticalReframe>()),
                            model.selectionValue(FeatureTable::entry<VideoAutoZoom>()).vector());
    const QString signature = canvas ? trackingContext(*canvas) : QString();
    for (const VideoTextOverlay& text :
         model.selectionValue(FeatureTable::entry<VideoTextOverlay>()))
        result.validated += text.trackingContextSignature == signature ? 1 : 0;
    track.endBaseTimelineAdjustment();
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString source = temporary.filePath(QStringLiteral("source.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=2:duration=120",
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                           source})) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }

    Steps measured[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::unique_ptr<EditorViewModel> model = openEditor(source);
        if (!model) {
            std::fprintf(stderr, "the source did not load\n");
            return 1;
        }
        const std::optional<VerticalReframe>& plan =
            model->selectionValue(FeatureTable::entry<VerticalReframe>());
        const std::optional<TrackingCanvasState> textCanvas = trackingCanvasState(*model, plan, {});
        const std::optional<TrackingCanvasState> blurCanvas = trackingCanvasState(*model, plan, {});
        if (!textCanvas || !blurCanvas) {
            std::fprintf(stderr, "no canvas for the smart layout\n");
            return 1;
        }
        Project items = project(*textCanvas, *blurCanvas);
        model->storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                   CowVector<VideoTextOverlay>(std::move(items.texts)));
        model->storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                   CowVector<VideoBlurRegion>(std::move(items.regions)));
        if (pass == 1) {
            BaseTrackEditing::TrackingPreservation& tracking = model->baseTrack().tracking;
            tracking.preservingValidatedBlurTracking =
                [](const CowVector<VideoBlurRegion>& regions, const std::optional<VerticalReframe>&,
                   const std::optional<BaseTimeline>&) { return regions; };
            tracking.preservingValidatedTextTracking =
                [](const CowVector<VideoTextOverlay>& texts, const std::optional<VerticalReframe>&,
                   const CowVector<VideoAutoZoom>&,
                   const std::optional<BaseTimeline>&) { return texts; };
            tracking.restampRetimedTextTracking = [] {};
            tracking.deduplicateTimelineEffects = [] {};
        }
        measured[pass] = trimSteps(*model);
    }

    std::printf("one trim step, 100 tracked texts and 100 tracked blur regions of 1,000 samples on "
                "a 4-panel smart canvas:\n");
    bench::printMilliseconds("withTracking", measured[0].milliseconds);
    bench::printMilliseconds("passThrough", measured[1].milliseconds);
    const double added = bench::meanMilliseconds(measured[0].milliseconds) -
                         bench::meanMilliseconds(measured[1].milliseconds);
    std::printf("texts validated for the new montage: %zu of %d (pass-through: %zu)\n",
                measured[0].validated, itemCount, measured[1].validated);
    std::printf("added %.3f ms a step (target <= 50): %s\n", added,
                added <= 50 ? "met" : "NOT MET");
    return 0;
}
