/*
 * Drives the one-frame editor of a blur region on a real model: opening a frame of the main or an
 * inserted video, applying a box and outline, cancelling, and refusing outdated work. A typical
 * test stores its regions through arrange, starts a preparation, waits for the analysing flag to
 * fall, and hands the published set-up back to the apply call. Frame reads pass through a spy that
 * records and can delay them, and mask jobs go to a script, so a state halfway through a job can
 * be checked. The spy's records are shared between the test and worker threads under one mutex.
 */
#include "BlurEditingFixture.h"
#include "BlurJobsScript.h"
#include "reframe/VerticalReframe.h"

#include "blur/editing/VideoBlurEditing.h"
#include "core/MorvaneError.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/PlaybackPlan.h"
#include "platform/av/Player.h"
#include "platform/av/ShownPictures.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "tracking/TrackingProjection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using Regions = std::vector<VideoBlurRegion>;
using test::waitUntil;

// Watches the two frame readers of the one-frame editors: writes down every read and, while
// `holding`, keeps each read waiting (its token notwithstanding, as a slow decode would) until
// the test releases its number. `failure` makes the next reads throw.
struct FrameSpy {
    // One call as the reader received it. `canvas` tells which of the two readers was called,
    // `url` holds the file for either, and `before` is the upper time limit, or -1 when the canvas
    // reader was given none.
    struct Read {
        bool canvas = false;
        QString url;
        double time = 0;
        double before = 0;
    };

    // Returns a copy taken under the lock, so a test can look through it while a worker appends
    // another read.
    std::vector<Read> reads() const {
        const std::lock_guard lock(mutex);
        return made;
    }
    // Takes an index into reads(). The number stays in the set, so releasing a read before it has
    // arrived works too: its wait then ends at the first look.
    void release(int read) {
        const std::lock_guard lock(mutex);
        released.insert(read);
    }
    // Waiting reads notice this at their next poll, about 5 ms later. Numbers released earlier
    // stay released if hold() is called again.
    void releaseAll() {
        const std::lock_guard lock(mutex);
        holding = false;
    }
    // Call it before the command that starts the read; a read that has already left wait() is not
    // stopped any more.
    void hold() {
        const std::lock_guard lock(mutex);
        holding = true;
    }

    // Wraps the two readers in place and keeps the real ones inside the lambdas. The lambdas hold
    // `this`, so the spy must outlive the services and their jobs. Installing twice on the same
    // services would wrap the wrapper and record a read twice.
    void install(BlurAnalysisServices& services) {
        services.canvasFrame = [this, real = services.canvasFrame](
                                   const QString& url, double time, std::optional<double> before,
                                   const TrackingCanvasState& canvas,
                                   const CancellationTokenPtr& token) {
            // This reader is synchronous, so the wait blocks the thread that calls it. A missing
            // limit is written down as -1, which cannot be mistaken for a time in the video.
            wait(record({true, url, time, before.value_or(-1)}));
            return real(url, time, before, canvas, token);
        };
        services.sourceFrame = [this, real = services.sourceFrame](QString path, double time,
                                                                   double before,
                                                                   CancellationTokenPtr token) {
            return readSource(this, real, std::move(path), time, before, std::move(token));
        };
    }

    // Set it before the preparation starts, because it is read outside the mutex. The source
    // reader looks at it once its wait is over.
    std::exception_ptr failure;

private:
    // A static coroutine with its values as parameters: those are copied into the coroutine's
    // frame. Captures of a lambda coroutine would stay in the lambda object and be gone if the
    // services were replaced while a read is suspended.
    static QCoro::Task<QImage> readSource(FrameSpy* spy, BlurAnalysisServices::SourceFrame real,
                                          QString path, double time, double before,
                                          CancellationTokenPtr token) {
        // Recorded before the first suspension, so the numbers follow the order of the calls and
        // not the order in which workers get to run.
        const int read = spy->record({false, path, time, before});
        // The waiting is done on a worker. Blocking here would stop the event loop on which the
        // test itself runs, and the test could never reach its release().
        QCoro::Task<int> waiting = runOnWorker([spy, read] {
            spy->wait(read);
            return read;
        });
        co_await std::move(waiting);
        // Checked after the wait, so a held read can fail as well. The exception leaves through
        // the task and reaches the code awaiting the frame.
        if (spy->failure)
            std::rethrow_exception(spy->failure);
        QCoro::Task<QImage> reading = real(std::move(path), time, before, std::move(token));
        co_return co_await std::move(reading);
    }

