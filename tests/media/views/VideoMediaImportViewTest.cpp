/*
 * Checks the sheet that picks a part of a video to import, against a generated 40 s file. The
 * first tests build the sheet alone with recording callbacks, and the later ones open it through a
 * real editor and follow the answer into the document and its undo history. Loading, seeking,
 * thumbnails and probing finish asynchronously, so the tests wait for each of them before checking
 * its result. Sound goes to a null output.
 */
#include "media/views/VideoMediaImportView.h"

#include "controls/EffectTimelineInterval.h"
#include "controls/ScrubbableTimeField.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "media/VideoMediaComposition.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

// 40 s of 160 × 90 testsrc2 at 30 frames a second (a key frame every second) with a 440 Hz tone.
QString video40() {
    // With key frames a second apart, a seek to a time such as 19.98 lands between two of them, so
    // showing it exactly takes more than a jump to a key frame. Both sources last 40 s, and
    // -shortest ends the file with the shorter stream.
    return test::MediaFixtures::make(
        QStringLiteral("media-import-sheet-40s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=40", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=40", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", "-shortest"});
}

// The length and size are written out and not probed, so they have to match what video40() makes.
VideoMediaImportSession session40() {
    return VideoMediaImportSession(video40(), {VideoMediaKind::video, 40, 160, 90}, 2.0);
}

// A sheet on the 40 s video that records what it is asked to do.
struct RecordingSheet {
    // Declared before the sheet, so the members its callbacks write to are constructed first and
    // destroyed last.
    std::vector<std::pair<double, double>> inserted;
    int cancels = 0;
    VideoMediaImportView sheet{
        session40(), [this](double start, double end) { inserted.emplace_back(start, end); },
        [this] { ++cancels; }, nullptr, std::make_unique<av::NullAudioOutput>()};

    // Waits until the sheet's player shows the frame it was last sent to.
    double seekedTime() {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the time is still returned, and the test has already
        // failed.
        EXPECT_TRUE(waitUntil([&] { return !sheet.player().isSeeking(); }));
        return sheet.player().currentTime();
    }
};

// A player without an item counts as not ready, so this can be polled from the start.
bool itemReady(const av::Player& player) {
    return player.currentItem() &&
           player.currentItem()->status() == av::PlayerItem::Status::readyToPlay;
}

TEST(VideoMediaImportView, OpensOnTheFirstFifteenSecondsWithTwelveThumbnailsInTimeOrder) {
    RecordingSheet recording;
    VideoMediaImportView& sheet = recording.sheet;
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Выберите фрагмент видео"));
    EXPECT_EQ(sheet.width(), VideoMediaImportView::sheetWidth);
    EXPECT_DOUBLE_EQ(sheet.start(), 0);
    EXPECT_DOUBLE_EQ(sheet.end(), 15);
    EXPECT_EQ(sheet.selectionLabel()->text(), QStringLiteral("Выбрано 00:00:15.000"));
    EXPECT_EQ(sheet.rangeBar()->parameters().minimumDuration, 0.05);
    EXPECT_EQ(sheet.rangeBar()->y(), 15);
    EXPECT_EQ(sheet.thumbnailStrip()->height(), 54);
    EXPECT_EQ(sheet.startField()->parameters().label, QStringLiteral("Начало"));
    EXPECT_EQ(sheet.endField()->parameters().label, QStringLiteral("Конец"));
    // One frame of the 30 frames a second video.
    EXPECT_DOUBLE_EQ(sheet.startField()->parameters().step, 1.0 / 30);
    EXPECT_TRUE(sheet.fragmentButton()->isDefault());
    EXPECT_FALSE(sheet.wholeButton()->isDefault());

    ASSERT_TRUE(waitUntil([&] { return !sheet.isMakingThumbnails(); }));
    ASSERT_EQ(sheet.thumbnails().size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // The length is cut into twelve equal parts and each thumbnail stands at the start of its
        // part: 0, 3.33 and so on up to 36.67, never at the very end.
        EXPECT_DOUBLE_EQ(sheet.thumbnailTimes()[std::size_t(i)], 40.0 * i / 12);
        const QSize size = sheet.thumbnails()[std::size_t(i)].size();
        EXPECT_LE(size.width(), 160);
        EXPECT_LE(size.height(), 100);
        EXPECT_GT(size.width(), 0);
    }
    // Opening the sheet and making the thumbnails must not count as an answer.
    EXPECT_TRUE(recording.inserted.empty());
    EXPECT_EQ(recording.cancels, 0);
}

