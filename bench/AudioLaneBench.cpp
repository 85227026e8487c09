// Repaint cost of the timeline panel with the lane of added audio, offscreen at 1920 × 240, on a
// 60 s source (160x90 H.264 with a tone) at zoom 2 (30 s on screen): the same panel with
// and without the audio lane, scrolled 200 steps of 9 points across the content, a full
// QWidget::repaint() after each step (the scroll's refreshes included: the ruler, the lanes'
// visible windows). Both panels hold the same source, zoom, size and main strip; the one with the
// lane adds only the lane. The lane holds 35 clips of an 8 s tone WAV, 1.7 s apart and 2.5 s
// long, each drawn from its overview waveform (32,768 bins: finer than a column at this zoom),
// and one clip of a 10-minute WAV over the whole timeline, whose overview (an 18 ms bin) is
// coarser than a column, so that it is drawn from its zoomed detail: one column per device pixel
// of the visible part (1,920; the detail's own cap is 4,096), tiles of 512 frames a bin.
// Three rows, about 20 clips on screen at a time. Timing starts once every overview and the long
// clip's detail are loaded; each step counts the new visible part's columns (the detail's
// envelope for the moved window, the overviews' for the clips at the edges) and their drawing.
// The detail's window reaches a whole tile past the visible span on each side, so the scroll
// stays inside it: no load runs while timing, and the bench checks that every step drew the long
// clip from the detail. Five rounds of the 200 steps; the two panels take turns every 20 steps
// over the same stretch, so that both meet the same load on the machine. Per-frame milliseconds:
// mean, fastest and slowest, of the wall time and of the GUI thread's own CPU time (the wall time
// also counts waits for a core). Target: the lane's panel at most 1.25× the panel without it (wall
// time). Pin it
// (`taskset -c 0,1 build/AudioLaneBench`) for the two-core figure. The program's caches live in
// a temporary folder of its own (TMPDIR).

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "audio/views/VideoAudioTimelineLane.h"
#include "audio/views/VideoAudioWaveformView.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/views/TimelinePanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

bool idle(EditorViewModel& model) {
    return bench::runUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.isBusy() && !model.isPreparingVideoAudio;
    });
}

VideoAudioEditing& audioOf(EditorViewModel& model) {
    return model.componentRegistry().get<VideoAudioEditing>();
}

std::vector<VideoAudioClip> clipsOf(EditorViewModel& model) {
    return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
}

// Imports `file` at the start of the timeline; the clip it added.
std::optional<VideoAudioClip> importClip(EditorViewModel& model, const QString& file) {
    model.dialogs.choosePanelFile = [file](const EditorDialogs::FilePanel&) {
        return std::optional(file);
    };
    model.transport().scrub(0);
    if (!idle(model))
        return std::nullopt;
    const std::size_t before = clipsOf(model).size();
    audioOf(model).importVideoAudio();
    if (!idle(model) || clipsOf(model).size() != before + 1)
        return std::nullopt;
    return clipsOf(model).back();
}

// Lays out `count` copies of the clip of `tone` every `spacing` seconds, each `length` long, and
// the clip of `song` over the whole timeline; waits until every clip's overview is there. The
// long clip's id; none when something did not load.
std::optional<QUuid> addClips(EditorViewModel& model, const QString& tone, const QString& song,
                              int count, double spacing, double length) {
    const std::optional<VideoAudioClip> toneClip = importClip(model, tone);
    const std::optional<VideoAudioClip> songClip = importClip(model, song);
    if (!toneClip || !songClip)
        return std::nullopt;
    std::vector<VideoAudioClip> clips;
    // New ids throughout: no clip is selected, so no slip handle shows.
    VideoAudioClip whole = *songClip;
    whole.id = QUuid::createUuid();
    whole.start = 0;
    whole.end = model.duration();
    clips.push_back(whole);
    for (int i = 0; i < count; ++i) {
        VideoAudioClip clip = *toneClip;
        clip.id = QUuid::createUuid();
        clip.start = i * spacing;
        clip.end = std::min(clip.start + length, model.duration());
        clips.push_back(clip);
    }
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>(clips));
    model.syncSelectedSegment();
    audioOf(model).prepareVideoAudioPreview();
    if (!idle(model))
        return std::nullopt;
    if (!bench::runUntil([&] {
            for (const VideoAudioClip& clip : clipsOf(model))
                if (!audioOf(model).videoAudioWaveform(clip))
                    return false;
            return true;
        }))
        return std::nullopt;
    return whole.id;
}

