// The text status is measured again on the GUI thread after every change of the selection's
// texts and of their canvas, so one measure must stay well inside a frame. The case: 128 texts of
// a 10-minute 3840 × 2160 source, each tracked over 10,000 samples and carried by a projection
// into a 1080-wide smart layout of 6 panels with 2 auto zooms (the object in the middle panel).
// Every projection holds its own copy of its target canvas, as a project read from disk does, so
// that canvas is compared with the current one value by value.
//   refresh       what the editor's refresh runs: the current canvas built, its identity text
//                 written and hashed, then every text judged (signature, target canvas, and the
//                 projection's test at every check time)
//   projections   the floor: the bare projection test of the same texts at the same times
// Both report the time of one pass. Target: refresh at most 16 ms on one core and at most
// 1.2 × projections. Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1).

#include "platform/Json.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalReframe.h"
#include "text/TextProjectionCheck.h"
#include "text/VideoTextTrackingStatus.h"
#include "timeline/BaseTimeline.h"
#include "timeline/ClockIdentity.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoAutoZoom.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int sampleCount = 10000;
constexpr int textCount = 128;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = length * i / (sampleCount - 1);
        samples.push_back({t, 0.5 + 0.05 * std::sin(t * 0.05 + phase),
                           0.5 + 0.05 * std::cos(t * 0.03 + phase), true, std::nullopt});
    }
    return samples;
}

SmartPanel panel(SubjectBox source, int row) {
    SmartPanel p;
    p.source = source;
    p.destination = {0, row / 6.0, 1, 1 / 6.0};
    return p;
}

// Six stacked panels; the first shows the middle of the source, where the objects move.
VerticalReframe smartPlan() {
    StackedLayout layout;
    layout.smart = SmartLayout::make({
        panel({0.3, 0.3, 0.4, 0.4}, 0),
        panel({0, 0, 0.25, 0.25}, 1),
        panel({0.75, 0, 0.25, 0.25}, 2),
        panel({0, 0.75, 0.25, 0.25}, 3),
        panel({0.75, 0.75, 0.25, 0.25}, 4),
        panel({0.3, 0, 0.4, 0.2}, 5),
    });
    return VerticalReframe::stacked(0, length, 3840, 2160, 1080, layout);
}

std::vector<VideoAutoZoom> zooms() {
    std::vector<VideoAutoZoom> list;
    for (const double start : {60.0, 300.0}) {
        VideoAutoZoom zoom;
        zoom.start = start;
        zoom.end = start + 20;
        zoom.scale = 1.5;
        list.push_back(zoom);
    }
    return list;
}

struct Case {
    Case() {
        const QString identity(64, u'a');
        const QString clock = TrackingReprojection::clockIdentity(timeline, length);
        const TrackingCanvasState source =
            *trackingCanvasState(identity, clock, 3840, 2160, std::nullopt, {});
        const TrackingCanvasState target =
            *trackingCanvasState(identity, clock, 3840, 2160, plan, zoomList);
        for (int i = 0; i < textCount; ++i) {
            // Each text holds its own copy of the canvas, as one read from a project does.
            const TrackingCanvasState own = Json(target).get<TrackingCanvasState>();
            VideoTextOverlay text;
            text.start = 0;
            text.end = length;
            text.trackingBox = SubjectBox{0.45, 0.45, 0.1, 0.1};
            text.trackingSamples = wandering(i);
            text.trackingProjection =
                TrackingReprojection::projection(source, own, QPointF(0.5, 0.5), 0);
            text.trackingContextSignature = trackingContext(own);
            texts.push_back(text);
        }
    }

    // The canvas as the editor builds it for every refresh.
    std::optional<TrackingCanvasState> canvas() const {
        return trackingCanvasState(QString(64, u'a'),
                                   TrackingReprojection::clockIdentity(timeline, length), 3840,
                                   2160, plan, zoomList);
    }

    std::optional<BaseTimeline> timeline = BaseTimeline::identity(length);
    VerticalReframe plan = smartPlan();
    std::vector<VideoAutoZoom> zoomList = zooms();
    std::vector<VideoTextOverlay> texts;
};

const Case& theCase() {
    static const Case made;
    return made;
}

void refresh(benchmark::State& state) {
    const Case& c = theCase();
    const auto judge = [&] {
        const std::optional<TrackingCanvasState> canvas = c.canvas();
        const QString signature = canvas ? trackingContext(*canvas) : QString();
        int valid = 0;
        for (const VideoTextOverlay& text : c.texts)
            valid += VideoTextTrackingStatus::trackValid(text, canvas, signature, 30) ? 1 : 0;
        return valid;
    };
    if (judge() != textCount)
        state.SkipWithError("not every text is valid: the case is not the one measured");
    for (auto _ : state)
        benchmark::DoNotOptimize(judge());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refresh)->Unit(benchmark::kMillisecond);

void projections(benchmark::State& state) {
    const Case& c = theCase();
    const auto check = [&] {
        int holding = 0;
        for (const VideoTextOverlay& text : c.texts)
            holding += textProjectionHolds(text, *text.trackingProjection, 30) ? 1 : 0;
        return holding;
    };
    if (check() != textCount)
        state.SkipWithError("not every projection holds: the case is not the one measured");
    for (auto _ : state)
        benchmark::DoNotOptimize(check());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(projections)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
