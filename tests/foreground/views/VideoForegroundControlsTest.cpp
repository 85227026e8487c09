/*
 * Drives a VideoForegroundControls block against a real EditorViewModel and checks both what the
 * block shows and what mask ForegroundEditing holds for a text overlay. Block tests write overlays
 * into the model, build a block for one overlay's id, act through its widgets or callbacks, let
 * events run, then compare. The block, undo and the editing component all work on the one model,
 * so a change made through one is expected to appear in the others. Where tracking runs, a lambda
 * stands in for subject analysis, which makes its failure and its result predictable. The last two
 * tests build no block and call ForegroundEditing directly.
 */
#include "foreground/views/VideoForegroundControls.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "core/MorvaneError.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/ForegroundEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/editing/VideoTextEditing.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Target = VideoForegroundTarget;

// Encodes a fully white 8×8 grayscale image in memory, so masks have decodable sample data without
// a file on disk.
QByteArray png() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is already open for writing; the buffer then appends
    // straight into `bytes`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A subject mask over [start, end) measured (identity projection) on `canvas`.
VideoForegroundMask maskOn(const TrackingCanvasState& canvas, double start, double end,
                           bool review = false) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.mode = VideoBlurMode::object;
    // Width and height of 0.2 starting at 0.4 centre the box in a frame measured from 0 to 1.
    region.box = {0.4, 0.4, 0.2, 0.2};
    region.maskBox = region.box;
    // Encoded once and reused, so all masks built here carry the same image bytes.
    static const QByteArray image = png();
    // One sample sits at each end of the span; `review` marks just the first, which is enough to
    // bring up the review label.
    region.maskSamples =
        CowVector<VideoBlurMaskSample>{{start, image, review}, {end, image, false}};
    // Passing one canvas on both sides gives the identity projection and also records which canvas
    // the mask was measured on. A canvas that differs from the editor's therefore yields a stale
    // mask.
    region.trackingProjection = TrackingProjection::make(canvas, canvas);
    return VideoForegroundMask{region};
}

// The id is left as the overlay's own default; tests read it back to address the overlay through
// Target::text.
VideoTextOverlay textOver(double start, double end, std::optional<VideoForegroundMask> mask) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.foreground = std::move(mask);
    return text;
}

// An editor with a private copy of a probed 10 s 640 × 360 video open, and the block of a text.
class VideoForegroundControlsTest : public ::testing::Test {
protected:
    // The assertions run in dependency order: a valid folder, then the copy, then the load. A
    // failure in any of them skips the test body.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The Cyrillic file name also takes opening and loading through a non-ASCII path.
        const QString source = folder.filePath(QStringLiteral("за-объектом.mp4"));
        // The clip is synthesised from ffmpeg's test pattern, so its size and length are known
        // exactly: 10 frames per second for 10 s is 100 frames at 640×360.
        const QString made = test::MediaFixtures::make(
            QStringLiteral("foreground-controls-640x360-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=640x360:rate=10:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
    }

    ForegroundEditing& fg() { return model.componentRegistry().get<ForegroundEditing>(); }
    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }

    // Describes the main video as the editor currently sees it over its full 0 to 10 s, so a mask
    // built on it counts as up to date.
    TrackingCanvasState canvas() {
        const std::optional<TrackingCanvasState> made =
            fg().makeForegroundCanvas(std::nullopt, {}, {}, 0, 10);
        // ASSERT_TRUE can't be used in a function that returns a value, so a missing canvas is
        // recorded as a failure and a default one is returned.
        EXPECT_TRUE(made);
        return made.value_or(TrackingCanvasState{});
    }
    // Replaces the whole list of text overlays, so a test must pass every overlay it needs in one
    // call.
    void storeTexts(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
    }
    std::optional<VideoForegroundMask> stored(const QUuid& id) {
        return fg().foreground(Target::text(id));
    }

