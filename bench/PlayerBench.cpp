// Playback measures of the media engine, side by side with the ffmpeg programs on the same files
// in one run. Run it on two cores: `taskset -c 0,1 build/PlayerBench [media folder]` (the files
// are made in the folder, or in a fresh work folder, and kept there when one is given).
//
// For 3840x2160 H.264 with key frames every 300 and every 60 frames (20 s each) and 1080p30:
// - the player plays the file once at 1x into a 1280x720 preview (device pixels): frames shown of
//   the file's frames, dropped and skipped, the wait for the first picture and the longest one
//   between pictures, whether playing stopped, and the CPU it used (the whole process: decoding
//   with the sound, conversion, render thread, clock and event loop; nothing is drawn to a
//   screen);
// - the baseline: `ffmpeg -re -i FILE -vf scale=1280:720:flags=bicubic,format=rgba -f null -`,
//   which reads at the file's rate, decodes every frame (and the sound) and converts it to RGBA
//   at the preview's size with the player's filter, and its CPU;
// - for 4K: the memory of this process playing the file once into the preview: its resident
//   memory with the first picture shown, its peak while playing and its resident memory once
//   paused at the end (the player and the item stay), against ffplay's peak playing it into a
//   1280x720 window (SDL's dummy video driver; both processes whole, libraries included); and
//   recovery after a load spike: three spinning threads for 2 s from the 6th second, then how
//   long until every frame is shown again;
// - 1080p30 played for 60 s with a compositor that draws a rectangle: how far the picture on
//   screen lies from the clock;
// - 16x playback: how fast the clock runs and how many frames a second are shown;
// - pause, then play on 4K with key frames every 300 frames, as the editor's seek preview plays
//   it: a pause at 2 s, then 8 s of playing from an item whose video is an all-intra 1536x864
//   proxy of the first 6.1 s and the source after it. Pictures shown of the 240, the longest wait
//   between pictures (the hand-over to the source lies at 6.1 s) and the CPU, beside the same 8 s
//   of the bare source played from 2 s (the source alone, no proxy). With
//   PLAYER_BENCH_PAUSE_ONLY set in the environment, only this case runs;
// - 1080p30 with sound played in the editor's window as a user has it (this program with
//   --window FILE: the application, the editor with its standard components, the main window,
//   the file opened and its thumbnails made, then Space): 15 s from the 2nd second. The GUI
//   thread's CPU time (its own thread clock, read on it) divided by the pictures the player put
//   on screen meanwhile (its presented count, at `Player::showRendered`), the part of it spent in
//   the window's painting passes (each paints every widget due into the backing store and
//   flushes it), the pictures put on the X11 window straight from their buffers (no painting
//   pass), the whole process's CPU over the same span, and the passes and the views that
//   painted, per picture; each view's GUI thread time in its paint events comes from a sixth run,
//   as reading the thread's clock around every paint adds to the figure. Beside it,
//   the same 15 s through `ffmpeg -re -ss 2 -t 15`, decoding the sound too and scaling to the size
//   the window shows the picture at. Five runs each, taking turns, medians. It runs on the display
//   of the environment (offscreen without one): run it under `xvfb-run -a -s '-screen 0
//   1600x1000x24'` to include the X server's drawing. With PLAYER_BENCH_WINDOW_ONLY set, only this
//   case runs; with PLAYER_BENCH_MEMORY_ONLY, only the 4K memory and the 1080p30 compositor cases
//   run.

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchWindowProcess.h"
#include "app/MorvaneApp.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/VideoSurface.h"
#include "playback/editing/PlaybackEditing.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace morvane;

