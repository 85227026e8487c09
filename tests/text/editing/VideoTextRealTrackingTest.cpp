/*
 * Runs the real tracker on a filmed pedestrian and checks that the text stays on the walker, then
 * that a cancelled second run leaves no trace. The setup box is a known detection, and a second
 * detection one second later serves as an independent check. The project is saved after the first
 * run and again after the cancelled one, and the two files are compared. The test is skipped where
 * the sample video is absent.
 */
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "text/editing/VideoTextEditing.h"

#include <QFile>
#include <QRectF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// OpenCV's walkers (768×576, 10 fps): at 20 s a walker's box, and where a detector found the
// same walker a second later.
const QString walkers = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
const QRectF walkerAt20(606, 255, 57, 114);
const QRectF walkerAt21(646, 285, 57, 114);

// Turns a pixel box of the 768×576 picture into fractions of the frame, the unit of text centres
// and subject boxes. The walker at 20 s becomes x 606 / 768 ≈ 0.789, y 255 / 576 ≈ 0.443, with its
// centre near (0.826, 0.542).
QRectF normalised(const QRectF& pixels) {
    return {pixels.x() / 768, pixels.y() / 576, pixels.width() / 768, pixels.height() / 576};
}

TEST(VideoTextRealTracking, ATextFollowsAWalkerAndACancelledRunLeavesTheProjectAsItWas) {
    if (!QFile::exists(walkers))
        GTEST_SKIP() << "opencv-doc's vtest.avi is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, walkers));
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();

    // A text over 20…23 s drawn on the walker.
    const QRectF box = normalised(walkerAt20);
    VideoTextOverlay text;
    text.start = 20;
    text.end = 23;
    text.centerX = box.center().x();
    text.centerY = box.center().y();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{text});
    texts.setSelectedVideoTextID(text.id);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));

    // Opens the setup, waits for its frame and confirms the walker's box moved right by `shift`.
    // It returns while the run is still going, so the caller chooses to wait or to cancel. A
    // failed ASSERT leaves only this lambda, not the test.
    const auto startTracking = [&](double shift) {
        texts.prepareVideoTextTracking();
        ASSERT_TRUE(waitUntil([&] { return !texts.isPreparingVideoTextTracking; }));
        ASSERT_TRUE(texts.videoTextTrackingSetup->has_value());
        texts.applyVideoTextTrackingBox({box.x() + shift, box.y(), box.width(), box.height()});
        ASSERT_TRUE(texts.isTrackingVideoText);
    };
    startTracking(0);
    ASSERT_TRUE(waitUntil([&] { return !texts.isTrackingVideoText; }));
    ASSERT_FALSE(model.alert->has_value())
        << model.alert->value_or(UserAlert({}, {})).message.toStdString();
    const VideoTextOverlay tracked =
        model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector().at(0);
    ASSERT_TRUE(tracked.trackingSamples);
    ASSERT_TRUE(texts.videoTextValidContextIDs().contains(tracked.id));

    // Every second the text is drawn inside the tracked box, and a second later on the walker
    // where the detector found it.
    for (double t : {20.0, 21.0, 22.0, 22.9}) {
        // The last time checked is 22.9 because the text ends at 23.
        const std::optional<SubjectBox> region = tracked.trackingROI(t);
        ASSERT_TRUE(region) << t;
        const QPointF drawn = tracked.center(t);
        EXPECT_TRUE(QRectF(region->x, region->y, region->width, region->height).contains(drawn))
            << t << ": " << drawn.x() << ", " << drawn.y();
    }
    EXPECT_TRUE(normalised(walkerAt21).contains(tracked.center(21)))
        << tracked.center(21).x() << ", " << tracked.center(21).y();

    // Saved, tracked again from another box and cancelled on the way: the saved project does
    // not change.
    const QString first = folder.filePath(QStringLiteral("первый.morvane"));
    const QString second = folder.filePath(QStringLiteral("второй.morvane"));
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) { return first; };
    model.saveProject(true);
    ASSERT_TRUE(QFile::exists(first));
    // A shift of 0.01 is 7.68 pixels, so this run starts from a different box than the saved one.
    startTracking(0.01);
    // Cancelling has to hit a run that is under way: at least 0.3 done, yet below 1.
    ASSERT_TRUE(waitUntil([&] { return model.progress.get() >= 0.3; }));
    ASSERT_LT(model.progress.get(), 1);
    texts.cancelVideoTextTracking();
    EXPECT_FALSE(texts.isTrackingVideoText);
    // Lets pending events run, so that a late result or alert from the cancelled run would show up
    // in the checks below.
    test::runEventsFor(300);
    EXPECT_FALSE(model.alert->has_value());
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) { return second; };
    model.saveProject(true);
    QFile a(first);
    QFile b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // Compares the whole files byte for byte, so even a change in a field not checked here would
    // fail.
    EXPECT_EQ(a.readAll(), b.readAll());
}

} // namespace
} // namespace morvane