    // Looks a descendant up by object name and type together; the names used in these tests must
    // match those the block assigns.
    template <class Widget> Widget& part(QWidget& block, const char* name) {
        auto* found = block.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    // The block itself is never shown, so isVisible() would be false for every child. isVisibleTo
    // asks whether the child would appear if the block did.
    bool shows(QWidget& block, const char* name) {
        return part<QWidget>(block, name).isVisibleTo(&block);
    }
    // Reads labels only; button captions go through part<QPushButton>. Tests with a local named
    // `text` have to call this as this->text.
    QString text(QWidget& block, const char* name) { return part<QLabel>(block, name).text(); }
    // Lets the block's coalesced refresh run.
    void settle() { test::runEventsFor(20); }

    // Declared before the model, so it is destroyed after it: the editor is gone before the
    // directory holding its open video is deleted.
    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
};

TEST_F(VideoForegroundControlsTest, WithoutACutOutOnlyTheHintAndTheButtonShow) {
    const VideoTextOverlay plain = textOver(1, 4, std::nullopt);
    storeTexts({plain});
    VideoForegroundControls block(model, fg(), Target::text(plain.id));
    EXPECT_TRUE(shows(block, "foreground.title"));
    EXPECT_TRUE(shows(block, "foreground.hint"));
    EXPECT_EQ(text(block, "foreground.hint"),
              QStringLiteral("Выберите объект в главном видео: он будет перекрывать эту вставку."));
    EXPECT_TRUE(shows(block, "foreground.choose"));
    EXPECT_EQ(part<QPushButton>(block, "foreground.choose").text(),
              QStringLiteral("Выбрать передний план"));
    // Streaming the name into the failure message tells which part of the loop went wrong.
    for (const char* name :
         {"foreground.status", "foreground.outline", "foreground.colorRow", "foreground.rechoose",
          "foreground.remove", "foreground.review", "foreground.notice"})
        EXPECT_FALSE(shows(block, name)) << name;
}

TEST_F(VideoForegroundControlsTest, TheOutlineSwitchShowsTheColourRowWithTheStoredColour) {
    // The mask covers the same 1 to 4 s as the text and uses the current canvas, hence the
    // "chosen" status rather than the request to measure again.
    const VideoTextOverlay text = textOver(1, 4, maskOn(canvas(), 1, 4));
    storeTexts({text});
    VideoForegroundControls block(model, fg(), Target::text(text.id));
    EXPECT_EQ(this->text(block, "foreground.status"), QStringLiteral("Передний план выбран"));
    EXPECT_TRUE(shows(block, "foreground.outline"));
    EXPECT_FALSE(part<QCheckBox>(block, "foreground.outline").isChecked());
    EXPECT_FALSE(shows(block, "foreground.colorRow"));
    EXPECT_FALSE(shows(block, "foreground.review"));
    EXPECT_FALSE(shows(block, "foreground.hint"));

    // click() toggles the box and emits its signals as a user's click would, unlike setting the
    // checked state directly.
    part<QCheckBox>(block, "foreground.outline").click();
    settle();
    ASSERT_TRUE(stored(text.id));
    EXPECT_TRUE(stored(text.id)->outlineEnabled);
    EXPECT_EQ(stored(text.id)->region, text.foreground->region) << "only the outline changed";
    EXPECT_TRUE(shows(block, "foreground.colorRow"));
    EXPECT_EQ(part<EditorColorButton>(block, "foreground.color").value(), VideoRGBA::white);

    // Undo changes the model, not the widget, so the hidden colour row shows that the block
    // follows the model.
    model.undo();
    settle();
    EXPECT_FALSE(stored(text.id)->outlineEnabled);
    EXPECT_FALSE(shows(block, "foreground.colorRow"));
}

TEST_F(VideoForegroundControlsTest, OneVisitOfTheColourPickerIsOneUndoStep) {
    VideoForegroundMask mask = maskOn(canvas(), 1, 4);
    mask.outlineEnabled = true;
    const VideoTextOverlay text = textOver(1, 4, mask);
    storeTexts({text});
    VideoForegroundControls block(model, fg(), Target::text(text.id));
    auto& color = part<EditorColorButton>(block, "foreground.color");
    // Both callbacks must be set before they are called; invoking an empty std::function would
    // throw.
    ASSERT_TRUE(color.editing && color.changed);
    // The true and false calls bracket one visit to the picker. Red and then blue arrive within
    // it, and a single undo must return to white, not to red.
    color.editing(true);
    color.changed(VideoRGBA{1, 0, 0, 1});
    color.changed(VideoRGBA{0, 0, 1, 1});
    color.editing(false);
    settle();
    EXPECT_EQ(stored(text.id)->outlineColor, (VideoRGBA{0, 0, 1, 1}));
    model.undo();
    settle();
    EXPECT_EQ(stored(text.id)->outlineColor, VideoRGBA::white);
    EXPECT_EQ(color.value(), VideoRGBA::white);
}

TEST_F(VideoForegroundControlsTest, TheTrashRemovesThisTextsCutOutOnly) {
    const VideoTextOverlay first = textOver(1, 4, maskOn(canvas(), 1, 4));
    // The two texts overlap from 2 to 4 s, so the removal has to pick its mask by text id and not
    // by time.
    const VideoTextOverlay second = textOver(2, 6, maskOn(canvas(), 2, 6));
    storeTexts({first, second});
    VideoForegroundControls block(model, fg(), Target::text(first.id));
    EXPECT_EQ(part<QPushButton>(block, "foreground.remove").toolTip(),
              QStringLiteral("Убрать перекрытие передним планом"));
    part<QPushButton>(block, "foreground.remove").click();
    settle();
    EXPECT_FALSE(stored(first.id));
    EXPECT_EQ(stored(second.id), second.foreground);
    EXPECT_TRUE(shows(block, "foreground.hint"));
    EXPECT_FALSE(shows(block, "foreground.outline"));
    // Clearing a cut-out that is already gone reports success, so a repeated removal is harmless.
    EXPECT_TRUE(fg().setForeground(std::nullopt, Target::text(first.id)))
        << "removing an absent cut-out holds";
}

TEST_F(VideoForegroundControlsTest, AStaleMaskAsksForAnotherMeasureWhileItsOutlineWorks) {
    TrackingCanvasState other = canvas();
    // The open video is 640 wide. A mask measured on a 1280 wide source no longer fits the current
    // canvas, which makes foregroundReady false.
    other.sourceWidth = 1280;
    VideoForegroundMask mask = maskOn(other, 1, 4, true);
    const VideoTextOverlay text = textOver(1, 4, mask);
    storeTexts({text});
    VideoForegroundControls block(model, fg(), Target::text(text.id));
    EXPECT_FALSE(fg().foregroundReady(Target::text(text.id)));
    EXPECT_EQ(this->text(block, "foreground.status"), QStringLiteral("Нужно пересчитать маску"));
    EXPECT_TRUE(shows(block, "foreground.review"));
    EXPECT_EQ(this->text(block, "foreground.review"),
              QStringLiteral("Есть участки для проверки маски."));
    // The outline is a matter of look, independent of the measurement, so it stays editable while
    // the mask is stale.
    part<QCheckBox>(block, "foreground.outline").click();
    settle();
    EXPECT_TRUE(stored(text.id)->outlineEnabled);
    EXPECT_TRUE(shows(block, "foreground.colorRow"));
}

TEST_F(VideoForegroundControlsTest, TheChosenSubjectIsTrackedAndTheNoticeShowsUnderItsTextOnly) {
    const VideoTextOverlay first = textOver(1, 3, std::nullopt);
    const VideoTextOverlay second = textOver(2, 5, std::nullopt);
    storeTexts({first, second});
    VideoForegroundControls mine(model, fg(), Target::text(first.id));
    VideoForegroundControls other(model, fg(), Target::text(second.id));
    int analyses = 0;
    bool fails = true;
    std::optional<VideoForegroundMask> asked;
    // The canvas is measured once, when the lambda is created, and kept by value. The counters and
    // flags are captured by reference so the test can switch the outcome between runs.
    fg().analyzeSubject = [&, measured = canvas()](const VideoForegroundSetup& setup,
                                                   const VideoForegroundMask& mask,
                                                   const std::function<void(double)>& onProgress,
                                                   const CancellationTokenPtr&) {
        ++analyses;
        asked = mask;
        onProgress(0.5);
        // The throw comes after progress was reported, so the first run fails midway rather than
        // before starting.
        if (fails)
            throw MorvaneError(MorvaneError::Case::frameUnavailable);
        return maskOn(measured, setup.start(), setup.end());
    };

    part<QPushButton>(mine, "foreground.choose").click();
    // The frame loads asynchronously; the setup gets a value once it is ready, so the test polls
    // instead of checking right after the click.
    ASSERT_TRUE(test::waitUntil([&] { return fg().foregroundSetup->has_value(); }));
    const VideoForegroundSetup setup = *fg().foregroundSetup.get();
    EXPECT_EQ(setup.image().size(), QSize(640, 360));
    EXPECT_EQ(setup.initialBox(), ForegroundEditing::defaultInitialBox);
    EXPECT_TRUE(model.isBusy());
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, setup, VideoObjectSelection::rectangle());
    // Tracking consumes the setup at once, before the analysis has finished.
    EXPECT_FALSE(fg().foregroundSetup->has_value());
    ASSERT_TRUE(test::waitUntil([&] { return !fg().isTrackingForeground.get(); }));
    settle();
    const QString failure = MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription();
    EXPECT_TRUE(shows(mine, "foreground.notice"));
    EXPECT_EQ(text(mine, "foreground.notice"), failure);
    // Both blocks share one ForegroundEditing and so one notice; it may appear only under the text
    // whose subject was tracked.
    EXPECT_FALSE(shows(other, "foreground.notice"));
    EXPECT_FALSE(stored(first.id));

