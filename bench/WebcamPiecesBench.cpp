// The webcam views that the timeline lanes and the inspector read on every redraw, on a real
// editor model (no source open, sound to the null output) whose live selection holds 4,096
// webcam pieces of one second each, touching, and 512 reveals, each carried whole by the 8
// pieces it spans (4,096 reveal copies in all).
//   views  webcamReveals() then webcamGaps() of the webcam component: the pieces found and
//          sorted twice, every copy clipped to its piece and merged by id, the result sorted,
//          and the uncovered stretches (none) walked over the timeline
//   floor  one pass over the same live list that only copies each piece's reveal list
// Reported: the median time of each, and views ÷ floor. Targets: views at most 2 ms, and at most
// 3 × the floor. Single-threaded, so the two-core case is the usual one:
// `taskset -c 0,1 build/WebcamPiecesBench`.

#include "BenchEditor.h"
#include "document/FeatureTable.h"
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

constexpr int pieceCount = 4096;
constexpr int piecesPerReveal = 8;

std::unique_ptr<EditorViewModel> model;
std::vector<double> viewTimes;
std::vector<double> floorTimes;

WebcamRecordingEditing& webcam() {
    return model->componentRegistry().get<WebcamRecordingEditing>();
}

void fill() {
    WebcamTrack track{.id = QUuid::createUuid(),
                      .sourcePath = QStringLiteral("/media/camera.mov"),
                      .sourceDuration = pieceCount,
                      .sourceWidth = 1280,
                      .sourceHeight = 720,
                      .sourceIdentity = QStringLiteral("camera")};
    std::vector<VideoMediaOverlay> pieces;
    std::vector<WebcamReveal> reveals;
    for (int i = 0; i < pieceCount; ++i) {
        if (i % piecesPerReveal == 0)
            reveals = {WebcamReveal{.id = QUuid::createUuid(),
                                    .start = i + 0.5,
                                    .end = i + piecesPerReveal - 0.5,
                                    .coverage = 0.6,
                                    .rampIn = 0.3,
                                    .rampOut = 0.3}};
        VideoMediaOverlay piece = track.overlay(i, i + 1, i);
        piece.webcamReveals = reveals;
        pieces.push_back(std::move(piece));
    }
    model->storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                               CowVector<VideoMediaOverlay>(std::move(pieces)));
    model->storeWebcamTrack(track);
}

void views(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<WebcamReveal> reveals = webcam().webcamReveals();
        std::vector<AudioReplacementRange> gaps = webcam().webcamGaps();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(reveals.data());
        benchmark::DoNotOptimize(gaps.data());
        if (reveals.size() != pieceCount / piecesPerReveal || !gaps.empty()) {
            state.SkipWithError("the views are wrong");
            return;
        }
        viewTimes.push_back(took.count());
    }
}
BENCHMARK(views)->Unit(benchmark::kMillisecond)->Iterations(200);

void copyFloor(benchmark::State& state) {
    const CowVector<VideoMediaOverlay>& media =
        model->selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t copies = 0;
        for (const VideoMediaOverlay& piece : media) {
            std::vector<WebcamReveal> copy =
                piece.webcamReveals.value_or(std::vector<WebcamReveal>{});
            benchmark::DoNotOptimize(copy.data());
            copies += copy.size();
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(copies);
        floorTimes.push_back(took.count());
    }
}
BENCHMARK(copyFloor)->Unit(benchmark::kMillisecond)->Iterations(200);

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

    const double ours = median(viewTimes);
    const double floor = median(floorTimes);
    std::printf("\n4,096 pieces, 512 reveals over 8 pieces each (medians):\n");
    std::printf("  webcamReveals() + webcamGaps(): %.3f ms (target at most 2 ms)\n", ours);
    std::printf("  copying each piece's reveal list: %.3f ms\n", floor);
    if (floor > 0)
        std::printf("  ratio %.2f (target at most 3)\n", ours / floor);
    model.reset();
    return 0;
}
