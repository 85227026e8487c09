// Adding a picture or a video over the main one: the time from the probe's start to the new
// overlay (or the import sheet), against `ffprobe -v error -show_streams FILE` on the same file.
// Two files, made once and kept in the private temporary folder ("bench-media"):
//   video    two hours of 1920 × 1080 testsrc2 at 30 frames a second, H.264 at about 2 Mbit/s
//            with a key frame every 10 s and AAC sound (one minute encoded, looped by stream
//            copy: laid out like a recording, about 1.9 GB)
//   photo    one 8000 × 6000 JPEG (48 megapixels)
// The sides:
//   ours     an editor with a 60 s 640 × 360 video open runs VideoMediaEditing::inspectVideoMedia
//            and the GUI thread waits, looking every millisecond, until it has ended: the job,
//            the probe on a worker (for the video: opening the file with the media engine, its
//            tracks, duration and upright size; for the photo: recognising it as a picture and
//            decoding it within the picture limits), the checks after it, and then for the photo
//            the insertion (one undo step, the selection, the fragment synced), for the video the
//            import sheet's session, after which the whole length is inserted the way the
//            sheet's "Вставить всю длину" does (also timed). Between runs the editor settles
//            (the audio preview each insertion prepares), outside the timing. The overlays stay (18
//            in all, under the cap of 32), so the later runs meet a longer timeline, as a user
//            adding more does.
//   ffprobe  /usr/bin/ffprobe -v error -show_streams FILE as a new process, start to exit
//            (process start, opening the file, reading the stream headers; no picture decoded).
// Each is the median of 9 runs with the page cache warm. Targets: the video at most 0.5 × ffprobe,
// the photo at most 1 × ffprobe (ours decodes it too). Run it on two cores as well:
// `taskset -c 0,1 build/MediaProbeBench`.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "document/FeatureTable.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace morvane;

namespace {

const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

bench::Runs runs;
std::map<std::string, std::vector<double>> oursSeconds;
EditorViewModel* editor = nullptr;

bool oursOnce(const QString& file);

std::size_t overlayCount() {
    return editor->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).size();
}

VideoMediaEditing& media() {
    return editor->componentRegistry().get<VideoMediaEditing>();
}

// One probe to the overlay (or the sheet, then the whole length inserted), timed from the
// probe's start; the editor is let settle (the audio preview the insertion prepares) beforehand,
// outside the timing.
bool ours(benchmark::State& state, const std::string& name, const QString& file) {
    for (auto _ : state) {
        state.PauseTiming();
        bench::runUntil([] { return !editor->isBusy(); });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (!oursOnce(file)) {
            state.SkipWithError("the run failed");
            return false;
        }
        oursSeconds[name].push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    return true;
}

bool oursOnce(const QString& file) {
    const std::size_t before = overlayCount();
    media().inspectVideoMedia(file, 1.0);
    if (!bench::runUntil([] { return !media().isImportingVideoMedia.get(); }, 600000, 1))
        return false;
    if (media().videoMediaImportSession->has_value()) {
        const VideoMediaImportSession session = *media().videoMediaImportSession.get();
        media().dismissVideoMediaImport();
        media().insertVideoMedia(session.path, session.info, 0, session.info.duration,
                                 session.insertionTime);
    }
    return overlayCount() == before + 1;
}

bool probeProcess(const QString& file) {
    QProcess process;
    process.start(ffprobe, {"-v", "error", "-show_streams", file});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

bool makeTwoHours(const QString& minute, const QString& output) {
    return QFile::exists(output) ||
           (bench::runFfmpeg({"-f",           "lavfi",
                              "-i",           "testsrc2=size=1920x1080:rate=30:duration=60",
                              "-f",           "lavfi",
                              "-i",           "sine=frequency=1000:sample_rate=48000:duration=60",
                              "-c:v",         "libx264",
                              "-preset",      "ultrafast",
                              "-x264-params", "threads=4",
                              "-b:v",         "2M",
                              "-g",           "300",
                              "-pix_fmt",     "yuv420p",
                              "-c:a",         "aac",
                              "-shortest",    minute}) &&
            bench::runFfmpeg({"-stream_loop", "119", "-i", minute, "-c", "copy", output}));
}

bool makePhoto(const QString& output) {
    return QFile::exists(output) ||
           bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=8000x6000:rate=1", "-frames:v",
                             "1", "-q:v", "3", output});
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString folder = TemporaryFolder::path() + QStringLiteral("/bench-media");
    QDir().mkpath(folder);
    const QString main = folder + QStringLiteral("/probe-main-60s.mp4");
    const QString video = folder + QStringLiteral("/probe-two-hours-1080p.mp4");
    const QString photo = folder + QStringLiteral("/probe-48mp.jpg");
    if (!(QFile::exists(main) || bench::makeLongGopClip(QStringLiteral("640x360"), 60, main)) ||
        !makeTwoHours(folder + QStringLiteral("/probe-minute-1080p.mp4"), video) ||
        !makePhoto(photo)) {
        std::fprintf(stderr, "ffmpeg could not make the files\n");
        return 1;
    }
    bench::warm(video);
    bench::warm(photo);
    std::printf("video: %.0f MB, photo: %.1f MB\n", double(QFile(video).size()) / 1e6,
                double(QFile(photo).size()) / 1e6);

    std::unique_ptr<EditorViewModel> model = bench::makeEditor();
    editor = model.get();
    editor->openVideo(main);
    if (!bench::runUntil([] {
            return !editor->loadJob() && !editor->isLoadingVideo && !editor->isAnalyzingKeyframes &&
                   !editor->isBusy();
        })) {
        std::fprintf(stderr, "the main video did not open\n");
        return 1;
    }

    for (const auto& [name, file] :
         {std::pair{std::string("Video"), video}, std::pair{std::string("Photo"), photo}}) {
        const std::string ourName = "ours" + name;
        benchmark::RegisterBenchmark(
            ourName.c_str(),
            [ourName, file](benchmark::State& state) { ours(state, ourName, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9)
            ->UseRealTime();
        runs.add("ffprobe" + name, 9, [file] { return probeProcess(file); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of 9, page cache warm:\n");
    const auto print = [](const char* what, const std::string& ourName, const std::string& theirs,
                          const char* target) {
        const double a = bench::median(oursSeconds[ourName]);
        const double b = runs.median(theirs);
        if (a > 0 && b > 0)
            std::printf("%s: ours %.1f ms, ffprobe %.1f ms, ratio %.2f%s\n", what, a * 1000,
                        b * 1000, a / b, target);
    };
    print("  two hours of 1080p H.264", "oursVideo", "ffprobeVideo", " (target ≤ 0.5)");
    print("  48-megapixel JPEG", "oursPhoto", "ffprobePhoto", " (target ≤ 1)");
    return 0;
}
