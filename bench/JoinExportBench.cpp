// Joining two videos into one file, against ffmpeg doing the same join in one run.
//
// Sources, made once with lavfi by makeLongGopClip (testsrc2 at 30 fps, H.264 ultrafast with a
// key frame every 10 s, a 1 kHz tone as AAC), each joined with a copy of itself:
//   1080p   2 minutes at 1920 × 1080 (the case the join is built for)
//   4K      20 seconds at 3840 × 2160 (four times the picture bytes per second; shorter, so that
//           a re-encode on two cores ends within minutes)
// Cases:
//   oursLossless       VideoMergeService::exportPlan of the lossless plan: the checks of the
//                      sources and the output, the work folder, two stream copies into parts, the
//                      concat list, the join by stream copy with "+faststart", the rename, the
//                      removal of the work folder (the sources inspected once before, outside
//                      the timing)
//   ffmpegLossless     one `ffmpeg -f concat -safe 0 -i LIST -c copy -movflags +faststart` of
//                      the two sources (the list written once before)
//   oursCompatible     exportPlan of the compatible plan: two re-encodes (the plan's
//                      scale/pad/fps chain, libx264 fast CRF 18, 48 kHz float PCM) into
//                      Matroska parts, side by side with five cores or more, then the join by
//                      stream copy that encodes the sound to AAC
//   ffmpegCompatible   one ffmpeg run of the concat filter over the same chains (the sound
//                      resampled, padded and cut as in the parts), with the same encoder
//                      settings and AAC at 192 kbit/s
//   stepsLossless,     the export's own command lines alone (VideoMergeCommands: each part, then
//   stepsCompatible    the join) run one after another in a fresh folder beside the outputs, the
//                      parts removed after: what the two-stage join costs in ffmpeg itself, so
//                      that ours against it is the cost of our own work (checks, progress
//                      reading, rename, clean-up)
// Each is the median of 5 runs (lossless) or 1 run (compatible), page cache warm, outputs on
// the sources' file system. Targets: lossless ≤ 1.7 × ffmpeg (two copy passes are inherent),
// compatible ≤ 1.1 × ffmpeg; the steps' figure against ffmpeg shows how much of that the
// command lines themselves take. Quote it on two cores: `taskset -c 0,1 build/JoinExportBench`.
// On a loaded machine the load drifts between the blocks of runs of one case; add
// `--benchmark_repetitions=4 --benchmark_enable_random_interleaving=true` to interleave them
// (the medians then take every run of a case).

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "BenchTask.h"
#include "merge/VideoMergeCommands.h"
#include "merge/VideoMergeService.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "tools/ConcatList.h"
#include "tools/FFmpegExporter.h"
#include "tools/MediaTools.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

using namespace morvane;

