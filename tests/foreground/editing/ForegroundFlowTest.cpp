/*
 * Runs the foreground-mask flow of an editor from start to end: a sheet opens for a text or a
 * subtitle block, a box picked on it is tracked, masks are made, and the result is stored on the
 * target. The fixture opens a real clip in an EditorViewModel, while tracking and mask making are
 * scripted and answer to the flags of one shared Script. A test sets those flags, starts a step,
 * runs the event loop until the flow's state settles, and then compares notices, progress and the
 * stored mask. A sheet has to be open before tracking, because its set-up is what trackForeground
 * takes.
 */
#include "foreground/editing/ForegroundEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/ForegroundBaseLayouts.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/Json.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/TimelineFixtures.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tracking/VideoBlurMaskAnalysisError.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using Target = VideoForegroundTarget;
using test::waitUntil;

const QString trackingText = QStringLiteral("Отслеживаю передний план…");
const QString readyNotice =
    QStringLiteral("Передний план готов. Проверьте перекрытие при воспроизведении.");
const QString reviewNotice =
    QStringLiteral("В маске есть кадры для проверки. Просмотрите вставку целиком.");

// An 8 × 8 greyscale image filled with 255, encoded as PNG in memory. The buffer writes straight
// into the byte array, so the array holds the finished file once save returns.
QByteArray png() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the scripted tracker and masks do; shared with their worker runs.
struct Script {
    // The tracker waits here until the test lets it go on.
    std::atomic<bool> held{false};
    std::atomic<bool> tracked{false};
    // Set once the scripted masks are made, which is before the result is stored. It stays true
    // afterwards, so a test that tracks twice has to reset it in between.
    std::atomic<bool> masked{false};
    // Unsure from this time on (never when negative).
    double lostFrom = -1;
    // The last request the tracker got, empty while it has not run. It is not atomic, so the tests
    // read it after waitForTracking and not while a run is going on.
    std::optional<ObjectTracker::Request> asked;
};

// Follows the box every half second from `from`, reports 0.5, waits while held; a cancel while
// held reports 0.9 late and stops.
class ScriptedTracker : public ObjectTracker {
public:
    // Shares ownership of the script, so a run that ends late still has valid flags to read.
    explicit ScriptedTracker(std::shared_ptr<Script> script) : script(std::move(script)) {}
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        script->asked = request;
        // Reported before the wait, so a held run stands at a known progress that a test can
        // check.
        progress(0.5);
        while (script->held) {
            if (token->isCancelled()) {
                // Sent before the cancellation check on purpose: it plays a tracker whose report
                // is already on its way when the user cancels.
                progress(0.9);
                token->checkCancellation();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Starts from a copy of the requested region, so its box and range come back as they were
        // and just the samples are replaced.
        VideoBlurRegion region = request.region;
        std::vector<ReframeSample> samples;
        // The end is left out: a range of 1 to 3 gives samples at 1, 1.5, 2 and 2.5. Steps of 0.5
        // add up without rounding error, so tests can compare these times exactly.
        for (double t = request.from; t < region.end; t += 0.5) {
            ReframeSample sample;
            sample.time = t;
            // The centre is the same in each sample, so the scripted subject stands still.
            sample.centerX = region.box.x + region.box.width / 2;
            sample.centerY = region.box.y + region.box.height / 2;
            // With lostFrom at 2.5 and a range of 1 to 4, the samples at 1, 1.5 and 2 are
            // confident and those at 2.5, 3 and 3.5 are not. A negative lostFrom makes all of them
            // confident.
            sample.confident = !(script->lostFrom >= 0 && t >= script->lostFrom);
            samples.push_back(sample);
        }
        region.samples = CowVector<ReframeSample>(std::move(samples));
        script->tracked = true;
        return region;
    }
    std::shared_ptr<Script> script;
};

// Puts the scripted tracker and a scripted mask maker into the real analysis service, so the code
// that joins the two stages is still under test. Both parts hold the script through a shared
// pointer.
VideoForegroundAnalysisService scriptedService(const std::shared_ptr<Script>& script) {
    return VideoForegroundAnalysisService(
        std::make_shared<ScriptedTracker>(script),
        [script](const VideoBlurMaskAnalysisService::Request& request,
                 const VideoForegroundAnalysisService::Progress& progress,
                 const CancellationTokenPtr&) {
            progress(1);
            // Encoded on the first run and reused by later ones, since each mask has the same
            // picture.
            static const QByteArray image = png();
            std::vector<VideoBlurMaskSample> samples;
            for (double t = request.region.start; t < request.region.end; t += 0.5)
                samples.push_back({t, image, false});
            // Closes the range with a mask at its very end, which the loop above leaves out. A
            // range of 1 to 3 thus gets five masks: 1, 1.5, 2, 2.5 and 3.
            samples.push_back({request.region.end, image, false});
            script->masked = true;
            // The masks go into the region through the service's own function, so they are put
            // together as for a real analysis.
            return VideoBlurMaskAnalysisService::masked(request.region, std::move(samples));
        });
}

// A subject mask over [start, end) with two masks, measured on `canvas`.
VideoForegroundMask maskOn(const TrackingCanvasState& canvas, double start, double end) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.mode = VideoBlurMode::object;
    region.box = {0.4, 0.4, 0.2, 0.2};
    // The masks cover the same part of the picture as the tracked box.
    region.maskBox = region.box;
    static const QByteArray image = png();
    region.maskSamples = CowVector<VideoBlurMaskSample>{{start, image, false}, {end, image, false}};
    // The same canvas stands on both sides, so the mask is shown on the canvas it was measured on
    // and needs no move or scaling.
    region.trackingProjection = TrackingProjection::make(canvas, canvas);
    return VideoForegroundMask{region};
}

