// Opening the one-frame editor of a blur region against the ffmpeg program reading the same
// frame. Run it from the source folder when the machine is quiet, on all cores and on two:
// `build/BlurSelectionFrameBench` and `taskset -c 0,1 build/BlurSelectionFrameBench`.
// Clip: 60 s of 1920 × 1080 testsrc2 at 30 frames a second, H.264 (ultrafast) with a key frame
// every 10 s (long groups of pictures), read once before the timing; the inserted video is a copy
// of it in a file of its own, as a user inserts another file. The frame is taken at about 37.3 s,
// 7.3 s after its key frame, and at about 4.5 s (early in the first group).
// main     = VideoBlurEditing::prepareBlurObjectSelection on an object region of the main video
//            whose fragment has a four-panel smart layout, from the command until the set-up is
//            published: the source's identity read again, the exact source frame (decoded or
//            the preview's picture of it) drawn through the layout at 960 px, the region checked
//            again (the file identified once more) and the set-up built;
// inserted = VideoBlurEditing::prepareBlurMediaArea on a region over the inserted copy, no plan:
//            the inserted file's identity, the exact frame (decoded or the preview's picture of
//            it) at full size as RGBA, the same checks;
// ffmpeg   = `ffmpeg -ss T -i FILE -frames:v 1 -pix_fmt rgba -f rawvideo OUT` started as a
//            process for the frame the editor opened on: start-up, the accurate seek's decode
//            from the key frame, conversion to RGBA and the write of the frame.
// The preview is set up as the window sets it up (a 960 × 540 box), its item made again after
// each change of the fragment as the editor makes it (the inserted video in it), and each case is
// measured
// twice: with the frame on screen, as the user opens the editor on the frame the preview shows
// once it played up to the time and paused (its picture of the frame is converted, nothing
// decoded), and off screen, the preview's pictures let go first (av::ShownPictures::clear), so
// that the exact frame is decoded from its key frame.
// Beside them, the frame services alone, off screen, on the same frame (canvas =
// VideoTrackingCanvas::frame through the layout, source = VideoMediaSourceFrame::image), to show
// what the job adds; the decode alone (decode = a VideoFrameReader made for the file, its packet
// index known, and its pictureAt for the frame: the opening, the seek and the decode from the key
// frame on, nothing converted), the floor of any exact reading of the frame in this process; and
// the ffmpeg program reading the clip's first frame (a key frame: its start-up, opening, one
// decoded frame, the conversion and the write), to show how much of its time is not decoding.
// Every side is the median of 5 runs, each on screen run after a play and pause of its own; the
// sides of a case take turns run by run, so that a change in the machine's load falls on all of
// them alike. The benchmark waits for the preview and the editor's background work with the
// event loop asleep, so that no waiting takes a core from the work measured. Target: main and
// inserted each ≤ 0.5 × ffmpeg.

#include "BenchEditor.h"
#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "platform/av/PlaybackPlan.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/ShownPictures.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"

#include <QCoreApplication>
#include <QFile>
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

// Every wait of the benchmark: the event loop asleep between looks 1 ms apart, so that a timed
// wait ends within a millisecond of its end.
bool wait(const std::function<bool()>& done) {
    return bench::runUntil(done, 600000, 1);
}

// The preview's seek is done and the editor's work after it ended.
bool settled(EditorViewModel& model) {
    return !model.isBusy() && !model.jobRegistry().isAnyRunning() &&
           !model.playback().isTransportSeeking() && !model.playback().isPreparingPreview &&
           !model.player().isSeeking() && !model.player().currentImage().isNull();
}

// Whether the preview's item plays `path`.
bool plays(EditorViewModel& model, const QString& path) {
    const auto& item = model.player().currentItem();
    const auto plan = item ? item->plan() : nullptr;
    if (!plan)
        return false;
    for (const av::CompositionTrack& track : plan->composition.tracks())
        for (const av::CompositionSegment& segment : track.segments)
            if (segment.path == path)
                return true;
    return false;
}

// The preview's item made again for the fragment as it is now, as the editor makes it after an
// edit: with `inserted` in it, or without.
void preparePreview(EditorViewModel& model, const QString& inserted, bool playsInserted) {
    model.playback().prepareVideoAudioPreview();
    wait([&] { return settled(model) && plays(model, inserted) == playsInserted; });
}

// The preview plays from a second before `at` up to it and the user pauses it there with the
// same command that started it: the playhead stops where the preview is, on a picture that
// playing or the pause decoded. (A pause that keeps the playhead where the last tick put it may
// leave it a frame behind the picture, on a frame playing left out on two busy cores.)
void playUpTo(EditorViewModel& model, double at) {
    PlaybackEditing& playback = model.playback();
    playback.seek(at - 1);
    wait([&] { return settled(model); });
    playback.togglePlaybackFromCursor();
    wait([&] { return model.player().currentImageTime() >= at; });
    playback.togglePlaybackFromCursor();
    wait([&] { return settled(model); });
}

struct Opening {
    // From the command to the published set-up; -1 when the run published none.
    double seconds = -1;
    // The time of the frame opened on, on the region's video.
    double time = 0;
};

Opening opening(EditorViewModel& model, VideoBlurEditing& blur,
                const std::function<void()>& command) {
    blur.cancelBlurMaskAnalysis();
    wait([&] { return settled(model); });
    Opening opened;
    const double seconds = bench::timed([&] {
        command();
        wait([&] { return !blur.isAnalyzingBlurMask; });
    });
    if (const auto& setup = blur.blurObjectSelectionSetup.get()) {
        opened = {seconds, setup->foreground().start()};
    } else {
        std::fprintf(stderr, "no set-up: %s\n",
                     qPrintable(blur.blurMaskNotice->value_or(QStringLiteral("refused"))));
    }
    blur.cancelBlurMaskAnalysis();
    return opened;
}

