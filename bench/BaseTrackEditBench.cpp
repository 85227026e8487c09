// One step of a trim drag on the main track re-derives the whole project from the gesture's
// baseline on the GUI thread, so it has to fit in a frame of a 60 Hz drag (16 ms, one core).
// The project: a main track of 200 spans (3 s each), 20 fragments of 30 s, each with a 9:16
// plan of 10,000 tracked samples and 20 texts, and the same records in the working selection;
// the step shortens span 100 by 1 s (alternating with 0.5 s, so that no step repeats the last).
//   trimStepThroughTheEditor  BaseTrackEditing::trimBaseSpan inside a running gesture: the
//                             trimmed track, applyBaseTimelineEdit (every fragment and the
//                             working selection re-timed, every published store with its
//                             notification, IN, OUT, the plan check, the dirty state, the
//                             keyframe and thumbnail refresh) and the preview seek request
//   retimingAloneFloor        BaseTimelineRetiming::clip of the 20 fragments and of the working
//                             selection through the same edit: the re-timing that any step must
//                             do. Like the editor it keeps a step's results until the next step
//                             replaces them, so both sides pay for memory the same way (on a
//                             virtual machine fresh pages cost more than the re-timing itself).
// Run pinned to one core (taskset -c 0) and compare the CPU times; the target is ≤ 16 ms a step
// and at most 1.5 times the floor.

#include "document/BaseTimelineRetimingClip.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "timeline/editing/BaseTrackEditing.h"

#include "BenchTimeline.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr int spanCount = 200;
constexpr double spanLength = 3;
constexpr double length = spanCount * spanLength;
constexpr int fragmentCount = 20;
constexpr double fragmentLength = length / fragmentCount;

BaseTimeline mainTrack() {
    return bench::cutTrack(spanCount, spanLength);
}

using bench::path;

ClipSegment fragment(double start, double end) {
    ClipSegment clip;
    clip.name = QStringLiteral("Фрагмент");
    clip.start = start;
    clip.end = end;
    VerticalReframe plan;
    plan.start = start;
    plan.end = end;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.samples = path(start, end, 10000);
    clip.verticalReframe = plan;
    std::vector<VideoTextOverlay> texts;
    for (int i = 0; i < 20; ++i) {
        VideoTextOverlay text;
        text.text = QStringLiteral("Текст");
        text.start = start + i * (end - start) / 20;
        text.end = text.start + (end - start) / 10;
        texts.push_back(std::move(text));
    }
    clip.videoTexts = texts;
    return clip;
}

std::vector<ClipSegment> fragments() {
    std::vector<ClipSegment> list;
    for (int i = 0; i < fragmentCount; ++i)
        list.push_back(fragment(i * fragmentLength, (i + 1) * fragmentLength));
    return list;
}

std::unique_ptr<EditorViewModel> editorWithProject() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    options.locateTools = [] { return MediaTools{}; };
    auto model = std::make_unique<EditorViewModel>(std::move(options));
    model->baseTimeline = mainTrack();
    model->segments = CowVector<ClipSegment>(fragments());
    const ClipSegment selection = fragment(0, length);
    model->storeSelectionEffects(selection);
    model->outPoint = length;
    return model;
}

void trimStepThroughTheEditor(benchmark::State& state) {
    const std::unique_ptr<EditorViewModel> model = editorWithProject();
    BaseTrackEditing& track = model->baseTrack();
    const BaseTimelineSpan span = model->baseTimeline.get()->spans[100];
    track.beginBaseTimelineAdjustment(span.id);
    bool shorter = false;
    for (auto _ : state) {
        shorter = !shorter;
        track.trimBaseSpan(span.id, span.sourceStart, span.sourceEnd - (shorter ? 1 : 0.5), false);
    }
    track.endBaseTimelineAdjustment();
}
BENCHMARK(trimStepThroughTheEditor)->Unit(benchmark::kMillisecond);

void retimingAloneFloor(benchmark::State& state) {
    const BaseTimeline track = mainTrack();
    const BaseTimelineSpan& span = track.spans[100];
    const std::vector<ClipSegment> list = fragments();
    ClipSegment work = fragment(0, length);
    work.name = QStringLiteral("Монтаж");
    bool shorter = false;
    std::vector<ClipSegment> kept;
    for (auto _ : state) {
        shorter = !shorter;
        const BaseTimelineEdit edit = *track.trimming(
            span.id, span.sourceStart, span.sourceEnd - (shorter ? 1 : 0.5), 1.0 / 30);
        std::vector<ClipSegment> pieces = BaseTimelineRetiming::clip(work, edit);
        for (const ClipSegment& clip : list)
            for (ClipSegment& piece : BaseTimelineRetiming::clip(clip, edit))
                pieces.push_back(std::move(piece));
        kept = std::move(pieces);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(retimingAloneFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