VideoTextOverlay textOver(double start, double end,
                          std::optional<VideoForegroundMask> mask = std::nullopt) {
    // The range is taken as given, without a check, so a test can also make an empty one such as 2
    // to 2.
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.foreground = std::move(mask);
    return text;
}

// A subtitle line of two blocks, neither behind the subject yet.
SubtitleCue cueOver(double start, double end) {
    SubtitleCue cue;
    cue.start = start;
    cue.end = end;
    cue.text = QStringLiteral("два слова");
    SubtitleTypography typography;
    for (int i = 0; i < 2; ++i) {
        // One block for each of the two words: {0, 1} and {1, 2}.
        SubtitleBlock block = SubtitleBlock::made({i, i + 1});
        block.timing = SubtitleBlockTiming::custom;
        // Block times count from the start of the cue, not of the video. In a cue from 2 to 4 the
        // first block shows from 0 to 1 and the second from 1 to 2.
        block.showFrom = i * (end - start) / 2;
        block.showUntil = (i + 1) * (end - start) / 2;
        typography.blocks.mutate().push_back(block);
    }
    cue.typography = typography;
    return cue;
}

// An editor with a private copy of a probed 10 s 640 × 360 video open, and scripted tracking.
class ForegroundFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("за-объектом.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("foreground-controls-640x360-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=640x360:rate=10:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        // The fixture clip is copied because a test changes the file's modification time, and that
        // must not touch the clip other tests may use.
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        // Replaced before any tracking starts, so no test runs the real tracker.
        fg().foregroundAnalysis = scriptedService(script);
        // The activity asks the function for the current state, so a test makes another job start
        // or end just by flipping otherJob.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("otherJob"),
                             [this] { return otherJob; });
    }
    void TearDown() override {
        // A held tracker would go on polling, so the hold is lifted before the cancel. The short
        // run of events afterwards lets late results arrive while the model still exists.
        script->held = false;
        fg().cancelForeground();
        test::runEventsFor(50);
    }

    ForegroundEditing& fg() { return model.componentRegistry().get<ForegroundEditing>(); }
    // The canvas for the whole 10 s clip. If none can be made, the check fails the test and a
    // default canvas goes back, so the caller never reads an empty optional.
    TrackingCanvasState canvas() {
        const std::optional<TrackingCanvasState> made =
            fg().makeForegroundCanvas(std::nullopt, {}, {}, 0, 10);
        EXPECT_TRUE(made);
        return made.value_or(TrackingCanvasState{});
    }
    // Replaces the whole list. Texts left out are gone, and a text passed in without its mask
    // loses the mask it had.
    void storeTexts(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
    }
    void storeSubtitles(std::vector<SubtitleCue> cues) {
        SubtitleTrack track;
        track.start = 0;
        track.end = 10;
        track.cues = CowVector<SubtitleCue>(std::move(cues));
        track.burnIn = true;
        // Checked before storing, so a badly built cue fails here and not later as a sheet that
        // does not open.
        EXPECT_TRUE(track.isValid());
        model.storeSelectionValue(FeatureTable::entry<SubtitleTrack>(),
                                  std::optional<SubtitleTrack>(track));
    }
    // Opens the sheet for the target and answers its set-up.
    VideoForegroundSetup openSheet(const Target& target,
                                   std::optional<QUuid> block = std::nullopt) {
        // Returns a copy of the set-up, which stays usable after trackForeground or a cancel has
        // closed the sheet.
        fg().prepareForeground(target, block);
        EXPECT_TRUE(waitUntil([&] { return !fg().isPreparingForeground.get(); }));
        // An exception is used because gtest's ASSERT macros need a function that returns void.
        // gtest reports it as a failure of the test, with the notice as the reason.
        if (!fg().foregroundSetup->has_value())
            throw std::runtime_error("no sheet: " +
                                     fg().foregroundNotice->value_or(QString()).toStdString());
        return *fg().foregroundSetup.get();
    }
    void waitForTracking() {
        // A timeout here leaves just this helper: the failure is recorded and the test goes on to
        // its own checks.
        ASSERT_TRUE(waitUntil([&] { return !fg().isTrackingForeground.get(); }));
        test::runEventsFor(20);
    }

    // Members are destroyed in reverse order, so the folder with the video is removed after the
    // model that has it open is gone.
    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
    std::shared_ptr<Script> script = std::make_shared<Script>();
    bool otherJob = false;
};

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(ForegroundFlowTest, ARangeOfTenMinutesOpensAndALongerOneGivesTheNoticeUnderItsTarget) {
    const VideoTextOverlay longest = textOver(0, 600);
    const VideoTextOverlay longer = textOver(0, 600.001);
    // A range without length is refused with the same notice as one that is too long.
    const VideoTextOverlay empty = textOver(2, 2);
    storeTexts({longest, longer, empty});
    const QString notice =
        QStringLiteral("Одна маска ограничена 10 минутами. Разделите длинную вставку на части.");
    // Both refusals happen inside the call itself, so there is nothing to wait for. The cancel at
    // the end of a round makes sure the next one does not see the notice of the one before.
    for (const VideoTextOverlay& text : {longer, empty}) {
        fg().prepareForeground(Target::text(text.id));
        EXPECT_FALSE(fg().isPreparingForeground.get());
        EXPECT_EQ(fg().foregroundNotice.get(), notice);
        EXPECT_EQ(fg().foregroundNoticeTarget, Target::text(text.id));
        fg().cancelForeground();
        EXPECT_FALSE(fg().foregroundNotice.get()) << "cancel clears the notice";
        EXPECT_FALSE(fg().foregroundNoticeTarget) << "and its target";
    }
    // Ten minutes exactly start the frame's preparation, which this 10 s file then refuses with
    // the frame's own message.
    fg().prepareForeground(Target::text(longest.id));
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Открываю передний план…"));
    ASSERT_TRUE(waitUntil([&] { return !fg().isPreparingForeground.get(); }));
    EXPECT_NE(fg().foregroundNotice.get(), notice);
    EXPECT_EQ(fg().foregroundNoticeTarget, Target::text(longest.id));
}

