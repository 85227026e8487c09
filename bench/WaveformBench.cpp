// The main track's waveform overview of one hour, against ffmpeg decoding the same sound.
//
// The hour is a 60 s clip (640 × 360 H.264 at about 1 Mbit/s, a key frame every 10 s, with
// AAC 48 kHz stereo: a 1 kHz tone loud for 2 s and quiet for 2 s) looped 60 times by
// `-stream_loop 59 -c copy`, so that the file is laid out like a real recording.
//   ourOverview48k      VideoAudioWaveformService::analyzePreview of the whole hour without a
//                       window: opening the file, demuxing the sound only, decoding AAC,
//                       converting to 48 kHz float stereo and binning into 32,768 bins, the
//                       hour read in parts at once (one a minute, a core and at most four)
//   windowOverviewAtOnce48k, windowOverviewQuiet48k
//                       what a user waits for: the editor's window (offscreen) with the hour
//                       open, from the waveform button to the strip drawn with the finished
//                       overview; the button pressed as soon as the first picture shows (the
//                       overview then shares the cores with the thumbnails the window starts
//                       after opening) and once the process has gone quiet; a new editor and
//                       window for every run, so that nothing is kept from the run before;
//                       each run is followed by ffmpeg's decode of the same hour (below), and
//                       the two are compared run by run, as they met the same load
//   ffmpegDecode48k     `ffmpeg -v error -i F -vn -f null -`: the process start, demuxing,
//                       decoding AAC and ffmpeg's conversion for the null muxer
//   ourOverview44k, ffmpegDecode44k   the same with a 44.1 kHz AAC track (we resample to 48 kHz,
//                       ffmpeg does not: no target)
//   ourPreparedRead     VideoAudioWaveformService::read of one hour of 48 kHz stereo float CAF
//                       (1.4 GB) through libsndfile in 8,192-frame chunks
//   ffmpegPreparedRead  `ffmpeg -v error -i F -f null -` on the same CAF
// Each is the median of 3 runs (5 for the window and ffmpeg's 48 kHz decode) with the page cache
// warm (every file is read once first); the load average is printed with them.
// The report gives the ratios; the 48 kHz overview's target is at most 1.1. It also gives the
// longest gap of a 10 ms timer on the calling (GUI) thread while the overviews ran (target at
// most 50 ms) with the most CPU the GUI thread itself spent between two ticks, beside the same
// timer's longest gap over 10 s without any work, which is what the machine's scheduling alone
// gives; and the same timer's longest gap in each window run (target at most 50 ms), from the
// waveform button to the drawn strip and over ten presses of the right arrow after it (a frame
// on each, a quarter second apart, handled as the editor handles its keys), with the window's
// painting and what the window runs meanwhile (the thumbnails, the overview's detail).
// Run it on two cores as well: `taskset -c 0,1 build/WaveformBench [media folder]` (the files
// are made in the folder and kept there, or in a fresh work folder); a window run shows X11's
// painting under `xvfb-run -a -s '-screen 0 1600x1000x24'` with QT_QPA_PLATFORM=xcb (offscreen
// otherwise).

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "app/EditorKeyboard.h"
#include "app/MainWindow.h"
#include "app/PhysicalKey.h"
#include "audio/VideoAudioPCMSource.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"
#include "waveform/VideoAudioWaveformService.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "waveform/views/PrimaryTimelineWaveformStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

using namespace morvane;
namespace Waveforms = VideoAudioWaveformService;