namespace {

const QSize preview(1280, 720);

// A field of /proc/<pid>/status in MiB ("VmHWM", "VmRSS"), 0 when unreadable.
double statusMiB(const QString& pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

// Forgets this process's peak memory so far (Linux: "5" to clear_refs).
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct ChildRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    bool succeeded = false;
};

// Runs a program to its end, with its CPU time and its peak memory (looked at every 50 ms).
ChildRun
runChild(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    ChildRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    process.start(program, arguments);
    if (!process.waitForStarted())
        return run;
    const QString pid = QString::number(process.processId());
    while (!process.waitForFinished(50))
        run.peakMiB = std::max(run.peakMiB, statusMiB(pid, "VmHWM:"));
    run.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpuSeconds = bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    run.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// `withSound`: the sound is decoded too, as the player does with a file that has sound.
ChildRun ffmpegBaseline(const QString& file, bool withSound) {
    // -re: read at the file's own rate, as a player does.
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-i", file};
    if (!withSound)
        arguments << "-an";
    arguments << "-vf"
              << QStringLiteral("scale=%1:%2:flags=bicubic,format=rgba")
                     .arg(preview.width())
                     .arg(preview.height())
              << "-f"
              << "null"
              << "-";
    return runChild(QStringLiteral("ffmpeg"), arguments);
}

// `seconds` of the file from `from`, read at its rate with the sound decoded, every picture
// converted at `size`, as the window plays it.
ChildRun ffmpegSpan(const QString& file, QSize size, double from, double seconds) {
    return runChild(QStringLiteral("ffmpeg"),
                    {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-ss",
                     QString::number(from), "-t", QString::number(seconds), "-i", file, "-vf",
                     QStringLiteral("scale=%1:%2:flags=bicubic,format=bgra")
                         .arg(size.width())
                         .arg(size.height()),
                     "-f", "null", "-"});
}

ChildRun ffplayRun(const QString& file) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
    return runChild(QStringLiteral("ffplay"),
                    {"-hide_banner", "-loglevel", "error", "-autoexit", "-an", "-x",
                     QString::number(preview.width()), "-y", QString::number(preview.height()),
                     file},
                    environment);
}

std::shared_ptr<av::PlayerItem> install(av::Player& player, const QString& file) {
    auto item = av::PlayerItem::forFile(file);
    player.replaceCurrentItem(item);
    bench::runUntil([&] {
        return item->status() == av::PlayerItem::Status::failed ||
               (!player.currentImage().isNull() && !player.isSeeking());
    });
    return item;
}

// Busy threads on the machine's cores while they run.
class LoadSpike {
public:
    explicit LoadSpike(int threads) {
        for (int i = 0; i < threads; ++i)
            spinners.emplace_back([this] {
                volatile std::uint64_t n = 0;
                while (!stopping.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    }
    ~LoadSpike() {
        stopping = true;
        for (auto& spinner : spinners)
            spinner.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::vector<std::thread> spinners;
};

struct Played {
    std::int64_t frames = 0;
    av::Player::Statistics statistics;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    // From play to the first picture, and between pictures after it.
    double firstPicture = 0;
    double longestWait = 0;
    bool stopped = false;
    // Shown pictures: wall seconds since play and the picture's time.
    std::vector<std::pair<double, double>> shown;
};

// Plays the whole file at 1x into the preview; `during` runs at every picture shown.
Played play(const QString& file, double frameRate,
            const std::function<void(double wall)>& during = {}) {
    Played played;
    av::Player player(std::make_unique<av::NullAudioOutput>());
    player.setDisplaySize(preview);
    auto item = install(player, file);
    if (item->status() != av::PlayerItem::Status::readyToPlay) {
        played.stopped = true;
        return played;
    }
    played.frames = std::llround(item->duration() * frameRate);
    QElapsedTimer wall;
    QObject::connect(&player, &av::Player::frameChanged, [&] {
        if (player.rate() == 0)
            return;
        const double now = double(wall.nsecsElapsed()) / 1e9;
        if (played.shown.empty())
            played.firstPicture = now;
        else
            played.longestWait = std::max(played.longestWait, now - played.shown.back().first);
        played.shown.emplace_back(now, player.currentImageTime());
        if (during)
            during(now);
    });
    const av::Player::Statistics before = player.statistics();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    wall.start();
    player.play();
    bench::runUntil([&] { return player.rate() == 0; });
    played.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    played.cpuSeconds = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const av::Player::Statistics after = player.statistics();
    played.statistics.presentedFrames = after.presentedFrames - before.presentedFrames;
    played.statistics.droppedFrames = after.droppedFrames - before.droppedFrames;
    played.statistics.skippedFrames = after.skippedFrames - before.skippedFrames;
    played.stopped = item->status() != av::PlayerItem::Status::readyToPlay ||
                     std::abs(player.currentTime() - item->duration()) > 0.1;
    return played;
}

void printPlayed(const Played& played) {
    std::printf("  player:  %lld of %lld frames shown (%.1f%%), %lld dropped, %lld skipped; "
                "first picture after %.0f ms, longest wait between pictures %.0f ms; %s; "
                "CPU %.0f%% of one core\n",
                (long long)played.statistics.presentedFrames, (long long)played.frames,
                100.0 * double(played.statistics.presentedFrames) / double(played.frames),
                (long long)played.statistics.droppedFrames,
                (long long)played.statistics.skippedFrames, played.firstPicture * 1000,
                played.longestWait * 1000, played.stopped ? "STOPPED" : "never stopped",
                100 * played.cpuSeconds / played.wallSeconds);
}

void compare(const char* name, const QString& file, double frameRate, bool withSound) {
    std::printf("%s\n", name);
    const Played played = play(file, frameRate);
    printPlayed(played);
    const ChildRun baseline = ffmpegBaseline(file, withSound);
    const double playerCpu = played.cpuSeconds / played.wallSeconds;
    const double ffmpegCpu = baseline.cpuSeconds / baseline.wallSeconds;
    std::printf("  ffmpeg:  decode + RGBA at %dx%d%s, CPU %.0f%% of one core%s\n", preview.width(),
                preview.height(), withSound ? " + sound decoded" : "", 100 * ffmpegCpu,
                baseline.succeeded ? "" : " (FAILED)");
    std::printf("  CPU: player / ffmpeg = %.2fx\n", playerCpu / ffmpegCpu);
}

// From the end of the spike: how long until the pictures come frame after frame again (30 in a
// row), in seconds; negative when they never do.
double recovery(const Played& played, double spikeEnd, double frameRate) {
    const double step = 1 / frameRate;
    int inRow = 0;
    for (std::size_t i = 1; i < played.shown.size(); ++i) {
        if (played.shown[i].first < spikeEnd)
            continue;
        const bool next =
            std::abs(played.shown[i].second - played.shown[i - 1].second - step) < step / 4;
        inRow = next ? inRow + 1 : 0;
        if (inRow == 30)
            return played.shown[i - 29].first - spikeEnd;
    }
    return -1;
}

void spike(const char* name, const QString& file, double frameRate, double groupSeconds) {
    const double spikeStart = 6;
    const double spikeEnd = 8;
    std::optional<LoadSpike> load;
    const Played played = play(file, frameRate, [&](double wall) {
        if (wall >= spikeStart && wall < spikeEnd && !load)
            load.emplace(3);
        if (wall >= spikeEnd && load)
            load.reset();
    });
    load.reset();
    std::int64_t duringSpike = 0;
    for (const auto& [wall, time] : played.shown)
        duringSpike += wall >= spikeStart && wall < spikeEnd;
    const double back = recovery(played, spikeEnd, frameRate);
    std::printf("%s, 3 spinning threads from 6 s to 8 s: %lld pictures during the spike; every "
                "frame again %s%.2f s after it (one group of pictures: %.0f s); %s\n",
                name, (long long)duringSpike, back < 0 ? "never: " : "", back, groupSeconds,
                played.stopped ? "STOPPED" : "never stopped");
}

// Makes the file unless a finished one is there.
// Plays [from, to) of an item after a pause at `from`, into the preview.
Played playSpan(const std::shared_ptr<av::PlayerItem>& item, double from, double to,
                double frameRate) {
    Played played;
    av::Player player(std::make_unique<av::NullAudioOutput>());
    player.setDisplaySize(preview);
    player.replaceCurrentItem(item);
    bench::runUntil([&] {
        return item->status() == av::PlayerItem::Status::failed ||
               (!player.currentImage().isNull() && !player.isSeeking());
    });
    if (item->status() != av::PlayerItem::Status::readyToPlay) {
        played.stopped = true;
        return played;
    }
    bool sought = false;
    player.seek(from, [&](bool) { sought = true; });
    bench::runUntil([&] { return sought && !player.isSeeking(); });
    played.frames = std::llround((to - from) * frameRate);
    player.addBoundaryObserver(to, [&] { player.pause(); });
    QElapsedTimer wall;
    QObject::connect(&player, &av::Player::frameChanged, [&] {
        if (player.rate() == 0)
            return;
        const double now = double(wall.nsecsElapsed()) / 1e9;
        if (played.shown.empty())
            played.firstPicture = now;
        else
            played.longestWait = std::max(played.longestWait, now - played.shown.back().first);
        played.shown.emplace_back(now, player.currentImageTime());
    });
    const av::Player::Statistics before = player.statistics();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    wall.start();
    player.play();
    bench::runUntil([&] { return player.rate() == 0; });
    played.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    played.cpuSeconds = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const av::Player::Statistics after = player.statistics();
    played.statistics.presentedFrames = after.presentedFrames - before.presentedFrames;
    played.statistics.droppedFrames = after.droppedFrames - before.droppedFrames;
    played.statistics.skippedFrames = after.skippedFrames - before.skippedFrames;
    played.stopped = std::abs(player.currentTime() - to) > 0.1;
    return played;
}

void pauseThenPlay(const QString& source, const QString& proxy) {
    std::printf("pause at 2 s, then play 8 s: 3840x2160, key frames every 300 frames, through "
                "the seek preview's proxy of 0-6.1 s\n");
    const std::int64_t handover = av::MediaTime::ticks(6.1);
    const int sourceTrack = av::MediaAsset::open(source).firstVideoTrack()->id;
    const int proxyTrack = av::MediaAsset::open(proxy).firstVideoTrack()->id;
    av::Composition composition;
    const int track = composition.addTrack(av::MediaType::video);
    composition.insertTimeRange(track, proxy, proxyTrack, {0, handover}, 0);
    composition.insertTimeRange(track, source, sourceTrack,
                                {handover, av::MediaTime::ticks(20.0) - handover}, handover);
    av::VideoComposition video;
    video.renderSize = QSize(1536, 864);
    video.frameDuration = av::MediaTime::ticks(1.0 / 30);
    const Played proxied = playSpan(
        av::PlayerItem::forComposition(std::move(composition), std::move(video)), 2, 10, 30);
    printPlayed(proxied);
    double afterHandover = 0;
    for (std::size_t i = 1; i < proxied.shown.size(); ++i)
        if (proxied.shown[i].second >= 6.1)
            afterHandover =
                std::max(afterHandover, proxied.shown[i].first - proxied.shown[i - 1].first);
    std::printf("  longest wait between pictures from the hand-over on: %.0f ms\n",
                afterHandover * 1000);
    std::printf("  the bare source, same 8 s:\n");
    printPlayed(playSpan(av::PlayerItem::forFile(source), 2, 10, 30));
}

bool make(const QString& file, const QStringList& arguments) {
    if (QFile::exists(file))
        return true;
    const QFileInfo info(file);
    const QString staged = info.dir().filePath(QStringLiteral("making-") + info.fileName());
    if (!bench::runFfmpeg(arguments + QStringList{staged}) || !QFile::rename(staged, file)) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(file));
        return false;
    }
    return true;
}

QStringList lavfi(const QString& source) {
    return {"-f", "lavfi", "-i", source};
}

// Key frames exactly every `gop` frames.
QStringList h264(int gop) {
    return {"-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-g",
            QString::number(gop),
            "-keyint_min",
            QString::number(gop),
            "-sc_threshold",
            "0",
            "-pix_fmt",
            "yuv420p"};
}

// Plays the 4K file once to its end into the preview, this process's memory against ffplay's.
void memory(const QString& file) {
    std::printf("3840x2160 H.264, key frames every 300 frames, 20 s: memory\n");
    double before = 0;
    double peak = 0;
    double after = 0;
    av::Player::Statistics played;
    // The peak from opening the file on, as ffplay's.
    resetPeakMemory();
    {
        av::Player player(std::make_unique<av::NullAudioOutput>());
        player.setDisplaySize(preview);
        auto item = install(player, file);
        bench::runFor(300);
        before = statusMiB(QStringLiteral("self"), "VmRSS:");
        const av::Player::Statistics start = player.statistics();
        player.play();
        bench::runUntil([&] { return player.rate() == 0; });
        peak = statusMiB(QStringLiteral("self"), "VmHWM:");
        bench::runUntil([&] { return !player.isSeeking(); });
        bench::runFor(500);
        after = statusMiB(QStringLiteral("self"), "VmRSS:");
        played.presentedFrames = player.statistics().presentedFrames - start.presentedFrames;
        played.droppedFrames = player.statistics().droppedFrames - start.droppedFrames;
    }
    const ChildRun ffplay = ffplayRun(file);
    std::printf("  player: %.0f MiB with the first picture, peak %.0f MiB, %.0f MiB paused at the "
                "end (%.2fx the first); %lld pictures shown, %lld dropped\n",
                before, peak, after, after / before, (long long)played.presentedFrames,
                (long long)played.droppedFrames);
    std::printf("  ffplay: peak %.0f MiB%s; peak player / ffplay = %.2fx\n", ffplay.peakMiB,
                ffplay.succeeded ? "" : " (FAILED)", peak / ffplay.peakMiB);
}

void syncWithCompositor(const QString& file) {
    av::Player player(std::make_unique<av::NullAudioOutput>());
    auto item = install(player, file);
    av::VideoComposition video;
    video.renderSize = QSize(1920, 1080);
    video.compositor = [](const av::CompositorRequest& request) {
        QImage image = request.sourceFrames.begin()->second.value_or(QImage());
        if (image.isNull())
            return image;
        QPainter painter(&image);
        painter.fillRect(200, 200, 400, 300, QColor(255, 0, 0, 160));
        return image;
    };
    item->setVideoComposition(video);
    bench::runUntil([&] { return !player.isSeeking(); });
    std::vector<double> offsets;
    QObject::connect(&player, &av::Player::frameChanged, [&] {
        if (player.rate() != 0)
            offsets.push_back(player.currentTime() - player.currentImageTime());
    });
    const auto before = player.statistics();
    player.play();
    bench::runUntil([&] { return player.currentTime() >= 60.0; });
    const double clock = player.currentTime();
    const double picture = player.currentImageTime();
    player.pause();
    const auto after = player.statistics();
    std::sort(offsets.begin(), offsets.end());
    const auto percentile = [&](double p) {
        return offsets.empty() ? 0.0 : offsets[std::size_t(p * double(offsets.size() - 1))];
    };
    std::printf("1080p30, 60 s with a drawing compositor at 1920x1080: presented %lld, dropped "
                "%lld (decoder skipped %lld)\n",
                (long long)(after.presentedFrames - before.presentedFrames),
                (long long)(after.droppedFrames - before.droppedFrames),
                (long long)(after.skippedFrames - before.skippedFrames));
    std::printf("  picture behind the sound: median %.1f ms, 99th percentile %.1f ms, "
                "max %.1f ms; at 60 s %.1f ms\n",
                percentile(0.5) * 1000, percentile(0.99) * 1000, percentile(1.0) * 1000,
                (clock - picture) * 1000);
}

void sixteenTimes(const QString& file) {
    av::Player player(std::make_unique<av::NullAudioOutput>());
    player.setDisplaySize(preview);
    install(player, file);
    player.setRate(16);
    // Measured once playing is under way.
    bench::runUntil([&] { return player.currentTime() >= 4.0; });
    const auto before = player.statistics();
    QElapsedTimer wall;
    wall.start();
    const double start = player.currentTime();
    bench::runUntil([&] { return player.currentTime() >= 52.0 || player.rate() == 0; });
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double advanced = player.currentTime() - start;
    player.pause();
    const auto after = player.statistics();
    std::printf("1080p at 16x: the clock ran %.2fx the wall clock; %.1f frames shown per second, "
                "%lld skipped by the decoder, %lld dropped\n",
                advanced / seconds,
                double(after.presentedFrames - before.presentedFrames) / seconds,
                (long long)(after.skippedFrames - before.skippedFrames),
                (long long)(after.droppedFrames - before.droppedFrames));
}

const double windowFrom = 2;
const double windowSeconds = 15;

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times the window's passes of painting: each update request a widget gets paints every widget
// due into the window's backing store and flushes it to the screen. Inside them, counts the paint
// events each kind of widget receives (by the class name's own text) and the GUI thread's time
// they take.
class PassTimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Paints {
        int count = 0;
        double milliseconds = 0;
    };

    int passes = 0;
    double passMilliseconds = 0;
    std::map<const char*, Paints> paints;
    bool counting = false;
    bool timesPaints = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!counting || !receiver->isWidgetType() ||
            (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Paint))
            return QApplication::notify(receiver, event);
        // Reading the thread's clock is a system call: the paint events of the measured runs are
        // only counted, so that the clock's reads add little to what they measure.
        if (event->type() == QEvent::Paint && !timesPaints) {
            ++paints[receiver->metaObject()->className()].count;
            return QApplication::notify(receiver, event);
        }
        const double before = threadMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = threadMilliseconds() - before;
        if (event->type() == QEvent::Paint) {
            Paints& kind = paints[receiver->metaObject()->className()];
            ++kind.count;
            kind.milliseconds += spent;
        } else {
            passMilliseconds += spent;
            ++passes;
        }
        return handled;
    }
};