    // The index is taken under the same lock as the append, so two reads arriving together get
    // different numbers. The first read is number 0.
    int record(Read read) {
        const std::lock_guard lock(mutex);
        made.push_back(std::move(read));
        return int(made.size()) - 1;
    }
    // Polls until the read may go on. After 30 s it lets the read through anyway, so a test that
    // forgets a release ends with a failed check and does not hang.
    void wait(int read) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            {
                // The lock lives for this check and is dropped before the sleep; otherwise
                // release() would have to compete with a sleeping holder.
                const std::lock_guard lock(mutex);
                if (!holding || released.contains(read))
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Guards the three fields below; mutable because reads() is const and has to lock it.
    mutable std::mutex mutex;
    std::vector<Read> made;
    std::set<int> released;
    bool holding = false;
};

// The box's centre is 0.4 + 0.2 / 2 = 0.5 on both axes. The tests with a track put their first
// sample there, so the box and the track agree at the start.
VideoBlurRegion regionOf(double start, double end, VideoBlurMode mode = VideoBlurMode::object) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.box = {0.4, 0.4, 0.2, 0.2};
    region.mode = mode;
    return region;
}

// A lasso around the middle of its box, kept.
VideoObjectSelection outline() {
    VideoObjectSelection selection;
    selection.operations.push_back(
        {VideoObjectSelection::Kind::object, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}});
    return selection;
}

// 16 s of 160×120 testsrc2 at 30 frames a second, a key frame every 2 s, to insert.
QString longInsertedFile() {
    return test::MediaFixtures::make(
        QStringLiteral("blur-selection-160x120-16s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x120:rate=30:duration=16"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("60"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// The inserted video on screen over [3, 12) showing its file from 7 s.
VideoMediaOverlay insertedAtThreeFromSeven() {
    // A timeline second t shows the file at t - 3 + 7 = t + 4. The interval's end, 12 s, therefore
    // falls on 16 s, exactly where the file ends.
    VideoMediaOverlay video = test::BlurEditingFixture::insertedVideo(3, 12);
    video.sourcePath = longInsertedFile();
    video.sourceDuration = 16;
    video.sourceOffset = 7;
    return video;
}

// A real editor on a private copy of the minute fixture (so that a test may touch it) with its
// whole range kept as a fragment; the mask analysis is scripted, the frames are read for real
// through the spy.
class VideoBlurSelectionTest : public ::testing::Test {
protected:
    // The services are replaced last, after the video is loaded and the fragment added, so the
    // spy's list begins with what the test itself causes.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::minute(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        settle();
        model.addSegment();
        settle();
        BlurAnalysisServices services = script.services();
        frames.install(services);
        blur().services = std::move(services);
    }
    // Runs before the members are destroyed. Without it a test that stops early while holding
    // would leave a worker waiting for up to 30 s as the model goes away.
    void TearDown() override { frames.releaseAll(); }

    VideoBlurEditing& blur() { return model.componentRegistry().get<VideoBlurEditing>(); }
    // A failed ASSERT leaves this helper and not the calling test, which goes on with the failure
    // recorded.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    Regions regions() const {
        return model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    }

    // These regions (the first selected) and media, synced into the fragment, the playhead at
    // `playhead`.
    void arrange(Regions list, double playhead, std::vector<VideoMediaOverlay> media = {}) {
        // Closes what an earlier case of a loop left open. An open editor keeps the model busy, so
        // settle() below would otherwise run into its time limit.
        blur().cancelBlurMaskAnalysis();
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(media)));
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(list));
        model.syncSelectedSegment();
        settle();
        // An empty list has no front to select; the selection then stays as it was.
        if (!list.empty())
            blur().setSelectedBlurRegionID(list.front().id);
        // The playhead goes last, once the regions are in place: the next preparation chooses its
        // frame from this position.
        model.playback().seek(playhead);
        settle();
    }
    // Prepares and waits for the frame job to end: the set-up it published, if any.
    std::optional<VideoBlurObjectSelectionSetup> opened(bool refinesObject) {
        if (refinesObject)
            blur().prepareBlurObjectSelection();
        else
            blur().prepareBlurMediaArea();
        // EXPECT and not ASSERT, since a fatal check cannot leave a function that returns a value.
        // After a timeout the caller still gets whatever is published, and normally fails on an
        // empty set-up.
        EXPECT_TRUE(waitUntil([&] { return !blur().isAnalyzingBlurMask; }));
        return blur().blurObjectSelectionSetup.get();
    }
    // One flag covers both kinds of job, reading the frame and computing the masks, so this wait
    // serves after preparing and after applying.
    bool maskJobDone() {
        return waitUntil([&] { return !blur().isAnalyzingBlurMask; });
    }
    // The analysis canvas of the main video as it is now.
    TrackingCanvasState canvas() { return *blur().blurCanvasState(); }

    // Declared before the model: they serve the model's jobs to their end.
    test::BlurJobsScript script;
    FrameSpy frames;
    // Members are destroyed in reverse order, so the model is gone before the folder with its
    // video is removed from disk.
    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
};