TEST_F(ForegroundFlowTest, RequestsWhileAFrameLoadsOrTheSheetIsOpenDoNothing) {
    const VideoTextOverlay first = textOver(1, 3);
    const VideoTextOverlay second = textOver(2, 4);
    storeTexts({first, second});
    fg().prepareForeground(Target::text(first.id));
    ASSERT_TRUE(fg().isPreparingForeground.get());
    // The job's id is what shows that the second request did nothing: a restarted preparation
    // would stand in the same slot with another id.
    const auto job = model.jobRegistry().job(ForegroundEditing::flowSlot);
    ASSERT_TRUE(job);
    fg().prepareForeground(Target::text(second.id));
    EXPECT_EQ(model.jobRegistry().job(ForegroundEditing::flowSlot)->id, job->id);
    EXPECT_EQ(fg().foregroundNoticeTarget, Target::text(first.id));
    ASSERT_TRUE(waitUntil([&] { return fg().foregroundSetup->has_value(); }));
    // The second half of the rule: with the frame loaded and the sheet open, another request
    // neither replaces the sheet nor starts a load.
    fg().prepareForeground(Target::text(second.id));
    EXPECT_EQ(fg().foregroundSetup.get()->target(), Target::text(first.id));
    EXPECT_FALSE(fg().isPreparingForeground.get());
}