namespace {

constexpr double hour = 3600;

QString hour48;
QString hour44;
QString hourCaf;
bench::Runs runs;
// The window runs' own times from the press to the drawn strip (the runs' clock also counts the
// opening, whose timing is paused only for Google Benchmark's own figures).
std::vector<double> windowAtOnce;
std::vector<double> windowQuiet;
// ffmpeg's decode of the same hour right after each window run, so that each pair meets the same
// load on the machine.
std::vector<double> ffmpegAfterAtOnce;
std::vector<double> ffmpegAfterQuiet;
// The GUI thread in each window run: the longest gap of a 10 ms timer on it from the press to
// the drawn strip, and over ten key presses after it (ms).
std::vector<double> guiUntilDrawn;
std::vector<double> guiKeys;
// The most CPU the GUI thread itself spent between two ticks in each run (ms).
std::vector<double> guiCpu;

// QCoro::waitFor never returns for a task that throws: the failure is caught inside.
QCoro::Task<bool> overviewOf(QString file) {
    try {
        const VideoAudioWaveform w = co_await Waveforms::analyzePreview(
            Waveforms::Asset::file(file), Waveforms::Track::ordinal(0), hour, std::nullopt,
            CancellationToken::create());
        benchmark::DoNotOptimize(w.bins.data());
        co_return w.bins.size() == 32768;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return false;
    }
}

// A 10 ms timer on this (the GUI) thread: the longest gap between its ticks, and the most CPU
// time this thread itself spent between two ticks. The decoding runs on a worker, so the event
// loop stays free; what the gaps add beyond the thread's own work is the scheduler's delay,
// which the idle baseline (the same timer for as long with no work at all) shows.
struct Ticks {
    qint64 longestGap = 0;
    double longestCpu = 0;
};
Ticks duringOverviews;
Ticks idle;

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Work> auto ticking(Ticks& ticks, Work work) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    since.start();
    double cpu = threadCpuMilliseconds();
    const auto tick = [&] {
        ticks.longestGap = std::max(ticks.longestGap, since.restart());
        const double now = threadCpuMilliseconds();
        ticks.longestCpu = std::max(ticks.longestCpu, now - cpu);
        cpu = now;
    };
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(10);
    auto result = work();
    tick();
    return result;
}

// Ten presses of the right arrow (one frame on), a quarter second apart, each handled as the
// editor's keys are and followed by the window's painting.
void pressKeys(EditorViewModel& model, QWidget& window) {
    const quint32 code = PhysicalKeys::scanCode(PhysicalKey::right);
    for (int press = 0; press < 10; ++press) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            const QKeyEvent key(type, Qt::Key_Right, Qt::NoModifier, code, 0, 0);
            EditorKeyboard::handle(key, model, &window, nullptr);
        }
        bench::runFor(250);
    }
}

bool overview(const QString& file) {
    return ticking(duringOverviews, [&] { return QCoro::waitFor(overviewOf(file)); });
}

bool prepared(const QString& file) {
    try {
        const VideoAudioWaveform w = Waveforms::read({file, 0, hour, file, QStringLiteral("bench")},
                                                     CancellationToken::create());
        benchmark::DoNotOptimize(w.bins.data());
        return w.bins.size() == 32768;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
}

// The editor's window with `file` open and idle, then the waveform button pressed: true when the
// strip shows the finished overview. Only the part from the press on is timed.
bool windowOverview(const QString& file, bool atOnce, std::vector<double>& seconds,
                    std::vector<double>& ffmpegSeconds, benchmark::State& state) {
    state.PauseTiming();
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    EditorViewModel model{std::move(options)};
    MainWindow window(model, {[] {}, [] {}, [] {}});
    window.resize(1280, 850);
    window.show();
    model.openVideo(file);
    if (!bench::runUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && model.mediaInfo->has_value() &&
                   model.player().currentItem() && !model.isBusy() && !model.isWorking();
        })) {
        state.ResumeTiming();
        return false;
    }
    // Pressed at once, the overview shares the cores with what the window starts by itself
    // after opening (the thumbnails); pressed later, once the process has gone quiet (under a
    // tenth of a core over half a second), it runs alone.
    if (!atOnce) {
        double before = processorSeconds();
        for (int wait = 0; wait < 120; ++wait) {
            bench::runFor(500);
            const double now = processorSeconds();
            if (now - before < 0.05)
                break;
            before = now;
        }
    }
    PrimaryWaveformEditing& waveform = model.componentRegistry().get<PrimaryWaveformEditing>();
    auto* strip = window.findChild<PrimaryTimelineWaveformStrip*>();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    Ticks untilDrawn;
    const bool drawn = ticking(untilDrawn, [&] {
        waveform.togglePrimaryWaveform();
        const bool done = bench::runUntil(
            [&] {
                const auto& overview = waveform.primaryTimelineWaveform();
                return strip && strip->isVisible() && !overview.isLoading &&
                       overview.overview(waveform.primaryWaveformRequest()).has_value();
            },
            600000, 5);
        if (done)
            strip->repaint();
        return done;
    });
    seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    state.PauseTiming();
    // The strip shows the overview: the editor's keys go on, each redrawing what the playhead
    // moves over.
    Ticks keys;
    if (drawn)
        ticking(keys, [&] {
            pressKeys(model, window);
            return true;
        });
    guiUntilDrawn.push_back(double(untilDrawn.longestGap));
    guiKeys.push_back(double(keys.longestGap));
    guiCpu.push_back(std::max(untilDrawn.longestCpu, keys.longestCpu));
    QElapsedTimer ffmpegClock;
    ffmpegClock.start();
    const bool decoded = bench::runFfmpeg({"-i", file, "-vn", "-f", "null", "-"});
    ffmpegSeconds.push_back(double(ffmpegClock.nsecsElapsed()) / 1e9);
    state.ResumeTiming();
    return drawn && decoded;
}