namespace {

struct Recording {
    std::string name;
    QString size;
    int seconds = 0;
    QString first;
    QString second;
    std::optional<VideoMergePlan> lossless;
    std::optional<VideoMergePlan> compatible;
    QString list;
};

QString folderPath;
QString ffmpeg;
Recording recordings[] = {{"1080p", QStringLiteral("1920x1080"), 120, {}, {}, {}, {}, {}},
                          {"4K", QStringLiteral("3840x2160"), 20, {}, {}, {}, {}, {}}};
bench::Runs runs;

QString output(const char* name) {
    const QString path = folderPath + u'/' + QLatin1String(name);
    QFile::remove(path);
    return path;
}

bool ours(const VideoMergePlan& plan) {
    const QString target = output("ours.mp4");
    return bench::completes([&plan, target]() -> QCoro::Task<void> {
        QCoro::Task<void> joining =
            VideoMergeService::exportPlan(ffmpeg, plan, target, {}, CancellationToken::create());
        co_await std::move(joining);
    });
}

// Runs ffmpeg with `arguments` as they stand.
bool ranAsIs(const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(ffmpeg, arguments);
    return process.waitForFinished(3600 * 1000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool ran(const QStringList& arguments) {
    return ranAsIs(QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + arguments);
}

// The parts and the join of `plan` by the export's own command lines, in a folder of their own
// that keeps the last result until the next run, as the other cases keep their outputs.
bool steps(const VideoMergePlan& plan) {
    const QString folder = folderPath + QStringLiteral("/steps");
    QDir(folder).removeRecursively();
    if (!QDir().mkdir(folder))
        return false;
    QDir work(folder);
    std::vector<ConcatList::Entry> list;
    for (std::size_t i = 0; i < plan.sources.size(); ++i) {
        const QString name = VideoMergeCommands::partName(plan, i);
        if (!ranAsIs(VideoMergeCommands::part(plan, plan.sources[i], work.filePath(name))))
            return false;
        list.push_back({name, std::nullopt, std::nullopt});
    }
    const QString listPath = work.filePath(QStringLiteral("parts.ffconcat"));
    try {
        ConcatList::write(listPath, list);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    const bool joined = ranAsIs(VideoMergeCommands::join(
        plan, listPath, work.filePath(QStringLiteral("result.") + plan.outputExtension)));
    for (const ConcatList::Entry& entry : list)
        work.remove(entry.fileName);
    work.remove(QStringLiteral("parts.ffconcat"));
    return joined;
}

bool oursLossless(const Recording& recording) {
    return ours(*recording.lossless);
}

bool ffmpegLossless(const Recording& recording) {
    return ran({"-f", "concat", "-safe", "0", "-i", recording.list, "-c", "copy", "-movflags",
                "+faststart", output("theirs.mp4")});
}

bool oursCompatible(const Recording& recording) {
    return ours(*recording.compatible);
}

bool ffmpegCompatible(const Recording& recording) {
    const VideoMergePlan& plan = *recording.compatible;
    QString graph;
    for (std::size_t i = 0; i < plan.sources.size(); ++i) {
        const double duration = plan.duration(plan.sources[i]);
        const QString n = QString::number(i);
        const QString seconds = FFmpegExporter::number(duration);
        graph += u'[' + n + QStringLiteral(":v]") +
                 VideoMergeCommands::compatibleFilter(plan, duration) +
                 QStringLiteral(",trim=duration=") + seconds + QStringLiteral("[v") + n +
                 QStringLiteral("];[") + n +
                 QStringLiteral(":a]aresample=48000:async=1:first_pts=0,apad,atrim=duration=") +
                 seconds + QStringLiteral(",aformat=sample_fmts=flt:channel_layouts=stereo[a") + n +
                 QStringLiteral("];");
    }
    graph += QStringLiteral("[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
    return ran({"-i",
                recording.first,
                "-i",
                recording.second,
                "-filter_complex",
                graph,
                "-map",
                "[v]",
                "-map",
                "[a]",
                "-c:v",
                "libx264",
                "-preset",
                "fast",
                "-crf",
                "18",
                "-pix_fmt",
                "yuv420p",
                "-fps_mode",
                "cfr",
                "-c:a",
                "aac",
                "-b:a",
                "192k",
                "-movflags",
                "+faststart",
                output("theirs.mp4")});
}

// "what by its command lines alone: S s, ratio R to ffmpeg, ours Q to them", when measured.
void printSteps(const std::string& name, const std::string& what) {
    const double steps = runs.median("steps" + name);
    const double theirs = runs.median("ffmpeg" + name);
    const double mine = runs.median("ours" + name);
    if (steps <= 0 || theirs <= 0 || mine <= 0)
        return;
    std::printf("%s by its command lines alone: %.3f s, ratio %.2f to ffmpeg, ours %.2f to them\n",
                what.c_str(), steps, steps / theirs, mine / steps);
}

void registerRuns() {
    for (const Recording& recording : recordings) {
        runs.add("oursLossless" + recording.name, 5,
                 [&recording] { return oursLossless(recording); });
        runs.add("ffmpegLossless" + recording.name, 5,
                 [&recording] { return ffmpegLossless(recording); });
        runs.add("stepsLossless" + recording.name, 5,
                 [&recording] { return steps(*recording.lossless); });
        runs.add("oursCompatible" + recording.name, 1,
                 [&recording] { return oursCompatible(recording); });
        runs.add("ffmpegCompatible" + recording.name, 1,
                 [&recording] { return ffmpegCompatible(recording); });
        runs.add("stepsCompatible" + recording.name, 1,
                 [&recording] { return steps(*recording.compatible); });
    }
}

bool prepare(Recording& recording) {
    const QString base = folderPath + u'/' + QString::fromStdString(recording.name);
    recording.first = base + QStringLiteral("-a.mp4");
    recording.second = base + QStringLiteral("-b.mp4");
    if (!bench::makeLongGopClip(recording.size, recording.seconds, recording.first) ||
        !QFile::copy(recording.first, recording.second))
        return false;
    bench::warm(recording.first);
    bench::warm(recording.second);
    recording.list = base + QStringLiteral(".ffconcat");
    QFile list(recording.list);
    if (!list.open(QIODevice::WriteOnly))
        return false;
    list.write("ffconcat version 1.0\nfile '" + QFile::encodeName(recording.first) + "'\nfile '" +
               QFile::encodeName(recording.second) + "'\n");
    list.close();
    const MediaTools tools = ToolLocator::locateMediaTools();
    return bench::completes([&recording, tools]() -> QCoro::Task<void> {
        std::vector<MergeSource> sources;
        const QStringList paths{recording.first, recording.second};
        for (const QString& path : paths) {
            QCoro::Task<MergeSource> inspection = VideoMergeService::inspect(
                QUrl::fromLocalFile(path), tools, CancellationToken::create());
            sources.push_back(co_await std::move(inspection));
        }
        recording.lossless.emplace(sources, VideoMergeMode::lossless, false);
        recording.compatible.emplace(sources, VideoMergeMode::compatible, false);
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    ffmpeg = ToolLocator::locateMediaTools().ffmpeg.value_or(QString());
    // Beside the outputs, as a user's folder would be: the work folders are made there too.
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    for (Recording& recording : recordings) {
        if (!prepare(recording)) {
            std::fprintf(stderr, "could not prepare %s\n", recording.name.c_str());
            return 1;
        }
        std::printf("%s: 2 × %d s, %.0f MB each\n", recording.name.c_str(), recording.seconds,
                    double(QFile(recording.first).size()) / 1e6);
    }

    registerRuns();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "\nMedians of every run (5 a repetition lossless, 1 compatible), page cache warm:\n");
    for (const Recording& recording : recordings) {
        const std::string lossless = "  " + recording.name + ", lossless join";
        const std::string compatible = "  " + recording.name + ", compatible join";
        runs.printRatio("oursLossless" + recording.name, "ffmpegLossless" + recording.name,
                        lossless.c_str(), " (target ≤ 1.7)", true);
        runs.printRatio("oursCompatible" + recording.name, "ffmpegCompatible" + recording.name,
                        compatible.c_str(), " (target ≤ 1.1)");
        printSteps("Lossless" + recording.name, lossless);
        printSteps("Compatible" + recording.name, compatible);
    }
    return 0;
}