TEST_F(ForegroundFlowTest, ACancelOrAReplacedFileDuringTheFrameLoadLeavesNothing) {
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});
    fg().prepareForeground(Target::text(text.id));
    fg().cancelForeground();
    // Long enough for a frame load that was not stopped to finish and open its sheet, which the
    // checks below would then see.
    test::runEventsFor(1500);
    EXPECT_FALSE(fg().foregroundSetup->has_value());
    EXPECT_FALSE(fg().isPreparingForeground.get());
    EXPECT_FALSE(fg().foregroundNotice.get());

    // The file on disk changes (a minute later) while its frame is read: no sheet, no notice.
    // A busy machine can read the frame before the call that asks for it returns: then the
    // sheet is closed and the frame asked for again.
    bool stillReading = false;
    for (int attempt = 0; attempt < 10 && !stillReading; ++attempt) {
        fg().cancelForeground();
        fg().prepareForeground(Target::text(text.id));
        stillReading = fg().isPreparingForeground.get();
    }
    ASSERT_TRUE(stillReading);
    QFile file(source);
    // Qt changes a file's time through an open file, hence the open and close around it. The
    // content stays the same, so the new time alone has to make the flow drop the frame.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(source).lastModified().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(waitUntil([&] { return !fg().isPreparingForeground.get(); }));
    EXPECT_FALSE(fg().foregroundSetup->has_value());
    EXPECT_FALSE(fg().foregroundNotice.get());
    EXPECT_FALSE(model.isBusy());
}

TEST_F(ForegroundFlowTest, TheSheetStartsFromTheMasksBoxOrTheDefaultBox) {
    const VideoTextOverlay plain = textOver(1, 3);
    const VideoTextOverlay masked = textOver(2, 4, maskOn(canvas(), 2, 4));
    storeTexts({plain, masked});
    VideoForegroundSetup setup = openSheet(Target::text(plain.id));
    // The default box is centred: 0.25 + 0.5 / 2 and 0.1 + 0.8 / 2 are both 0.5. On this video it
    // covers 320 × 288 pixels.
    EXPECT_EQ(setup.initialBox(), (SubjectBox{0.25, 0.1, 0.5, 0.8}));
    EXPECT_EQ(setup.image().size(), QSize(640, 360));
    EXPECT_EQ(setup.text(), plain);
    EXPECT_EQ(setup.source(), source);
    EXPECT_EQ(model.currentTime.get(), 1) << "the playhead goes to the range's start";
    // Needed before the next sheet, since a request is ignored while one is open.
    fg().cancelForeground();
    setup = openSheet(Target::text(masked.id));
    // The mask's box at the start, as its canvas snaps it to whole pixels.
    EXPECT_NEAR(setup.initialBox().x, 0.4, 1e-9);
    // At 640 × 360 the box is 256, 144, 128 and 72 pixels, all whole, so snapping does not move it
    // and the tolerance covers rounding alone.
    EXPECT_NEAR(setup.initialBox().y, 0.4, 1e-9);
    EXPECT_NEAR(setup.initialBox().width, 0.2, 1e-9);
    EXPECT_NEAR(setup.initialBox().height, 0.2, 1e-9);
}

