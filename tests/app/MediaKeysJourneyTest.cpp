#include "WindowJourney.h"

#include "app/MediaZoomQuestion.h"
#include "app/ModelSheet.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "timeline/views/TimelineInputView.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QAbstractButton>
#include <QDialog>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("media-keys-") + name);
}

const char* projectVariable = "MORVANE_MEDIA_KEYS_PROJECT";

// Runs in a child process on the virtual screen: the program's window opens the project, the
// overlay is selected as its lane bar selects it, and the keys and clicks come from the window
// system: Delete on the timeline removes it, Ctrl+Z brings it back; the crop editor opens on
// its picture and Return applies it; a zoom placed on it asks "Что приблизить?" and the answer
// "Только медиа в его границах" zooms inside it.
TEST(MediaKeysScene, DeleteUndoCropAndZoomQuestion) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaKeysJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };

    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    const auto overlays = [&] {
        return model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    };
    ASSERT_EQ(overlays().size(), 1u);
    const VideoMediaOverlay overlay = overlays()[0];
    model->transport().scrub(1);
    media.selectVideoMedia(overlay.id);
    TimelineInputView::focusTimelineSelection(&window);
    test::runEventsFor(1500);
    ASSERT_TRUE(media.isEditingVideoMedia);
    ASSERT_EQ(model->activeInspectorKey, InspectorSection::media);
    screenshot(QStringLiteral("1-selected"));

    ASSERT_TRUE(waitUntil(settled))
        << model->activity().active(EditorActivity::Kind::job).join(u',').toStdString();
    ASSERT_TRUE(model->timelineSelection->has_value());
    // The timeline takes the keyboard, as after a click on the overlay's bar.
    TimelineInputView::focusTimelineSelection(&window);
    test::runEventsFor(300);
    const std::size_t steps = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return overlays().empty(); }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_TRUE(model->segments.get()[0].videoMedia.empty()) << "the fragment is synced";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("2-deleted"));

    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return overlays().size() == 1; }));
    EXPECT_EQ(overlays()[0], overlay);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("3-undone"));

    media.editVideoMediaCrop(overlay.id);
    ASSERT_TRUE(waitUntil([&] { return window.mediaCropEditorSheet().dialog() != nullptr; }));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("4-crop-editor"));
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !media.videoMediaCropSession->has_value(); }));
    EXPECT_EQ(overlays()[0].sourceCrop, (SubjectBox{0, 0, 1, 1})) << "the editor's whole frame";
    ASSERT_TRUE(waitUntil(settled));

    VideoAutoZoomEditing& zooms = model->componentRegistry().get<VideoAutoZoomEditing>();
    zooms.addAutoZoom(VideoAutoZoomScope::fullFrame);
    zooms.placeAutoZoom(0.5, 0.5);
    ASSERT_TRUE(waitUntil([&] { return window.mediaZoomQuestionSheet().dialog() != nullptr; }));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("5-zoom-question"));
    auto* question = qobject_cast<MediaZoomQuestion*>(window.mediaZoomQuestionSheet().dialog());
    ASSERT_NE(question, nullptr);
    test::clickAt(test::screenCentre(question->onlyMediaButton()));
    ASSERT_TRUE(waitUntil([&] { return overlays()[0].localZoom.has_value(); }));
    EXPECT_FALSE(media.mediaZoomChoice->has_value());
    EXPECT_TRUE(zooms.selectionAutoZooms().empty()) << "no ordinary zoom was placed";
    test::runEventsFor(1500);
    screenshot(QStringLiteral("6-zoomed"));
}

TEST(MediaKeysJourney, DeleteRemovesTheOverlayUntilUndoAndTheSheetsFollowTheModel) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     test::mediaProject(test::journeyVideo("media-keys-journey.mp4"),
                                        QStringLiteral("Картинка"),
                                        {test::stillPictureOverlay(0.5)}),
                     QStringLiteral("MediaKeysScene.DeleteUndoCropAndZoomQuestion"));
}

} // namespace
} // namespace morvane
