// Following an object with a tracked zoom against a bare CSRT loop over the same frames. Run it
// from the source folder when the machine is quiet, on all cores and on two:
// `build/TrackedZoomBench` and `taskset -c 0,1 build/TrackedZoomBench`.
// Clip: the tracking benches' 1920 × 1080 clip at 30 frames a second, H.264 (ultrafast, long
// groups of pictures), testsrc2 with a 160-pixel textured square moving over it; made with
// ffmpeg and read once before the timing. The zoom covers its first 20 s.
// zoom = TrackedZoomEditor::start with the square's box on the published set-up, until the run
//        has ended: the object tracker on a worker (opening, decoding, scaling to the 960-pixel
//        canvas, following, the samples), the tracked region's canvas, the identity checks
//        before the commit, the record's validation and the store as one undo step; the GUI
//        thread waits in its event loop, asleep while no event comes, as the program's does.
//        It starts right after the set-up, while the editor may still be decoding the opened
//        clip's thumbnails in the background: the run holds them back, as it does for a user;
// csrt = the same 20 s decoded and scaled to 960 × 540 by the media engine, converted to BGR,
//        cv::TrackerCSRT::init (with the follower's settings) on the first frame and update on
//        every later one: the bare loop with its decoding, timed whole, once the editor's
//        background jobs have ended.
// Target: zoom ≤ 1.15 × csrt.

#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/JobRegistry.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/vision/CsrtFollowing.h"
#include "support/BenchEventLoop.h"
#include "support/BenchFfmpeg.h"
#include "zoom/editing/TrackedZoomEditor.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <cmath>
#include <cstdio>

using namespace morvane;

namespace {

constexpr double seconds = 20;

using bench::timed;

// Decoding, scaling, conversion and CSRT over the zoom's span.
double csrtLoop(const QString& clip, int& found) {
    return timed([&] {
        av::VideoFrameReader::Options options;
        options.maximumSize = QSize(960, 540);
        av::VideoFrameReader reader(clip, options);
        cv::Ptr<cv::TrackerCSRT> tracker = cv::TrackerCSRT::create(csrtFollowingParams());
        bool started = false;
        reader.readForward(0, seconds, [&](av::VideoFrame&& frame) {
            const QImage& image = frame.image;
            const cv::Mat rgba(image.height(), image.width(), CV_8UC4,
                               const_cast<uchar*>(image.constBits()),
                               std::size_t(image.bytesPerLine()));
            cv::Mat bgr;
            cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
            if (!started) {
                const QRectF box = bench::movingSquareAt(0);
                tracker->init(bgr,
                              cv::Rect(int(box.x() * image.width()), int(box.y() * image.height()),
                                       int(box.width() * image.width()),
                                       int(box.height() * image.height())));
                started = true;
                return true;
            }
            cv::Rect box;
            found += tracker->update(bgr, box);
            return true;
        });
    });
}

// How many samples lie within 0.02 of the square's centre.
int onThePath(const VideoAutoZoomTracking& tracking) {
    int near = 0;
    for (const ReframeSample& sample : tracking.region.samples->vector()) {
        const QPointF center = bench::movingSquareAt(sample.time).center();
        near += std::abs(sample.centerX - center.x()) < 0.02 &&
                std::abs(sample.centerY - center.y()) < 0.02;
    }
    return near;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const std::optional<QString> made =
        bench::preparedMovingSquareClip(folder.isValid() ? folder.path() : QString());
    if (!made)
        return 1;
    const QString& clip = *made;

    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    EditorViewModel model(std::move(options));
    model.openVideo(clip);
    if (!bench::runUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !model.isBusy();
        })) {
        std::fprintf(stderr, "the clip could not be opened\n");
        return 1;
    }
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = seconds;
    model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(), CowVector<VideoAutoZoom>{zoom});

    TrackedZoomEditor editor;
    editor.prepare(model, zoom.id, false);
    if (!bench::runUntil([&] { return !editor.isWorking; }) || !editor.setup->has_value()) {
        std::fprintf(stderr, "no set-up: %s\n",
                     qPrintable(editor.notice->value_or(QStringLiteral("?"))));
        return 1;
    }
    const SubjectBox box = SubjectBox::fromRect(bench::movingSquareAt(0));
    const double tracked = timed([&] {
        editor.start(model, box);
        bench::runUntil([&] { return !editor.isWorking; }, 600000, 5);
    });
    const VideoAutoZoomEditing& zooms = model.componentRegistry().get<VideoAutoZoomEditing>();
    const VideoAutoZoom stored = zooms.selectionAutoZooms().vector().at(0);
    if (!stored.tracking) {
        std::fprintf(stderr, "nothing stored: %s\n",
                     qPrintable(editor.notice->value_or(QStringLiteral("?"))));
        return 1;
    }
    // The thumbnails held back during the run go on after it: the bare loop waits for them.
    if (!bench::runUntil([&] { return !model.jobRegistry().isAnyRunning(); })) {
        std::fprintf(stderr, "the editor's jobs did not end\n");
        return 1;
    }
    int found = 0;
    const double csrt = csrtLoop(clip, found);

    std::printf("zoom: %.2f s, %zu samples, %d within 0.02 of the square\n", tracked,
                stored.tracking->region.samples->size(), onThePath(*stored.tracking));
    std::printf("csrt: %.2f s with decoding, %d updates found the box\n", csrt, found);
    std::printf("zoom / csrt: %.2f (target <= 1.15)\n", tracked / csrt);
    return 0;
}