TEST_F(ForegroundFlowTest, ASubtitleCueOpensOnTheFirstFrameItsCanvasDelivers) {
    // At 10 frames a second the start lies between the frames at 2.0 and 2.1, so the sheet's
    // picture depends on how the canvas picks its first frame.
    const SubtitleCue cue = cueOver(2.05, 4);
    storeSubtitles({cue});
    const QUuid block = cue.typography->blocks[1].id;
    const VideoForegroundSetup setup = openSheet(Target::subtitle(cue.id), block);
    EXPECT_EQ(setup.subtitle, cue);
    EXPECT_EQ(setup.subtitleBlock, block);
    EXPECT_EQ(setup.start(), 2.05);
    const QImage expected = VideoTrackingCanvas::physicalFrame(source, 2.05, 4, setup.canvas(), {});
    // Both pictures are brought to one pixel format, so the comparison is about their colours and
    // not about how they are stored.
    EXPECT_EQ(setup.image().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ForegroundFlowTest, AnEditedTrackPreparesItsCopyThenOpensTheSheetWithoutASecondRequest) {
    const double length = model.baseTimeline.get()->sourceDuration;
    // Keeps 0 to 1 and 3 to 10 of the source and cuts what lies between, so times on the timeline
    // no longer match those in the file and tracking needs a prepared copy.
    model.storeBaseTimeline(
        test::timeline(length, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, length)}));
    model.markDirty();
    ASSERT_FALSE(model.timelineAnalysis().trackingVideoURL());
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});
    fg().prepareForeground(Target::text(text.id));
    // While the copy is made, the timeline analysis is the busy one and the foreground flag stays
    // false. The openSheet helper would stop waiting at once here, so the test waits for the sheet
    // itself.
    EXPECT_FALSE(fg().isPreparingForeground.get());
    EXPECT_TRUE(model.timelineAnalysis().isPreparingTimelineAnalysis.get());
    ASSERT_TRUE(waitUntil([&] { return fg().foregroundSetup->has_value(); }));
    ASSERT_TRUE(model.timelineAnalysis().trackingVideoURL());
    EXPECT_EQ(fg().foregroundSetup.get()->trackingURL(),
              *model.timelineAnalysis().trackingVideoURL());
    EXPECT_NE(fg().foregroundSetup.get()->trackingURL(), source);
}

TEST_F(ForegroundFlowTest, ATextOverABlockOverlayIsPickedOnThePictureTheBlockLeaves) {
    VideoMediaOverlay block;
    // The test makes no such file. What counts here is the block's layout, which takes the upper
    // half of the picture from 0 to 5.
    block.sourcePath = QStringLiteral("/вставка.png");
    block.start = 0;
    block.end = 5;
    block.mode = VideoMediaMode::block;
    block.viewport = SubjectBox{0, 0, 1, 0.5};
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{block});
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});

    const VideoForegroundSetup setup = openSheet(Target::text(text.id));
    ASSERT_TRUE(setup.canvas().foregroundBaseLayouts);
    ASSERT_EQ(setup.canvas().foregroundBaseLayouts->size(), 1u);
    // The main picture as the media preview moves it for the block.
    TrackingCanvasState plainCanvas = setup.canvas();
    // Without the layouts the same canvas gives the picture before the block moves it, which is
    // the input for the expected image.
    plainCanvas.foregroundBaseLayouts.reset();
    const QImage plain = VideoTrackingCanvas::frame(source, 1, 3, plainCanvas);
    const VideoMediaOverlay layout =
        ForegroundBaseLayouts::overlay(setup.canvas().foregroundBaseLayouts->front());
    const QImage moved = VideoMediaRenderer::baseImage(plain, {&layout, 1}, 1, {});
    EXPECT_EQ(setup.image().convertToFormat(QImage::Format_RGB32),
              moved.convertToFormat(QImage::Format_RGB32));
    // The check above would also pass if the layout changed nothing, so this one proves that the
    // block really moves the picture.
    EXPECT_NE(setup.image().convertToFormat(QImage::Format_RGB32),
              plain.convertToFormat(QImage::Format_RGB32));

    fg().trackForeground({0.3, 0.1, 0.2, 0.3}, setup, std::nullopt);
    waitForTracking();
    ASSERT_TRUE(script->asked);
    EXPECT_EQ(script->asked->baseLayouts, setup.canvas().foregroundBaseLayouts)
        << "the subject is followed on the same picture";
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
}

