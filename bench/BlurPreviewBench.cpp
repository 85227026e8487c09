// The blur regions of one preview frame: VideoBlurRenderer::image on a 1920 × 1080 testsrc2 frame
// with σ = 30 (strength 20), on one thread (OpenCV held to the calling thread), against ffmpeg's
// own cost of blurring one frame with the export's filter:
//   ffmpeg -f lavfi -i testsrc2=size=1920x1080 -frames:v 120 -vf format=gbrp,gblur=sigma=30:steps=3
//          -threads 1 -filter_threads 1 -f null -
// minus the same command without gblur, divided by 120 (best of two runs each). Cases and
// targets, as a share of ffmpeg's per-frame blur:
// - an inverted region (the effect over the whole frame outside a small box): ≤ 1.0×;
// - one box of a quarter of the frame (960 × 540): ≤ 0.4×;
// - three such boxes: ≤ 1.0×.
// Each case is the median of 40 frames after 3 unmeasured ones. Run it on two cores as well:
// `taskset -c 0,1 build/BlurPreviewBench`.

#include "BenchFfmpeg.h"
#include "blur/render/VideoBlurRenderer.h"
#include "platform/vision/OpenCvThreadScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace morvane;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

QImage testFrame() {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=30", "-frames:v", "1", "-pix_fmt", "rgba", "-f",
                   "rawvideo", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QImage();
    const QByteArray bytes = process.readAllStandardOutput();
    if (bytes.size() != qsizetype(width) * height * 4)
        return QImage();
    QImage image(width, height, QImage::Format_RGBA8888);
    std::memcpy(image.bits(), bytes.constData(), bytes.size());
    return image;
}

VideoBlurRegion region(SubjectBox box, bool inverted) {
    VideoBlurRegion made;
    made.start = 0;
    made.end = 10;
    made.box = box;
    made.strength = 20;
    made.inverted = inverted;
    return made;
}

double perFrameMilliseconds(const QImage& frame, const std::vector<VideoBlurRegion>& regions) {
    std::vector<double> times;
    for (int i = 0; i < 43; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QImage drawn = VideoBlurRenderer::image(frame, regions, 1, 1);
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (drawn.isNull())
            std::fprintf(stderr, "no picture\n");
        if (i >= 3)
            times.push_back(elapsed);
    }
    return bench::median(times);
}

double ffmpegSeconds(bool blur) {
    const QString filters =
        blur ? QStringLiteral("format=gbrp,gblur=sigma=30:steps=3") : QStringLiteral("format=gbrp");
    return bench::bestOfTwo([&] {
        bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "120", "-vf",
                          filters, "-threads", "1", "-filter_threads", "1", "-f", "null", "-"});
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QImage frame = testFrame();
    if (frame.isNull()) {
        std::fprintf(stderr, "ffmpeg made no testsrc2 frame\n");
        return 1;
    }
    // "ours" skips ffmpeg's run and counts its blur as 17 ms (for profiling our side alone).
    const bool oursAlone = argc > 1 && std::strcmp(argv[1], "ours") == 0;
    const double ffmpegBlur =
        oursAlone ? 17.0 : (ffmpegSeconds(true) - ffmpegSeconds(false)) / 120 * 1000;
    std::printf("ffmpeg gblur sigma 30 steps 3, one thread: %.1f ms a frame\n", ffmpegBlur);

    const vision::OpenCvThreadScope oneThread;
    const struct {
        const char* name;
        std::vector<VideoBlurRegion> regions;
        double target;
    } cases[] = {
        {"inverted region (whole frame)", {region({0.45, 0.45, 0.1, 0.1}, true)}, 1.0},
        {"one quarter box", {region({0.25, 0.25, 0.5, 0.5}, false)}, 0.4},
        {"three quarter boxes",
         {region({0, 0, 0.5, 0.5}, false), region({0.5, 0.25, 0.5, 0.5}, false),
          region({0.1, 0.5, 0.5, 0.5}, false)},
         1.0},
    };
    bool met = true;
    for (const auto& each : cases) {
        const double ours = perFrameMilliseconds(frame, each.regions);
        const double ratio = ours / ffmpegBlur;
        const bool within = ratio <= each.target;
        met = met && within;
        std::printf("%-32s %6.1f ms  %.2f x ffmpeg (target <= %.1f x) %s\n", each.name, ours, ratio,
                    each.target, within ? "ok" : "MISSED");
    }
    return met ? 0 : 2;
}
