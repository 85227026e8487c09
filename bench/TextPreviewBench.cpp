// The text stage of preview frames: VideoTextLayer drawing ten texts on 300 frames of a
// 1920 × 1080 testsrc2 picture (10 s at 30 frames a second), one thread (OpenCV held to the
// calling thread). The texts: two on glass plates, three animated (bounce and scale entries, a
// blur-fade exit, each held inside its animation by its own object time so that every frame
// animates), one with the subject in front and an outline, four plain (a colour plate, colour
// ranges, strikethrough, underline). Ours includes placing, scaling, blurring, the glass and
// the subject; the bitmaps are rasterised once, before the timing, as the preview's cache holds
// them.
// Against ffmpeg compositing the same bitmaps (the PNGs the export writes) over the same frame
// with the export's kind of chains: overlays at expression positions, per-frame scale for the
// animated ones, gblur for the blur, crop + gblur + alphamerge through the plate mask for the
// glass, maskedmerge through the subject's mask and its ring for the subject; 300 frames to
// `-f null -` with one thread, minus the same command passing the frame through, divided by 300
// (best of two runs). Targets: ≤ 12 ms a frame and ≤ 0.5 × ffmpeg's per-frame cost. Run on two
// cores as well: `taskset -c 0,1 TextPreviewBench`.

#include "BenchFfmpeg.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "text/render/VideoTextLayer.h"
#include "text/render/VideoTextRenderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace morvane;