// ---------------------------------------------------------------------------------------------
// Tracking and commit

TEST_F(ForegroundFlowTest, RetrackingKeepsTheOutlineFromTheProjectAndDropsTheOldTrack) {
    // The mask as a project file holds it: outline on, red, width 5, with a manual key.
    VideoForegroundMask old = maskOn(canvas(), 1, 3);
    BlurManualKey key;
    key.time = 2;
    key.box = old.region.box;
    old.region.manualKeys = CowVector<BlurManualKey>{key};
    old.outlineEnabled = true;
    old.outlineColor = VideoRGBA{1, 0, 0, 1};
    old.outlineWidth = 5;
    // Written to JSON and read back, so the outline under test is what a project file gives and
    // not the values set above.
    Json json = old;
    const VideoForegroundMask read = json.get<VideoForegroundMask>();
    const VideoTextOverlay text = textOver(1, 3, read);
    storeTexts({text});

    const VideoForegroundSetup setup = openSheet(Target::text(text.id));
    // Held, so that the tracking is still running when it is looked at.
    script->held = true;
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, setup, VideoObjectSelection::rectangle());
    EXPECT_FALSE(fg().foregroundSetup->has_value()) << "the sheet closes";
    EXPECT_TRUE(fg().isTrackingForeground.get());
    script->held = false;
    waitForTracking();

    ASSERT_TRUE(script->asked);
    // Tracking starts at the text's start, not at the old manual key at 2.
    EXPECT_EQ(script->asked->from, 1);
    EXPECT_TRUE(script->asked->region.manualKeys.empty());
    EXPECT_EQ(script->asked->region.box, (SubjectBox{0.3, 0.2, 0.2, 0.4}));
    const std::optional<VideoForegroundMask> stored = fg().foreground(Target::text(text.id));
    ASSERT_TRUE(stored) << fg().foregroundNotice->value_or(QString()).toStdString();
    EXPECT_TRUE(stored->outlineEnabled);
    EXPECT_EQ(stored->outlineColor, (VideoRGBA{1, 0, 0, 1}));
    EXPECT_EQ(stored->outlineWidth, 5);
    // A new region id shows that the region was replaced and not changed in place.
    EXPECT_NE(stored->region.id, read.region.id);
    EXPECT_TRUE(stored->region.manualKeys.empty());
    // Masks at 1, 1.5, 2, 2.5 and 3. Had the old mask's two samples been kept as well, there would
    // be seven.
    EXPECT_EQ(stored->region.maskSamples->size(), 5u) << "the new masks only";
    EXPECT_TRUE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_EQ(fg().foregroundNotice.get(), readyNotice);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Маска переднего плана готова"));
    EXPECT_EQ(model.progress.get(), 1.0);
    model.undo();
    EXPECT_EQ(fg().foreground(Target::text(text.id)), read) << "one undo step";
}

TEST_F(ForegroundFlowTest, ANewMaskStartsWithTheDefaultOutlineAndUnsureFramesAskForReview) {
    const VideoTextOverlay text = textOver(1, 4);
    storeTexts({text});
    script->lostFrom = 2.5;
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    waitForTracking();
    const std::optional<VideoForegroundMask> stored = fg().foreground(Target::text(text.id));
    ASSERT_TRUE(stored) << fg().foregroundNotice->value_or(QString()).toStdString();
    EXPECT_FALSE(stored->outlineEnabled);
    EXPECT_EQ(stored->outlineColor, VideoRGBA::white);
    EXPECT_EQ(stored->outlineWidth, 3.0);
    EXPECT_EQ(stored->firstReviewTime(), 2.5);
    // The scripted mask maker gives an image for each time, so the one at 3 was taken out because
    // the tracker was unsure from 2.5 on.
    EXPECT_FALSE(stored->region.maskSample(3)->png) << "no subject where the tracker was unsure";
    EXPECT_EQ(fg().foregroundNotice.get(), reviewNotice);
    EXPECT_EQ(fg().foregroundNoticeTarget, Target::text(text.id));
}