// Pictures the window's video surfaces put on the screen straight from their buffers so far.
std::int64_t sharedPictures() {
    std::int64_t count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (const av::VideoSurface* surface : window->findChildren<av::VideoSurface*>())
            count += surface->sharedPictures();
    return count;
}

// The --window mode: the editor's window with the file open plays it from `windowFrom` and
// prints "<pictures> <GUI-thread ms> <process CPU s> <wall s> <width> <height> <dropped>
// <skipped>", then "passes <count> <GUI-thread ms>" (the window's painting passes meanwhile and
// the part of the GUI thread's time they took), "shared <count>" (the pictures put on the screen
// straight from their buffers, without a painting pass) and a line "paints <class> <count>
// <GUI-thread ms>" for each kind of widget painted, whose time is read only with --paint-times.
int playInTheWindow(int argc, char* argv[], bool timesPaints) {
    PassTimingApplication application(argc, argv);
    application.timesPaints = timesPaints;
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    const QString file = QString::fromLocal8Bit(argv[2]);
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    auto editor = std::make_unique<EditorViewModel>(std::move(options));
    EditorViewModel& model = *editor;
    MorvaneApp app(std::move(editor));
    app.launch({file});
    const auto& thumbnails = model.mappedBaseThumbnails();
    if (!bench::runUntil(
            [&] {
                return !model.loadJob() && !model.isLoadingVideo && model.mediaInfo->has_value() &&
                       !model.player().currentImage().isNull() &&
                       !thumbnails.baseMediaThumbnailTask() &&
                       thumbnails.cachedThumbnailFrames().size() >= 24;
            },
            120000)) {
        std::fprintf(stderr, "the file did not open\n");
        return 1;
    }
    bool sought = false;
    model.player().seek(windowFrom, [&](bool) { sought = true; });
    if (!bench::runUntil([&] { return sought && !model.player().isSeeking(); }, 60000))
        return 1;
    bench::runFor(500);
    model.playback().togglePlaybackFromCursor();
    // The first pictures after play are not counted: the pipelines fill.
    bench::runFor(500);
    av::Player& player = model.player();
    const auto before = player.statistics();
    const std::int64_t sharedBefore = sharedPictures();
    const double threadBefore = threadMilliseconds();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    application.counting = true;
    QElapsedTimer wall;
    wall.start();
    bench::runFor(int((windowSeconds - 0.5) * 1000));
    application.counting = false;
    const double thread = threadMilliseconds() - threadBefore;
    const double cpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const auto after = player.statistics();
    const QSize shown = player.currentImage().size();
    std::printf("%lld %.1f %.3f %.3f %d %d %lld %lld\n",
                (long long)(after.presentedFrames - before.presentedFrames), thread, cpu, seconds,
                shown.width(), shown.height(),
                (long long)(after.droppedFrames - before.droppedFrames),
                (long long)(after.skippedFrames - before.skippedFrames));
    std::printf("passes %d %.1f\n", application.passes, application.passMilliseconds);
    std::printf("shared %lld\n", (long long)(sharedPictures() - sharedBefore));
    for (const auto& [name, paints] : application.paints)
        std::printf("paints %s %d %.1f\n", name, paints.count, paints.milliseconds);
    std::fflush(stdout);
    // The measure ends here; the teardown is not part of it.
    std::_Exit(0);
}

