// The blur stage's cost in export, against the closest things without it:
// - "ours": a 60 s 1920 × 1080 30 fps fragment (testsrc2 with a 1 kHz tone, H.264 with a key
//   frame every 10 s) with three tracked rectangles (σ 30 px), each crossing the frame in the
//   minute, exported by the engine: the sendcmd file, the stage's three blurs of a window around
//   each box (its even hull and 3σ), crops and overlays in the picture's own 4:2:0 (the hulls
//   through 4:4:4, where each box goes in at its exact place), the libx264 "fast" CRF 18 / AAC
//   encode and the written length measured.
// - "plain": the same export without regions (the same encode of the untouched picture).
// - "ffmpeg": the bare ffmpeg way typed by hand: the same encode with each box cut out, blurred
//   and laid back with `crop`, `gblur` and `overlay`, the boxes standing still at their start.
//   Targets: ours at most 1.3× ffmpeg's and at most 2.0× the plain export (CPU).
// - "masks": VideoBlurRenderer::maskOverlay writing the sequence of a tracked object region over
//   the minute at 1080p (about 1,700 grey PNGs, written on one thread a core), against ours.
//   Target: at most 0.2× ours (wall).
// CPU is this process's and its children's (the ffmpeg runs). Three runs of each export side,
// alternating, medians. Run it on two cores as well: `taskset -c 0,1 build/BlurExportBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "blur/render/VideoBlurRenderer.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

// A 256 × 144 box tracked across the minute from (x0, y0) to (x1, y1), centres once a second.
VideoBlurRegion trackedBox(double x0, double y0, double x1, double y1) {
    VideoBlurRegion region;
    region.start = 0;
    region.end = 60;
    region.box = {x0 - 0.0667, y0 - 0.0667, 0.1333, 0.1333};
    region.strength = 20; // σ = 1080 × 20 / 720 = 30 px
    std::vector<ReframeSample> path;
    for (int second = 0; second <= 60; ++second) {
        const double f = second / 60.0;
        path.push_back({double(second), x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, true, {}});
    }
    region.samples = CowVector<ReframeSample>(path);
    return region;
}

std::vector<VideoBlurRegion> threeBoxes() {
    return {trackedBox(0.1, 0.2, 0.9, 0.3), trackedBox(0.9, 0.5, 0.1, 0.6),
            trackedBox(0.5, 0.15, 0.5, 0.85)};
}

// The same three boxes standing at their start, cut out, blurred and laid back by hand.
QString handWrittenGraph() {
    QString graph = QStringLiteral("[0:v]split=4[main][c0][c1][c2];");
    QString last = QStringLiteral("main");
    const std::vector<VideoBlurRegion> boxes = threeBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRectF r = boxes[i].pixelRect(1920, 1080, 0, false, true);
        const QString n = QString::number(i);
        graph += QStringLiteral("[c%1]crop=%2:%3:%4:%5,gblur=sigma=30:steps=3[b%1];")
                     .arg(n)
                     .arg(r.width())
                     .arg(r.height())
                     .arg(r.x())
                     .arg(r.y());
        const QString next = i + 1 == boxes.size() ? QStringLiteral("out") : u'o' + n;
        graph += QStringLiteral("[%1][b%2]overlay=%3:%4[%5]")
                     .arg(last, n)
                     .arg(r.x())
                     .arg(r.y())
                     .arg(next);
        if (i + 1 < boxes.size())
            graph += u';';
        last = next;
    }
    return graph;
}

bench::CpuSample exportOnce(const QString& source, const QString& output, const MediaTools& tools,
                            std::vector<VideoBlurRegion> regions) {
    return bench::measureCpu([&] {
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = *tools.ffmpeg;
        request.input = source;
        request.output = output;
        request.duration = 60;
        request.mode = ExportMode::precise;
        request.audioStreamIndex = 1;
        request.sourceWidth = 1920;
        request.sourceHeight = 1080;
        request.blurRegions = std::move(regions);
        bench::complete([&request] {
            return FragmentExporter::exportFragment(request, CancellationToken::create());
        });
    });
}

QByteArray discPng() {
    QImage image(256, 256, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(32, 32, 192, 192));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Wall seconds of one mask sequence of a tracked object region over the minute at 1080p.
double maskSeconds(const QString& folder) {
    VideoBlurRegion region = trackedBox(0.1, 0.2, 0.9, 0.8);
    region.mode = VideoBlurMode::object;
    region.maskBox = region.box;
    region.maskTrackingSamples = region.samples;
    region.maskSamples =
        CowVector<VideoBlurMaskSample>({{0, discPng(), false}, {60, discPng(), false}});
    const QString directory = folder + QStringLiteral("/masks");
    const auto token = CancellationToken::create();
    const bench::CpuSample sample = bench::measureCpu([&] {
        VideoBlurRenderer::maskOverlay(region, 0, 60, 1920, 1080, directory, std::nullopt, *token);
    });
    const int files = int(QDir(directory).entryList({QStringLiteral("*.png")}).size());
    QDir(directory).removeRecursively();
    std::printf("masks: %d PNG files written in %.2f s wall / %.2f s CPU\n", files, sample.wall,
                sample.cpu);
    return sample.wall;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    try {
        const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        const QString source = folder.filePath(QStringLiteral("1080p.mp4"));
        if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, source)) {
            std::fprintf(stderr, "ffmpeg could not make the test file\n");
            return 1;
        }
        bench::warm(source);
        const MediaTools tools = ToolLocator::locateMediaTools();
        if (!tools.isComplete()) {
            std::fprintf(stderr, "ffmpeg or ffprobe was not found\n");
            return 1;
        }
        const QStringList handWritten =
            QStringList{
                "-i",   source,  "-t",   "60",   "-filter_complex", handWrittenGraph(),
                "-map", "[out]", "-map", "0:a?",
            } +
            bench::compatibleEncoding(folder.filePath(QStringLiteral("ffmpeg.mp4")));
        std::vector<double> ours, plain, theirs;
        std::vector<double> oursWall;
        for (int run = 0; run < 3; ++run) {
            const bench::CpuSample sample = exportOnce(
                source, folder.filePath(QStringLiteral("ours.mp4")), tools, threeBoxes());
            ours.push_back(sample.cpu);
            oursWall.push_back(sample.wall);
            plain.push_back(
                exportOnce(source, folder.filePath(QStringLiteral("plain.mp4")), tools, {}).cpu);
            theirs.push_back(bench::measureCpu([&] {
                                 if (!bench::runFfmpeg(handWritten))
                                     throw std::runtime_error("the bare ffmpeg command failed");
                             }).cpu);
        }
        const double o = bench::median(ours), p = bench::median(plain), t = bench::median(theirs);
        std::printf("60 s 1080p30, three tracked boxes, %d cores: ours %.2f s CPU (%.2f s wall), "
                    "plain export %.2f s CPU, hand-written ffmpeg %.2f s CPU; ours/ffmpeg %.3f "
                    "(target <= 1.3), ours/plain %.3f (target <= 2.0)\n",
                    QThread::idealThreadCount(), o, bench::median(oursWall), p, t, o / t, o / p);
        std::fflush(stdout);
        const double masks = maskSeconds(folder.path());
        std::printf("masks/ours wall %.3f (target <= 0.2)\n", masks / bench::median(oursWall));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
