// One step of a drag on a blur region's outline runs on the GUI thread: it has to fit well
// inside a frame of the drag. The case: an editor with a 60 s 320 × 180 source open, whose live
// selection holds 32 blur regions, each tracked over 18,000 samples in the blur canvas as it is
// (the identity projection); the dragged one also has 200 manual keys. The drag is open
// (beginBlurAdjustment), so each step keys the gesture's time.
//   dragStep       VideoBlurEditing::setBlurBox inside the gesture: the keyed region, the
//                  commit's checks (the region valid, its id found, a change), the store into the
//                  selection with its notification and the blur status brought up to date (the
//                  dragged region measured again, the other 31 compared with the last measure);
//                  no undo step and no sync (the gesture takes them)
//   copyRegions/0  the floor: the region list copied as the commit copies it, every region by
//                  value (its sample and key lists shared, as the undo snapshots share them)
//   copyRegions/1  for scale: the same list with every sample and key list copied too
// Each reports the time of one step over at least 3 s of steps (shorter runs scatter by a third).
// Target: dragStep at most 1 ms and at most 3 × copyRegions/0.
// Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1): the work is one thread.

#include "BenchEditor.h"
#include "BenchFfmpeg.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 60;
constexpr int sampleCount = 18000;
constexpr int keyCount = 200;
constexpr int regionCount = 32;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = length * i / sampleCount;
        samples.push_back({t, 0.5 + 0.2 * std::sin(t * 0.5 + phase),
                           0.5 + 0.1 * std::cos(t * 0.3 + phase), true, std::nullopt});
    }
    return samples;
}

CowVector<BlurManualKey> keys() {
    std::vector<BlurManualKey> list;
    for (int i = 0; i < keyCount; ++i)
        list.push_back({QUuid::createUuid(), length * (i + 0.5) / keyCount, {0.3, 0.3, 0.2, 0.2}});
    return list;
}

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

struct Case {
    Case() {
        source = folder.filePath(QStringLiteral("source.mp4"));
        if (!bench::makeLongGopClip(QStringLiteral("320x180"), static_cast<int>(length), source))
            return;
        model = bench::makeEditor();
        model->openVideo(source);
        if (!waitUntil([&] {
                return !model->loadJob() && !model->isLoadingVideo &&
                       !model->isAnalyzingKeyframes && !model->isBusy();
            }))
            return;
        VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
        const std::optional<TrackingCanvasState> canvas = blur.blurCanvasState();
        if (!canvas)
            return;
        std::vector<VideoBlurRegion> regions;
        for (int i = 0; i < regionCount; ++i) {
            VideoBlurRegion region;
            region.start = 0;
            region.end = length;
            region.box = {0.45, 0.45, 0.1, 0.1};
            region.samples = wandering(i);
            region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
            if (i == 0)
                region.manualKeys = keys();
            regions.push_back(std::move(region));
        }
        dragged = regions.front().id;
        model->storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                   CowVector<VideoBlurRegion>(std::move(regions)));
        ready = blur.blurMaskStatus().validProjectionIDs.size() == regionCount;
    }

    QTemporaryDir folder;
    QString source;
    std::unique_ptr<EditorViewModel> model;
    QUuid dragged;
    bool ready = false;
};

Case& theCase() {
    return bench::EditorCase<Case>::get();
}

// The case, or none (the benchmark marked as failed) when it could not be made.
Case* readyCase(benchmark::State& state) {
    Case& c = theCase();
    if (c.ready)
        return &c;
    state.SkipWithError("the editor, its source or the tracked regions are not ready");
    return nullptr;
}

const CowVector<VideoBlurRegion>& regionsOf(const Case& c) {
    return c.model->selectionValue(FeatureTable::entry<VideoBlurRegion>());
}

void dragStep(benchmark::State& state) {
    Case* made = readyCase(state);
    if (!made)
        return;
    Case& c = *made;
    VideoBlurEditing& blur = c.model->componentRegistry().get<VideoBlurEditing>();
    blur.selectBlurRegion(c.dragged);
    blur.beginBlurAdjustment();
    int step = 0;
    for (auto _ : state) {
        ++step;
        blur.setBlurBox(c.dragged, {0.2 + 0.1 * (step % 2), 0.3, 0.2, 0.2});
    }
    const std::size_t keysAfter = regionsOf(c)[0].manualKeys.size();
    blur.endBlurAdjustment();
    if (keysAfter != keyCount + 1)
        state.SkipWithError("the drag did not key one time");
}
BENCHMARK(dragStep)->Unit(benchmark::kMicrosecond)->MinTime(3);

// With range(0) = 1 every sample and key list is copied too.
void copyRegions(benchmark::State& state) {
    const Case* c = readyCase(state);
    if (!c)
        return;
    const bool deep = state.range(0) == 1;
    const CowVector<VideoBlurRegion>& regions = regionsOf(*c);
    for (auto _ : state) {
        std::vector<VideoBlurRegion> copy = regions.vector();
        if (deep)
            for (VideoBlurRegion& region : copy) {
                region.samples->mutate();
                region.manualKeys.mutate();
            }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyRegions)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::EditorCase<Case>::release();
    return 0;
}
