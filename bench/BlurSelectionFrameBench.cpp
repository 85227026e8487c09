// Opening the one-frame editor of a blur region against the ffmpeg program reading the same
// frame. Run it from the source folder when the machine is quiet, on all cores and on two:
// `build/BlurSelectionFrameBench` and `taskset -c 0,1 build/BlurSelectionFrameBench`.
// Clip: 60 s of 1920 × 1080 testsrc2 at 30 frames a second, H.264 (ultrafast) with a key frame
// every 10 s (long groups of pictures), read once before the timing. The frame is taken at
// 37.3 s, 7.3 s after its key frame, and at 4.5 s (early in the first group).
// main     = VideoBlurEditing::prepareBlurObjectSelection on an object region of the main video
//            whose fragment has a four-panel smart layout, from the command until the set-up is
//            published: the source's identity read again, the exact source frame (decoded or
//            the preview's picture of it) drawn through the layout at 960 px, the region checked
//            again (the file identified once more) and the set-up built;
// inserted = VideoBlurEditing::prepareBlurMediaArea on a region over the same clip inserted as
//            a video, no plan: the inserted file's identity, the exact frame (decoded or the
//            preview's picture of it) at full size as RGBA, the same checks;
// ffmpeg   = `ffmpeg -ss T -i FILE -frames:v 1 -pix_fmt rgba -f rawvideo OUT` started as a
//            process: start-up, the accurate seek's decode from the key frame, conversion to
//            RGBA and the write of the frame.
// Each case is measured twice: with the frame on screen, as the user opens the editor on the
// frame the paused preview shows (the preview's picture of it is converted, nothing decoded), and
// off screen, the preview's pictures let go first (av::ShownPictures::clear), so that the exact
// frame is decoded from its key frame.
// Beside them, the frame services alone, off screen, on the same frame (canvas =
// VideoTrackingCanvas::frame through the layout, source = VideoMediaSourceFrame::image), to show
// what the job adds, and the ffmpeg program reading the clip's first frame (a key frame: its
// start-up, opening, one decoded frame, the conversion and the write), to show how much of its
// time is not decoding.
// The run on screen is one, the first after the preview showed the frame: the preview does not
// decode a frame it has shown again. Every run starts once the preview has shown the frame at the
// playhead, so that the preview's own decoding of the same group of pictures does not run beside
// it. Every other side is the median of 5 runs; the sides of a case take turns run by run, so that
// a change in the machine's load falls on all of them alike. Target: main and inserted each ≤ 0.5 ×
// ffmpeg.

#include "BenchEditor.h"
#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "platform/av/ShownPictures.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