struct WindowRun {
    double pictures = 0;
    double threadMilliseconds = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    QSize shown;
    long long dropped = 0;
    long long skipped = 0;
    // Per kind of widget: its paint events and the GUI thread's time in them.
    std::map<std::string, std::pair<int, double>> paints;
    int windowPasses = 0;
    double passMilliseconds = 0;
    long long shared = 0;
    bool ok = false;
};

WindowRun windowRun(const QString& file, bool timesPaints) {
    WindowRun run;
    QTemporaryDir home;
    QProcess process;
    bench::prepareWindowProcess(process, home.path());
    QStringList arguments{QStringLiteral("--window"), file};
    if (timesPaints)
        arguments << QStringLiteral("--paint-times");
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    const QList<QByteArray> figures = lines.value(0).split(' ');
    if (process.exitCode() != 0 || figures.size() != 8)
        return run;
    run.pictures = figures[0].toDouble();
    run.threadMilliseconds = figures[1].toDouble();
    run.cpuSeconds = figures[2].toDouble();
    run.wallSeconds = figures[3].toDouble();
    run.shown = QSize(figures[4].toInt(), figures[5].toInt());
    run.dropped = figures[6].toLongLong();
    run.skipped = figures[7].toLongLong();
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "passes") {
            run.windowPasses = words[1].toInt();
            run.passMilliseconds = words[2].toDouble();
        }
        if (words.size() == 2 && words[0] == "shared")
            run.shared = words[1].toLongLong();
        if (words.size() == 4 && words[0] == "paints")
            run.paints[words[1].toStdString()] = {words[2].toInt(), words[3].toDouble()};
    }
    run.ok = run.pictures > 0 && run.wallSeconds > 0;
    return run;
}

