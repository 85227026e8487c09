/*
 * Puts a camera film into a screencast project through the insertion menu and checks that a single
 * undo takes it out. The journey hands a project and the scene's name to the runner; the scene
 * finds the project's path in the environment variable. An empty variable makes the scene skip and
 * a set one makes the journey skip, so the two never run in the same process. The scene acts
 * through screen clicks and keys, then polls the model before it checks anything, because the
 * import goes on while events are handled.
 */
#include "WindowJourney.h"

#include "app/WidgetDialogs.h"
#include "controls/LatticeProgressPanel.h"
#include "media/editing/VideoMediaEditing.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "webcam/editing/WebcamScreencast.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

const char* projectVariable = "MORVANE_WEBCAM_IMPORT_PROJECT";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-import-") + name);
}

// Runs in a child process on the virtual screen: "+" at the timeline cursor, its media bubble
// and "Вебкамера…" open the panel; the film typed into it is aligned with the progress lattice
// in the sidebar's card, its piece opens in the media section, and Ctrl+Z takes the recording
// away again.
TEST(WebcamImportScene, ACameraFileIsAlignedAndUndoneInOneStep) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamImportJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    // The lambda refers to the journey's window, so these dialogs must not be used once the
    // journey is gone.
    model->dialogs = WidgetDialogs::make([&window] { return static_cast<QWidget*>(&window); },
                                         [] { return std::optional<QString>(); });
    const auto settled = [&] { return journey.settled(); };
    WebcamRecordingEditing& webcam = model->componentRegistry().get<WebcamRecordingEditing>();
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    model->transport().scrub(1);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    // Read after the scrub has settled, so that steps + 1 below counts nothing but the import.
    const std::size_t steps = model->undoCount();

    QToolButton* bubble = test::openCursorInsertionMenu(window, QStringLiteral("insertMedia"));
    ASSERT_NE(bubble, nullptr);
    test::runEventsFor(800);
    auto* menu = window.findChild<QMenu*>(QStringLiteral("insertionMediaMenu"));
    ASSERT_NE(menu, nullptr);
    test::chooseMenuItem(*menu, QStringLiteral("Вебкамера…"), QStringLiteral("webcam-import-menu"));
    // The menu choice and the panel's answer are both arranged before the click on the bubble,
    // which sets the chain going.
    test::answerOpenPanel(test::webcamFilm(), QStringLiteral("webcam-import-panel"));
    test::clickAt(test::screenCentre(*bubble));

    // The sidebar's card shows the lattice while the sound is aligned.
    ASSERT_TRUE(waitUntil([&] { return webcam.isImportingWebcam.get(); }));
    LatticeProgressPanel* lattice = nullptr;
    // The end of the import also ends this wait, so a quick alignment does not hold it until the
    // time limit; lattice then stays null and the check below reports it.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* panel : window.findChildren<LatticeProgressPanel*>())
            if (panel->objectName() == QStringLiteral("webcamProgress") && panel->isVisible())
                lattice = panel;
        return lattice != nullptr || !webcam.isImportingWebcam.get();
    }));
    EXPECT_NE(lattice, nullptr);
    screenshot(QStringLiteral("aligning"));

    ASSERT_TRUE(waitUntil([&] { return !webcam.isImportingWebcam.get(); }));
    // The message is read only when the check fails, which is when the alert holds a value.
    ASSERT_FALSE(model->alert->has_value()) << model->alert.get()->message.toStdString();
    ASSERT_TRUE(webcam.webcamNotice->has_value());
    EXPECT_TRUE(webcam.webcamNotice.get()->startsWith(QStringLiteral("Найдено частей: 1.")))
        << webcam.webcamNotice.get()->toStdString();
    ASSERT_TRUE(model->webcamTrack->has_value());
    const std::vector<VideoMediaOverlay> pieces = webcam.webcamPieces();
    ASSERT_EQ(pieces.size(), 1u);
    // Passes for a start between 4.7 and 5.3 s on the timeline.
    EXPECT_NEAR(pieces[0].start, 5, 0.3);
    EXPECT_EQ(media.selectedVideoMediaID(), pieces[0].id);
    EXPECT_EQ(model->activeInspectorKey.get(), InspectorSection::media);
    // The track and its piece arrive together as one step, which is why one Ctrl+Z is enough
    // below.
    EXPECT_EQ(model->undoCount(), steps + 1);
    ASSERT_TRUE(waitUntil(settled));
    // The views hear of the end at the close of the event loop's turn.
    EXPECT_TRUE(waitUntil([&] { return !(lattice && lattice->isVisible()); }));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("aligned"));

    // The keys go to whichever window has the focus, so the editor is brought forward first.
    window.activateWindow();
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return !model->webcamTrack->has_value(); }));
    EXPECT_TRUE(webcam.webcamPieces().empty());
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("undone"));
}

TEST(WebcamImportJourney, ACameraFileIsAddedFromTheInsertionMenu) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    // With no film there is nothing to align, so the journey is skipped and does not fail.
    if (!QFile::exists(test::webcamFilm()))
        GTEST_SKIP() << "opencv-doc's example film is installed by scripts/setup";
    test::runJourney(
        projectVariable,
        test::journeyProject(test::webcamScreencast(), QStringLiteral("Скринкаст"), {}, 30),
        QStringLiteral("WebcamImportScene.ACameraFileIsAlignedAndUndoneInOneStep"));
}

} // namespace
} // namespace morvane