// ---------------------------------------------------------------------------------------------
// Opening the frame

TEST_F(VideoBlurSelectionTest, TheFrameIsTakenInsideTheAnalysedRange) {
    const double frame = model.frameDuration();
    struct Case {
        const char* why;
        double start, end, playhead, expected;
    };
    // The range's end is not part of it, so a late playhead falls back to 8 - frame. In the last
    // case the same rule would give 5 + frame / 2 - frame, which is half a frame before the start;
    // there the start wins.
    const std::vector<Case> cases = {
        {"the playhead inside the range", 5, 8, 6.5, 6.5},
        {"before the range: its start", 5, 8, 2, 5},
        {"at its end: a frame before it", 5, 8, 8, 8 - frame},
        {"after its end: a frame before it", 5, 8, 20, 8 - frame},
        {"a range shorter than a frame: its start", 5, 5 + frame / 2, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        arrange({regionOf(c.start, c.end)}, c.playhead);
        // One spy serves the whole loop and its list keeps growing, so a case checks the increase
        // and not the total.
        const std::size_t before = frames.reads().size();
        const std::optional<VideoBlurObjectSelectionSetup> setup = opened(true);
        ASSERT_TRUE(setup) << blur().blurMaskNotice->value_or(QString()).toStdString();
        ASSERT_EQ(frames.reads().size(), before + 1);
        const FrameSpy::Read read = frames.reads().back();
        EXPECT_FALSE(read.canvas) << "no plan: the file's own frame";
        EXPECT_EQ(read.url, source);
        EXPECT_NEAR(read.time, c.expected, 1e-9);
        // The reader is given the region's end as its limit, even where the chosen time lies well
        // before it.
        EXPECT_NEAR(read.before, c.end, 1e-9);
        EXPECT_NEAR(setup->foreground().start(), c.expected, 1e-9);
        EXPECT_NEAR(setup->foreground().end(), c.end, 1e-9);
        EXPECT_TRUE(setup->refinesObject);
        EXPECT_EQ(setup->region(), regions()[0]);
        EXPECT_EQ(setup->foreground().target(), VideoForegroundTarget::media(regions()[0].id));
        EXPECT_EQ(setup->foreground().source(), source);
        EXPECT_EQ(setup->foreground().canvas(), canvas());
        EXPECT_EQ(setup->foreground().segment(), model.selectedSegmentID.get());
        EXPECT_EQ(setup->foreground().image().size(), QSize(160, 90));
        EXPECT_EQ(setup->foreground().initialBox(), regions()[0].box);
        EXPECT_TRUE(model.isBusy()) << "the open editor";
        EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::blur);
    }
}

