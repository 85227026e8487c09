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
//   leastWorkOfATrimFloor     what any trim step must do at least: the trimmed track, and the
//                             record lists of the material the trim moves written with their
//                             new times (the working selection, the fragment holding the span
//                             and the nine after it; the ten before it stay as they are), into
//                             storage kept from the step before, so that it counts the writing
//                             and not the allocator's pages.
// Run pinned to one core (taskset -c 0) and compare the CPU times; the target is ≤ 16 ms a step
// and at most 1.5 times the floor. The editor's figure swings with the C library's allocator:
// when it hands the freed pages of a step's results back to the system, the next step faults
// them in again, which on a virtual machine can cost several times the step's own work. Run
// with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824
// to see the step without that.

#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"
#include "reframe/VerticalReframe.h"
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
    model->storeBaseTimeline(mainTrack());
    model->storeSegments(CowVector<ClipSegment>(fragments()));
    const ClipSegment selection = fragment(0, length);
    model->storeSelectionEffects(selection);
    model->storeOutPoint(length);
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

// The record lists of one fragment as a step writes them.
struct WrittenLists {
    std::vector<ReframeSample> samples;
    std::vector<VideoTextOverlay> texts;
};

// Writes the record lists of `clip` into `into`, every time at or after `cut` moved by `offset`.
void writeMoved(const ClipSegment& clip, double cut, double offset, WrittenLists& into) {
    const auto moved = [&](double time) { return time >= cut ? time + offset : time; };
    const std::vector<ReframeSample>& samples = clip.verticalReframe->samples.vector();
    into.samples.assign(samples.begin(), samples.end());
    for (ReframeSample& sample : into.samples)
        sample.time = moved(sample.time);
    const std::vector<VideoTextOverlay>& texts = clip.videoTexts.vector();
    into.texts.assign(texts.begin(), texts.end());
    for (VideoTextOverlay& text : into.texts) {
        text.start = moved(text.start);
        text.end = moved(text.end);
    }
}

void leastWorkOfATrimFloor(benchmark::State& state) {
    const BaseTimeline track = mainTrack();
    const BaseTimelineSpan& span = track.spans[100];
    const BaseTimelineSlice slice = track.slices()[100];
    std::vector<ClipSegment> moving{fragment(0, length)};
    for (const ClipSegment& clip : fragments())
        if (clip.end > slice.displayStart)
            moving.push_back(clip);
    // Storage kept from step to step: what is measured is the writing, not the allocator
    // handing pages back to the system and taking them again.
    std::vector<WrittenLists> written(moving.size());
    bool shorter = false;
    for (auto _ : state) {
        shorter = !shorter;
        const double cut = shorter ? 1 : 0.5;
        const BaseTimelineEdit edit =
            *track.trimming(span.id, span.sourceStart, span.sourceEnd - cut, 1.0 / 30);
        benchmark::DoNotOptimize(edit);
        // What lay after the span's new end moves back by the cut.
        const double end = slice.displayEnd - cut;
        for (std::size_t i = 0; i < moving.size(); ++i)
            writeMoved(moving[i], end, -cut, written[i]);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(leastWorkOfATrimFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