void windowOverviewAtOnce48k(benchmark::State& state) {
    runs.time(state, "windowOverviewAtOnce48k", [&state] {
        return windowOverview(hour48, true, windowAtOnce, ffmpegAfterAtOnce, state);
    });
}
void windowOverviewQuiet48k(benchmark::State& state) {
    runs.time(state, "windowOverviewQuiet48k", [&state] {
        return windowOverview(hour48, false, windowQuiet, ffmpegAfterQuiet, state);
    });
}

void ourOverview48k(benchmark::State& state) {
    runs.time(state, "ourOverview48k", [] { return overview(hour48); });
}
void ffmpegDecode48k(benchmark::State& state) {
    runs.time(state, "ffmpegDecode48k", [] {
        return bench::runFfmpeg({"-i", hour48, "-vn", "-f", "null", "-"});
    });
}
void ourOverview44k(benchmark::State& state) {
    runs.time(state, "ourOverview44k", [] { return overview(hour44); });
}
void ffmpegDecode44k(benchmark::State& state) {
    runs.time(state, "ffmpegDecode44k", [] {
        return bench::runFfmpeg({"-i", hour44, "-vn", "-f", "null", "-"});
    });
}
void ourPreparedRead(benchmark::State& state) {
    runs.time(state, "ourPreparedRead", [] { return prepared(hourCaf); });
}
void ffmpegPreparedRead(benchmark::State& state) {
    runs.time(state, "ffmpegPreparedRead", [] {
        return bench::runFfmpeg({"-i", hourCaf, "-f", "null", "-"});
    });
}
BENCHMARK(ourOverview48k)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(windowOverviewAtOnce48k)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();
BENCHMARK(windowOverviewQuiet48k)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();
BENCHMARK(ffmpegDecode48k)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();
BENCHMARK(ourOverview44k)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(ffmpegDecode44k)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(ourPreparedRead)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(ffmpegPreparedRead)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    // The window needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The files are made in the folder given (and kept there for the next run), or in a fresh
    // work folder.
    std::optional<WorkFolder> work;
    QDir folder;
    if (argc > 1) {
        folder = QDir(QString::fromLocal8Bit(argv[1]));
        folder.mkpath(QStringLiteral("."));
    } else {
        work.emplace(TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-")));
        folder = QDir(work->path());
    }
    hour48 = folder.filePath(QStringLiteral("hour-48k.mp4"));
    hour44 = folder.filePath(QStringLiteral("hour-44k.mp4"));
    hourCaf = folder.filePath(QStringLiteral("hour.caf"));
    // A file is made unless a finished one is there.
    const auto made = [](const QString& file, const auto& make) {
        if (QFile::exists(file))
            return true;
        const QFileInfo info(file);
        const QString staged = info.dir().filePath(QStringLiteral("making-") + info.fileName());
        QFile::remove(staged);
        return make(staged) && QFile::rename(staged, file);
    };
    const auto makeHour = [&](int rate, const QString& output) {
        return made(output, [&](const QString& staged) {
            return bench::makeLoopedHour(folder.filePath(QStringLiteral("clip-%1.mp4").arg(rate)),
                                         rate, staged);
        });
    };
    if (!makeHour(48000, hour48) || !makeHour(44100, hour44) ||
        !made(hourCaf, [&](const QString& staged) {
            return bench::runFfmpeg(
                {"-i", hour48, "-vn", "-c:a", "pcm_f32le", "-ar", "48000", staged});
        })) {
        std::fprintf(stderr, "ffmpeg could not record the hour\n");
        return 1;
    }
    for (const QString& path : {hour48, hour44, hourCaf})
        bench::warm(path);

    ticking(idle, [] {
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double load = 0;
    getloadavg(&load, 1);
    std::printf("\nOne hour, median of 3 (of 5 for the window and ffmpeg's 48 kHz decode), page "
                "cache warm; load average at the end %.1f:\n",
                load);
    runs.printRatio("ourOverview48k", "ffmpegDecode48k", "  overview of 48 kHz AAC in MP4",
                    " (target ≤ 1.1)");
    struct Pairs {
        const std::vector<double>* window;
        const std::vector<double>* ffmpeg;
        const char* when;
    };
    for (const Pairs& pairs :
         {Pairs{&windowAtOnce, &ffmpegAfterAtOnce, "pressed as the first picture shows"},
          Pairs{&windowQuiet, &ffmpegAfterQuiet, "pressed once the editor is quiet"}}) {
        if (pairs.window->empty() || pairs.window->size() != pairs.ffmpeg->size())
            continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < pairs.window->size(); ++i)
            ratios.push_back((*pairs.window)[i] / (*pairs.ffmpeg)[i]);
        std::printf("  the window, from the waveform button to the drawn strip, %s: %.2f s, "
                    "ffmpeg right after each %.2f s; ratio of the medians %.2f, median of the "
                    "runs' ratios %.2f (target ≤ 1.1); runs (window / ffmpeg)",
                    pairs.when, bench::median(*pairs.window), bench::median(*pairs.ffmpeg),
                    bench::median(*pairs.window) / bench::median(*pairs.ffmpeg),
                    bench::median(ratios));
        for (std::size_t i = 0; i < pairs.window->size(); ++i)
            std::printf(" %.2f/%.2f", (*pairs.window)[i], (*pairs.ffmpeg)[i]);
        std::printf(" s\n");
    }
    runs.printRatio("ourOverview44k", "ffmpegDecode44k", "  overview of 44.1 kHz AAC in MP4", "");
    runs.printRatio("ourPreparedRead", "ffmpegPreparedRead",
                    "  prepared read of 48 kHz stereo float CAF", "");
    if (!guiUntilDrawn.empty()) {
        std::printf("  the GUI thread in the window, a 10 ms timer on it (target ≤ 50 ms): "
                    "longest gap from the waveform button to the drawn strip %.0f ms, over ten "
                    "right-arrow presses after it %.0f ms (medians of %zu runs); runs (until "
                    "drawn / keys)",
                    bench::median(guiUntilDrawn), bench::median(guiKeys), guiUntilDrawn.size());
        for (std::size_t i = 0; i < guiUntilDrawn.size(); ++i)
            std::printf(" %.0f/%.0f", guiUntilDrawn[i], guiKeys[i]);
        std::printf(" ms; the longest %.0f ms; at most %.1f ms of the thread's own CPU between two "
                    "ticks\n",
                    std::max(*std::max_element(guiUntilDrawn.begin(), guiUntilDrawn.end()),
                             *std::max_element(guiKeys.begin(), guiKeys.end())),
                    *std::max_element(guiCpu.begin(), guiCpu.end()));
    }
    std::printf("  a 10 ms timer on the GUI thread during the overviews: longest gap %lld ms "
                "(target ≤ 50), at most %.1f ms of the thread's own CPU between two ticks\n",
                static_cast<long long>(duringOverviews.longestGap), duringOverviews.longestCpu);
    std::printf("  the same timer for 10 s with no work: longest gap %lld ms, at most %.1f ms of "
                "CPU between two ticks (the machine's own delay)\n",
                static_cast<long long>(idle.longestGap), idle.longestCpu);
    return 0;
}
