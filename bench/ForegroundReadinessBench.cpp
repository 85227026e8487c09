// The export page and the fragment list ask on every redraw whether each fragment's subject masks
// are ready, so the answer for a whole fragment list must stay well inside a frame, and a repeated
// question must cost next to nothing. The case: 200 fragments of 3 s over 10 minutes of a
// 1920 × 1080 source seen through a 1080 × 1920 smart layout of 6 panels (each following a path of
// 18,000 samples), each fragment with 4 texts whose subject masks hold 18,000 mask samples and
// were measured on that smart canvas (its projection pinned to a panel).
//   cold    ForegroundEditing::foregroundsReady for every fragment right after the caches were
//           emptied: the canvas of the plan (the source's identity, the main track's clock, the
//           plan reduced for drawing, its paths checked; built for the first fragment, found
//           for the others, which share the plan), the base layouts of each text, and
//           VideoForegroundMask::covers of each mask on that canvas; the answers are cached
//   warm    the same question again: every answer from the fragment cache (one comparison of
//           the stored fragment with the asked one)
//   floor   VideoForegroundMask::covers alone, for the same 800 masks on a canvas built once
// Each reports the time of one pass over the 200 fragments. Targets: cold at most 20 ms, warm at
// most 0.2 ms. Run pinned to one core (taskset -c 0): the work is one thread.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "reframe/VerticalReframe.h"

#include "document/ClipSegment.h"
#include "foreground/editing/ForegroundEditing.h"
#include "reframe/SmartLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int sampleCount = 18000;
constexpr int fragmentCount = 200;
constexpr int textsPerFragment = 4;
constexpr int runs = 20;

CowVector<ReframeSample> wandering(double phase) {
    std::vector<ReframeSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = length * i / (sampleCount - 1);
        samples.push_back({t, 0.5 + 0.1 * std::sin(t * 0.05 + phase),
                           0.5 + 0.05 * std::cos(t * 0.03 + phase), true, std::nullopt});
    }
    return samples;
}

VerticalReframe smartPlan() {
    std::vector<SmartPanel> panels;
    for (int i = 0; i < 6; ++i) {
        SmartPanel panel;
        panel.source = {0.1 + 0.1 * (i % 3), 0.1, 0.4, 0.6};
        panel.destination = {0.5 * (i % 2), (i / 2) / 3.0, 0.5, 1 / 3.0};
        panel.samples = wandering(i);
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::make(panels);
    return VerticalReframe::stacked(0, length, 1920, 1080, 1080, layout);
}

// A subject tracked over the whole 10 minutes, one mask sample per frame at 30 fps.
VideoForegroundMask mask(const TrackingCanvasState& canvas, int index) {
    VideoBlurRegion region;
    region.start = 0;
    region.end = length;
    region.mode = VideoBlurMode::object;
    region.box = {0.1 + 0.1 * index, 0.4, 0.2, 0.2};
    region.maskBox = region.box;
    const QByteArray png("\x89PNG", 4);
    std::vector<VideoBlurMaskSample> samples;
    samples.reserve(sampleCount);
    for (int i = 0; i < sampleCount; ++i)
        samples.push_back({length * i / (sampleCount - 1), png, false});
    region.maskSamples = CowVector<VideoBlurMaskSample>(std::move(samples));
    const QUuid panel = canvas.plan->stackedLayout->smart->panels[index % 6].id;
    region.trackingProjection = TrackingProjection::make(canvas, canvas, panel, panel);
    return VideoForegroundMask{region};
}

double elapsedMs(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString source = temporary.filePath(QStringLiteral("source.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5:duration=2", "-c:v",
                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", source})) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    const auto model = bench::makeEditor();
    model->openVideo(source);
    if (!bench::runUntil([&] {
            return model->mediaInfo->has_value() && !model->loadJob() && !model->isLoadingVideo;
        })) {
        std::fprintf(stderr, "the source did not load\n");
        return 1;
    }
    ForegroundEditing& foregrounds = model->componentRegistry().get<ForegroundEditing>();

    const VerticalReframe plan = smartPlan();
    const std::optional<TrackingCanvasState> canvas =
        foregrounds.makeForegroundCanvas(plan, {}, {}, 0, length);
    if (!canvas) {
        std::fprintf(stderr, "no canvas for the smart layout\n");
        return 1;
    }
    std::vector<VideoForegroundMask> masks;
    for (int i = 0; i < textsPerFragment; ++i)
        masks.push_back(mask(*canvas, i));
    std::vector<ClipSegment> fragments;
    for (int f = 0; f < fragmentCount; ++f) {
        ClipSegment clip;
        clip.start = f * length / fragmentCount;
        clip.end = (f + 1) * length / fragmentCount;
        clip.verticalReframe = plan;
        std::vector<VideoTextOverlay> texts;
        for (int i = 0; i < textsPerFragment; ++i) {
            VideoTextOverlay text;
            text.start = clip.start;
            text.end = clip.end;
            text.foreground = masks[i];
            texts.push_back(text);
        }
        clip.videoTexts = CowVector<VideoTextOverlay>(std::move(texts));
        fragments.push_back(std::move(clip));
    }

    std::vector<double> cold, warm, floor;
    for (int run = 0; run < runs; ++run) {
        model->invalidateForegroundCache();
        int ready = 0;
        QElapsedTimer clock;
        clock.start();
        for (const ClipSegment& clip : fragments)
            ready += foregrounds.foregroundsReady(clip) ? 1 : 0;
        cold.push_back(elapsedMs(clock));
        clock.restart();
        for (const ClipSegment& clip : fragments)
            ready += foregrounds.foregroundsReady(clip) ? 1 : 0;
        warm.push_back(elapsedMs(clock));
        clock.restart();
        int covered = 0;
        for (const ClipSegment& clip : fragments)
            for (const VideoTextOverlay& text : clip.videoTexts)
                covered += text.foreground->covers(text.start, text.end, canvas) ? 1 : 0;
        floor.push_back(elapsedMs(clock));
        if (ready != 2 * fragmentCount || covered != fragmentCount * textsPerFragment) {
            std::fprintf(stderr, "a fragment read as not ready\n");
            return 1;
        }
    }

    std::printf("200 fragments x 4 texts, masks of 18,000 samples on a 6-panel smart canvas:\n");
    bench::printMilliseconds("cold (caches emptied)", cold);
    bench::printMilliseconds("warm (cache hits)", warm);
    bench::printMilliseconds("floor (covers alone)", floor);
    const double coldMean = bench::meanMilliseconds(cold);
    const double warmMean = bench::meanMilliseconds(warm);
    std::printf("cold %.3f ms (target <= 20): %s; warm %.4f ms (target <= 0.2): %s; floor %.3f "
                "ms\n",
                coldMean, coldMean <= 20 ? "met" : "NOT MET", warmMean,
                warmMean <= 0.2 ? "met" : "NOT MET", bench::meanMilliseconds(floor));
    return 0;
}
