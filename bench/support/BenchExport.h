#pragma once

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace morvane::bench {

// What the benches that time whole fragment exports share: the located ffmpeg, a work folder
// removed at the end, the number of runs, fixtures made from lavfi sources in the exports' own
// encoding, and the precise export of a 1080p main video through the program's stages.
class FragmentExportTiming {
public:
    // Throws std::runtime_error when ffmpeg or ffprobe is missing.
    FragmentExportTiming()
        : tools(ToolLocator::locateMediaTools()),
          folder(TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"))) {
        if (!tools.isComplete())
            throw std::runtime_error("ffmpeg and ffprobe are needed");
    }

    // How many runs each side makes: MORVANE_BENCH_RUNS, 2 unless told.
    static int runs() {
        return qEnvironmentVariableIsSet("MORVANE_BENCH_RUNS")
                   ? qEnvironmentVariableIntValue("MORVANE_BENCH_RUNS")
                   : 2;
    }

    const QString& ffmpeg() const { return *tools.ffmpeg; }
    QString path(const QString& name) const { return folder.filePath(name); }

    // The fixtures' and the exports' video encoding: libx264 ultrafast in yuv420p.
    const QStringList encoder{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                              QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

    // The file `name` of the work folder made from the lavfi source `lavfi`, with no sound, in
    // `encoder`, and read once so that every run finds it in the page cache. Throws when it could
    // not be made.
    QString fixture(const QString& lavfi, const QString& name) const {
        const QString made = path(name);
        if (!runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), lavfi} +
                       encoder + QStringList{made}))
            throw std::runtime_error("the fixture could not be made");
        warm(made);
        return made;
    }

    // A precise export of the first `duration` seconds of the 1920 × 1080 `source` to `output`
    // through the program's stages and media sound, in `encoder`; the caller adds the records.
    FragmentExportRequest request(const QString& source, const QString& output,
                                  double duration) const {
        FragmentExportRequest made;
        made.stages = standardExportStages();
        made.mediaAudio = standardMediaAudio();
        made.executable = ffmpeg();
        made.input = source;
        made.output = output;
        made.duration = duration;
        made.mode = ExportMode::precise;
        made.sourceWidth = 1920;
        made.sourceHeight = 1080;
        made.videoEncoding = encoder;
        return made;
    }

    // The wall-clock and CPU seconds (this process's and its children's) of running `request` to
    // its end. Throws when the export fails.
    static CpuSample timedExport(const FragmentExportRequest& request) {
        return measureCpu([&request] {
            complete([&request] {
                return FragmentExporter::exportFragment(request, CancellationToken::create());
            });
        });
    }

private:
    MediaTools tools;
    WorkFolder folder;
};

} // namespace morvane::bench