const VideoAudioWaveformView* viewOf(TimelinePanel& panel, const QUuid& clip) {
    for (const VideoAudioWaveformView* view : panel.findChildren<VideoAudioWaveformView*>())
        if (view->parameters().clip.id == clip)
            return view;
    return nullptr;
}

// The view draws its clip from the zoomed detail: one is kept for its part and its window holds
// the part's whole range (what the detail's envelope asks before it answers).
bool drawsDetail(const VideoAudioWaveformView* view) {
    if (!view)
        return false;
    const TimelineWaveformDrawing& drawing = view->drawing();
    if (!drawing.detail || drawing.columns < 1 || !(drawing.start < drawing.end))
        return false;
    const double rate = VideoAudioClip::sampleRate;
    return drawing.start * rate >= double(drawing.detail->window.start) &&
           drawing.end * rate <= double(drawing.detail->window.end) + 0.5;
}

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Repaints {
    // Wall time of each step and the GUI thread's own CPU time in it: on a busy machine the
    // wall time also counts the waits for a core, the CPU time only the panel's work.
    std::vector<double> wall;
    std::vector<double> cpu;
    // The steps after which `detailed` was drawn from its detail, and the clips on screen summed
    // over the steps.
    int detailSteps = 0;
    int shownClips = 0;
};

constexpr int steps = 200;

// Scroll steps first…last - 1 of the 200, each followed by a full repaint; checks `detailed`, if
// any, after each step and counts the clips on screen if asked (outside the timing).
Repaints scrolledRepaints(TimelinePanel& panel, const VideoAudioWaveformView* detailed = nullptr,
                          bool countsClips = false, int first = 0, int last = steps) {
    QScrollBar& bar = *panel.scrollArea().horizontalScrollBar();
    Repaints times;
    for (int step = first; step < last; ++step) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadMilliseconds();
        bar.setValue(std::min(bar.maximum(), 9 * step));
        panel.repaint();
        times.cpu.push_back(threadMilliseconds() - cpu);
        times.wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (drawsDetail(detailed))
            ++times.detailSteps;
        if (countsClips)
            for (const VideoAudioWaveformView* view : panel.findChildren<VideoAudioWaveformView*>())
                if (view->isVisible() && VideoAudioWaveformView::visibleSpan(view->parameters()))
                    ++times.shownClips;
    }
    return times;
}

struct Panel {
    std::unique_ptr<EditorViewModel> model;
    std::unique_ptr<TimelinePanel> panel;
};

