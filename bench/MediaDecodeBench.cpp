// Decoding measures of the media engine against the ffmpeg program on the same 1080p file:
// an exact frame at random times (our open reader against one `ffmpeg -ss T` process per
// frame), and decoding the whole file forward into RGBA. Prints milliseconds and ratios.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/VideoFrameReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

using namespace morvane;

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString file = folder.filePath(QStringLiteral("1080p.mp4"));
    const double duration = 10;
    // Key frames every 2 s, as a camera or screen recorder writes them.
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v",
                    "libx264", "-preset", "veryfast", "-g", "60", "-keyint_min", "60",
                    "-sc_threshold", "0", "-pix_fmt", "yuv420p", file})) {
        std::fprintf(stderr, "ffmpeg could not make the 1080p file\n");
        return 1;
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<double> times(0, duration - 0.1);
    std::vector<double> samples(20);
    for (double& t : samples)
        t = times(random);

    av::VideoFrameReader reader(file);
    QElapsedTimer clock;
    clock.start();
    for (double t : samples)
        reader.frameAt(t);
    const double oursExact = double(clock.nsecsElapsed()) / 1e6 / double(samples.size());

    clock.restart();
    for (double t : samples)
        bench::runFfmpeg({"-ss", QString::number(t, 'f', 6), "-i", file, "-frames:v", "1", "-f",
                   "rawvideo", "-pix_fmt", "rgba", "-"});
    const double ffmpegExact = double(clock.nsecsElapsed()) / 1e6 / double(samples.size());

    std::size_t frames = 0;
    clock.restart();
    reader.readForward(0, duration, [&frames](av::VideoFrame&&) {
        ++frames;
        return true;
    });
    const double oursForward = double(clock.nsecsElapsed()) / 1e6;

    clock.restart();
    bench::runFfmpeg({"-i", file, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    const double ffmpegForward = double(clock.nsecsElapsed()) / 1e6;

    std::printf("exact frame at a random time: ours %.1f ms, ffmpeg process %.1f ms, "
                "ratio %.1fx faster\n",
                oursExact, ffmpegExact, ffmpegExact / oursExact);
    std::printf("forward decode to RGBA (%zu frames): ours %.0f ms, ffmpeg %.0f ms, "
                "ratio %.2f (above 1: ours faster)\n",
                frames, oursForward, ffmpegForward, ffmpegForward / oursForward);
    return 0;
}
