// GUI-thread time per transport tick with the editor window built (offscreen): a 10-second
// 640x360 source open, N fragments in the list and the export page shown, playing for real
// (the sound goes nowhere) for 6 seconds. Two figures per tick, both CPU time of the GUI thread
// divided by the ticks of the player's clock that came meanwhile:
//   model   the events delivered to the editor model: the tick itself and the announcement of
//           what changed, with every view refresh that wakes (what the notifications cost);
//   thread  everything the GUI thread did while playing: the above, the repaints that follow,
//           the preview's frames and the event loop itself, which sleeps while no event waits.
// Prints both for 3 fragments and for 30.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "platform/TemporaryFolder.h"
#include "playback/editing/PlaybackEditing.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace morvane;

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The application that adds up the GUI thread's CPU time in the events delivered to one object.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    const QObject* watched = nullptr;
    double modelMilliseconds = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!watched || receiver != watched || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const double start = threadMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        modelMilliseconds += threadMilliseconds() - start;
        return handled;
    }
};

// Everything already posted, including what the handlers of those events post in turn.
void drain() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// One window with the source open and `fragments` fragments; false when it does not load.
bool measure(const QString& source, int fragments) {
    MorvaneApp app(bench::makeEditor());
    EditorViewModel& model = app.model();
    app.window().show();
    model.openVideo(source);
    if (!bench::runUntil(
            [&] {
                return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                       model.mediaInfo->has_value();
            },
            60000)) {
        std::fprintf(stderr, "the source did not load\n");
        return false;
    }
    for (int fragment = 0; fragment < fragments; ++fragment) {
        const double start = 9.0 * fragment / fragments;
        model.updateIn(start, false);
        model.updateOut(start + 0.2, false);
        model.addSegment();
    }
    model.showInspectorSection(InspectorSection::exportSection);
    drain();
    if (int(model.segments->size()) != fragments) {
        std::fprintf(stderr, "the fragments were not added\n");
        return false;
    }

    auto* timed = static_cast<TimedApplication*>(QCoreApplication::instance());
    timed->watched = &model;
    std::atomic<int> ticks{0};
    QObject::connect(
        &model.player(), &av::Player::periodicTime, &model.player(), [&ticks] { ++ticks; },
        Qt::DirectConnection);
    model.playback().togglePlaybackFromCursor();
    if (!bench::runUntil([&] { return model.currentTime > 0.5; }, 60000)) {
        std::fprintf(stderr, "the source did not play\n");
        return false;
    }
    ticks = 0;
    timed->modelMilliseconds = 0;
    const double threadStart = threadMilliseconds();
    bench::runFor(6000);
    const double threadTotal = threadMilliseconds() - threadStart;
    const double modelTotal = timed->modelMilliseconds;
    const int counted = ticks;
    model.playback().pauseTransport();
    timed->watched = nullptr;
    if (counted < 30) {
        std::fprintf(stderr, "too few ticks came: %d\n", counted);
        return false;
    }
    std::printf("  %2d fragments  %4d ticks   model %7.3f ms per tick   thread %7.3f ms per tick\n",
                fragments, counted, modelTotal / counted, threadTotal / counted);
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
    TimedApplication application(argc, argv);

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
    std::printf("GUI-thread time per transport tick, export page shown, playing:\n");
    for (const int fragments : {3, 30})
        if (!measure(source, fragments))
            return 1;
    return 0;
}
