// The webcam window command as the inspector's slider runs it, on a real editor model (no source
// open, sound to the null output) with 50 saved fragments of 400 webcam pieces each (20,000
// saved pieces) and 400 live pieces.
//   step    setWebcamGeometry(x) as one undo step: the undo snapshot, the track, the live list in
//           one store and each fragment's list rebuilt and stored (with the change reaction and
//           the saved-fragment refresh after each store), the fragment sync and the audio preview.
//           The history keeps every step's lists (20,400 overlays of 744 bytes, some 15 MB a
//           step), so each step writes fresh memory; 20 runs (0.3 GB)
//   slider  the same call inside an open media adjustment, as a slider's drag makes it: no
//           snapshot, the audio preview still asked for
//   floor   copying every fragment's media list once and comparing the copy with the original
//           (the copy's memory freed and used again by the next run)
//   kept    copying every fragment's media list once into memory that is kept, as the history
//           keeps a step's lists: what any undo step that changes every piece must pay, page
//           faults on fresh memory included; 10 runs (another 0.15 GB beside the history)
// Reported: the median time of each, slider ÷ floor, the cost of one change of the inspector's
// slider, and step ÷ floor and step ÷ kept. Targets: at most 8 ms, and at most 3 × the floor.
// Single-threaded, so the two-core figure is the usual one:
// `taskset -c 0,1 build/WebcamCommandBench`.

#include "BenchEditor.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr int fragmentCount = 50;
constexpr int piecesPerFragment = 400;

std::unique_ptr<EditorViewModel> model;
std::vector<double> stepTimes;
std::vector<double> sliderTimes;
std::vector<double> floorTimes;
std::vector<double> keptTimes;

WebcamRecordingEditing& webcam() {
    return model->componentRegistry().get<WebcamRecordingEditing>();
}

void fill() {
    const WebcamTrack track{.id = QUuid::createUuid(),
                            .sourcePath = QStringLiteral("/media/camera.mov"),
                            .sourceDuration = fragmentCount * piecesPerFragment,
                            .sourceWidth = 1280,
                            .sourceHeight = 720,
                            .sourceIdentity = QStringLiteral("camera"),
                            .shape = WebcamShape::rectangle};
    std::vector<ClipSegment> fragments;
    for (int f = 0; f < fragmentCount; ++f) {
        ClipSegment fragment;
        fragment.name = QStringLiteral("Фрагмент %1").arg(f + 1);
        fragment.start = f * piecesPerFragment;
        fragment.end = (f + 1) * piecesPerFragment;
        std::vector<VideoMediaOverlay> pieces;
        for (int i = 0; i < piecesPerFragment; ++i) {
            const double start = fragment.start + i;
            pieces.push_back(track.overlay(start, start + 1, start));
        }
        fragment.videoMedia = std::move(pieces);
        fragments.push_back(std::move(fragment));
    }
    model->storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               fragments.front().videoMedia);
    model->storeSegments(std::move(fragments));
    model->storeWebcamTrack(track);
}

// Each run moves the window, so that every piece changes.
double nextX() {
    static int run = 0;
    return ++run % 2 ? 0.3 : 0.6;
}

// The window of every saved piece follows the command.
bool followed(double x) {
    for (const ClipSegment& fragment : model->segments.get())
        for (const VideoMediaOverlay& piece : fragment.videoMedia)
            if (piece.centerX != x)
                return false;
    return true;
}

void measure(benchmark::State& state, std::vector<double>& times) {
    for (auto _ : state) {
        const double x = nextX();
        const auto start = std::chrono::steady_clock::now();
        webcam().setWebcamGeometry(x, std::nullopt, std::nullopt, std::nullopt);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        state.PauseTiming();
        const bool ok = followed(x);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the pieces did not follow");
            return;
        }
    }
}

void step(benchmark::State& state) {
    measure(state, stepTimes);
}
BENCHMARK(step)->Unit(benchmark::kMillisecond)->Iterations(20);

void slider(benchmark::State& state) {
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    media.beginVideoMediaAdjustment(false);
    measure(state, sliderTimes);
    media.endVideoMediaAdjustment();
}
BENCHMARK(slider)->Unit(benchmark::kMillisecond)->Iterations(200);

void copyFloor(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t equal = 0;
        for (const ClipSegment& fragment : model->segments.get()) {
            const std::vector<VideoMediaOverlay> copy = fragment.videoMedia.vector();
            benchmark::DoNotOptimize(copy.data());
            equal += copy == fragment.videoMedia.vector();
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(equal);
        floorTimes.push_back(took.count());
    }
}
BENCHMARK(copyFloor)->Unit(benchmark::kMillisecond)->Iterations(200);

void keptFloor(benchmark::State& state) {
    std::vector<std::vector<VideoMediaOverlay>> kept;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const ClipSegment& fragment : model->segments.get())
            kept.push_back(fragment.videoMedia.vector());
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        keptTimes.push_back(took.count());
    }
}
BENCHMARK(keptFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    model = bench::makeEditor();
    fill();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = median(stepTimes);
    const double drag = median(sliderTimes);
    const double floor = median(floorTimes);
    const double kept = median(keptTimes);
    std::printf("\n50 fragments of 400 webcam pieces, 400 live pieces (medians):\n");
    std::printf("  a slider's change inside its adjustment: %.3f ms (target at most 8 ms)\n", drag);
    std::printf("  copying and comparing every fragment's list: %.3f ms\n", floor);
    if (floor > 0)
        std::printf("  ratio %.2f (target at most 3)\n", drag / floor);
    std::printf("  setWebcamGeometry as its own undo step: %.3f ms (ratio %.2f)\n", ours,
                floor > 0 ? ours / floor : 0.0);
    std::printf("  copying every fragment's list into kept memory: %.3f ms (step ÷ it %.2f)\n",
                kept, kept > 0 ? ours / kept : 0.0);
    model.reset();
    return 0;
}