    fails = false;
    part<QPushButton>(mine, "foreground.choose").click();
    settle();
    EXPECT_FALSE(shows(mine, "foreground.notice")) << "a new preparation clears the notice";
    ASSERT_TRUE(test::waitUntil([&] { return fg().foregroundSetup->has_value(); }));
    fg().trackForeground({0.3, 0.2, 0.2, 0.4}, *fg().foregroundSetup.get(),
                         VideoObjectSelection::rectangle());
    ASSERT_TRUE(test::waitUntil([&] { return !fg().isTrackingForeground.get(); }));
    settle();
    EXPECT_EQ(analyses, 2);
    ASSERT_TRUE(asked);
    // The analysis receives the box given to trackForeground, not the default initial box, and the
    // span of the first text, 1 to 3 s.
    EXPECT_EQ(asked->region.box, (SubjectBox{0.3, 0.2, 0.2, 0.4}));
    EXPECT_EQ(asked->region.objectSelection, VideoObjectSelection::rectangle());
    EXPECT_EQ(asked->region.start, 1);
    EXPECT_EQ(asked->region.end, 3);
    // If nothing was stored, the current notice is printed, since it carries the reason tracking
    // failed.
    ASSERT_TRUE(stored(first.id)) << fg().foregroundNotice.get().value_or(QString()).toStdString();
    EXPECT_EQ(text(mine, "foreground.status"), QStringLiteral("Передний план выбран"));
    EXPECT_EQ(text(mine, "foreground.notice"),
              QStringLiteral("Передний план готов. Проверьте перекрытие при воспроизведении."));
    EXPECT_FALSE(shows(other, "foreground.notice"));

