/*
 * Checks the inspector block that starts, switches, repeats and removes the background removal of
 * one inserted overlay. The tests put overlays with hand-made removals straight into a real editor
 * model, refresh their readiness, and build the block for one overlay id. They then click its
 * parts, found by object name, and read the result back from the model or from the visibility of
 * the parts. Changes reach the block through a deferred refresh, so a test lets the event loop run
 * before it looks. Undo and a new analysis also need the model to be idle.
 */
#include "foreground/views/VideoMediaBackgroundRemovalControls.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/SourceIdentity.h"
#include "tracking/BlurTestSupport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace morvane {
namespace {

// An editor with a probed 10 s video open and, in a private folder, a 4 s 320 × 240 video and a
// 320 × 240 picture to insert over it.
class VideoMediaBackgroundRemovalControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString main = test::MediaFixtures::make(
            QStringLiteral("background-removal-controls-main.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=640x360:rate=10:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        const QString inserted = test::MediaFixtures::make(
            QStringLiteral("background-removal-controls-inserted.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=10:duration=4"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        videoPath = folder.filePath(QStringLiteral("вставка.mp4"));
        // The test works on a copy in its own folder, because one test changes the file's
        // modification time and the generated fixture must stay as it was.
        ASSERT_TRUE(QFile::copy(inserted, videoPath));
        picturePath = folder.filePath(QStringLiteral("картинка.png"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(picturePath));
        ASSERT_TRUE(test::openAndLoad(model, main));
    }

    BackgroundRemovalEditing& removals() {
        return model.componentRegistry().get<BackgroundRemovalEditing>();
    }

    // Shown over [2, 4.5) from source second 1 of the inserted video.
    VideoMediaOverlay video() const {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Вставка");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = videoPath;
        overlay.sourceDuration = 4;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        // Source second s is therefore shown at 2 + (s − 1). The 2.5 s on the timeline cover
        // source seconds 1 to 3.5, less than the 4 s the file has.
        overlay.sourceOffset = 1;
        overlay.start = 2;
        overlay.end = 4.5;
        overlay.width = 0.4;
        return overlay;
    }
    VideoMediaOverlay picture() const {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.kind = VideoMediaKind::image;
        overlay.sourcePath = picturePath;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        overlay.start = 1;
        overlay.end = 4;
        overlay.width = 0.4;
        return overlay;
    }

    // A removal measured on the overlay's file as it is now, over the overlay's whole source
    // span (0…1 for a picture); the sample at `review` (source seconds) lost the object.
    static VideoMediaBackgroundRemoval removalOf(const VideoMediaOverlay& overlay,
                                                 std::optional<double> review = std::nullopt) {
        TrackingCanvasState own;
        // Read from the file at the moment of the call. A later change to the file makes the
        // stored identity differ from the current one, which is what the source message depends
        // on.
        own.sourceIdentity = TrackingReprojection::sourceIdentity(overlay.sourcePath);
        own.clockIdentity = QString(64, u'c');
        own.sourceWidth = overlay.sourceWidth;
        own.sourceHeight = overlay.sourceHeight;
        const bool still = overlay.kind == VideoMediaKind::image;
        VideoMediaBackgroundRemoval removal;
        VideoBlurRegion& region = removal.foreground.region;
        region.start = 0;
        // A picture has no duration of its own, so its span is the fixed range 0 to 1; for the
        // inserted video the end is 4.
        region.end = still ? 1 : overlay.sourceDuration;
        region.mode = VideoBlurMode::object;
        region.box = {0.2, 0.2, 0.6, 0.6};
        // The mask's box and selection equal the region's own, so the mask counts as made for the
        // object that is chosen now.
        region.maskBox = region.box;
        region.objectSelection = VideoObjectSelection::rectangle();
        region.maskObjectSelection = region.objectSelection;
        // Encoded once and shared by every removal the tests build.
        static const QByteArray white = test::greyPng(16, 16);
        // Samples stay in order of time. With review at 2.5 on the video they are 0, 2.5 (lost),
        // 2.6 and 4, so the object is missing for a tenth of a second only. A review time must lie
        // above 0 and more than 0.1 below the end to keep that order.
        std::vector<VideoBlurMaskSample> samples{{0, white, false}};
        if (review) {
            samples.push_back({*review, white, true});
            samples.push_back({*review + 0.1, white, false});
        }
        samples.push_back({region.end, white, false});
        region.maskSamples = CowVector<VideoBlurMaskSample>(samples);
        // Source and target are the same canvas, so the projection does not move the mask.
        region.trackingProjection = TrackingProjection::make(own, own);
        removal.referenceTime = 0;
        return removal;
    }

    // The list is stored before the readiness is refreshed, so that the refresh judges the new
    // overlays. Blocks are built after this call and find their overlay by id.
    void storeMedia(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
        removals().refreshBackgroundRemovalReadiness(true);
    }
    // Read afresh from the model on each call, so a check after a click or an undo sees the list
    // as it is then. An index past the end throws, because of at().
    const VideoMediaOverlay& stored(std::size_t index = 0) {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(index);
    }

    // Uses EXPECT and not ASSERT, since a fatal assertion returns without a value and this
    // function has to return a reference. The looked-up name is printed when the part is missing.
    template <class Widget> Widget& part(QWidget& block, const char* name) {
        auto* found = block.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    // Asks whether the part would be visible if the block were, so the tests need not show the
    // block in a window.
    bool shows(QWidget& block, const char* name) {
        return part<QWidget>(block, name).isVisibleTo(&block);
    }
    QString text(QWidget& block, const char* name) { return part<QLabel>(block, name).text(); }
    // Lets the block's coalesced refresh run.
    void settle() { test::runEventsFor(20); }
    // Undo and a new analysis wait while the editor works (the inserted video's sound is prepared
    // for the preview after every store of the list).
    void idle() {
        ASSERT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    }

    // Declared before the model and so destroyed after it: the files are still there while the
    // model shuts down.
    QTemporaryDir folder;
    QString videoPath;
    QString picturePath;
    EditorViewModel model{test::editorOptions()};
};

TEST_F(VideoMediaBackgroundRemovalControlsTest, WithoutARemovalTheHintOpensTheSheet) {
    const VideoMediaOverlay plain = picture();
    storeMedia({plain});
    VideoMediaBackgroundRemovalControls block(model, removals(), plain.id);
    EXPECT_TRUE(shows(block, "backgroundRemoval.title"));
    EXPECT_EQ(text(block, "backgroundRemoval.hint"),
              QStringLiteral("Выберите объект в этой вставке. Фон станет прозрачным; основное "
                             "видео останется видимым."));
    EXPECT_EQ(part<QPushButton>(block, "backgroundRemoval.start").text(),
              QStringLiteral("Удалить фон…"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.enabled"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.remove"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.notice"));

    part<QPushButton>(block, "backgroundRemoval.start").click();
    // The click only starts the preparation; the set-up is published once it is ready, so the test
    // has to wait for it.
    ASSERT_TRUE(test::waitUntil([&] { return removals().backgroundRemovalSetup->has_value(); }));
    const VideoMediaBackgroundRemovalSetup& setup = *removals().backgroundRemovalSetup.get();
    EXPECT_EQ(setup.media.id, plain.id);
    // The set-up uses the picture's own range 0 to 1, not the 1 to 4 s during which the overlay is
    // on the timeline.
    EXPECT_EQ(setup.start, 0);
    EXPECT_EQ(setup.end, 1);
    removals().cancelBackgroundRemoval();
}

// The hint wraps to the width the inspector's column gives it: laid out narrow first, then wide,
// then narrow again, it is as tall as its text at each width, so that no empty gap stays between
// it and "Удалить фон…" and no line is cut.
TEST_F(VideoMediaBackgroundRemovalControlsTest, TheHintsHeightFollowsTheColumnsWidth) {
    const VideoMediaOverlay plain = picture();
    storeMedia({plain});
    QScrollArea inspector;
    // The content follows the width of the viewport. With the horizontal scroll bar switched off
    // as well, a narrow inspector has to wrap the hint and cannot scroll sideways instead.
    inspector.setWidgetResizable(true);
    inspector.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Owned by its parent widget, which in turn belongs to the scroll area once it is set there,
    // so the local inspector releases the whole tree.
    auto* block = new VideoMediaBackgroundRemovalControls(model, removals(), plain.id, content);
    column->addWidget(block);
    column->addStretch(1);
    inspector.setWidget(content);
    auto& hint = part<QLabel>(*block, "backgroundRemoval.hint");
    auto& start = part<QPushButton>(*block, "backgroundRemoval.start");

    std::map<int, int> heights;
    // The narrow width comes twice to catch a height that is kept from an earlier layout: after
    // 420 the hint must grow back to what it needed at 150 the first time.
    for (const int width : {150, 420, 150}) {
        inspector.resize(width, 700);
        inspector.show();
        test::runEventsFor(50);
        SCOPED_TRACE(width);
        // The expected height is asked of the label at the width it really received, so the check
        // does not depend on the font or on the margins.
        const int needed = hint.heightForWidth(hint.width());
        EXPECT_EQ(hint.height(), needed);
        // The layout's spacing, nothing more, between the text and the button.
        EXPECT_EQ(
            start.mapTo(block, QPoint()).y() - hint.mapTo(block, QPoint(0, hint.height())).y(), 9);
        // True only on the third pass, when 150 returns.
        if (heights.contains(width)) {
            EXPECT_EQ(heights[width], hint.height());
        }
        heights[width] = hint.height();
    }
    // Guards the test itself: if the text took the same number of lines at both widths, the checks
    // above would prove nothing about wrapping.
    EXPECT_LT(heights[420], heights[150]);
}

TEST_F(VideoMediaBackgroundRemovalControlsTest, TheSwitchStoresACopyAsOneUndoStep) {
    VideoMediaOverlay cutOut = video();
    cutOut.backgroundRemoval = removalOf(cutOut);
    storeMedia({cutOut});
    VideoMediaBackgroundRemovalControls block(model, removals(), cutOut.id);
    ASSERT_TRUE(shows(block, "backgroundRemoval.enabled"));
    auto& keepsObject = part<QCheckBox>(block, "backgroundRemoval.enabled");
    EXPECT_EQ(keepsObject.text(), QStringLiteral("Оставить только объект"));
    EXPECT_TRUE(keepsObject.isChecked());
    EXPECT_FALSE(shows(block, "backgroundRemoval.issue")) << "measured on the file as it is";
    EXPECT_FALSE(shows(block, "backgroundRemoval.review"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.jump"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.hint"));
    EXPECT_EQ(part<QPushButton>(block, "backgroundRemoval.rechoose").text(),
              QStringLiteral("Выбрать объект заново"));
    EXPECT_EQ(part<QPushButton>(block, "backgroundRemoval.remove").toolTip(),
              QStringLiteral("Вернуть исходный фон"));

    keepsObject.click();
    settle();
    ASSERT_TRUE(stored().backgroundRemoval);
    EXPECT_FALSE(stored().backgroundRemoval->foreground.region.enabled);
    // The whole removal is compared, with only the switch changed in the expected copy. Masks,
    // boxes, selection and projection must survive, so that switching back on needs no new
    // analysis.
    VideoMediaBackgroundRemoval expected = *cutOut.backgroundRemoval;
    expected.foreground.region.enabled = false;
    EXPECT_EQ(*stored().backgroundRemoval, expected) << "only the switch changed";
    EXPECT_FALSE(keepsObject.isChecked());

    idle();
    model.undo();
    // One undo brings back the tick in the box as well as the stored value, so the block follows
    // the model and not only its own clicks.
    EXPECT_TRUE(test::waitUntil([&] { return keepsObject.isChecked(); }));
    EXPECT_TRUE(stored().backgroundRemoval->foreground.region.enabled);
}

TEST_F(VideoMediaBackgroundRemovalControlsTest, AChangedFileShowsTheSourceMessage) {
    VideoMediaOverlay cutOut = video();
    cutOut.backgroundRemoval = removalOf(cutOut);
    storeMedia({cutOut});
    VideoMediaBackgroundRemovalControls block(model, removals(), cutOut.id);
    EXPECT_FALSE(shows(block, "backgroundRemoval.issue"));
    // The file rewritten behind the editor's back, then read again.
    QFile file(videoPath);
    // Qt sets a file's time only through an open file. The bytes are not touched: moving the
    // modification time back by an hour is enough for the file to count as changed.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();
    removals().refreshBackgroundRemovalReadiness(true);
    settle();
    ASSERT_TRUE(shows(block, "backgroundRemoval.issue"));
    EXPECT_EQ(text(block, "backgroundRemoval.issue"),
              QStringLiteral("Исходный файл «Вставка» изменился или недоступен. Повторите "
                             "удаление фона в разделе «Медиа»."));
    // Switched off, the removal is not drawn and nothing is in the way.
    part<QCheckBox>(block, "backgroundRemoval.enabled").click();
    settle();
    EXPECT_FALSE(shows(block, "backgroundRemoval.issue"));
}

TEST_F(VideoMediaBackgroundRemovalControlsTest, TheJumpToALostObjectStaysInsideTheOverlay) {
    // The overlay shows source second 1 at 2 s and ends at 4.5 s.
    struct Case {
        double review;
        double expected;
    };
    // By 2 + (review − 1): 2.5 gives 3.5 and needs no limit; 0.5 gives 1.5, before the overlay
    // appears, and is raised to its start at 2; 3.8 gives 4.8, after it has gone, and is lowered
    // to its end at 4.5.
    for (const Case& c : {Case{2.5, 3.5}, Case{0.5, 2}, Case{3.8, 4.5}}) {
        SCOPED_TRACE(c.review);
        VideoMediaOverlay cutOut = video();
        cutOut.backgroundRemoval = removalOf(cutOut, c.review);
        const std::optional<double> time =
            VideoMediaBackgroundRemovalControls::reviewJumpTime(cutOut);
        ASSERT_TRUE(time);
        EXPECT_NEAR(*time, c.expected, 1e-9);
    }

    VideoMediaOverlay cutOut = video();
    cutOut.backgroundRemoval = removalOf(cutOut, 2.5);
    storeMedia({cutOut});
    VideoMediaBackgroundRemovalControls block(model, removals(), cutOut.id);
    ASSERT_TRUE(shows(block, "backgroundRemoval.review"));
    EXPECT_EQ(text(block, "backgroundRemoval.review"),
              QStringLiteral("Есть участки для проверки: при потере объекта вставка скрывается."));
    ASSERT_TRUE(shows(block, "backgroundRemoval.jump"));
    part<QPushButton>(block, "backgroundRemoval.jump").click();
    // The playhead is polled, as the seek need not be finished when click() returns.
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(model.currentTime.get() - 3.5) < 1e-6; }))
        << model.currentTime.get();
}

TEST_F(VideoMediaBackgroundRemovalControlsTest, NoJumpForAPictureOrWithoutLostFrames) {
    VideoMediaOverlay still = picture();
    still.backgroundRemoval = removalOf(still, 0.5);
    // Confirms that the picture does hold a lost sample, so the missing jump below comes from its
    // being a picture: its 0 to 1 range does not correspond to moments on the timeline.
    ASSERT_TRUE(still.backgroundRemoval->foreground.needsReview());
    EXPECT_FALSE(VideoMediaBackgroundRemovalControls::reviewJumpTime(still));
    VideoMediaOverlay clean = video();
    clean.backgroundRemoval = removalOf(clean);
    EXPECT_FALSE(VideoMediaBackgroundRemovalControls::reviewJumpTime(clean));

    // Both overlays sit in one list, so each block must also pick out its own by id and not show
    // the other's state.
    storeMedia({still, clean});
    VideoMediaBackgroundRemovalControls stillBlock(model, removals(), still.id);
    EXPECT_TRUE(shows(stillBlock, "backgroundRemoval.review"));
    EXPECT_FALSE(shows(stillBlock, "backgroundRemoval.jump"));
    VideoMediaBackgroundRemovalControls cleanBlock(model, removals(), clean.id);
    EXPECT_FALSE(shows(cleanBlock, "backgroundRemoval.review"));
    EXPECT_FALSE(shows(cleanBlock, "backgroundRemoval.jump"));
}

TEST_F(VideoMediaBackgroundRemovalControlsTest, TheTrashRestoresTheBackgroundAndTheNoticeShows) {
    VideoMediaOverlay cutOut = video();
    cutOut.backgroundRemoval = removalOf(cutOut);
    // Too narrow for a mask: asking for one leaves the limit notice.
    VideoMediaOverlay narrow = picture();
    // One pixel below the 18 the notice names as the minimum, while the height of 240 is well
    // above its own limit, so only the width can cause the refusal.
    narrow.sourceWidth = 17;
    storeMedia({cutOut, narrow});
    VideoMediaBackgroundRemovalControls block(model, removals(), cutOut.id);
    part<QPushButton>(block, "backgroundRemoval.remove").click();
    settle();
    // The removal is gone altogether, unlike after the switch, which keeps it stored but disabled.
    // The neighbouring overlay must come through the store unchanged.
    EXPECT_FALSE(stored(0).backgroundRemoval);
    EXPECT_EQ(stored(1), narrow);
    EXPECT_TRUE(shows(block, "backgroundRemoval.hint"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.enabled"));
    EXPECT_FALSE(shows(block, "backgroundRemoval.notice"));

    VideoMediaBackgroundRemovalControls narrowBlock(model, removals(), narrow.id);
    // Removing the background stored the list again, and the request below is only taken up once
    // the editor has finished working on that.
    idle();
    part<QPushButton>(narrowBlock, "backgroundRemoval.start").click();
    ASSERT_TRUE(test::waitUntil([&] { return shows(narrowBlock, "backgroundRemoval.notice"); }));
    EXPECT_EQ(text(narrowBlock, "backgroundRemoval.notice"),
              QStringLiteral("Одна маска ограничена 10 минутами; размер медиа — не меньше 18 × 32 "
                             "пикселей."));
    // The refused request must leave no set-up behind, or the selection sheet would open for a
    // picture that cannot have a mask.
    EXPECT_FALSE(removals().backgroundRemovalSetup->has_value());
}

} // namespace
} // namespace morvane
