// The media stage of one preview frame: VideoMediaRenderer::image on a 1920 × 1080 testsrc2 frame
// with two layers, on one thread (OpenCV held to the calling thread):
// - a 1000 × 500 picture at width 0.3 (576 × 288) with corners 0.2, shadow 0.5, rotated 8°;
// - a 1280 × 720 video frame at width 0.25 (480 × 270), fill.
// Ours includes placing, scaling, rounding, warping, the shadow and compositing both layers onto
// a copy of the base; the pictures are already decoded (as the preview holds them).
// Against ffmpeg filtering the same pre-decoded frames (rawvideo inputs, looped) with the chains
// the export writes for these layers (scale, the corner alpha by geq, pad + perspective, the
// shadow by colorchannelmixer + pad + gblur steps=3, overlay), 120 frames to `-f null -` with one
// thread, minus the same command passing the base through, divided by 120 (best of two runs).
// Targets: ≤ 6 ms a frame, ≤ 0.5 × ffmpeg's per-frame cost. Each size is also run at 4K (the
// same layers on a 3840 × 2160 base). Run on two cores as well: `taskset -c 0,1 MediaLayerBench`.

#include "BenchFfmpeg.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "render/VideoOverlayTransformRenderer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

using namespace morvane;

namespace {

QImage testFrame(QSize size) {
    QProcess process;
    process.start(
        QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(size.width()).arg(size.height()),
         "-frames:v", "1", "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QImage();
    const QByteArray bytes = process.readAllStandardOutput();
    if (bytes.size() != qsizetype(size.width()) * size.height() * 4)
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    std::memcpy(image.bits(), bytes.constData(), bytes.size());
    return image;
}

struct Scene {
    QImage base;
    QImage picture;
    QImage video;
    std::vector<VideoMediaOverlay> overlays;
};

Scene& scene(QSize size) {
    static std::map<int, Scene> scenes;
    Scene& made = scenes[size.width()];
    if (!made.base.isNull())
        return made;
    made.base = testFrame(size);
    made.picture = testFrame(QSize(1000, 500));
    made.video = testFrame(QSize(1280, 720));
    VideoMediaOverlay picture;
    picture.kind = VideoMediaKind::image;
    picture.sourceWidth = 1000;
    picture.sourceHeight = 500;
    picture.start = 0;
    picture.end = 10;
    picture.centerX = 0.3;
    picture.centerY = 0.35;
    picture.width = 0.3;
    picture.cornerRadius = 0.2;
    picture.shadow = 0.5;
    picture.transform = VideoOverlayTransform{};
    picture.transform->rotationDegrees = 8;
    VideoMediaOverlay video = picture;
    video.id = QUuid::createUuid();
    video.kind = VideoMediaKind::video;
    video.sourceWidth = 1280;
    video.sourceHeight = 720;
    video.centerX = 0.75;
    video.centerY = 0.7;
    video.width = 0.25;
    video.cornerRadius = 0;
    video.shadow = 0;
    video.transform.reset();
    made.overlays = {picture, video};
    return made;
}

void mediaLayers(benchmark::State& state) {
    const vision::OpenCvThreadScope oneThread;
    const Scene& s = scene(QSize(int(state.range(0)), int(state.range(0)) * 9 / 16));
    const VideoMediaRenderer::Pictures images{
        {s.overlays[0].id, s.picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied)}};
    const VideoMediaRenderer::Pictures frames{{s.overlays[1].id, s.video}};
    for (auto _ : state) {
        // A fresh base each frame, as the preview's frames come. Making it is not the stage's
        // work, as ffmpeg's figure leaves out passing its base through.
        state.PauseTiming();
        QImage base = s.base.copy();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            VideoMediaRenderer::image(std::move(base), s.overlays, frames, images, 5, {}));
    }
}
BENCHMARK(mediaLayers)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->MinTime(2);

bool writeRaw(const QImage& image, const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) ==
               image.sizeInBytes();
}