TEST_F(ForegroundFlowTest, ProgressKeepsTheTextAndACancelKeepsTheOldMaskSilently) {
    const VideoForegroundMask old = maskOn(canvas(), 1, 3);
    const VideoTextOverlay text = textOver(1, 3, old);
    storeTexts({text});
    script->held = true;
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    EXPECT_EQ(model.operationText.get(), trackingText);
    ASSERT_TRUE(waitUntil([&] { return model.progress.get() > 0; }));
    // Tracking fills the first 45 % of the bar, so the tracker's 0.5 shows as 0.225.
    EXPECT_DOUBLE_EQ(model.progress.get(), 0.5 * 0.45);
    EXPECT_EQ(model.operationText.get(), trackingText);
    EXPECT_TRUE(model.isBusy());

    // The hold stays on, so it is the cancel that ends the tracker's wait. Its late 0.9 would move
    // the bar to 0.405 if it were let through.
    fg().cancelForeground();
    // The tracker reports once more after the cancel.
    test::runEventsFor(200);
    EXPECT_DOUBLE_EQ(model.progress.get(), 0.5 * 0.45) << "a late report moves nothing";
    EXPECT_FALSE(fg().isTrackingForeground.get());
    EXPECT_FALSE(fg().foregroundNotice.get());
    EXPECT_EQ(fg().foreground(Target::text(text.id)), old);
    // The run stopped in the tracking stage, so no masks were made.
    EXPECT_FALSE(script->masked);
    EXPECT_FALSE(model.isBusy());
}

TEST_F(ForegroundFlowTest, EditingTheTextDuringTrackingDropsTheResultSilently) {
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});
    script->held = true;
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    // Copied from the first text, so it keeps the id. The target is still found, but its content
    // is not what the tracking started from.
    VideoTextOverlay edited = text;
    edited.text = QStringLiteral("другой текст");
    storeTexts({edited});
    script->held = false;
    waitForTracking();
    // Shows that the analysis ran to its end and that the result was dropped when it was to be
    // stored.
    EXPECT_TRUE(script->masked);
    EXPECT_FALSE(fg().foreground(Target::text(text.id)));
    EXPECT_FALSE(fg().foregroundNotice.get());
}

TEST_F(ForegroundFlowTest, AResultArrivingWhileAnotherJobRunsIsStoredOnceItEnds) {
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});
    script->held = true;
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    // Set while the tracker is held, so the other job is sure to be running when the result
    // arrives.
    otherJob = true;
    script->held = false;
    ASSERT_TRUE(waitUntil([&] { return script->masked.load(); }));
    test::runEventsFor(300);
    EXPECT_TRUE(fg().isTrackingForeground.get()) << "the finished mask waits as this job";
    EXPECT_FALSE(fg().foreground(Target::text(text.id)));
    EXPECT_FALSE(fg().foregroundNotice.get());

    otherJob = false;
    waitForTracking();
    EXPECT_TRUE(fg().foreground(Target::text(text.id)));
    EXPECT_EQ(fg().foregroundNotice.get(), readyNotice);

    // A cancel while it waits drops it silently.
    const VideoTextOverlay second = textOver(2, 4);
    storeTexts({text, second});
    // Still true from the first run, and the wait below would otherwise pass before the second
    // masks are made.
    script->masked = false;
    const VideoForegroundSetup waiting = openSheet(Target::text(second.id));
    otherJob = true;
    // This time the other job is already running when tracking is asked for: the masks are still
    // made, and just the storing waits.
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, waiting, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fg().isTrackingForeground.get() && script->masked; }));
    test::runEventsFor(100);
    fg().cancelForeground();
    otherJob = false;
    test::runEventsFor(200);
    EXPECT_FALSE(fg().foreground(Target::text(second.id)));
    EXPECT_FALSE(fg().foregroundNotice.get());
}