TEST_F(VideoBlurSelectionTest, AFrameOfAPlanIsDrawnThroughThePlan) {
    // Stored before arrange(), whose sync then carries the layout into the fragment together with
    // the regions.
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              VerticalReframe::stacked(0, 60, 160, 90, 720));
    arrange({regionOf(5, 8)}, 6);
    const std::optional<VideoBlurObjectSelectionSetup> setup = opened(true);
    ASSERT_TRUE(setup) << blur().blurMaskNotice->value_or(QString()).toStdString();
    ASSERT_EQ(frames.reads().size(), 1u);
    EXPECT_TRUE(frames.reads()[0].canvas);
    EXPECT_NEAR(frames.reads()[0].time, 6, 1e-9);
    EXPECT_NEAR(frames.reads()[0].before, 8, 1e-9);
    // The file's own picture is 160×90, wider than tall. A picture taller than wide can therefore
    // only come from drawing the canvas.
    const QSize size = setup->foreground().image().size();
    EXPECT_LT(size.width(), size.height()) << "the 9:16 canvas";
}

TEST_F(VideoBlurSelectionTest, TheAreaOfAnInsertedVideoIsDrawnOnItsFilesOwnFrame) {
    const VideoMediaOverlay video = insertedAtThreeFromSeven();
    VideoBlurRegion region = regionOf(3, 12, VideoBlurMode::rectangle);
    region.targetMediaID = video.id;
    arrange({region}, 6, {video});

    // Held so that the flag, the text and the busy state are checked while the job is certainly
    // still running.
    frames.hold();
    blur().prepareBlurMediaArea();
    EXPECT_TRUE(blur().isAnalyzingBlurMask);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Открываю кадр вставки…"));
    EXPECT_TRUE(model.isBusy());
    frames.releaseAll();
    ASSERT_TRUE(maskJobDone());
    const std::optional<VideoBlurObjectSelectionSetup> setup =
        blur().blurObjectSelectionSetup.get();
    ASSERT_TRUE(setup) << blur().blurMaskNotice->value_or(QString()).toStdString();

    ASSERT_EQ(frames.reads().size(), 1u);
    const FrameSpy::Read read = frames.reads()[0];
    EXPECT_FALSE(read.canvas);
    EXPECT_EQ(read.url, video.sourcePath) << "read from the inserted file directly";
    EXPECT_NEAR(read.time, 10, 1e-9) << "6 s on the timeline is 10 s of the file";
    EXPECT_NEAR(read.before, 16, 1e-9) << "the range's end, 12 s, on the file";
    EXPECT_FALSE(setup->refinesObject);
    ASSERT_TRUE(setup->mediaAnchor);
    // The shift is the offset in the file less the start on the timeline, 7 - 3 = 4. It gives both
    // times above: 6 + 4 = 10 for the frame and 12 + 4 = 16 for the limit.
    EXPECT_NEAR(setup->mediaAnchor->sourceDelta, 4, 1e-12);
    EXPECT_EQ(setup->foreground().trackingURL(), video.sourcePath);
    const QImage shown = setup->foreground().image();
    EXPECT_EQ(shown.size(), QSize(160, 120));
    const QImage reference =
        test::FfmpegReference::frameWithMatrix(video.sourcePath, 10, QStringLiteral("bt601"));
    // PSNR and not equality, because two decoding paths may round the conversion to RGB
    // differently.
    EXPECT_GE(test::psnr(shown, reference), 45) << "the file's frame at 10 s";

    // Applying draws the box at the playhead: the untracked region becomes that box.
    const std::size_t undos = model.undoCount();
    const SubjectBox drawn{0.1, 0.2, 0.3, 0.4};
    // No outline is passed, as an area has none. With no masks to compute the change is stored
    // within this call, so the checks below follow without a wait.
    blur().applyBlurObjectSelection(drawn, std::nullopt, *setup);
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(regions()[0].box, drawn);
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_TRUE(script.maskRequests().empty()) << "an area computes no mask";
}

