// Repaint cost of the timeline panel, offscreen at 1920 × 240, on a 10-minute source with its
// 24 decoded thumbnails (160x90 H.264, 25 fps, a key frame every 2 s):
//   full, 4,096 parts  QWidget::repaint() of the whole panel with nothing changed since the last
//                      paint: every child paints in full (toolbar, ruler, strip with its 24
//                      cached thumbnail pixmaps, shades, band, 4,096 outlines and 4,096 name
//                      tags, 300 keyframes with their labels, handles, cursor, footer). The
//                      parts are 0.47 points wide, so their outlines cover the strip many times
//                      over and dominate the cost. Target: at most 8 ms on one core.
//   full, empty        the same panel with nothing open: the floor of a full repaint
//   cursor, playback   one cursor step during simulated playback on the 4,096-part panel: the
//                      cursor moves by one frame's width and the dirty strip under its old and
//                      new place is painted (every layer beneath it included)
// and, on a 2-hour source (160x90 H.264 at 1 fps, a key frame every minute, no cuts), the same
// panel with its speed lane, with and without 128 speed effects with entry and exit ramps
// (alternately 2× and 0.5×, 20 s long, 56 s apart), at full zoom-out:
//   repaint            QWidget::repaint() with nothing changed: the ruler draws its laid-out
//                      output-time labels, the readouts their texts, the lane its 128 bars (5
//                      points wide, too narrow for their rate bands)
//   notify + repaint   a store of the same effect list (a document notification), the panel's
//                      refresh it wakes (ruler ticks and readouts read the time map: one list
//                      comparison while it is cached) and a repaint
//   changed + repaint  as above, but the list changes every time (one effect's rate): the time
//                      map is integrated again, as after each step of a drag
// and, zoomed in 4 times around the middle (bars of 21 points, 32 of them on screen with their
// rate bands: ramp shading, normal-speed line, ramp bounds and the 64-sample curve):
//   bands              QWidget::repaint() of the whole panel with every band drawn
//   no bands           the same with the bands hidden: the bars, the ruler and the rest alone
// Each is repeated and the mean, the fastest and the slowest are printed. Pin it to one core
// (`taskset -c 3 build/TimelinePanelBench`) for the one-core figure, to two (`taskset -c 0,1`)
// for the two-core figure.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "editor/MappedBaseThumbnails.h"
#include "platform/TemporaryFolder.h"
#include "speed/VideoSpeedEffect.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedEnvelopeBand.h"
#include "speed/views/VideoSpeedTimelineLane.h"
#include "timeline/views/TimelineCursorOverlay.h"
#include "timeline/views/TimelinePanel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

// Waits until the model opened its source and made its thumbnails.
bool loaded(EditorViewModel& model) {
    return bench::runUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.jobRegistry().job(MappedBaseThumbnails::jobSlot) && !model.isBusy();
    });
}

