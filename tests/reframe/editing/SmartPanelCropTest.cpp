/*
 * Tests the crop editor of a single panel. Preparing the editor opens a session that holds the
 * picture, the panel and its crop; applying writes the crop into the plan and closes the session,
 * and dismissing closes it without writing. An ordinary panel is cropped on the main video, a
 * webcam panel on the camera file. The editor opens asynchronously, so the tests go through
 * openEditor, which waits for the session.
 */
#include "document/FeatureTable.h"
#include "reframe/TrackingJobsFixture.h"

#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/SmartPanelCropEditing.h"

#include <QFile>

namespace morvane::test {
namespace {

// 4 s of a 640 × 360 camera picture.
QString cameraClip() {
    // The picture is generated by a test source, so no sample video is needed.
    return MediaFixtures::make(QStringLiteral("crop-session-camera.mp4"),
                               {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=4", "-c:v",
                                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

class SmartPanelCropTest : public TrackingJobsTest {
protected:
    void SetUp() override {
        TrackingJobsTest::SetUp();
        range(0.5, 3.5, 2);
        // Arranging gives the two panels their places in the frame. They are stored back in the
        // members so that the tests can compare a whole panel of the plan with them.
        const std::vector<SmartPanel> panels =
            SmartLayout::arranged({hero, camera}, std::nullopt, std::nullopt).panels;
        hero = panels[0];
        camera = panels[1];
    }

    SmartPanelCropEditing& crop() { return model.componentRegistry().get<SmartPanelCropEditing>(); }

    VerticalReframe planWith(std::optional<std::vector<SmartScene>> scenes) {
        StackedLayout stacked;
        stacked.smart = SmartLayout::make({hero, camera}, std::move(scenes));
        return VerticalReframe::stacked(0.5, 3.5, 1920, 1080, 720, stacked);
    }

    // A webcam piece of the camera's group over 0…4, on a copy of the camera clip.
    VideoMediaOverlay addCameraPiece() {
        const QString path = folder.filePath(QStringLiteral("камера.mp4"));
        // The piece uses a copy because one test appends to the file, and the generated clip
        // itself must stay as it was.
        QFile::copy(cameraClip(), path);
        VideoMediaOverlay piece;
        piece.sourcePath = path;
        piece.kind = VideoMediaKind::video;
        piece.sourceDuration = 4;
        piece.sourceWidth = 640;
        piece.sourceHeight = 360;
        piece.start = 0;
        piece.end = 4;
        // The shared group id is what ties the piece to the camera panel.
        piece.webcamGroupID = camera.webcamGroupID;
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>{piece});
        return piece;
    }

    // The wait watches a flag of the smart layout editing, which stays set while the picture is
    // being prepared. The helper returns void because the ASSERT macros require it.
    void openEditor(const QUuid& id) {
        crop().prepareSmartPanelEditor(id);
        ASSERT_TRUE(waitUntil([&] { return !smart().isPreparingSmartLayout; }));
        ASSERT_TRUE(crop().smartPanelEditor->has_value());
    }

    const SmartPanel& heroOfPlan() const { return plan()->stackedLayout->smart->panels[0]; }

    // The source is the middle half of the picture at full height, a known crop that the tests
    // compare with after an edit.
    SmartPanel hero = SmartLayoutEdits::newPanel(QStringLiteral("Герой 1"), {0.25, 0, 0.5, 1});
    SmartPanel camera = [] {
        SmartPanel panel = SmartLayoutEdits::newPanel(QStringLiteral("Вебкамера"));
        panel.webcamGroupID = QUuid::createUuid();
        return panel;
    }();
};

TEST_F(SmartPanelCropTest, ApplyingWithoutAChangeRecordsNothingAndAChangeIsOneStep) {
    setPlan(planWith(std::nullopt));
    // The time 3.9 lies past the end of the range at 3.5, so opening the editor has to bring the
    // playhead back first.
    model.transport().seek(3.9);
    openEditor(hero.id);
    const SmartPanelEditSession& session = *crop().smartPanelEditor.get();
    // The cursor outside IN–OUT moved to the range's edge.
    EXPECT_DOUBLE_EQ(session.time, vertical().verticalScopeTime());
    EXPECT_LT(model.currentTime, 3.5);
    EXPECT_EQ(session.zoom(), 1);
    EXPECT_EQ(session.panelID(), hero.id);
    EXPECT_EQ(session.scopeDescription, "на всём выбранном диапазоне");
    EXPECT_FALSE(session.image().isNull());
    // The picture is limited to 1600 on its longer side, so a frame 1920 wide has to be scaled
    // down.
    EXPECT_LE(std::max(session.image().width(), session.image().height()), 1600);
    // The model counts as busy for as long as the editor is open, and is free again after the
    // dismissal at the end of this test.
    EXPECT_TRUE(model.isBusy());

    const std::size_t steps = model.undoCount();
    // Handing back the session's own values closes the editor but records no undo step.
    crop().applySmartPanelCrop(session.source(), session.fit(), session.zoom());
    EXPECT_FALSE(crop().smartPanelEditor->has_value());
    EXPECT_EQ(model.undoCount(), steps);

    const std::optional<VerticalReframe> before = plan();
    openEditor(hero.id);
    crop().applySmartPanelCrop(SubjectBox{0.1, 0.1, 0.3, 0.6}, SmartFitMode::fit, 2);
    EXPECT_FALSE(crop().smartPanelEditor->has_value());
    EXPECT_EQ(heroOfPlan().fit, SmartFitMode::fit);
    EXPECT_EQ(heroOfPlan().zoom, 2);
    EXPECT_NE(heroOfPlan().source, hero.source);
    expectUndoRoundTrip(before);

    // Out of bounds: nothing happens and the editor stays open.
    openEditor(hero.id);
    // A zoom of 2 was accepted above, 5 is refused. Since the editor then stays open, the test has
    // to dismiss it itself.
    crop().applySmartPanelCrop(SubjectBox{0.1, 0.1, 0.3, 0.6}, SmartFitMode::fit, 5);
    EXPECT_TRUE(crop().smartPanelEditor->has_value());
    crop().dismissSmartPanelEditor();
    EXPECT_FALSE(model.isBusy());
}

TEST_F(SmartPanelCropTest, AScenesPanelIsEditedInItsScene) {
    SmartScene first;
    first.start = 0.5;
    first.end = 2;
    first.panels = {hero, camera};
    // The copy keeps the panel ids, so both scenes hold a panel with the hero's id and only the
    // time decides which one is edited. The scene itself needs an id of its own.
    SmartScene second = first;
    second.id = QUuid::createUuid();
    second.start = 2;
    second.end = 3.5;
    setPlan(planWith(std::vector{first, second}));
    model.transport().seek(2.5);
    openEditor(hero.id);
    EXPECT_EQ(crop().smartPanelEditor.get()->scopeDescription, "в текущей сцене");
    crop().applySmartPanelCrop(SubjectBox{0.1, 0.1, 0.3, 0.6}, SmartFitMode::fill, 1);
    const std::vector<SmartScene>& scenes = *plan()->stackedLayout->smart->scenes;
    // The same panel in the first scene must stay equal to the original, although its id matches.
    EXPECT_EQ(scenes[0].panels[0], hero);
    EXPECT_NE(scenes[1].panels[0].source, hero.source);
}

TEST_F(SmartPanelCropTest, AWebcamPanelIsCroppedOnTheCameraAndStopsFollowingIt) {
    setPlan(planWith(std::nullopt));
    // No camera piece exists yet, so the call ends at once with a notice and starts no
    // preparation.
    crop().prepareSmartPanelEditor(camera.id);
    EXPECT_FALSE(smart().isPreparingSmartLayout);
    EXPECT_EQ(vertical().smartLayoutNotice.get(), "В этой позиции нет изображения камеры.");

    const VideoMediaOverlay piece = addCameraPiece();
    openEditor(camera.id);
    const SmartPanelEditSession& session = *crop().smartPanelEditor.get();
    EXPECT_EQ(session.webcamSource, piece);
    // The session records the identity of the camera file when it opens. Applying relies on it to
    // notice a file that has changed since.
    EXPECT_EQ(session.importedSourceIdentities.count(piece.sourcePath), 1u);
    // The size is that of the camera clip, not of the 1920 × 1080 main video.
    EXPECT_EQ(session.image().size(), QSize(640, 360));
    const std::optional<VerticalReframe> before = plan();
    crop().applySmartPanelCrop(SubjectBox{0.2, 0.2, 0.5, 0.5}, SmartFitMode::fill, 1);
    const SmartPanel& changed = plan()->stackedLayout->smart->panels[1];
    // A crop made by hand detaches the panel: from now on it no longer follows the crop of the
    // camera.
    EXPECT_EQ(changed.followsWebcamCrop, false);
    expectUndoRoundTrip(before);

    // The camera file changes while the editor is open: it closes with the notice.
    openEditor(camera.id);
    const std::optional<VerticalReframe> opened = plan();
    QFile file(piece.sourcePath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appending changes the file on disk but not the plan, so only a check of the file itself can
    // notice it.
    file.write("changed");
    file.close();
    crop().applySmartPanelCrop(SubjectBox{0.3, 0.3, 0.4, 0.4}, SmartFitMode::fill, 1);
    EXPECT_FALSE(crop().smartPanelEditor->has_value());
    EXPECT_EQ(plan(), opened);
    EXPECT_EQ(vertical().smartLayoutNotice.get(),
              "Файл или часть камеры изменились. Откройте кадрирование заново.");
}

} // namespace
} // namespace morvane::test
