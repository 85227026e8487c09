// The text stage's cost in export, against MLT's melt drawing the same text with its qtext
// filter, and against the stage's chain as first written.
// - Fixture: 10 s of testsrc2 at 1920 × 1080 and 30 fps (H.264, no sound), made once.
// - "animated": one text (about 600 × 160 pixels on a dark plate) that scales in and out over
//   the whole fragment. "ours" is the whole fragment export through the program's stages (the
//   text's PNG, the graph, libx264 ultrafast, yuv420p); "melt" is melt with qtext on the same
//   source, its rectangle keyframed from 80 % to full size and back over the same 0.35 s, to
//   libx264 ultrafast through its avformat consumer on as many threads as there are cores;
//   "chain as written" is ffmpeg running the stage's graph with the carrier cleared at the
//   frame's size, the fade on every frame and sizes and places evaluated at every frame (the same
//   inputs, colour conversions and encoder as ours). Target: ours ≤ 1.0× melt's wall time.
// - "static": the same text without animation. Target: ours ≤ 0.8× melt's wall time.
// CPU is this process's and its children's. Three runs of each side, alternating, medians. Run
// it on two cores as well: `taskset -c 0,1 build/TextExportBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "text/render/VideoTextRenderer.h"
#include "tools/ToolLocator.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

VideoTextOverlay benchText(bool animated) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.text = QStringLiteral("Тромбалка");
    text.width = 0.32;
    text.style.fontSize = 64;
    text.style.backgroundEnabled = true;
    text.style.backgroundColor = {0.12, 0.12, 0.5, 1};
    if (animated) {
        text.enterAnimation = VideoTextEnterAnimation::scale;
        text.exitAnimation = VideoTextEnterAnimation::scale;
    }
    return text;
}

// The stage's graph as first written, from ours.
QString literalChain(QString graph) {
    graph.replace(QRegularExpression(QStringLiteral("crop=\\d+:\\d+:0:0,format=rgba")),
                  QStringLiteral("format=rgba"));
    graph.replace(QRegularExpression(QStringLiteral("\\)':enable='[^']*'")), QStringLiteral(")'"));
    graph.replace(QStringLiteral("eval=init"), QStringLiteral("eval=frame"));
    return graph;
}

bool runMelt(const QStringList& arguments) {
    QProcess melt;
    melt.setProcessChannelMode(QProcess::MergedChannels);
    melt.start(QStringLiteral("melt"), arguments);
    if (!melt.waitForFinished(-1) || melt.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", melt.readAll().right(2000).constData());
        return false;
    }
    return true;
}