TEST(VideoMediaImportView, TheTimeFieldsKeepTheRangeAtLeastFiveHundredthsLong) {
    struct Case {
        const char* what;
        double start, end;
        double startUpper, endLower, endUpper;
    };
    // Each field is limited by the other end of the range: for 10 to 25 the start may go up to 25
    // − 0.05 = 24.95 and the end down to 10 + 0.05 = 10.05. The last column is the length of the
    // video.
    const Case cases[] = {
        {"a middle part", 10, 25, 24.95, 10.05, 40},
        {"a start at the very end", 39.95, 40, 39.95, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSheet recording;
        VideoMediaImportView& sheet = recording.sheet;
        // The end goes first because the sheet opens on 0 to 15, and a start of 39.95 would lie
        // beyond that end.
        sheet.commitEnd(c.end);
        sheet.commitStart(c.start);
        EXPECT_DOUBLE_EQ(sheet.startField()->parameters().lower, 0);
        EXPECT_NEAR(sheet.startField()->parameters().upper, c.startUpper, 1e-9);
        EXPECT_NEAR(sheet.endField()->parameters().lower, c.endLower, 1e-9);
        EXPECT_DOUBLE_EQ(sheet.endField()->parameters().upper, c.endUpper);
        EXPECT_DOUBLE_EQ(sheet.rangeBar()->parameters().start, c.start);
        EXPECT_DOUBLE_EQ(sheet.rangeBar()->parameters().end, c.end);
    }
}

TEST(VideoMediaImportView, EverySeekPausesAndShowsTheExactFrameBeforeAMovedEnd) {
    RecordingSheet recording;
    VideoMediaImportView& sheet = recording.sheet;
    ASSERT_TRUE(waitUntil([&] { return itemReady(sheet.player()); }));
    struct Step {
        const char* what;
        std::function<void()> action;
        double shown;
    };
    // The steps build on each other, each starting from the range the last one left. A moved end
    // shows the picture 0.02 s before it, but not earlier than the start: 20 gives 19.98, while
    // 10.01 would give 9.99 and shows 10 instead. When both ends move, the start is shown.
    const std::vector<Step> steps{
        {"the start field", [&] { sheet.commitStart(10); }, 10},
        {"the end field", [&] { sheet.commitEnd(20); }, 19.98},
        {"an end just after the start", [&] { sheet.commitEnd(10.01); }, 10},
        {"the whole bar moved by 5 s", [&] { sheet.changeRange(15, 15.01); }, 15},
        {"only the bar's end moved", [&] { sheet.changeRange(15, 28); }, 27.98},
        {"only the bar's start moved", [&] { sheet.changeRange(12, 28); }, 12},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        sheet.player().play();
        // Without a running player, the zero rate checked after the step would prove nothing.
        ASSERT_NE(sheet.player().rate(), 0);
        step.action();
        // Checked before waiting for the seek, so the pause has to come with the action itself.
        EXPECT_EQ(sheet.player().rate(), 0) << "the seek pauses";
        EXPECT_NEAR(recording.seekedTime(), step.shown, 1e-6);
    }
    EXPECT_DOUBLE_EQ(sheet.start(), 12);
    EXPECT_DOUBLE_EQ(sheet.end(), 28);
    EXPECT_EQ(sheet.selectionLabel()->text(), QStringLiteral("Выбрано 00:00:16.000"));
}

TEST(VideoMediaImportView, EscapeWhilePlayingStopsTheSoundAndCancels) {
    RecordingSheet recording;
    VideoMediaImportView& sheet = recording.sheet;
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return itemReady(sheet.player()); }));
    sheet.player().play();
    // Gives playback time to get going, so that Escape meets a player in motion.
    test::runEventsFor(300);
    ASSERT_NE(sheet.player().rate(), 0);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.player().rate(), 0);
    EXPECT_EQ(recording.cancels, 1);
    EXPECT_TRUE(recording.inserted.empty());
    EXPECT_FALSE(sheet.isMakingThumbnails()) << "the thumbnail job ends with the sheet";
    // A rate of zero is only what the player reports. The time standing still over another 300 ms
    // shows that it really stopped.
    const double stopped = sheet.player().currentTime();
    test::runEventsFor(300);
    EXPECT_DOUBLE_EQ(sheet.player().currentTime(), stopped);
}

