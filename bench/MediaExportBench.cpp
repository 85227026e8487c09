// The media stage's cost in export, against the bare ffmpeg command that lays the same two layers
// over the same picture, and against MLT's melt compositing them.
// - Fixture: 60 s of testsrc2 at 1920 × 1080 and 30 fps (H.264, no sound), 60 s of testsrc at
//   1280 × 720 (the inserted video, no sound) and a 640 × 360 PNG picture, made once.
// - "ours": the whole fragment export through the program's stages: the picture (corners 0.1,
//   shadow 0.5, smooth entrance and exit) and the video drawn by the media stage, libx264
//   ultrafast in yuv420p.
// - "floor": ffmpeg scaling the picture and the video to the same rectangles and overlaying them
//   at the same places, with the same encoder: no corners, shadow, animation or colour
//   conversion. Target: ours ≤ 1.5× its wall time.
// - "melt": melt compositing the same two layers at the same rectangles (composite transitions)
//   to libx264 ultrafast through its avformat consumer on as many threads as there are cores.
//   Target: ours ≤ 0.8× its wall time.
// CPU is this process's and its children's. MORVANE_BENCH_RUNS runs of each side (2 unless
// told), alternating, medians. Run it on two cores as well: `taskset -c 0,1
// build/MediaExportBench`.

#include "BenchExport.h"
#include "media/VideoMediaGeometry.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

constexpr double seconds = 60;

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

std::vector<VideoMediaOverlay> layers(const QString& picture, const QString& video) {
    VideoMediaOverlay still;
    still.name = QStringLiteral("Картинка");
    still.kind = VideoMediaKind::image;
    still.sourcePath = picture;
    still.sourceWidth = 640;
    still.sourceHeight = 360;
    still.start = 0;
    still.end = seconds;
    still.centerX = 0.25;
    still.centerY = 0.3;
    still.width = 0.3;
    still.cornerRadius = 0.1;
    still.shadow = 0.5;
    still.entrance = VideoMediaEntrance::smooth;
    still.exitAnimation = VideoMediaEntrance::smooth;
    VideoMediaOverlay clip;
    clip.name = QStringLiteral("Ролик");
    clip.kind = VideoMediaKind::video;
    clip.sourcePath = video;
    clip.sourceDuration = seconds;
    clip.sourceWidth = 1280;
    clip.sourceHeight = 720;
    clip.start = 0;
    clip.end = seconds;
    clip.centerX = 0.7;
    clip.centerY = 0.65;
    clip.width = 0.4;
    clip.muted = true;
    return {still, clip};
}