// The user plays and pauses on the frame to outline: the pictures on screen, of the main video and
// of the inserted one, stay kept for the editor to open on without decoding them again, and those
// playing decoded ahead of them go.
TEST_F(VideoBlurSelectionTest, ThePausedPreviewHoldsThePicturesOnScreen) {
    const VideoMediaOverlay video = insertedAtThreeFromSeven();
    VideoBlurRegion region = regionOf(3, 12, VideoBlurMode::rectangle);
    region.targetMediaID = video.id;
    arrange({region}, 5, {video});
    // The preview plays the inserted video in its composition, as the editor prepares it.
    av::Player& player = model.player();
    model.playback().prepareVideoAudioPreview();
    // The plan is built asynchronously, and the item or its plan may still be missing. The
    // condition holds once a track of the composition really refers to the inserted file and
    // neither the model nor the player is at work.
    ASSERT_TRUE(waitUntil([&] {
        const auto plan = player.currentItem() ? player.currentItem()->plan() : nullptr;
        if (!plan || model.isBusy() || player.isSeeking())
            return false;
        for (const av::CompositionTrack& track : plan->composition.tracks())
            for (const av::CompositionSegment& segment : track.segments)
                if (segment.path == video.sourcePath)
                    return true;
        return false;
    }));
    // Emptied just before playing, so that a picture found later was kept by this playback and not
    // by the preparation.
    av::ShownPictures::clear();
    model.playback().togglePlaybackFromCursor();
    // Half a second of playing from 5 s gives the player time to decode ahead, which the check for
    // dropped pictures below depends on.
    ASSERT_TRUE(waitUntil([&] { return player.currentImageTime() >= 5.5; }));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking() && !model.isBusy(); }));
    // The playhead stops inside the frame on screen.
    const double at = model.currentTime;
    ASSERT_LE(player.currentImageTime(), at);
    ASSERT_LT(at, player.currentImageTime() + model.frameDuration());

    const auto indexOf = [](const QString& path) {
        const av::MediaAsset asset = av::MediaAsset::open(path);
        return asset.packetIndex(asset.firstVideoTrack()->id);
    };
    struct File {
        const char* what;
        QString path;
        double time;
    };
    // The playhead is a time of the main video; for the inserted one it is moved by the same + 4
    // s, so a stop at 5.5 s means 9.5 s of the file.
    for (const File& file : {File{"the main video", source, at},
                             File{"the inserted video", video.sourcePath, at - 3 + 7}}) {
        SCOPED_TRACE(file.what);
        const auto index = indexOf(file.path);
        const std::optional<std::size_t> frame = index->frameAt(index->streamTime(file.time));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(av::ShownPictures::find(index, *frame)) << "the picture on screen";
        // The five frames after the one on screen are looked up; a single survivor would show that
        // pictures decoded ahead are still held.
        for (std::size_t ahead = *frame + 1; ahead < *frame + 6; ++ahead)
            EXPECT_FALSE(av::ShownPictures::find(index, ahead)) << "decoded ahead: " << ahead;
    }

    // The editor opens on the inserted file's frame on screen, as decoding it gives it.
    const std::optional<VideoBlurObjectSelectionSetup> setup = opened(false);
    ASSERT_TRUE(setup) << blur().blurMaskNotice->value_or(QString()).toStdString();
    // The spy stands in front of the real reader, so a request is counted even if a kept picture
    // answers it.
    ASSERT_EQ(frames.reads().size(), 1u);
    EXPECT_NEAR(frames.reads()[0].time, at + 4, 1e-9);
    // ffmpeg's -ss gives the first frame from its time on: the frame's own start.
    const auto inserted = indexOf(video.sourcePath);
    // At 30 frames a second, 9.51 s lies inside frame 285, which starts at 9.5 s, while seeking
    // ffmpeg to 9.51 s would give frame 286. So the frame is looked up first and its own start is
    // used.
    const double start = inserted->seconds(
        inserted->entries()[*inserted->frameAt(inserted->streamTime(at + 4))].pts);
    const QImage reference =
        test::FfmpegReference::frameWithMatrix(video.sourcePath, start, QStringLiteral("bt601"));
    EXPECT_GE(test::psnr(setup->foreground().image(), reference), 45);
}