// The sheet of a real editor: the probe of a 40 s video opens it, and its buttons close it and
// insert the whole file or the chosen part at the session's time, one undo step each.
class VideoMediaImportSheetOnEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        // The tests compare undo counts and read the overlays, so they start from an idle model.
        settle();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }
    std::vector<VideoMediaOverlay> overlays() const {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    }
    void settle() {
        // A failed ASSERT leaves only this method, so the caller goes on, with the test marked as
        // failed.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    // The probe answers later by setting the session, so the sheet can be made only after the
    // wait. Returns null if no session came, which the callers assert on.
    std::unique_ptr<VideoMediaImportView> openSheet() {
        media().inspectVideoMedia(video40(), 2.0);
        EXPECT_TRUE(waitUntil([&] { return media().videoMediaImportSession->has_value(); }));
        if (!media().videoMediaImportSession->has_value())
            return nullptr;
        // The sheet is made without a parent, so the unique pointer is its only owner.
        auto sheet = std::unique_ptr<VideoMediaImportView>(VideoMediaImportView::forEditor(
            model, media(), nullptr, std::make_unique<av::NullAudioOutput>()));
        sheet->show();
        return sheet;
    }

    EditorViewModel model{test::editorOptions()};
};

TEST_F(VideoMediaImportSheetOnEditor, TheWholeLengthOrTheChosenPartIsInserted) {
    struct Case {
        const char* what;
        std::function<void(VideoMediaImportView&)> answer;
        double sourceStart, length;
    };
    // The first case sets a start of 5 that must be ignored: source 0, length 40. The second keeps
    // 10 to 25, so the source starts at 10 and the length is 15, which puts the overlay at 2 to 17
    // on the timeline.
    const Case cases[] = {
        {"the whole length, whatever the range",
         [](VideoMediaImportView& sheet) {
             sheet.commitStart(5);
             sheet.wholeButton()->click();
         },
         0, 40},
        {"the chosen part, by Return",
         [](VideoMediaImportView& sheet) {
             sheet.commitEnd(25);
             sheet.commitStart(10);
             // Return goes to the sheet and presses its default button, the one for the chosen
             // part.
             QTest::keyClick(&sheet, Qt::Key_Return);
         },
         10, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since both cases run on the same model.
        const std::size_t undos = model.undoCount();
        std::unique_ptr<VideoMediaImportView> sheet = openSheet();
        ASSERT_TRUE(sheet);
        c.answer(*sheet);
        EXPECT_FALSE(media().videoMediaImportSession->has_value());
        EXPECT_EQ(sheet->player().rate(), 0);
        const std::vector<VideoMediaOverlay> after = overlays();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_DOUBLE_EQ(after[0].sourceOffset, c.sourceStart);
        EXPECT_DOUBLE_EQ(after[0].start, 2);
        EXPECT_DOUBLE_EQ(after[0].end, 2 + c.length);
        EXPECT_DOUBLE_EQ(after[0].sourceDuration, 40);
        EXPECT_EQ(model.undoCount(), undos + 1);
        EXPECT_EQ(model.checkInvariants(), QStringList());
        // The sheet goes and the model comes to rest before the undo. The undo then empties the
        // overlays again, because the next case expects to find exactly one.
        sheet.reset();
        settle();
        model.undo();
        EXPECT_TRUE(overlays().empty());
        settle();
    }
}

TEST_F(VideoMediaImportSheetOnEditor, CancellingClosesTheSheetWithoutAChange) {
    // Taken before the sheet opens, so neither the probe nor the cancelling may add an undo step.
    const std::size_t undos = model.undoCount();
    std::unique_ptr<VideoMediaImportView> sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->cancelButton()->click();
    EXPECT_FALSE(media().videoMediaImportSession->has_value());
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(model.undoCount(), undos);
}

} // namespace
} // namespace morvane