QRect rectOf(const VideoMediaOverlay& overlay) {
    VideoMediaOverlay still = overlay;
    still.entrance = VideoMediaEntrance::none;
    still.exitAnimation.reset();
    return VideoMediaGeometry::frame(still, 1920, 1080, seconds / 2).toRect();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    try {
        const bench::FragmentExportTiming timing;
        const int runs = timing.runs();
        const QString source =
            timing.fixture(QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=60"),
                           QStringLiteral("source.mp4"));
        const QString video =
            timing.fixture(QStringLiteral("testsrc=size=1280x720:rate=30:duration=60"),
                           QStringLiteral("inserted.mp4"));
        const QString picture = timing.path(QStringLiteral("picture.png"));
        QImage image(640, 360, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(30, 90, 200));
        painter.fillRect(QRect(100, 60, 440, 240), QColor(240, 200, 40));
        painter.end();
        if (!image.save(picture))
            throw std::runtime_error("the picture could not be written");

        const std::vector<VideoMediaOverlay> overlays = layers(picture, video);
        const QRect p = rectOf(overlays[0]);
        const QRect v = rectOf(overlays[1]);
        const QString ours = timing.path(QStringLiteral("ours.mp4"));
        const QString floor = timing.path(QStringLiteral("floor.mp4"));
        const QString melted = timing.path(QStringLiteral("melt.mp4"));
        const QStringList floorArguments =
            QStringList{QStringLiteral("-i"),
                        source,
                        QStringLiteral("-loop"),
                        QStringLiteral("1"),
                        QStringLiteral("-framerate"),
                        QStringLiteral("30"),
                        QStringLiteral("-i"),
                        picture,
                        QStringLiteral("-i"),
                        video,
                        QStringLiteral("-filter_complex"),
                        QStringLiteral("[1:v]scale=%1:%2[p];[2:v]scale=%3:%4[v];[0:v][p]overlay=%5:"
                                       "%6:shortest=1[a];[a][v]overlay=%7:%8[out]")
                            .arg(p.width())
                            .arg(p.height())
                            .arg(v.width())
                            .arg(v.height())
                            .arg(p.x())
                            .arg(p.y())
                            .arg(v.x())
                            .arg(v.y()),
                        QStringLiteral("-map"),
                        QStringLiteral("[out]"),
                        QStringLiteral("-t"),
                        QStringLiteral("60")} +
            timing.encoder + QStringList{floor};
        const auto geometry = [](const QRect& r) {
            return QStringLiteral("geometry=%1/%2:%3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        const QString last = QString::number(int(seconds * 30) - 1);
        const QStringList meltArguments{
            source,
            QStringLiteral("-track"),
            picture,
            QStringLiteral("out=") + last,
            QStringLiteral("-track"),
            video,
            QStringLiteral("-transition"),
            QStringLiteral("composite"),
            QStringLiteral("a_track=0"),
            QStringLiteral("b_track=1"),
            QStringLiteral("in=0"),
            QStringLiteral("out=") + last,
            geometry(p),
            QStringLiteral("distort=1"),
            QStringLiteral("-transition"),
            QStringLiteral("composite"),
            QStringLiteral("a_track=0"),
            QStringLiteral("b_track=2"),
            QStringLiteral("in=0"),
            QStringLiteral("out=") + last,
            geometry(v),
            QStringLiteral("distort=1"),
            QStringLiteral("-consumer"),
            QStringLiteral("avformat:") + melted,
            QStringLiteral("vcodec=libx264"),
            QStringLiteral("preset=ultrafast"),
            QStringLiteral("pix_fmt=yuv420p"),
            QStringLiteral("an=1"),
            QStringLiteral("real_time=-%1").arg(QThread::idealThreadCount())};

        std::vector<double> oursWall, oursCpu, floorWall, floorCpu, meltWall, meltCpu;
        for (int run = 0; run < runs; ++run) {
            FragmentExportRequest request = timing.request(source, ours, seconds);
            request.videoMedia = overlays;
            const bench::CpuSample a = bench::FragmentExportTiming::timedExport(request);
            const bench::CpuSample b = bench::measureCpu([&] {
                if (!bench::runFfmpeg(floorArguments))
                    throw std::runtime_error("the bare command failed");
            });
            const bench::CpuSample c = bench::measureCpu([&] {
                if (!runMelt(meltArguments))
                    throw std::runtime_error("melt failed");
            });
            oursWall.push_back(a.wall);
            oursCpu.push_back(a.cpu);
            floorWall.push_back(b.wall);
            floorCpu.push_back(b.cpu);
            meltWall.push_back(c.wall);
            meltCpu.push_back(c.cpu);
        }
        const double ow = bench::median(oursWall);
        const double fw = bench::median(floorWall);
        const double mw = bench::median(meltWall);
        std::printf("60 s 1080p30, a styled picture and a 720p video, %d cores: ours %.2f s wall / "
                    "%.2f s CPU, floor %.2f s wall / %.2f s CPU, melt %.2f s wall / %.2f s CPU; "
                    "ours to floor %.2f (target <= 1.5), ours to melt %.2f (target <= 0.8)\n",
                    QThread::idealThreadCount(), ow, bench::median(oursCpu), fw,
                    bench::median(floorCpu), mw, bench::median(meltCpu), ow / fw, ow / mw);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MediaExportBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