    // Cancelling clears the notice under every block.
    fg().cancelForeground();
    settle();
    EXPECT_FALSE(shows(mine, "foreground.notice"));
}

TEST_F(VideoForegroundControlsTest, CancellingWhileTheFrameLoadsLeavesNoSheetFlagOrNotice) {
    const VideoTextOverlay text = textOver(1, 3, std::nullopt);
    storeTexts({text});
    fg().prepareForeground(Target::text(text.id));
    // The preparing flag is raised synchronously, so the cancel on the next line lands while the
    // frame is still loading.
    EXPECT_TRUE(fg().isPreparingForeground.get());
    fg().cancelForeground();
    // The test expects nothing to happen, so there is no condition to wait for; 1.5 s of events
    // gives a late frame time to arrive and be ignored.
    test::runEventsFor(1500);
    EXPECT_FALSE(fg().foregroundSetup->has_value());
    EXPECT_FALSE(fg().isPreparingForeground.get());
    EXPECT_FALSE(fg().foregroundNotice.get());
    EXPECT_FALSE(model.isBusy());
}

TEST_F(VideoForegroundControlsTest, TrackingKeepsTheOutlineLookAndDropsTheOldTrack) {
    VideoForegroundMask old = maskOn(canvas(), 1, 4);
    old.outlineEnabled = true;
    old.outlineColor = VideoRGBA{1, 0, 0, 1};
    old.outlineWidth = 5;
    // The old mask supplies just its outline settings; box, span and selection come from the
    // arguments.
    const VideoForegroundMask made = ForegroundEditing::trackedMask(
        old, {0.1, 0.1, 0.3, 0.3}, 1, 4, VideoObjectSelection::rectangle());
    EXPECT_TRUE(made.outlineEnabled);
    EXPECT_EQ(made.outlineColor, (VideoRGBA{1, 0, 0, 1}));
    EXPECT_EQ(made.outlineWidth, 5);
    // Samples and projection belong to the earlier measurement and would not match the new box, so
    // the mask starts without them and under a new region id.
    EXPECT_FALSE(made.region.maskSamples);
    EXPECT_FALSE(made.region.trackingProjection);
    EXPECT_NE(made.region.id, old.region.id);
    EXPECT_EQ(made.region.mode, VideoBlurMode::object);
    // With no earlier mask the outline takes its defaults: off, white and 3.0 wide, against the 5
    // carried over above.
    const VideoForegroundMask fresh =
        ForegroundEditing::trackedMask(std::nullopt, {0.1, 0.1, 0.3, 0.3}, 1, 4, std::nullopt);
    EXPECT_FALSE(fresh.outlineEnabled);
    EXPECT_EQ(fresh.outlineColor, VideoRGBA::white);
    EXPECT_EQ(fresh.outlineWidth, 3.0);
}

} // namespace
} // namespace morvane