TEST_F(ForegroundFlowTest, ASubtitleMaskGoesInWithItsBlockAndRemovingItClearsEveryBlock) {
    const SubtitleCue cue = cueOver(2, 4);
    storeSubtitles({cue});
    const QUuid block = cue.typography->blocks[1].id;
    std::optional<VideoForegroundMask> asked;
    // The canvas is made once, when the lambda is created, so the analysis does not call into the
    // model while it runs.
    fg().subtitleAnalysis = [&, measured = canvas()](const QString& url,
                                                     const VideoForegroundMask& mask,
                                                     const TrackingCanvasState& on,
                                                     const std::function<void(double)>& progress,
                                                     const CancellationTokenPtr&) {
        EXPECT_EQ(url, source);
        EXPECT_EQ(on, measured);
        asked = mask;
        progress(1);
        VideoForegroundMask result = maskOn(measured, mask.region.start, mask.region.end);
        result.region.sourceFrameTimes = CowVector<double>{mask.region.start, mask.region.end};
        result.region.maskSourceFrameTimes = result.region.sourceFrameTimes;
        return result;
    };
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::subtitle(cue.id), block),
                         std::nullopt);
    waitForTracking();
    ASSERT_TRUE(asked) << "subtitles go through their own analysis";
    EXPECT_FALSE(script->asked);
    // Read afresh on each call, because both storing and removing the mask replace the subtitle
    // track.
    const auto typography = [&] {
        return model.componentRegistry()
            .get<SubtitleEditing>()
            .selectionSubtitles()
            ->cues.front()
            .typography.value();
    };
    ASSERT_TRUE(typography().foreground)
        << fg().foregroundNotice->value_or(QString()).toStdString() << " "
        << (model.alert->has_value() ? model.alert->value().message.toStdString() : "");
    // The cue has one mask for all its blocks, and each block has its own flag for lying behind
    // the subject. Only the block the sheet was opened for gets it.
    EXPECT_FALSE(typography().blocks[0].behindObject);
    EXPECT_TRUE(typography().blocks[1].behindObject);
    EXPECT_EQ(fg().foregroundNotice.get(), readyNotice);

    // Removing takes the whole cue as its target, so the flags go together with the mask and no
    // block is left behind a subject that has no mask.
    EXPECT_TRUE(fg().setForeground(std::nullopt, Target::subtitle(cue.id)));
    EXPECT_FALSE(typography().foreground);
    EXPECT_FALSE(typography().blocks[0].behindObject);
    EXPECT_FALSE(typography().blocks[1].behindObject);
    EXPECT_FALSE(fg().setForeground(asked, Target::subtitle(QUuid::createUuid()))) << "no such cue";
}

TEST_F(ForegroundFlowTest, AFailedAnalysisShowsItsMessageAndARefusedMaskTheTooLargeOne) {
    const VideoTextOverlay text = textOver(1, 3);
    storeTexts({text});
    // Takes the place of the whole analysis, so neither the scripted tracker nor the scripted
    // masks run in this test.
    fg().analyzeSubject = [](const VideoForegroundSetup&, const VideoForegroundMask&,
                             const std::function<void(double)>&,
                             const CancellationTokenPtr&) -> VideoForegroundMask {
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound);
    };
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    waitForTracking();
    EXPECT_EQ(fg().foregroundNotice.get(),
              VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound)
                  .errorDescription());

    // A mask the text list cannot hold (an invalid one) is refused by the holder.
    fg().analyzeSubject = [](const VideoForegroundSetup&, const VideoForegroundMask& mask,
                             const std::function<void(double)>&, const CancellationTokenPtr&) {
        VideoForegroundMask broken = mask;
        // Everything else in the mask stays as the flow passed it in, so the width alone is what
        // gets it refused.
        broken.outlineWidth = 31;
        return broken;
    };
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, openSheet(Target::text(text.id)), std::nullopt);
    waitForTracking();
    EXPECT_EQ(fg().foregroundNotice.get(),
              QStringLiteral("Маски этого диапазона слишком велики. Выберите более короткий "
                             "участок и повторите расчёт."));
    EXPECT_FALSE(fg().foreground(Target::text(text.id)));
    // Nothing was stored, and removing still returns true. The false in the subtitle test stands
    // for a target that does not exist.
    EXPECT_TRUE(fg().setForeground(std::nullopt, Target::text(text.id)))
        << "removing a missing mask holds";
}

} // namespace
} // namespace morvane