using namespace morvane;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int length = 60;
constexpr int runs = 5;

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(600000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

StackedLayout fourPanels() {
    std::vector<SmartPanel> panels;
    const std::vector<SubjectBox> sources = {
        {0.05, 0.1, 0.3, 0.6}, {0.4, 0.1, 0.25, 0.5}, {0.65, 0.3, 0.3, 0.6}, {0.2, 0.5, 0.4, 0.5}};
    for (const SubjectBox& source : sources) {
        SmartPanel panel;
        panel.source = source;
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::arranged(std::move(panels), std::nullopt, std::nullopt);
    return layout;
}

// Seconds from the command to the published set-up; -1 when the run published none.
double opening(EditorViewModel& model, VideoBlurEditing& blur,
               const std::function<void()>& command) {
    blur.cancelBlurMaskAnalysis();
    waitUntil([&] { return !model.isBusy() && !model.playback().isTransportSeeking(); });
    bool published = false;
    const double seconds = bench::timed([&] {
        command();
        waitUntil([&] { return !blur.isAnalyzingBlurMask; });
        published = blur.blurObjectSelectionSetup->has_value();
    });
    blur.cancelBlurMaskAnalysis();
    if (!published) {
        std::fprintf(stderr, "no set-up: %s\n",
                     qPrintable(blur.blurMaskNotice->value_or(QStringLiteral("refused"))));
        return -1;
    }
    return seconds;
}

double ffmpegFrame(const QString& clip, double at, const QString& output) {
    return bench::secondsOfRun([&] {
        return bench::runFfmpeg({"-ss", QString::number(at, 'f', 3), "-i", clip, "-frames:v", "1",
                                 "-pix_fmt", "rgba", "-f", "rawvideo", output});
    });
}

// The medians of one case.
struct Medians {
    double onScreen = 0;
    double offScreen = 0;
    double service = 0;
    double ffmpeg = 0;
    double ffmpegStart = 0;
};

Medians measure(const std::function<double()>& opening, const std::function<void()>& service,
                const QString& clip, double at, const QString& output) {
    // Once: the preview does not decode a frame it has shown again.
    const double shown = opening();
    std::vector<double> offScreen;
    std::vector<double> services;
    std::vector<double> ffmpegs;
    std::vector<double> starts;
    for (int run = 0; run < runs; ++run) {
        av::ShownPictures::clear();
        const double decoded = opening();
        if (shown < 0 || decoded < 0)
            return {-1, -1, 0, 1, 0};
        offScreen.push_back(decoded);
        av::ShownPictures::clear();
        services.push_back(bench::timed(service));
        ffmpegs.push_back(ffmpegFrame(clip, at, output));
        starts.push_back(ffmpegFrame(clip, 0, output));
    }
    return {shown, bench::median(offScreen), bench::median(services), bench::median(ffmpegs),
            bench::median(starts)};
}

void print(const char* what, const char* service, const Medians& medians) {
    if (medians.onScreen < 0) {
        std::printf("  %s: published no set-up\n", what);
        return;
    }
    std::printf("  %s, frame on screen  %.3f s = %.2f x ffmpeg (target <= 0.5; one run)\n", what,
                medians.onScreen, medians.onScreen / medians.ffmpeg);
    std::printf("  %s, frame off screen %.3f s = %.2f x ffmpeg; %s alone %.3f s\n", what,
                medians.offScreen, medians.offScreen / medians.ffmpeg, service, medians.service);
    std::printf("  ffmpeg %.3f s, of which start-up and one key frame %.3f s\n", medians.ffmpeg,
                medians.ffmpegStart);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString clip = folder.filePath(QStringLiteral("clip-1080p.mp4"));
    if (!bench::makeLongGopClip(QStringLiteral("%1x%2").arg(width).arg(height), length, clip)) {
        std::fprintf(stderr, "the clip could not be made\n");
        return 1;
    }
    bench::warm(clip);
    std::printf("clip: %d s of %dx%d H.264, a key frame every 10 s\n", length, width, height);

    std::unique_ptr<EditorViewModel> editor = bench::makeEditor();
    EditorViewModel& model = *editor;
    model.openVideo(clip);
    if (!waitUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !model.isBusy();
        })) {
        std::fprintf(stderr, "the clip could not be opened\n");
        return 1;
    }
    // The editor's own background work after opening (the waveform and the like) ends first, so
    // that it does not run beside the measured openings.
    waitUntil([&] { return !model.jobRegistry().isAnyRunning(); });
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();

    VideoMediaOverlay video;
    video.name = QStringLiteral("Вставка");
    video.sourcePath = clip;
    video.kind = VideoMediaKind::video;
    video.sourceWidth = width;
    video.sourceHeight = height;
    video.sourceDuration = length;
    video.start = 0;
    video.end = length;
    VideoBlurRegion onMain;
    onMain.start = 0;
    onMain.end = length;
    onMain.box = {0.4, 0.4, 0.2, 0.2};
    onMain.mode = VideoBlurMode::object;
    VideoBlurRegion onVideo = onMain;
    onVideo.id = QUuid::createUuid();
    onVideo.mode = VideoBlurMode::rectangle;
    onVideo.targetMediaID = video.id;
    const QString output = folder.filePath(QStringLiteral("frame.raw"));

    for (const double at : {37.3, 4.5}) {
        std::printf("frame at %.1f s:\n", at);
        // The main video through the layout; the preview shows the frame at the playhead.
        const auto showMain = [&] {
            model.storeSelectionValue(
                FeatureTable::entry<VerticalReframe>(),
                VerticalReframe::stacked(0, length, width, height, 1080, fourPanels()));
            model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                      CowVector<VideoMediaOverlay>{});
            model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                      CowVector<VideoBlurRegion>{onMain});
            blur.setSelectedBlurRegionID(onMain.id);
            model.playback().seek(at);
            waitUntil([&] {
                return !model.isBusy() && !model.jobRegistry().isAnyRunning() &&
                       !model.playback().isTransportSeeking();
            });
        };
        showMain();
        TrackingCanvasState canvas;
        canvas.sourceWidth = width;
        canvas.sourceHeight = height;
        canvas.plan = VerticalReframe::stacked(0, length, width, height, 1080, fourPanels());
        const Medians main = measure(
            [&] { return opening(model, blur, [&] { blur.prepareBlurObjectSelection(); }); },
            [&] { VideoTrackingCanvas::frame(clip, at, double(length), canvas); }, clip, at,
            output);
        print("main (smart layout)", "canvas", main);

        // The inserted video's own frame, without a plan; the preview shows it.
        const auto showInserted = [&] {
            model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::nullopt);
            model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                      CowVector<VideoMediaOverlay>{video});
            model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                      CowVector<VideoBlurRegion>{onVideo});
            blur.setSelectedBlurRegionID(onVideo.id);
            model.playback().seek(at);
            waitUntil([&] {
                return !model.isBusy() && !model.jobRegistry().isAnyRunning() &&
                       !model.playback().isTransportSeeking();
            });
        };
        showInserted();
        const Medians inserted =
            measure([&] { return opening(model, blur, [&] { blur.prepareBlurMediaArea(); }); },
                    [&] {
                        bench::complete([&] {
                            return av::VideoMediaSourceFrame::image(clip, at, double(length));
                        });
                    },
                    clip, at, output);
        print("inserted (no plan)", "source", inserted);
    }
    return 0;
}