namespace {

constexpr int frameCount = 300;
const QSize canvas(1920, 1080);

QImage baseFrame(const QString& folder) {
    const QString path = folder + QStringLiteral("/base.png");
    if (!bench::runFfmpeg(
            {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v", "1", path}))
        return QImage();
    return QImage(path).convertToFormat(QImage::Format_RGBA8888);
}

// A 64 × 64 subject: a white disc over black.
QByteArray discPng() {
    QImage disc(64, 64, QImage::Format_Grayscale8);
    disc.fill(0);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(8, 4, 48, 56));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    disc.save(&buffer, "PNG");
    return bytes;
}

VideoTextOverlay text(const QString& words, double x, double y) {
    VideoTextOverlay made;
    made.start = 0;
    made.end = 10;
    made.text = words;
    made.centerX = x;
    made.centerY = y;
    made.width = 0.4;
    return made;
}

struct Scene {
    std::vector<VideoTextOverlay> texts;
    // The animated texts, by index, and where each frame's own time lies in its animation.
    std::vector<std::size_t> animated;
};

Scene scene() {
    Scene s;
    VideoTextOverlay plate = text(QStringLiteral("Цветная плашка"), 0.25, 0.1);
    plate.style.backgroundEnabled = true;
    plate.style.backgroundOpacity = 0.8;
    plate.style.backgroundColor = {0.8, 0.1, 0.2, 1};
    VideoTextOverlay ranges = text(QStringLiteral("Разные цвета слов"), 0.75, 0.1);
    ranges.colorRanges = {{0, 6, {1, 0.8, 0, 1}}, {7, 5, {0, 1, 0.5, 1}}};
    VideoTextOverlay struck = text(QStringLiteral("Зачёркнуто"), 0.25, 0.9);
    struck.style.strikethrough = true;
    VideoTextOverlay underlined = text(QStringLiteral("Подчёркнуто"), 0.75, 0.9);
    underlined.style.underline = true;
    VideoTextOverlay glass = text(QStringLiteral("Стекло"), 0.2, 0.45);
    glass.style.backgroundEnabled = true;
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    glass.style.backgroundOpacity = 0.2;
    glass.style.backgroundColor = {1, 1, 1, 1};
    glass.style.paddingHorizontal = 24;
    VideoTextOverlay glass2 = glass;
    glass2.id = QUuid::createUuid();
    glass2.text = QStringLiteral("Матовое стекло");
    glass2.centerX = 0.8;
    glass2.style.backgroundBlurRadius = 24;
    VideoTextOverlay bounce = text(QStringLiteral("Прыжок"), 0.5, 0.3);
    bounce.enterAnimation = VideoTextEnterAnimation::bounce;
    VideoTextOverlay scale = text(QStringLiteral("Рост"), 0.5, 0.45);
    scale.enterAnimation = VideoTextEnterAnimation::scale;
    VideoTextOverlay fade = text(QStringLiteral("Уход с размытием"), 0.5, 0.6);
    fade.exitAnimation = VideoTextEnterAnimation::blurFade;
    VideoTextOverlay subject = text(QStringLiteral("За спиной"), 0.5, 0.75);
    subject.style.fontSize = 80;
    VideoForegroundMask foreground;
    foreground.region.start = 0;
    foreground.region.end = 10;
    foreground.region.box = {0.4, 0.55, 0.2, 0.4};
    foreground.region.mode = VideoBlurMode::object;
    foreground.region.maskBox = foreground.region.box;
    foreground.region.maskSamples = CowVector<VideoBlurMaskSample>{{0, discPng()}, {10, discPng()}};
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    foreground.region.trackingProjection = TrackingProjection::make(state, state);
    foreground.outlineEnabled = true;
    foreground.outlineColor = {1, 1, 0, 1};
    subject.foreground = foreground;
    s.texts = {plate, ranges, struck, underlined, glass, glass2, bounce, scale, fade, subject};
    s.animated = {6, 7, 8};
    return s;
}

// The object times of frame i: each animated text inside its 0.35 s animation.
std::map<QUuid, double> animationTimes(const Scene& s, int i) {
    const double into = (i % 10 + 0.5) / 10 * VideoTextOverlay::enterDuration;
    return {{s.texts[6].id, into}, {s.texts[7].id, into}, {s.texts[8].id, 10 - into}};
}

QImage& base() {
    static QImage frame;
    return frame;
}

void textLayer(benchmark::State& state) {
    const vision::OpenCvThreadScope oneThread;
    const Scene s = scene();
    const auto layer = VideoTextLayer::make(CowVector<VideoTextOverlay>(s.texts));
    int i = 0;
    for (auto _ : state) {
        EffectFrame context;
        context.time = double(i % frameCount) / 30;
        context.objectTimes = animationTimes(s, i);
        // A fresh frame each time, as the preview's frames come.
        benchmark::DoNotOptimize(layer->render(base().copy(), context));
        ++i;
    }
}
BENCHMARK(textLayer)->Unit(benchmark::kMillisecond)->MinTime(3);

// ffmpeg's filter graph over the frame (input 0) and one PNG input per text (from 1), the
// plate masks of the glass texts and the subject's mask and ring (after them).
QString exportGraph(const Scene& s, const std::vector<QRect>& frames, int firstMask,
                    int subjectMask, int ring) {
    QString graph;
    QString current = QStringLiteral("base");
    graph += QStringLiteral("[0:v]format=rgba[base];");
    int label = 0;
    const auto next = [&] { return QStringLiteral("s%1").arg(++label); };
    int mask = firstMask;
    for (std::size_t k = 0; k < s.texts.size(); ++k) {
        const VideoTextOverlay& t = s.texts[k];
        const QRect& f = frames[k];
        const QString input = QStringLiteral("%1:v").arg(k + 1);
        QString layer = QStringLiteral("t%1").arg(k);
        QString x = QString::number(f.x());
        QString y = QString::number(f.y());
        if (t.enterAnimation != VideoTextEnterAnimation::none ||
            t.exitAnimation != VideoTextEnterAnimation::none) {
            // Scale by the eased progress of a 0.35 s animation, centred at its place.
            const QString p = QStringLiteral("clip(mod(t,0.35)/0.35,0,1)");
            const QString scaleText =
                QStringLiteral("(0.5+0.5*%1)").arg(VideoTextRenderer::eased(p));
            graph += QStringLiteral("[%1]format=rgba,scale=w='max(floor(iw*%2+1e-8),1)':"
                                    "h='max(floor(ih*%2+1e-8),1)':eval=frame")
                         .arg(input, scaleText);
            if (t.exitAnimation == VideoTextEnterAnimation::blurFade)
                graph += QStringLiteral(",gblur=sigma=6,colorchannelmixer=aa=0.6");
            graph += QStringLiteral("[%1];").arg(layer);
            x = QStringLiteral("'floor(%1-w/2+1e-8)'").arg(f.center().x());
            y = QStringLiteral("'floor(%1-h/2+1e-8)'").arg(f.center().y());
        } else {
            layer = input;
        }
        if (t.style.backgroundMode == VideoTextBackgroundMode::blur) {
            const QString a = next(), b = next(), blurred = next(), plate = next(), glass = next(),
                          under = next();
            graph += QStringLiteral("[%1]split[%2][%3];[%3]crop=%4:%5:%6:%7,gblur=sigma=%8[%9];")
                         .arg(current, a, b)
                         .arg(f.width())
                         .arg(f.height())
                         .arg(f.x())
                         .arg(f.y())
                         .arg(t.style.backgroundBlurRadius * 1.5)
                         .arg(blurred);
            graph += QStringLiteral("[%1:v]format=gray[%2];[%3][%2]alphamerge[%4];"
                                    "[%5][%4]overlay=%6:%7:format=auto[%8];")
                         .arg(mask++)
                         .arg(plate, blurred, glass, a, x, y, under);
            current = under;
        }
        const QString drawn = next();
        if (t.foreground) {
            // The subject in front: the frame before the text comes back where the mask is
            // white; then the ring in yellow.
            const QString before = next(), over = next(), cut = next(), ringed = next(),
                          yellow = next(), edge = next(), mixed = next();
            graph += QStringLiteral("[%1]split[%2][%3];[%3][%4]overlay=%5:%6:format=auto[%7];"
                                    "[%8:v]format=rgba[%9];[%7][%2][%9]maskedmerge[%10];")
                         .arg(current, before, over, layer, x, y, drawn)
                         .arg(subjectMask)
                         .arg(cut, mixed);
            graph += QStringLiteral("color=c=yellow:s=1920x1080,format=rgba[%1];"
                                    "[%2:v]format=rgba[%3];[%4][%1][%3]maskedmerge[%5];")
                         .arg(yellow)
                         .arg(ring)
                         .arg(edge, mixed, ringed);
            current = ringed;
            continue;
        }
        graph += QStringLiteral("[%1][%2]overlay=x=%3:y=%4:format=auto%5[%6];")
                     .arg(current, layer, x, y,
                          x.startsWith(u'\'') ? QStringLiteral(":eval=frame") : QString(), drawn);
        current = drawn;
    }
    graph += QStringLiteral("[%1]null").arg(current);
    return graph;
}

// A picture repeated as a 30 frames a second input.
QStringList looped(const QString& path) {
    return {"-loop", "1", "-framerate", "30", "-i", path};
}

double ffmpegMilliseconds(const QString& folder) {
    const Scene s = scene();
    const QString basePath = folder + QStringLiteral("/base.png");
    QStringList inputs = looped(basePath);
    std::vector<QRect> frames;
    QStringList masks;
    for (std::size_t k = 0; k < s.texts.size(); ++k) {
        const VideoTextOverlay& t = s.texts[k];
        const QString path = folder + QStringLiteral("/text-%1.png").arg(k);
        VideoTextRenderer::writePNG(VideoTextRenderer::bitmap(t, 1920, 1080), path);
        inputs += looped(path);
        frames.push_back(VideoTextRenderer::frame(t, 1920, 1080, 5));
        if (t.style.backgroundMode == VideoTextBackgroundMode::blur) {
            const QString maskPath = folder + QStringLiteral("/plate-%1.png").arg(k);
            VideoTextRenderer::writePNG(VideoTextRenderer::plateMask(t, 1920, 1080), maskPath);
            masks += looped(maskPath);
        }
    }
    const int firstMask = int(s.texts.size()) + 1;
    const int subjectMask = firstMask + int(masks.size() / looped(QString()).size());
    // The subject's full-frame mask and its ring, as the export's mask sequences hold them.
    QImage subject(canvas, QImage::Format_Grayscale8);
    subject.fill(0);
    QRect box(int(0.4 * 1920), int(0.55 * 1080), int(0.2 * 1920), int(0.4 * 1080));
    {
        QPainter painter(&subject);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(box);
    }
    QImage ring = subject;
    ring.fill(0);
    {
        QPainter painter(&ring);
        painter.setPen(QPen(Qt::white, 10));
        painter.drawEllipse(box.adjusted(-5, -5, 5, 5));
    }
    subject.save(folder + QStringLiteral("/subject.png"));
    ring.save(folder + QStringLiteral("/ring.png"));
    masks += looped(folder + QStringLiteral("/subject.png"));
    masks += looped(folder + QStringLiteral("/ring.png"));
    const QString graph = exportGraph(s, frames, firstMask, subjectMask, subjectMask + 1);
    const auto run = [&](const QString& filter) {
        return bench::bestOfTwo([&] {
            if (!bench::runFfmpeg(inputs + masks +
                                  QStringList{"-filter_complex", filter, "-frames:v",
                                              QString::number(frameCount), "-threads", "1",
                                              "-filter_threads", "1", "-filter_complex_threads",
                                              "1", "-f", "null", "-"}))
                std::fprintf(stderr, "ffmpeg failed: %s\n", qPrintable(filter));
        });
    };
    const double drawn = run(graph);
    const double passed = run(QStringLiteral("[0:v]format=rgba"));
    return (drawn - passed) / frameCount * 1000;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    base() = baseFrame(folder.path());
    if (base().isNull()) {
        std::fprintf(stderr, "no test frame\n");
        return 1;
    }
    std::printf("ffmpeg, export chains of the ten texts on 1920x1080, one thread: %.2f ms a "
                "frame\n",
                ffmpegMilliseconds(folder.path()));
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