void playedInTheWindow(const QString& file) {
    std::printf("1920x1080 H.264 + AAC played in the editor's window, %.0f s from %.0f s "
                "(display: %s)\n",
                windowSeconds, windowFrom,
                qEnvironmentVariableIsEmpty("DISPLAY")
                    ? "offscreen"
                    : qPrintable(qEnvironmentVariable("DISPLAY")));
    // Each window run is followed by ffmpeg's run at the size the window showed, so that the
    // two take turns on the machine as its load changes.
    std::vector<WindowRun> runs;
    std::vector<double> ffmpegCpu;
    bool ffmpegOk = true;
    for (int i = 0; i < 5; ++i) {
        WindowRun run = windowRun(file, false);
        if (!run.ok) {
            std::printf("  the window did not play (FAILED)\n");
            return;
        }
        const ChildRun baseline = ffmpegSpan(file, run.shown, windowFrom, windowSeconds);
        ffmpegOk = ffmpegOk && baseline.succeeded;
        ffmpegCpu.push_back(baseline.cpuSeconds / baseline.wallSeconds);
        std::printf("  run %d: %.0f pictures in %.1f s (%lld dropped, %lld skipped, %lld put "
                    "straight from their buffers), GUI thread %.2f ms per picture (%.2f in "
                    "painting passes), process CPU %.0f%% of one core; ffmpeg after it %.0f%%\n",
                    i + 1, run.pictures, run.wallSeconds, run.dropped, run.skipped, run.shared,
                    run.threadMilliseconds / run.pictures, run.passMilliseconds / run.pictures,
                    100 * run.cpuSeconds / run.wallSeconds, 100 * ffmpegCpu.back());
        runs.push_back(std::move(run));
    }
    const QSize shown = runs.front().shown;
    std::vector<double> perPicture;
    std::vector<double> passPerPicture;
    std::vector<double> windowCpu;
    for (const WindowRun& run : runs) {
        perPicture.push_back(run.threadMilliseconds / run.pictures);
        passPerPicture.push_back(run.passMilliseconds / run.pictures);
        windowCpu.push_back(run.cpuSeconds / run.wallSeconds);
    }
    const double gui = bench::median(perPicture);
    const double ours = bench::median(windowCpu);
    const double theirs = bench::median(ffmpegCpu);
    std::printf("  GUI thread: %.2f ms per picture (target <= 1 ms); pictures shown at %dx%d\n",
                gui, shown.width(), shown.height());
    // The painting passes hold the other widgets due (the time readout, the playhead) and their
    // flush to the display, and the copy of each picture into the window's backing store where
    // it is not put on the window straight from its buffer (off X11, or under an overlay); the
    // rest is the player's timers, the views' refreshes on the playhead's ticks and the
    // pictures put straight.
    std::printf("  of which painting passes %.2f ms per picture (median of the runs)\n",
                bench::median(passPerPicture));
    std::printf("  CPU: window %.0f%% of one core, ffmpeg -re decode + sound + scale to %dx%d "
                "%.0f%%%s; window / ffmpeg = %.2fx (target <= 1.1x)\n",
                100 * ours, shown.width(), shown.height(), 100 * theirs,
                ffmpegOk ? "" : " (FAILED)", ours / theirs);
    const WindowRun& last = runs.back();
    std::printf("  window painting passes per picture (last run): %.2f\n",
                double(last.windowPasses) / last.pictures);
    // The views' own times come from a sixth run that reads the clock around every paint event,
    // which makes its GUI thread figure larger than the five's.
    const WindowRun timed = windowRun(file, true);
    if (!timed.ok) {
        std::printf("  the window did not play for the views' times (FAILED)\n");
        return;
    }
    std::printf("  paints per picture and their GUI thread ms per picture (a sixth run, timing "
                "each paint):");
    for (const auto& [name, paints] : timed.paints)
        std::printf(" %s %.2f, %.3f ms;", name.c_str(), double(paints.first) / timed.pictures,
                    paints.second / timed.pictures);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[]) {
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--window")
        return playInTheWindow(argc, argv, argc == 4 && QByteArray(argv[3]) == "--paint-times");
    QCoreApplication application(argc, argv);
    // Each line as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::optional<WorkFolder> work;
    QString folder;
    if (argc > 1) {
        folder = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(folder);
    } else {
        work.emplace(TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-")));
        folder = work->path();
    }
    const QString uhd300 = folder + QStringLiteral("/2160p-gop300.mp4");
    const QString uhd60 = folder + QStringLiteral("/2160p-gop60.mp4");
    const QString hd = folder + QStringLiteral("/1080p-gop60.mp4");
    const QString uhdSource = QStringLiteral("testsrc2=size=3840x2160:rate=30:duration=20");
    if (!make(uhd300, lavfi(uhdSource) + h264(300)) || !make(uhd60, lavfi(uhdSource) + h264(60)) ||
        !make(hd, lavfi("testsrc2=size=1920x1080:rate=30:duration=62") +
                      lavfi("sine=frequency=1000:duration=62") + h264(60) +
                      QStringList{"-c:a", "aac"}))
        return 1;
    const bool onlyPause = qEnvironmentVariableIsSet("PLAYER_BENCH_PAUSE_ONLY");
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("on %d cores; preview %dx%d\n", CPU_COUNT(&cores), preview.width(),
                preview.height());

    const QString uhdProxy = folder + QStringLiteral("/2160p-gop300-proxy-0-6.1s.mp4");
    if (!make(uhdProxy, {"-i", uhd300, "-t", "6.1", "-vf", "scale=1536:864:flags=lanczos", "-c:v",
                         "libx264", "-preset", "veryfast", "-g", "1", "-pix_fmt", "yuv420p"}))
        return 1;
    if (onlyPause) {
        pauseThenPlay(uhd300, uhdProxy);
        return 0;
    }
    if (qEnvironmentVariableIsSet("PLAYER_BENCH_WINDOW_ONLY")) {
        playedInTheWindow(hd);
        return 0;
    }

    // First, so that this process's peak memory is the one of playing 4K.
    memory(uhd300);
    if (qEnvironmentVariableIsSet("PLAYER_BENCH_MEMORY_ONLY")) {
        syncWithCompositor(hd);
        return 0;
    }
    compare("3840x2160 H.264, key frames every 300 frames, 20 s", uhd300, 30, false);
    compare("3840x2160 H.264, key frames every 60 frames, 20 s", uhd60, 30, false);
    compare("1920x1080 H.264 + AAC, key frames every 60 frames, 62 s", hd, 30, true);

    spike("3840x2160, key frames every 300 frames", uhd300, 30, 10);
    spike("3840x2160, key frames every 60 frames", uhd60, 30, 2);

    syncWithCompositor(hd);
    sixteenTimes(hd);
    pauseThenPlay(uhd300, uhdProxy);
    playedInTheWindow(hd);
    return 0;
}