Panel makePanel(const QString& source, bool lane) {
    Panel made{bench::makeEditor(), nullptr};
    EditorViewModel& model = *made.model;
    made.panel = std::make_unique<TimelinePanel>(
        model, model.componentRegistry().get<InsertionMenuEditing>(),
        model.componentRegistry().get<BaseMediaImportEditing>());
    if (lane)
        made.panel->addLane(VideoAudioTimelineLane::registration(model, audioOf(model)));
    made.panel->resize(1920, 240);
    made.panel->show();
    model.openVideo(source);
    return made;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString source = temporary.filePath(QStringLiteral("minute.mp4"));
    const QString tone = temporary.filePath(QStringLiteral("tone.wav"));
    const QString song = temporary.filePath(QStringLiteral("song.wav"));
    if (!bench::runFfmpeg(
            {"-f",   "lavfi",   "-i",        "testsrc2=size=160x90:rate=25:duration=60",
             "-f",   "lavfi",   "-i",        "sine=frequency=440:duration=60",
             "-c:v", "libx264", "-preset",   "ultrafast",
             "-g",   "50",      "-pix_fmt",  "yuv420p",
             "-c:a", "aac",     "-shortest", source}) ||
        !bench::runFfmpeg(
            {"-f", "lavfi", "-i",
             "sine=frequency=220:duration=8,volume='0.2+0.8*abs(sin(3*t))':eval=frame", "-ar",
             "48000", tone}) ||
        !bench::runFfmpeg(
            {"-f", "lavfi", "-i",
             "sine=frequency=330:duration=600,volume='0.1+0.9*abs(sin(0.7*t))':eval=frame", "-ar",
             "48000", song})) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }

    Panel plain = makePanel(source, false);
    Panel laned = makePanel(source, true);
    if (!idle(*plain.model) || !idle(*laned.model)) {
        std::fprintf(stderr, "the source did not load\n");
        return 1;
    }
    const std::optional<QUuid> whole = addClips(*laned.model, tone, song, 35, 1.7, 2.5);
    if (!whole) {
        std::fprintf(stderr, "the clips did not load\n");
        return 1;
    }
    for (Panel* each : {&plain, &laned}) {
        each->model->storeTimelineZoom(2);
        bench::runFor(200);
    }
    const VideoAudioWaveformView* detailed = viewOf(*laned.panel, *whole);
    if (!bench::runUntil([&] { return drawsDetail(detailed); })) {
        std::fprintf(stderr, "the long clip's detail did not load\n");
        return 1;
    }
    const TimelineWaveformDetail& detail = *detailed->drawing().detail;
    std::printf("60 s source at zoom 2, offscreen 1920 x 240, 200 scroll steps of 9 points:\n");
    std::printf("  the long clip's detail: %d columns over %.1f s, %d frames a bin, %zu tiles\n",
                detailed->drawing().columns, detailed->drawing().end - detailed->drawing().start,
                detail.window.framesPerBin, detail.parts.size());
    scrolledRepaints(*plain.panel);
    const Repaints first = scrolledRepaints(*laned.panel, detailed, true);
    const TimelineLane::Rows* rows = laned.panel->laneRows(QStringLiteral("audio"));
    std::printf("  %zu rows, %.1f clips on screen a step on average\n", rows ? rows->size() : 0,
                double(first.shownClips) / double(first.wall.size()));
    // Five rounds of the 200 steps each. The two panels take turns every 20 steps over the same
    // stretch of the scroll, the one that goes first alternating, so that both meet the same
    // load on the machine.
    Repaints without;
    Repaints with;
    constexpr int turn = 20;
    for (int round = 0; round < 5; ++round)
        for (int first = 0; first < steps; first += turn) {
            std::pair<TimelinePanel*, Repaints*> sides[] = {{plain.panel.get(), &without},
                                                            {laned.panel.get(), &with}};
            if ((first / turn + round) % 2 == 1)
                std::swap(sides[0], sides[1]);
            for (auto [panel, times] : sides) {
                const Repaints made =
                    scrolledRepaints(*panel, panel == laned.panel.get() ? detailed : nullptr, false,
                                     first, first + turn);
                times->wall.insert(times->wall.end(), made.wall.begin(), made.wall.end());
                times->cpu.insert(times->cpu.end(), made.cpu.begin(), made.cpu.end());
                times->detailSteps += made.detailSteps;
            }
        }
    if (with.detailSteps != int(with.wall.size())) {
        std::fprintf(stderr, "the long clip was drawn from its detail in %d of %zu steps only\n",
                     with.detailSteps, with.wall.size());
        return 1;
    }
    bench::printMilliseconds("without the lane", without.wall);
    bench::printMilliseconds("with 36 clips, 3 rows", with.wall);
    bench::printMilliseconds("without the lane, CPU", without.cpu);
    bench::printMilliseconds("with the lane, CPU", with.cpu);

    const double ratio = bench::meanMilliseconds(with.wall) / bench::meanMilliseconds(without.wall);
    const double cpuRatio =
        bench::meanMilliseconds(with.cpu) / bench::meanMilliseconds(without.cpu);
    std::printf("Scrolled repaint with the audio lane: %.3f ms against %.3f ms without (ratio "
                "%.2f, target <= 1.25): %s; the GUI thread's CPU time %.3f ms against %.3f ms "
                "(ratio %.2f)\n",
                bench::meanMilliseconds(with.wall), bench::meanMilliseconds(without.wall), ratio,
                ratio <= 1.25 ? "met" : "NOT MET", bench::meanMilliseconds(with.cpu),
                bench::meanMilliseconds(without.cpu), cpuRatio);
    return 0;
}