// The export's chains for the two layers on a width × height base.
QString exportGraph(QSize size) {
    const Scene& s = scene(size);
    const double w = size.width();
    const double h = size.height();
    // The picture: 576 × 288 on 1920 × 1080; corners 0.2 of the shorter side.
    const int pw = int(std::lround(0.3 * w));
    const int ph = int(std::lround(0.3 * w / 2));
    const double radius = 0.2 * ph;
    const double r = std::max(0.035 * ph, 1.0);
    const int margin = int(std::ceil(4 * r));
    const auto warp = VideoOverlayTransformRenderer::filter(*s.overlays[0].transform, pw, ph);
    const QString alpha = QStringLiteral("255*clip(%1+0.5-hypot(max(max(%1-X-0.5,X+0.5-(W-%1)),0),"
                                         "max(max(%1-Y-0.5,Y+0.5-(H-%1)),0)),0,1)")
                              .arg(radius);
    const int px = int(std::lround(0.3 * w - pw / 2.0 - warp.paddingX));
    const int py = int(std::lround(0.35 * h - ph / 2.0 - warp.paddingY));
    const int vw = int(std::lround(0.25 * w));
    const int vh = int(std::lround(0.25 * w * 720 / 1280));
    const int vx = int(std::lround(0.75 * w - vw / 2.0));
    const int vy = int(std::lround(0.7 * h - vh / 2.0));
    return QStringLiteral(
               "[1:v]scale=%1:%2,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='%3',%4,"
               "split[layer][silhouette];"
               "[silhouette]colorchannelmixer=rr=0:gg=0:bb=0:aa=%5,pad=iw+%6:ih+%6:%7:%7:"
               "color=black@0,gblur=sigma=%8:steps=3[shadow];"
               "[shadow][layer]overlay=%7:%7-%9:format=auto[styled];"
               "[0:v][styled]overlay=%10-%7:%11-%7+%9:format=auto[picture];"
               "[2:v]scale=%12:%13[video];[picture][video]overlay=%14:%15:format=auto")
        .arg(pw)
        .arg(ph)
        .arg(alpha, warp.text)
        .arg(0.6 * 0.5)
        .arg(2 * margin)
        .arg(margin)
        .arg(r)
        .arg(int(std::lround(0.7 * r)))
        .arg(px)
        .arg(py)
        .arg(vw)
        .arg(vh)
        .arg(vx)
        .arg(vy);
}

double ffmpegMilliseconds(QSize size, const QString& folder) {
    const Scene& s = scene(size);
    const QString base = folder + QStringLiteral("/base.rgba");
    const QString picture = folder + QStringLiteral("/picture.rgba");
    const QString video = folder + QStringLiteral("/video.rgba");
    if (!writeRaw(s.base, base) || !writeRaw(s.picture, picture) || !writeRaw(s.video, video))
        return 0;
    const auto input = [](const QString& path, QSize inputSize) {
        return QStringList{
            "-stream_loop", "-1",
            "-f",           "rawvideo",
            "-pix_fmt",     "rgba",
            "-s",           QStringLiteral("%1x%2").arg(inputSize.width()).arg(inputSize.height()),
            "-i",           path};
    };
    const auto run = [&](const QString& graph) {
        return bench::bestOfTwo([&] {
            if (!bench::runFfmpeg(input(base, size) + input(picture, QSize(1000, 500)) +
                                  input(video, QSize(1280, 720)) +
                                  QStringList{"-filter_complex", graph, "-frames:v", "120",
                                              "-threads", "1", "-filter_threads", "1",
                                              "-filter_complex_threads", "1", "-f", "null", "-"}))
                std::fprintf(stderr, "ffmpeg failed: %s\n", qPrintable(graph));
        });
    };
    const double layered = run(exportGraph(size));
    const double passed = run(QStringLiteral("[0:v]null"));
    return (layered - passed) / 120 * 1000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)})
        std::printf("ffmpeg, export chains of both layers on %dx%d, one thread: %.2f ms a frame\n",
                    size.width(), size.height(), ffmpegMilliseconds(size, folder.path()));
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