TEST_F(VideoBlurSelectionTest, CommandsThatDoNotFitTheRegionDoNothing) {
    const VideoMediaOverlay video = insertedAtThreeFromSeven();
    // This region sits on the inserted video like one that may have an area drawn, and differs by
    // covering the full frame.
    VideoBlurRegion fullFrame = regionOf(3, 12, VideoBlurMode::rectangle);
    fullFrame.targetMediaID = video.id;
    fullFrame.usesFullFrame = true;
    fullFrame.box = VideoBlurRegion::fullFrameBox;
    struct Case {
        const char* why;
        VideoBlurRegion region;
        bool refinesObject;
    };
    const std::vector<Case> cases = {
        {"the area of a main-video region", regionOf(5, 8, VideoBlurMode::rectangle), false},
        {"the area of a full-frame region", fullFrame, false},
        {"the object of a text region", regionOf(5, 8, VideoBlurMode::text), true},
        {"the object of a rectangle region", regionOf(5, 8, VideoBlurMode::rectangle), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        arrange({c.region}, 6, {video});
        // Compared with its value just before the command, so the test does not depend on which
        // text an idle model shows.
        const QString operation = model.operationText.get();
        if (c.refinesObject)
            blur().prepareBlurObjectSelection();
        else
            blur().prepareBlurMediaArea();
        EXPECT_FALSE(blur().isAnalyzingBlurMask);
        EXPECT_EQ(model.operationText.get(), operation);
        // The flag above is checked at once; running events for a while also catches a set-up that
        // would be published late.
        test::runEventsFor(50);
        EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
    }
    // Checked after the loop, so it covers all four cases: the commands are turned down before a
    // frame is asked for.
    EXPECT_TRUE(frames.reads().empty());
}

TEST_F(VideoBlurSelectionTest, AFailedReadSaysWhyAndOpensNothing) {
    arrange({regionOf(5, 8)}, 6);
    frames.failure = std::make_exception_ptr(MorvaneError(MorvaneError::Case::frameUnavailable));
    EXPECT_FALSE(opened(true));
    // The error's own text goes into the blur notice, while the model's general alert stays empty
    // and the busy state ends.
    EXPECT_EQ(blur().blurMaskNotice.get(),
              MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
    EXPECT_FALSE(model.isBusy());
    EXPECT_FALSE(model.alert->has_value());
}

TEST_F(VideoBlurSelectionTest, ANewerPreparationOwnsTheFlagAndTheEditor) {
    arrange({regionOf(5, 8)}, 6);
    frames.hold();
    blur().prepareBlurObjectSelection();
    // Waiting for the record makes sure that number 0 belongs to the first job before the second
    // one is started.
    ASSERT_TRUE(waitUntil([&] { return frames.reads().size() == 1; }));
    // The user stops the opening and opens it again while the first read still decodes.
    blur().cancelBlurMaskAnalysis();
    blur().prepareBlurObjectSelection();
    ASSERT_TRUE(blur().isAnalyzingBlurMask);
    // Both reads are now held at once: 0 for the stopped job and 1 for the new one.
    ASSERT_TRUE(waitUntil([&] { return frames.reads().size() == 2; }));

    // The old read finishes first, while the new job still runs. If its end were not tied to its
    // own job, it would open the editor on the old frame or clear the flag of the new one.
    frames.release(0);
    test::runEventsFor(300);
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value()) << "the old read publishes none";
    EXPECT_TRUE(blur().isAnalyzingBlurMask) << "and leaves the new job's flag alone";

    frames.release(1);
    ASSERT_TRUE(maskJobDone());
    EXPECT_TRUE(blur().blurObjectSelectionSetup->has_value());
}

// ---------------------------------------------------------------------------------------------
// Applying and cancelling

TEST_F(VideoBlurSelectionTest, AnUnchangedBoxKeepsAValidTrack) {
    VideoBlurRegion tracked = regionOf(5, 8);
    tracked.samples = CowVector<ReframeSample>{{5, 0.5, 0.5, true, std::nullopt},
                                               {7.5, 0.6, 0.5, true, std::nullopt}};
    // Made from the present canvas on both sides, so the track belongs to the picture as it is
    // now.
    tracked.trackingProjection = TrackingProjection::make(canvas(), canvas());
    arrange({tracked}, 6);
    const std::optional<VideoBlurObjectSelectionSetup> setup = opened(true);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->foreground().initialBox(), tracked.boxAt(6, false)) << "as the preview shows";

    // Keeps the mask job from finishing, so the moment between closing the sheet and storing the
    // result can be looked at.
    script.holdsMasks = true;
    // The box is handed back exactly as the set-up offered it, which is what makes this an
    // unchanged box.
    blur().applyBlurObjectSelection(setup->foreground().initialBox(), outline(), *setup);
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value()) << "the sheet closes";
    ASSERT_TRUE(blur().isAnalyzingBlurMask);
    ASSERT_TRUE(waitUntil([&] { return script.maskRequests().size() == 1; }));
    EXPECT_EQ(regions()[0], tracked) << "nothing is stored before the masks are";
    script.holdsMasks = false;
    ASSERT_TRUE(maskJobDone());
    EXPECT_FALSE(model.alert->has_value());

    const VideoBlurRegion stored = regions()[0];
    EXPECT_EQ(stored.samples, tracked.samples);
    EXPECT_EQ(stored.trackingProjection, tracked.trackingProjection);
    // The applied box was the one the track gives at 6 s. The region keeps its own box all the
    // same, not the box of that moment.
    EXPECT_EQ(stored.box, tracked.box);
    EXPECT_EQ(stored.objectSelection, outline());
    EXPECT_TRUE(stored.hasMaskCoverage(5, 8));
    // The request already carries the new outline, although the stored region had none until the
    // masks were ready.
    EXPECT_EQ(script.maskRequests()[0].region.objectSelection, outline());
}