double ffmpegFrame(const QString& clip, double at, const QString& output) {
    return bench::secondsOfRun([&] {
        return bench::runFfmpeg({"-ss", QString::number(at, 'f', 3), "-i", clip, "-frames:v", "1",
                                 "-pix_fmt", "rgba", "-f", "rawvideo", output});
    });
}

// The medians of one case.
struct Medians {
    double onScreen = -1;
    double offScreen = 0;
    double service = 0;
    double decode = 0;
    double ffmpeg = 1;
    double ffmpegStart = 0;
};

// The frame shown at `at` decoded from its key frame by a reader made for it, not converted.
void decodeAlone(const QString& clip, double at) {
    av::VideoFrameReader reader(clip);
    reader.pictureAt(at);
}

// `show` puts the frame on screen; `service` reads the frame at a time alone.
Medians measure(const std::function<void()>& show, const std::function<Opening()>& opening,
                const std::function<void(double)>& service, const QString& clip,
                const QString& output) {
    std::vector<double> onScreen;
    std::vector<double> offScreen;
    std::vector<double> services;
    std::vector<double> decodes;
    std::vector<double> ffmpegs;
    std::vector<double> starts;
    for (int run = 0; run < runs; ++run) {
        show();
        const Opening shown = opening();
        av::ShownPictures::clear();
        const Opening decoded = opening();
        if (shown.seconds < 0 || decoded.seconds < 0)
            return {};
        onScreen.push_back(shown.seconds);
        offScreen.push_back(decoded.seconds);
        av::ShownPictures::clear();
        services.push_back(bench::timed([&] { service(decoded.time); }));
        decodes.push_back(bench::timed([&] { decodeAlone(clip, decoded.time); }));
        ffmpegs.push_back(ffmpegFrame(clip, decoded.time, output));
        starts.push_back(ffmpegFrame(clip, 0, output));
    }
    return {bench::median(onScreen), bench::median(offScreen), bench::median(services),
            bench::median(decodes),  bench::median(ffmpegs),   bench::median(starts)};
}

void print(const char* what, const char* service, const Medians& medians) {
    if (medians.onScreen < 0) {
        std::printf("  %s: published no set-up\n", what);
        return;
    }
    std::printf("  %s, frame on screen  %.3f s = %.2f x ffmpeg (target <= 0.5)\n", what,
                medians.onScreen, medians.onScreen / medians.ffmpeg);
    std::printf("  %s, frame off screen %.3f s = %.2f x ffmpeg; %s alone %.3f s\n", what,
                medians.offScreen, medians.offScreen / medians.ffmpeg, service, medians.service);
    std::printf("  decode alone %.3f s = %.2f x ffmpeg\n", medians.decode,
                medians.decode / medians.ffmpeg);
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
    const QString insertedClip = folder.filePath(QStringLiteral("inserted-1080p.mp4"));
    if (!bench::makeLongGopClip(QStringLiteral("%1x%2").arg(width).arg(height), length, clip) ||
        !QFile::copy(clip, insertedClip)) {
        std::fprintf(stderr, "the clip could not be made\n");
        return 1;
    }
    bench::warm(clip);
    bench::warm(insertedClip);
    std::printf("clip: %d s of %dx%d H.264, a key frame every 10 s\n", length, width, height);

    std::unique_ptr<EditorViewModel> editor = bench::makeEditor();
    EditorViewModel& model = *editor;
    // As the preview's view sets it.
    model.player().setDisplaySize(QSize(960, 540));
    model.openVideo(clip);
    if (!wait([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !model.isBusy();
        })) {
        std::fprintf(stderr, "the clip could not be opened\n");
        return 1;
    }
    // The editor's own background work after opening (the waveform and the like) ends first, so
    // that it does not run beside the measured openings.
    wait([&] { return !model.jobRegistry().isAnyRunning(); });
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();

    VideoMediaOverlay video;
    video.name = QStringLiteral("Вставка");
    video.sourcePath = insertedClip;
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
        std::printf("frame at about %.1f s:\n", at);
        // The main video through the layout.
        model.storeSelectionValue(
            FeatureTable::entry<VerticalReframe>(),
            VerticalReframe::stacked(0, length, width, height, 1080, fourPanels()));
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>{});
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>{onMain});
        blur.setSelectedBlurRegionID(onMain.id);
        preparePreview(model, insertedClip, false);
        TrackingCanvasState canvas;
        canvas.sourceWidth = width;
        canvas.sourceHeight = height;
        canvas.plan = VerticalReframe::stacked(0, length, width, height, 1080, fourPanels());
        const Medians main = measure(
            [&] { playUpTo(model, at); },
            [&] { return opening(model, blur, [&] { blur.prepareBlurObjectSelection(); }); },
            [&](double time) { VideoTrackingCanvas::frame(clip, time, double(length), canvas); },
            clip, output);
        print("main (smart layout)", "canvas", main);

        // The inserted video's own frame, without a plan.
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::nullopt);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>{video});
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>{onVideo});
        blur.setSelectedBlurRegionID(onVideo.id);
        preparePreview(model, insertedClip, true);
        const Medians inserted = measure(
            [&] { playUpTo(model, at); },
            [&] { return opening(model, blur, [&] { blur.prepareBlurMediaArea(); }); },
            [&](double time) {
                bench::complete([&] {
                    return av::VideoMediaSourceFrame::image(insertedClip, time, double(length));
                });
            },
            insertedClip, output);
        print("inserted (no plan)", "source", inserted);
    }
    return 0;
}