std::vector<double> fullRepaints(TimelinePanel& panel, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        panel.repaint();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

// 128 ramped effects spread over `duration`: 20 s each, 56 s apart, alternately 2× and 0.5×.
std::vector<VideoSpeedEffect> rampedEffects(double duration) {
    std::vector<VideoSpeedEffect> effects;
    const double spacing = duration / 128.5;
    for (int i = 0; i < 128; ++i) {
        VideoSpeedEffect effect;
        effect.start = i * spacing;
        effect.end = effect.start + 20;
        effect.rate = i % 2 == 0 ? 2 : 0.5;
        effect.rampIn = 3;
        effect.rampOut = 4;
        effects.push_back(effect);
    }
    return effects;
}

// A store of the list into the live selection, the refresh it wakes and a repaint.
std::vector<double> storedRepaints(EditorViewModel& model, TimelinePanel& panel,
                                   std::vector<VideoSpeedEffect> effects, bool change, int runs) {
    std::vector<double> times;
    const CowVector<VideoSpeedEffect> same(effects);
    for (int run = 0; run < runs; ++run) {
        CowVector<VideoSpeedEffect> stored = same;
        if (change && !effects.empty())
            stored.mutate().front().rate = 2 + 0.001 * (run + 1);
        QElapsedTimer clock;
        clock.start();
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(), stored);
        QCoreApplication::processEvents();
        panel.repaint();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

// The 2-hour source with and without 128 ramped speed effects at full zoom-out.
bool compareSpeedEffects(const QString& source) {
    auto plainModel = bench::makeEditor();
    auto speedModel = bench::makeEditor();
    TimelinePanel plain(*plainModel, plainModel->componentRegistry().get<InsertionMenuEditing>(),
                        plainModel->componentRegistry().get<BaseMediaImportEditing>());
    TimelinePanel retimed(*speedModel, speedModel->componentRegistry().get<InsertionMenuEditing>(),
                          speedModel->componentRegistry().get<BaseMediaImportEditing>());
    plain.addLane(VideoSpeedTimelineLane::registration(
        *plainModel, plainModel->componentRegistry().get<VideoSpeedEditing>()));
    retimed.addLane(VideoSpeedTimelineLane::registration(
        *speedModel, speedModel->componentRegistry().get<VideoSpeedEditing>()));
    for (TimelinePanel* panel : {&plain, &retimed}) {
        panel->resize(1920, 240);
        panel->show();
    }
    plainModel->openVideo(source);
    speedModel->openVideo(source);
    if (!loaded(*plainModel) || !loaded(*speedModel)) {
        std::fprintf(stderr, "the 2-hour source did not load\n");
        return false;
    }
    const std::vector<VideoSpeedEffect> effects = rampedEffects(speedModel->duration());
    if (!VideoSpeedEffect::valid(effects, false)) {
        std::fprintf(stderr, "the speed effects are not valid\n");
        return false;
    }
    speedModel->storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(), effects);
    speedModel->storeCurrentTime(speedModel->duration() / 2);
    plainModel->storeCurrentTime(plainModel->duration() / 2);
    QCoreApplication::processEvents();

    std::printf("2-hour source at full zoom-out, offscreen 1920 x 240:\n");
    fullRepaints(plain, 3);
    fullRepaints(retimed, 3);
    const std::vector<double> plainPaint = fullRepaints(plain, 60);
    const std::vector<double> speedPaint = fullRepaints(retimed, 60);
    bench::printMilliseconds("repaint, none", plainPaint);
    bench::printMilliseconds("repaint, 128", speedPaint);
    const std::vector<double> plainStored = storedRepaints(*plainModel, plain, {}, false, 60);
    const std::vector<double> speedStored =
        storedRepaints(*speedModel, retimed, effects, false, 60);
    bench::printMilliseconds("notify, none", plainStored);
    bench::printMilliseconds("notify, 128", speedStored);
    bench::printMilliseconds("changed, 128",
                             storedRepaints(*speedModel, retimed, effects, true, 30));
    const double paintRatio =
        bench::meanMilliseconds(speedPaint) / bench::meanMilliseconds(plainPaint);
    const double storedRatio =
        bench::meanMilliseconds(speedStored) / bench::meanMilliseconds(plainStored);
    std::printf("Repaint with 128 speed effects: %.3f ms against %.3f ms without (ratio %.2f, "
                "target ≤ 1.2 and ≤ 8 ms): %s\n",
                bench::meanMilliseconds(speedPaint), bench::meanMilliseconds(plainPaint),
                paintRatio,
                paintRatio <= 1.2 && bench::meanMilliseconds(speedPaint) <= 8 ? "met" : "NOT MET");
    std::printf("Notify and repaint with 128 speed effects: %.3f ms against %.3f ms without "
                "(ratio %.2f)\n",
                bench::meanMilliseconds(speedStored), bench::meanMilliseconds(plainStored),
                storedRatio);

    // Zoomed in around the middle: the bars are wide enough for their bands.
    speedModel->storeTimelineZoom(4);
    QCoreApplication::processEvents();
    retimed.showCursor();
    QCoreApplication::processEvents();
    const QList<VideoSpeedEnvelopeBand*> bands = retimed.findChildren<VideoSpeedEnvelopeBand*>();
    const auto drawn = std::count_if(bands.begin(), bands.end(), [&](VideoSpeedEnvelopeBand* band) {
        return band->isVisible() && !band->visibleRegion().isEmpty();
    });
    std::printf("zoomed in 4 times: %lld of %lld bands on screen\n", qlonglong(drawn),
                qlonglong(bands.size()));
    fullRepaints(retimed, 3);
    const std::vector<double> withBands = fullRepaints(retimed, 60);
    for (VideoSpeedEnvelopeBand* band : bands)
        band->hide();
    fullRepaints(retimed, 3);
    const std::vector<double> withoutBands = fullRepaints(retimed, 60);
    bench::printMilliseconds("bands", withBands);
    bench::printMilliseconds("no bands", withoutBands);
    const double bandRatio =
        bench::meanMilliseconds(withBands) / bench::meanMilliseconds(withoutBands);
    std::printf("Repaint with the rate bands: %.3f ms against %.3f ms without them (ratio %.2f, "
                "target ≤ 1.3 and ≤ 8 ms): %s\n",
                bench::meanMilliseconds(withBands), bench::meanMilliseconds(withoutBands),
                bandRatio,
                bandRatio <= 1.3 && bench::meanMilliseconds(withBands) <= 8 ? "met" : "NOT MET");
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("10min.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=600", "-c:v",
                           "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p",
                           source})) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }

    auto emptyModel = bench::makeEditor();
    TimelinePanel empty(*emptyModel, emptyModel->componentRegistry().get<InsertionMenuEditing>(),
                        emptyModel->componentRegistry().get<BaseMediaImportEditing>());
    empty.resize(1920, 240);
    empty.show();
    QCoreApplication::processEvents();

    auto model = bench::makeEditor();
    TimelinePanel panel(*model, model->componentRegistry().get<InsertionMenuEditing>(),
                        model->componentRegistry().get<BaseMediaImportEditing>());
    panel.resize(1920, 240);
    panel.show();
    model->openVideo(source);
    if (!loaded(*model) || !model->baseTimeline->has_value()) {
        std::fprintf(stderr, "the source did not load\n");
        return 1;
    }
    // 4,096 parts: the track cut every 0.146 s (more than a frame apart).
    BaseTimeline track = *model->baseTimeline.get();
    const double duration = track.duration();
    for (int cut = 1; cut < 4096; ++cut)
        track = track.splitting(duration * cut / 4096, 1.0 / 25)->after;
    model->storeBaseTimeline(track);
    model->refreshBaseTimelineArtifacts();
    if (!loaded(*model)) {
        std::fprintf(stderr, "the thumbnails were not made\n");
        return 1;
    }
    QCoreApplication::processEvents();
    if (model->baseTimeline.get()->spans.size() != 4096) {
        std::fprintf(stderr, "the track does not hold 4,096 parts\n");
        return 1;
    }

    std::printf("Timeline panel, offscreen 1920 x 240:\n");
    fullRepaints(panel, 3);
    const std::vector<double> full = fullRepaints(panel, 60);
    bench::printMilliseconds("full, 4,096 parts", full);
    fullRepaints(empty, 3);
    bench::printMilliseconds("full, empty", fullRepaints(empty, 30));

    TimelineCursorOverlay& cursor = panel.cursor();
    const double step = cursor.width() / (duration * 25);
    std::vector<double> steps;
    for (int frame = 0; frame < 600; ++frame) {
        QElapsedTimer clock;
        clock.start();
        cursor.setCursor(step * frame, 30, 30);
        cursor.repaint(
            cursor.rect().intersected(QRect(int(step * frame) - 16, 0, 40, cursor.height())));
        steps.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    bench::printMilliseconds("cursor, playback", steps);
    std::printf("Full repaint with 4,096 parts: %.3f ms mean (target ≤ 8 ms): %s\n",
                bench::meanMilliseconds(full),
                bench::meanMilliseconds(full) <= 8 ? "met" : "NOT MET");

    const QString twoHours = folder.filePath(QStringLiteral("2h.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=1:duration=7200", "-c:v",
                           "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
                           twoHours})) {
        std::fprintf(stderr, "ffmpeg could not make the 2-hour source\n");
        return 1;
    }
    return compareSpeedEffects(twoHours) ? 0 : 1;
}