void compare(const char* name, bool animated, const QString& source, const QString& folder,
             const MediaTools& tools, double target) {
    const VideoTextOverlay text = benchText(animated);
    const QString ours = folder + QStringLiteral("/ours.mp4");
    const QString chain = folder + QStringLiteral("/chain.mp4");
    const QString melted = folder + QStringLiteral("/melt.mp4");
    const QStringList encoder{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                              QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

    const QString picture = folder + QStringLiteral("/text.png");
    VideoTextRenderer::png(text, 1920, 1080, picture);
    const QString graph = VideoTextRenderer::filterGraph(
        QStringLiteral("source"), QStringLiteral("textedrgb"), std::vector{text},
        {{text.id, QStringLiteral("picture")}}, 1920, 1080, 0, 10, std::nullopt, {});
    const QStringList chainArguments =
        QStringList{QStringLiteral("-i"),
                    source,
                    QStringLiteral("-i"),
                    picture,
                    QStringLiteral("-filter_complex"),
                    QStringLiteral("[0:v]format=gbrp[source];[1:v]format=rgba,setpts=PTS["
                                   "picture];") +
                        literalChain(graph) +
                        QStringLiteral(";[textedrgb]scale=out_color_matrix=bt709:out_range=tv,"
                                       "format=yuv444p[out]"),
                    QStringLiteral("-map"),
                    QStringLiteral("[out]")} +
        encoder + QStringList{chain};

    // The plate's rectangle at full size and at 80 %, about the same centre.
    const QRect frame = VideoTextRenderer::frame(text, 1920, 1080, 5);
    const auto rect = [&](double scale) {
        const int w = int(frame.width() * scale), h = int(frame.height() * scale);
        return QStringLiteral("%1 %2 %3 %4")
            .arg(frame.center().x() - w / 2)
            .arg(frame.center().y() - h / 2)
            .arg(w)
            .arg(h);
    };
    const QString geometry =
        animated ? QStringLiteral("0=%1;10=%2;289=%2;299=%1").arg(rect(0.8), rect(1)) : rect(1);
    const QStringList meltArguments{
        source,
        QStringLiteral("-filter"),
        QStringLiteral("qtext"),
        QStringLiteral("argument=") + text.text,
        QStringLiteral("geometry=") + geometry,
        QStringLiteral("size=96"),
        QStringLiteral("fgcolour=0xffffffff"),
        QStringLiteral("bgcolour=0x1f1f80ff"),
        QStringLiteral("halign=center"),
        QStringLiteral("valign=middle"),
        QStringLiteral("-consumer"),
        QStringLiteral("avformat:") + melted,
        QStringLiteral("vcodec=libx264"),
        QStringLiteral("preset=ultrafast"),
        QStringLiteral("pix_fmt=yuv420p"),
        QStringLiteral("an=1"),
        QStringLiteral("real_time=-%1").arg(QThread::idealThreadCount())};

    std::vector<double> oursWall, oursCpu, chainWall, chainCpu, meltWall, meltCpu;
    for (int run = 0; run < 3; ++run) {
        const bench::CpuSample a = bench::measureCpu([&] {
            FragmentExportRequest request;
            request.stages = standardExportStages();
            request.executable = *tools.ffmpeg;
            request.input = source;
            request.output = ours;
            request.duration = 10;
            request.mode = ExportMode::precise;
            request.sourceWidth = 1920;
            request.sourceHeight = 1080;
            request.videoEncoding = encoder;
            request.videoTexts = std::vector{text};
            bench::complete([&request] {
                return FragmentExporter::exportFragment(request, CancellationToken::create());
            });
        });
        const bench::CpuSample b = bench::measureCpu([&] {
            if (!bench::runFfmpeg(chainArguments))
                throw std::runtime_error("the chain as written failed");
        });
        const bench::CpuSample c = bench::measureCpu([&] {
            if (!runMelt(meltArguments))
                throw std::runtime_error("melt failed");
        });
        oursWall.push_back(a.wall);
        oursCpu.push_back(a.cpu);
        chainWall.push_back(b.wall);
        chainCpu.push_back(b.cpu);
        meltWall.push_back(c.wall);
        meltCpu.push_back(c.cpu);
    }
    const double ow = bench::median(oursWall), mw = bench::median(meltWall);
    std::printf("%s, 10 s 1080p30, %d cores: ours %.2f s wall / %.2f s CPU, chain as written "
                "%.2f s wall / %.2f s CPU, melt %.2f s wall / %.2f s CPU; wall ratio to melt: "
                "ours %.2f (target <= %.2f), chain as written %.2f\n",
                name, QThread::idealThreadCount(), ow, bench::median(oursCpu),
                bench::median(chainWall), bench::median(chainCpu), mw, bench::median(meltCpu),
                ow / mw, target, bench::median(chainWall) / mw);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    try {
        const MediaTools tools = ToolLocator::locateMediaTools();
        if (!tools.isComplete())
            throw std::runtime_error("ffmpeg and ffprobe are needed");
        const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        const QString source = folder.filePath(QStringLiteral("source.mp4"));
        if (!bench::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
                               QStringLiteral("-c:v"), QStringLiteral("libx264"),
                               QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), source}))
            throw std::runtime_error("the fixture could not be made");
        compare("animated", true, source, folder.path(), tools, 1.0);
        compare("static", false, source, folder.path(), tools, 0.8);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TextExportBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