TEST_F(VideoBlurSelectionTest, AMovedBoxLeavesAStaticBoxAtTheNewPlace) {
    VideoBlurRegion tracked = regionOf(5, 8);
    tracked.samples = CowVector<ReframeSample>{{5, 0.5, 0.5, true, std::nullopt},
                                               {7.5, 0.6, 0.5, true, std::nullopt}};
    // A manual key far from the new place: if it outlived the change, the box would be drawn
    // elsewhere around 6.5 s.
    tracked.manualKeys = {BlurManualKey{QUuid::createUuid(), 6.5, {0.1, 0.1, 0.2, 0.2}}};
    tracked.trackingProjection = TrackingProjection::make(canvas(), canvas());
    arrange({tracked}, 6);
    const std::optional<VideoBlurObjectSelectionSetup> setup = opened(true);
    ASSERT_TRUE(setup);

    const SubjectBox moved{0.1, 0.5, 0.3, 0.3};
    blur().applyBlurObjectSelection(moved, outline(), *setup);
    ASSERT_TRUE(maskJobDone());
    EXPECT_FALSE(model.alert->has_value());
    const VideoBlurRegion stored = regions()[0];
    EXPECT_EQ(stored.box, moved);
    EXPECT_FALSE(stored.samples);
    EXPECT_TRUE(stored.manualKeys.empty());
    // The region's start, the playhead and a time near its end, where the old track and the manual
    // key would have given other places. The end itself, 8 s, is not in the range.
    for (const double at : {5.0, 6.0, 7.9}) {
        const SubjectBox shown = stored.boxAt(at, false);
        EXPECT_NEAR(shown.x, moved.x, 1e-9) << "the same box everywhere";
        EXPECT_NEAR(shown.y, moved.y, 1e-9);
        EXPECT_NEAR(shown.width, moved.width, 1e-9);
    }
    EXPECT_EQ(stored.objectSelection, outline());
    EXPECT_TRUE(stored.hasMaskCoverage(5, 8));
    EXPECT_EQ(stored.start, 5);
    EXPECT_EQ(stored.end, 8);
}

TEST_F(VideoBlurSelectionTest, AFullFrameRegionKeepsItsBoxAndTakesTheOutlineOnTheWholeFrame) {
    VideoBlurRegion whole = regionOf(5, 8);
    whole.usesFullFrame = true;
    whole.box = VideoBlurRegion::fullFrameBox;
    arrange({whole}, 6);
    const std::optional<VideoBlurObjectSelectionSetup> setup = opened(true);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->foreground().initialBox(), VideoBlurRegion::fullFrameBox);

    const SubjectBox chosen{0.2, 0.2, 0.5, 0.5};
    blur().applyBlurObjectSelection(chosen, outline(), *setup);
    ASSERT_TRUE(maskJobDone());
    const VideoBlurRegion stored = regions()[0];
    EXPECT_EQ(stored.box, VideoBlurRegion::fullFrameBox);
    ASSERT_TRUE(stored.objectSelection);
    // Outline points are fractions of their box, so keeping the full frame as the box means
    // expressing them anew: 0.2 + 0.5 × p turns 0.2 into 0.3 and 0.8 into 0.6, and the outline
    // stays where it was drawn.
    EXPECT_EQ(*stored.objectSelection, outline().mapped(chosen, VideoBlurRegion::fullFrameBox));
    // The lasso's corner (0.2, 0.2) of the chosen box is (0.3, 0.3) of the frame.
    EXPECT_NEAR(stored.objectSelection->operations[0].points[0].x, 0.3, 1e-9);
    EXPECT_NEAR(stored.objectSelection->operations[0].points[0].y, 0.3, 1e-9);
}

