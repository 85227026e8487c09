// Repaint cost of the timeline panel with the lane of added audio, offscreen at 1920 × 240, on a
// 60 s source (160x90 H.264 with a tone) at zoom 2 (about 28 s on screen): the same panel with
// and without the audio lane, scrolled 200 steps of 9 points across the content, a full
// QWidget::repaint() after each step (the scroll's refreshes included: the ruler, the lanes'
// visible windows). The lane holds 40 clips of an 8 s tone WAV, 1.45 s apart and 2.5 s long
// (two rows, about 20 clips on screen at a time), each with its overview waveform (32,768 bins)
// drawn over its bar, one column per device pixel of its visible part. The two panels take
// turns, five rounds of 200 steps each, so that both meet the same load on the machine.
// Per-frame milliseconds: mean, fastest and slowest, of the wall time and of the GUI thread's
// own CPU time (the wall time also counts waits for a core). Target: the lane's panel at most
// 1.25× the panel without it (wall time). Pin it (`taskset -c 0,1 build/AudioLaneBench`) for the
// two-core figure. The program's caches live in a temporary folder of its own (TMPDIR).

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "audio/views/VideoAudioTimelineLane.h"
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

// Imports `file` once and lays out `count` copies of its clip every `spacing` seconds, each
// `length` long; waits until every clip's overview is there.
bool addClips(EditorViewModel& model, const QString& file, int count, double spacing,
              double length) {
    model.dialogs.choosePanelFile = [file](const EditorDialogs::FilePanel&) {
        return std::optional(file);
    };
    model.transport().scrub(0);
    if (!idle(model))
        return false;
    audioOf(model).importVideoAudio();
    if (!idle(model) || clipsOf(model).empty())
        return false;
    const VideoAudioClip imported = clipsOf(model).front();
    std::vector<VideoAudioClip> clips;
    for (int i = 0; i < count; ++i) {
        VideoAudioClip clip = imported;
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
        return false;
    return bench::runUntil([&] {
        for (const VideoAudioClip& clip : clipsOf(model))
            if (!audioOf(model).videoAudioWaveform(clip))
                return false;
        return true;
    });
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
};

// 200 scroll steps, each followed by a full repaint.
Repaints scrolledRepaints(TimelinePanel& panel) {
    QScrollBar& bar = *panel.scrollArea().horizontalScrollBar();
    Repaints times;
    for (int step = 0; step < 200; ++step) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadMilliseconds();
        bar.setValue(std::min(bar.maximum(), 9 * step));
        panel.repaint();
        times.cpu.push_back(threadMilliseconds() - cpu);
        times.wall.push_back(double(clock.nsecsElapsed()) / 1e6);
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
    if (!bench::runFfmpeg(
            {"-f",   "lavfi",   "-i",        "testsrc2=size=160x90:rate=25:duration=60",
             "-f",   "lavfi",   "-i",        "sine=frequency=440:duration=60",
             "-c:v", "libx264", "-preset",   "ultrafast",
             "-g",   "50",      "-pix_fmt",  "yuv420p",
             "-c:a", "aac",     "-shortest", source}) ||
        !bench::runFfmpeg(
            {"-f", "lavfi", "-i",
             "sine=frequency=220:duration=8,volume='0.2+0.8*abs(sin(3*t))':eval=frame", "-ar",
             "48000", tone})) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }

    Panel plain = makePanel(source, false);
    Panel laned = makePanel(source, true);
    if (!idle(*plain.model) || !idle(*laned.model) ||
        !addClips(*laned.model, tone, 40, 1.45, 2.5)) {
        std::fprintf(stderr, "the source or the clips did not load\n");
        return 1;
    }
    for (Panel* each : {&plain, &laned}) {
        each->model->storeTimelineZoom(2);
        bench::runFor(200);
    }

    std::printf("60 s source at zoom 2, offscreen 1920 x 240, 200 scroll steps of 9 points:\n");
    scrolledRepaints(*plain.panel);
    scrolledRepaints(*laned.panel);
    // The two panels take turns, five rounds each, so that both meet the same load.
    Repaints without;
    Repaints with;
    for (int round = 0; round < 5; ++round)
        for (auto [panel, times] :
             {std::pair{plain.panel.get(), &without}, std::pair{laned.panel.get(), &with}}) {
            const Repaints made = scrolledRepaints(*panel);
            times->wall.insert(times->wall.end(), made.wall.begin(), made.wall.end());
            times->cpu.insert(times->cpu.end(), made.cpu.begin(), made.cpu.end());
        }
    bench::printMilliseconds("without the lane", without.wall);
    bench::printMilliseconds("with 40 clips, 2 rows", with.wall);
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
