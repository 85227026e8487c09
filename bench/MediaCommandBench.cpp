// One step of a drag on a media overlay runs on the GUI thread: it has to fit well inside a
// frame of the drag. The case: an editor with a 60 s 320 × 180 source open, whose live selection
// holds 32 pictures and the 1,000 pieces of one webcam recording (each 50 ms of the camera file,
// end to end). The drag is open (beginVideoMediaAdjustment), so no step records an undo step,
// syncs the fragment or prepares the audio preview.
//   dragStep   VideoMediaEditing::updateVideoMedia inside the gesture, moving the first picture:
//              the refusal checks (busy, valid, the end within the timeline), the look-up and
//              equality test, the list copied with the overlay replaced, the list check over all
//              1,032 overlays (ids, limits, the pieces sorted and checked for overlaps, mask
//              bytes), the store into the selection with its notification and every reaction to
//              it (the media list's own, the other features' hooks), the webcam inset slot and
//              the duration reconciled
//   copyList   the floor: the overlay list copied as the commit copies it, every overlay by value
// Each reports the time of one step. Target: dragStep at most 1 ms and at most 3 × copyList.
// Run pinned to one core (taskset -c 0) and to two (taskset -c 0,1): the work is one thread.

#include "BenchEditor.h"
#include "BenchFfmpeg.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr int length = 60;
constexpr int pictureCount = 32;
constexpr int pieceCount = 1000;
constexpr double pieceLength = 0.05;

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
        if (!bench::makeLongGopClip(QStringLiteral("320x180"), length, source))
            return;
        model = bench::makeEditor();
        model->openVideo(source);
        if (!waitUntil([&] {
                return !model->loadJob() && !model->isLoadingVideo &&
                       !model->isAnalyzingKeyframes && !model->isBusy();
            }))
            return;
        std::vector<VideoMediaOverlay> overlays;
        for (int i = 0; i < pictureCount; ++i) {
            VideoMediaOverlay picture;
            picture.name = QStringLiteral("Картинка %1").arg(i);
            picture.sourcePath = folder.filePath(QStringLiteral("picture-%1.png").arg(i));
            picture.sourceWidth = 640;
            picture.sourceHeight = 480;
            picture.start = i;
            picture.end = i + 5;
            overlays.push_back(std::move(picture));
        }
        const QUuid group = QUuid::createUuid();
        for (int i = 0; i < pieceCount; ++i) {
            VideoMediaOverlay piece;
            piece.sourcePath = source;
            piece.kind = VideoMediaKind::video;
            piece.sourceDuration = length;
            piece.sourceWidth = 320;
            piece.sourceHeight = 180;
            piece.start = i * pieceLength;
            piece.end = (i + 1) * pieceLength;
            piece.sourceOffset = piece.start;
            piece.webcamGroupID = group;
            overlays.push_back(std::move(piece));
        }
        if (!VideoMediaOverlay::valid(overlays))
            return;
        dragged = overlays.front().id;
        model->storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                   CowVector<VideoMediaOverlay>(std::move(overlays)));
        ready = waitUntil([&] { return !model->isBusy(); });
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
    state.SkipWithError("the editor, its source or the overlays are not ready");
    return nullptr;
}

const CowVector<VideoMediaOverlay>& overlaysOf(const Case& c) {
    return c.model->selectionValue(FeatureTable::entry<VideoMediaOverlay>());
}

void dragStep(benchmark::State& state) {
    Case* made = readyCase(state);
    if (!made)
        return;
    Case& c = *made;
    VideoMediaEditing& media = c.model->componentRegistry().get<VideoMediaEditing>();
    media.selectVideoMedia(c.dragged);
    // Selecting pauses and may move the playhead: the editor settles before the drag.
    if (!waitUntil([&] { return !c.model->isBusy(); })) {
        state.SkipWithError("the editor stays busy");
        return;
    }
    media.beginVideoMediaAdjustment(true);
    VideoMediaOverlay moved = overlaysOf(c)[0];
    int step = 0;
    int stored = 0;
    for (auto _ : state) {
        ++step;
        // Each step moves the picture to where it is not (a run may start where the last ended).
        moved.centerX = overlaysOf(c)[0].centerX == 0.3 ? 0.4 : 0.3;
        stored += media.updateVideoMedia(moved) == VideoMediaEditing::Outcome::stored;
    }
    media.endVideoMediaAdjustment();
    if (stored != step)
        state.SkipWithError(
            QStringLiteral("%1 of %2 steps stored; busy with %3")
                .arg(stored)
                .arg(step)
                .arg(c.model->activity().active(EditorActivity::Kind::job).join(u','))
                .toStdString()
                .c_str());
}
BENCHMARK(dragStep)->Unit(benchmark::kMicrosecond);

void copyList(benchmark::State& state) {
    const Case* c = readyCase(state);
    if (!c)
        return;
    const CowVector<VideoMediaOverlay>& overlays = overlaysOf(*c);
    for (auto _ : state) {
        std::vector<VideoMediaOverlay> copy = overlays.vector();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyList)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::EditorCase<Case>::release();
    return 0;
}