TEST_F(VideoBlurSelectionTest, CancellingClosesTheEditorAndChangesNothing) {
    arrange({regionOf(5, 8)}, 6);
    const Regions before = regions();
    const std::size_t undos = model.undoCount();
    ASSERT_TRUE(opened(true));
    ASSERT_TRUE(model.isBusy());
    blur().cancelBlurMaskAnalysis();
    EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
    // Cancelling is the user's own choice, so no notice is left to explain it.
    EXPECT_FALSE(blur().blurMaskNotice->has_value());
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(regions(), before);
    EXPECT_EQ(model.undoCount(), undos);
}

TEST_F(VideoBlurSelectionTest, AnApplyForAnotherOpeningIsRefusedAndTheEditorStays) {
    arrange({regionOf(5, 8)}, 6);
    const std::optional<VideoBlurObjectSelectionSetup> first = opened(true);
    ASSERT_TRUE(first);
    // The second opening has the same region and playhead as the first, so the two set-ups have to
    // be told apart by their ids.
    blur().cancelBlurMaskAnalysis();
    const std::optional<VideoBlurObjectSelectionSetup> second = opened(true);
    ASSERT_TRUE(second);
    // `first` is a copy kept past its cancelling. Applying it must neither store its box nor close
    // the editor that belongs to `second`.
    blur().applyBlurObjectSelection({0.1, 0.1, 0.2, 0.2}, outline(), *first);
    EXPECT_EQ(blur().blurObjectSelectionSetup->value().id(), second->id());
    EXPECT_TRUE(script.maskRequests().empty());
}

TEST_F(VideoBlurSelectionTest, AFileChangedWhileTheEditorIsOpenClosesItWithANotice) {
    const VideoMediaOverlay video = insertedAtThreeFromSeven();
    VideoBlurRegion onVideo = regionOf(3, 12);
    onVideo.targetMediaID = video.id;
    struct Case {
        const char* why;
        VideoBlurRegion region;
        QString file;
        bool refinesObject;
    };
    // A private copy of the inserted file, so that it may be touched.
    const QString insertedCopy = folder.filePath(QStringLiteral("вставка.mp4"));
    ASSERT_TRUE(QFile::copy(video.sourcePath, insertedCopy));
    VideoMediaOverlay touchable = video;
    // The overlay keeps its id while its file changes, so `onVideo` still points at it.
    touchable.sourcePath = insertedCopy;
    const std::vector<Case> cases = {
        {"the source under a main-video outline", regionOf(5, 8), source, true},
        {"the inserted file under an outline", onVideo, insertedCopy, true},
        {"the inserted file under an area", onVideo, insertedCopy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        arrange({c.region}, 6, {touchable});
        const Regions before = regions();
        const std::size_t undos = model.undoCount();
        const std::optional<VideoBlurObjectSelectionSetup> setup = opened(c.refinesObject);
        ASSERT_TRUE(setup) << blur().blurMaskNotice->value_or(QString()).toStdString();
        const auto path = std::filesystem::path(c.file.toStdString());
        // The contents stay the same; a later modification time alone counts as a change. A whole
        // hour exceeds the time resolution of common file systems. The step comes after the set-up
        // is opened, since the file is compared with its state at that moment.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                   std::chrono::hours(1));
        blur().applyBlurObjectSelection({0.1, 0.1, 0.2, 0.2}, outline(), *setup);
        EXPECT_FALSE(blur().blurObjectSelectionSetup->has_value());
        EXPECT_EQ(blur().blurMaskNotice.get(), VideoBlurEditing::changedFrameNotice);
        EXPECT_FALSE(model.isBusy());
        // Lets late work run before the region and the undo count are compared, so a change stored
        // after the call returned would be seen too.
        test::runEventsFor(50);
        EXPECT_EQ(regions(), before);
        EXPECT_EQ(model.undoCount(), undos);
        EXPECT_TRUE(script.maskRequests().empty());
    }
}

} // namespace
} // namespace morvane
