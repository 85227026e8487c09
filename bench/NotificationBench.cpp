// GUI-thread time of one transport tick with the editor window built (offscreen): a 10-second
// 640x360 source open, N fragments in the list and the export page shown. Each tick is the
// model's handling of one player clock tick (the playhead moves by 1/30 s) followed by every
// event it leads to on the GUI thread (the views' refreshes, layouts and repaints), until the
// event loop is idle again. Prints the mean, median and 95th percentile of the thread's CPU time
// and of the wall time per tick, for 3 fragments and for 30.

#include "BenchFfmpeg.h"
#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr int ticks = 600;

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until `done` holds; false after a minute.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Everything already posted, including what the handlers of those events post in turn.
void drain() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Figures {
    double mean = 0;
    double median = 0;
    double p95 = 0;
};

Figures figuresOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    Figures figures;
    for (double each : samples)
        figures.mean += each / double(samples.size());
    figures.median = samples[samples.size() / 2];
    figures.p95 = samples[samples.size() * 95 / 100];
    return figures;
}

std::unique_ptr<EditorViewModel> makeModel() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    return std::make_unique<EditorViewModel>(std::move(options));
}

// One window with the source open and `fragments` fragments; false when it does not load.
bool measure(const QString& source, int fragments) {
    MorvaneApp app(makeModel());
    EditorViewModel& model = app.model();
    app.window().show();
    model.openVideo(source);
    if (!runUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   model.mediaInfo->has_value();
        })) {
        std::fprintf(stderr, "the source did not load\n");
        return false;
    }
    for (int fragment = 0; fragment < fragments; ++fragment) {
        const double start = 9.0 * fragment / fragments;
        model.updateIn(start, false);
        model.updateOut(start + 0.2, false);
        model.addSegment();
    }
    model.activeInspectorKey = InspectorSection::exportSection;
    drain();
    if (int(model.segments->size()) != fragments) {
        std::fprintf(stderr, "the fragments were not added\n");
        return false;
    }

    // A tick moves the playhead only once playback has run: play until the first tick has come,
    // then stop the engine underneath, so that no frame or tick of its own joins the measured
    // ones and the model still takes each tick as one of a running transport.
    model.playback().togglePlaybackFromCursor();
    if (!runUntil([&] { return model.currentTime > 0.1; })) {
        std::fprintf(stderr, "the source did not play\n");
        return false;
    }
    model.player().pause();
    QObject::disconnect(&model.player(), &av::Player::periodicTime, nullptr, nullptr);
    runUntil([&] { return !model.playback().isPlaying; });
    drain();

    std::vector<double> cpu;
    std::vector<double> wall;
    QElapsedTimer clock;
    for (int tick = 0; tick < ticks; ++tick) {
        const double time = (tick % 270) / 30.0;
        const double cpuStart = threadMilliseconds();
        clock.start();
        model.playback().handlePlaybackTime(time);
        drain();
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpu.push_back(threadMilliseconds() - cpuStart);
        if (model.currentTime != time) {
            std::fprintf(stderr, "the tick did not move the playhead\n");
            return false;
        }
    }
    const Figures onThread = figuresOf(cpu);
    const Figures onClock = figuresOf(wall);
    std::printf("  %2d fragments  thread CPU %6.3f ms mean %6.3f median %6.3f p95"
                "   wall %6.3f ms mean %6.3f median %6.3f p95\n",
                fragments, onThread.mean, onThread.median, onThread.p95, onClock.mean,
                onClock.median, onClock.p95);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // A home of its own: nothing of the user's settings or files is read or written.
    QTemporaryDir home;
    const QByteArray homePath = home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    QDir(home.path()).mkpath(QStringLiteral("tmp"));
    qputenv("TMPDIR", homePath + "/tmp");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("ticks.mp4"));
    if (!bench::runFfmpeg(
            {"-f",       "lavfi",   "-i",      "testsrc2=size=640x360:rate=30:duration=10",
             "-f",       "lavfi",   "-i",      "sine=frequency=1000:sample_rate=48000:duration=10",
             "-map",     "0:v",     "-map",    "1:a",
             "-c:v",     "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", "-c:a",    "aac",
             source})) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    std::printf("GUI-thread time per transport tick (%d ticks, export page shown):\n", ticks);
    for (const int fragments : {3, 30})
        if (!measure(source, fragments))
            return 1;
    return 0;
}
