// The preview of added audio on a 10-minute 1080p30 H.264/AAC source (key frames every 10 s)
// with four added clips (60 s tones in WAV files at 0, 2, 4 and 6 min, each ducked under the
// source's own sound), through the editor model as the program runs it:
// - From an edit that needs new materials to "Монтаж готов": the fourth clip's file swapped for
//   another one of the same length through updateVideoAudio (what a replaced file commits),
//   timed on the wall clock from the command until the preparation job has published. Cold:
//   the added-audio cache emptied before the edit, so every clip is decoded to 48 kHz PCM again
//   and the source's levels are analysed again (ffmpeg runs). Warm: every file is found in the
//   cache; the job opens the files, builds the live mixer, mixes its first window and installs
//   the new item. Target warm ≤ 0.5 s on two cores.
// - The GUI thread's part of an in-place gain edit: updateVideoAudio with another gain of the
//   first clip (the live mixer's update, the in-place preparation) and the turn of the event
//   loop that delivers its notifications; wall clock and the thread's CPU time. Target ≤ 30 ms.
// Run it on two cores, `taskset -c 0,1 build/AddedAudioPreviewBench`, and report `uptime` with
// the figures. The program's caches live in a temporary folder of its own (TMPDIR).

#include "BenchEditor.h"
#include "BenchFfmpeg.h"
#include "audio/VideoAudioMixService.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace morvane;

namespace {

constexpr int runs = 5;

// Runs the event loop until `done` holds, looking every 2 ms; false after `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > seconds * 1000)
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString tone(const QString& folder, int frequency) {
    const QString path = folder + QStringLiteral("/tone-%1.wav").arg(frequency);
    if (!bench::runFfmpeg(
            {"-f", "lavfi", "-i",
             QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=60").arg(frequency),
             path}))
        throw std::runtime_error("ffmpeg could not make a tone");
    return path;
}

class Session {
public:
    explicit Session(const QString& source) {
        model = bench::makeEditor();
        model->openVideo(source);
        if (!waitFor([&] { return !model->loadJob() && idle(); }, 600))
            throw std::runtime_error("the source did not load");
    }

    VideoAudioEditing& audio() { return model->componentRegistry().get<VideoAudioEditing>(); }

    bool idle() const {
        return !model->isBusy() && !model->isLoadingVideo && !model->isPreparingVideoAudio;
    }

    void ready(const char* what) {
        if (!waitFor([&] { return idle(); }, 600) ||
            model->operationText.get() != VideoAudioPreviewPreparation::readyText)
            throw std::runtime_error(std::string(what) + ": the preview did not become ready");
    }

    void add(const QString& file, double at) {
        model->dialogs.choosePanelFile = [file](const EditorDialogs::FilePanel&) {
            return std::optional(file);
        };
        model->transport().scrub(at);
        waitFor([&] { return idle(); }, 60);
        audio().importVideoAudio();
        ready("an import");
        VideoAudioClip clip =
            model->selectionValue(FeatureTable::entry<VideoAudioClip>()).vector().back();
        clip.ducking.enabled = true;
        audio().updateVideoAudio(clip);
        ready("ducking on");
    }

    // The wall-clock milliseconds from the edit to the published preview.
    double rebuildAfter(const VideoAudioClip& edited) {
        QElapsedTimer clock;
        clock.start();
        audio().updateVideoAudio(edited);
        if (!model->isPreparingVideoAudio)
            throw std::runtime_error("the edit did not start a preparation");
        ready("the rebuild");
        return double(clock.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<EditorViewModel> model;
};

void printTimes(const char* what, std::vector<double> times, const char* target) {
    std::sort(times.begin(), times.end());
    std::printf("  %s: median %.1f ms, best %.1f ms, worst %.1f ms%s\n", what, bench::median(times),
                times.front(), times.back(), target);
}

} // namespace

int main(int argc, char* argv[]) {
    // The added-audio cache and the work folders go to a folder of this run, never the user's.
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    const QString folder = temporary.path();
    const QString minute = folder + QStringLiteral("/minute.mp4");
    const QString hd = folder + QStringLiteral("/1080p-10min.mp4");
    if (!bench::makeTenMinutes1080p(minute, hd)) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    try {
        std::vector<QString> tones;
        for (int frequency : {440, 550, 660, 770, 880})
            tones.push_back(tone(folder, frequency));
        bench::warm(hd);

        Session session(hd);
        for (int i = 0; i < 4; ++i)
            session.add(tones[std::size_t(i)], i * 120.0);
        const QString cache = VideoAudioMixService::defaultCacheDirectory();
        std::printf("1080p30 H.264/AAC, 10 min, key frames every 10 s; four 60 s clips, ducked\n");

        // The fourth clip's file alternates between two, so that every edit needs materials:
        // cold, the cache emptied and the clip swapped to one file; then the other file made
        // (not timed); warm, back to the first, which the cache holds with everything else.
        const auto playing = [&](const QString& file) {
            VideoAudioClip clip =
                session.model->selectionValue(FeatureTable::entry<VideoAudioClip>())
                    .vector()
                    .back();
            clip.sourcePath = file;
            return clip;
        };
        std::vector<double> cold;
        std::vector<double> warm;
        for (int run = 0; run < runs; ++run) {
            const QString& first = tones[run % 2 == 0 ? 4 : 3];
            const QString& other = tones[run % 2 == 0 ? 3 : 4];
            QDir(cache).removeRecursively();
            cold.push_back(session.rebuildAfter(playing(first)));
            session.rebuildAfter(playing(other));
            warm.push_back(session.rebuildAfter(playing(first)));
        }
        printTimes("edit to \"Монтаж готов\", cold cache", cold, "");
        printTimes("edit to \"Монтаж готов\", warm cache", warm, " (target warm <= 500 ms)");

        std::vector<double> wall;
        std::vector<double> cpu;
        for (int run = 0; run < 20; ++run) {
            VideoAudioClip clip =
                session.model->selectionValue(FeatureTable::entry<VideoAudioClip>())
                    .vector()
                    .front();
            clip.gain = run % 2 == 0 ? 0.5 : 0.8;
            QElapsedTimer clock;
            clock.start();
            const double cpuStart = threadCpuMilliseconds();
            session.audio().updateVideoAudio(clip);
            const bool inPlace = !session.model->isPreparingVideoAudio;
            QCoreApplication::processEvents();
            cpu.push_back(threadCpuMilliseconds() - cpuStart);
            wall.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!inPlace)
                throw std::runtime_error("a gain edit started a preparation");
            waitFor([&] { return false; }, 0.1); // the mixer catches up between edits
        }
        printTimes("in-place gain edit, GUI thread wall", wall, " (target <= 30 ms)");
        printTimes("in-place gain edit, GUI thread CPU", cpu, "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
