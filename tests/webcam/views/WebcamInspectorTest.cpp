/*
 * Operates the webcam inspector as a user would, on a real editor, and compares what the widgets
 * show with what the model holds. Tests adjust the fixture's recording, store it with its pieces
 * through install(), then find controls by object name, click, drag or commit values, and read
 * back both the widgets and the webcam commands' results. Direct stores need an inspector refresh
 * before the widgets are read, and settle() does that after waiting for the editor to become idle.
 * The cases go through the states of the block, the locks set by a smart layout, the individual
 * controls, drags with their undo steps, and the adding, splitting and removal of pieces.
 */
#include "webcam/views/WebcamInspector.h"

#include "audio/editing/VideoAudioEditing.h"
#include "controls/DisclosureGroup.h"
#include "controls/EditorIconChoice.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/IconValueControl.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "core/InspectorSection.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// The block on a real editor with the 60 s, 160 × 90 fixture open (30 fps, sound to the null
// output). The recording is stored directly, as a project read from a file would hold it: a
// 100 s rectangular camera with sound, by default with two pieces over 2–10 s and 20–30 s.
// Numbers are shown in Russian.
class WebcamInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale is global to the process and decides texts such as "1,50 ×" with its
        // comma, so TearDown has to set it back.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        // A job whose running state is just the fixture's flag. A test can make the editor busy by
        // setting it, but must refresh the inspector before the widgets show it.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        // Prepared but not stored: the tests start without a recording until they call install(),
        // and may change its fields before that.
        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = QStringLiteral("/media/камера.take1.mov"),
                                .sourceDuration = 100,
                                .sourceWidth = 640,
                                .sourceHeight = 480,
                                .audioStreamIndex = 1,
                                .sourceIdentity = QStringLiteral("camera"),
                                .shape = WebcamShape::rectangle};
        inspector.reset(WebcamInspector::forEditor(model));
        // The callback shares ownership of the list instead of pointing into the fixture, and
        // records the file that would be opened.
        opened = std::make_shared<std::vector<QUrl>>();
        inspector->openFile = [opened = opened](const QUrl& url) { opened->push_back(url); };
        // Tall enough to lay the whole block out. Real geometry is needed by the drags, which
        // start from the width of an input, and by gapButtons(), which sorts by position.
        inspector->resize(320, 1600);
        inspector->show();
    }
    void TearDown() override {
        // The inspector works on the model, so it goes first, while the model still exists.
        inspector.reset();
        QLocale::setDefault(QLocale::c());
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // Built from the fixture's recording as it is at the time of the call, so a test that changes
    // the recording must do so before making the pieces. The stored window matches the place and
    // width, as for a piece that was laid out as an inset.
    VideoMediaOverlay piece(double start, double end) const {
        VideoMediaOverlay made = recording.overlay(start, end, start);
        made.centerX = 0.7;
        made.centerY = 0.6;
        made.width = 0.3;
        made.webcamInset = WebcamInsetGeometry{0.7, 0.6, 0.3};
        return made;
    }
    // Stores the recording and its pieces and shows them.
    void install(std::vector<VideoMediaOverlay> pieces) {
        // Stores directly and records no undo step, so a test's undo count starts with its first
        // real command. The refresh is needed because the widgets are read straight afterwards.
        model.storeWebcamTrack(recording);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(pieces)));
        inspector->refresh();
    }
    void installTwoPieces() { install({piece(2, 10), piece(20, 30)}); }
    void storePlan(std::optional<VerticalReframe> plan) {
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
        inspector->refresh();
    }
    void settle() {
        // Waits first and refreshes second, so the widgets are read from the finished state.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        inspector->refresh();
    }

    // Throws with the object's name if there is no such child or it has another type, which fails
    // the test with a readable reason. The reference belongs to the inspector.
    template <class T> T& child(const QString& name) {
        T* found = inspector->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks whether the part would show if the inspector did, so the result does not depend on the
    // state of the window itself. A hidden parent in between counts as hidden.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    // Takes parents below the inspector into account: a control inside a disabled group reads as
    // disabled even if nobody disabled it directly.
    bool enabled(const QString& name) { return child<QWidget>(name).isEnabledTo(inspector.get()); }
    std::vector<QPushButton*> gapButtons() {
        std::vector<QPushButton*> found;
        for (QPushButton* button :
             inspector->findChildren<QPushButton*>(QStringLiteral("webcam.gap")))
            found.push_back(button);
        // The order of findChildren follows the object tree, not the screen. Sorting by height
        // makes index 0 the earliest gap listed.
        std::sort(found.begin(), found.end(),
                  [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
        return found;
    }
    // In the order of the object tree; the tests check the accessible names before relying on an
    // index.
    std::vector<EditorIconChoice*> tiles(const QString& row) {
        std::vector<EditorIconChoice*> found;
        for (EditorIconChoice* tile : child<QWidget>(row).findChildren<EditorIconChoice*>())
            found.push_back(tile);
        return found;
    }
    // The names of the block's shown parts among those that are switched by state.
    std::vector<QString> shownStateParts() {
        // Reports in the order of this list and not in screen order, so the expected vectors must
        // follow it too. All six parts have to exist at all times, hidden or not, because a
        // missing one would make shown() throw.
        std::vector<QString> names;
        for (const char* name : {"webcam.header", "webcam.cancel", "webcam.progress", "webcam.add",
                                 "webcam.addNote", "webcam.track"})
            if (shown(QString::fromLatin1(name)))
                names.push_back(QString::fromLatin1(name));
        return names;
    }

    // Declared before the inspector, so it is also destroyed after it if TearDown did not get to
    // run.
    EditorViewModel model{test::editorOptions()};
    WebcamTrack recording;
    // Read by the "testJob" activity registered in SetUp.
    bool busy = false;
    std::unique_ptr<WebcamInspector> inspector;
    std::shared_ptr<std::vector<QUrl>> opened;
};

// ---------------------------------------------------------------------------------------------
// The three states

TEST_F(WebcamInspectorTest, WithoutARecordingOnlyTheHeaderTheAddButtonAndItsNoteShow) {
    EXPECT_EQ(shownStateParts(),
              (std::vector<QString>{QStringLiteral("webcam.header"), QStringLiteral("webcam.add"),
                                    QStringLiteral("webcam.addNote")}));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("webcam.add")).text(),
              QStringLiteral("Добавить запись вебкамеры…"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.addNote")).text(),
              QStringLiteral("Одна запись камеры. Общий звук помогает найти её части в готовом "
                             "скринкасте."));
    // The add button stays visible while the editor is busy but cannot be used.
    busy = true;
    inspector->refresh();
    EXPECT_FALSE(enabled(QStringLiteral("webcam.add")));
}

TEST_F(WebcamInspectorTest, DuringAnAlignmentTheProgressFollowsTheNoticeAndCancelStops) {
    auto holding = std::make_shared<bool>(true);
    // Stands in for the sound comparison: it reports progress once and then waits until it is
    // released or cancelled, which holds the import open for as long as the test needs. No real
    // matching is done.
    webcam().align =
        [holding](QUrl, int, double, QUrl, int, double, QString, QString,
                  AudioReplacementService::Progress onProgress,
                  CancellationTokenPtr token) -> QCoro::Task<std::vector<WebcamMatch>> {
        onProgress(0.25, QStringLiteral("Сравниваю звук…"));
        while (*holding) {
            // Suspends instead of blocking, so the event loop keeps running and the click on
            // cancel can be handled.
            co_await QCoro::sleepFor(5ms);
            // The way out on cancellation: it throws once the token is cancelled, and the
            // coroutine ends without a result.
            token->checkCancellation();
        }
        co_return std::vector<WebcamMatch>{};
    };
    const QString camera = test::MediaFixtures::standard();
    webcam().analyzeWebcam(camera);
    // Already true when the call returns, before any event is processed, so the progress state can
    // be checked at once.
    ASSERT_TRUE(webcam().isImportingWebcam);
    inspector->refresh();
    EXPECT_EQ(shownStateParts(), (std::vector<QString>{QStringLiteral("webcam.header"),
                                                       QStringLiteral("webcam.cancel"),
                                                       QStringLiteral("webcam.progress")}));
    // The notice the job sets first, then the one the alignment reports; without one, the
    // default title.
    auto& panel = child<LatticeProgressPanel>(QStringLiteral("webcam.progress"));
    // Looks for a label in the panel that carries the current notice. An empty result means the
    // panel shows something else, so comparing it with the expected text checks the panel and the
    // notice together.
    const auto title = [&] {
        for (QLabel* label : panel.findChildren<QLabel*>())
            if (label->text() == webcam().webcamNotice->value_or(QString()))
                return label->text();
        return QString();
    };
    EXPECT_EQ(title(), WebcamRecordingEditing::readingText);
    // Each attempt refreshes the inspector, because the notice changes from within the running
    // job.
    ASSERT_TRUE(waitUntil([&] {
        inspector->refresh();
        return title() == QStringLiteral("Сравниваю звук…");
    }));
    // The fallback title applies just when there is no notice; a given text is passed through
    // unchanged.
    EXPECT_EQ(WebcamInspector::progressTitle(std::nullopt), QStringLiteral("Сопоставляю запись…"));
    EXPECT_EQ(WebcamInspector::progressTitle(QStringLiteral("Ищу")), QStringLiteral("Ищу"));
    // The header's "Отмена" stays usable though the editor is busy.
    ASSERT_TRUE(model.isBusy());
    EXPECT_TRUE(enabled(QStringLiteral("webcam.cancel")));
    child<QPushButton>(QStringLiteral("webcam.cancel")).click();
    // The holding flag is still set here, so the import can end through the cancellation alone and
    // not because the alignment finished.
    ASSERT_TRUE(waitUntil([&] { return !webcam().isImportingWebcam; }));
    *holding = false;
    settle();
    // A cancelled import stores no recording: the block is back where it started.
    EXPECT_EQ(shownStateParts(),
              (std::vector<QString>{QStringLiteral("webcam.header"), QStringLiteral("webcam.add"),
                                    QStringLiteral("webcam.addNote")}));
}

TEST_F(WebcamInspectorTest, ARecordingWithoutPiecesShowsTheStandByWindow) {
    int made = 0;
    // Counts how often the cut-out controls are built, with a plain widget in their place.
    inspector->makeBackgroundRemovalControls = [&made](const QUuid&, QWidget* parent) {
        ++made;
        return new QWidget(parent);
    };
    // Values of the track itself. Without pieces there is nothing else for the size, position and
    // zoom controls to read.
    recording.insetGeometry = WebcamInsetGeometry{0.25, 0.3, 0.4};
    recording.sourceZoom = 1.5;
    // A camera file shorter than a second, so the stand-by piece must end at 0.5 s to stay within
    // it.
    recording.sourceDuration = 0.5;
    install({});
    EXPECT_EQ(shownStateParts(), (std::vector<QString>{QStringLiteral("webcam.header"),
                                                       QStringLiteral("webcam.track")}));
    const VideoMediaOverlay standBy = recording.overlay(0, 0.5, 0);
    // Compares the window chosen for an empty list of pieces with that of an overlay made from the
    // recording over its full 0.5 s.
    EXPECT_EQ(WebcamInspector::window(WebcamInspector::geometryPiece(recording, {})),
              WebcamInspector::window(standBy));
    EXPECT_DOUBLE_EQ(child<FilledValueControl>(QStringLiteral("webcam.size")).value(), 0.4);
    EXPECT_EQ(child<FilledValueControl>(QStringLiteral("webcam.size")).input().displayedNumber(),
              QStringLiteral("40 %"));
    const auto& position = child<PairedIconValueControl>(QStringLiteral("webcam.position"));
    EXPECT_DOUBLE_EQ(position.parameters().first, 0.25);
    EXPECT_DOUBLE_EQ(position.parameters().second, 0.3);
    EXPECT_EQ(child<FilledValueControl>(QStringLiteral("webcam.zoom")).input().displayedNumber(),
              QStringLiteral("1,50 ×"));
    // Nothing is covered, so the whole minute of the fixture counts as being without the camera.
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.counts")).text(),
              QStringLiteral("Частей: 0 · Без камеры: 00:01:00.000"));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(inspector->findChild<QWidget*>(QStringLiteral("webcam.backgroundRemoval")), nullptr);
    // The stand-by piece serves the controls and is not written to the document.
    EXPECT_TRUE(webcam().webcamPieces().empty());
    // Just the last extension is dropped: "камера.take1.mov" keeps its ".take1".
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.name")).text(), QStringLiteral("камера.take1"));

    // With pieces the cut-out block of the first piece follows, made once per first piece.
    install({piece(2, 10), piece(20, 30)});
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(shown(QStringLiteral("webcam.backgroundRemoval")));
    inspector->refresh();
    // A refresh with the same first piece keeps the existing controls; building them anew would
    // lose whatever state they hold.
    EXPECT_EQ(made, 1);
    install({piece(20, 30)});
    // The piece over 2–10 s is gone and another one is first, so the controls are made again for
    // it.
    EXPECT_EQ(made, 2);
}

// ---------------------------------------------------------------------------------------------
// The smart block at the playhead

TEST_F(WebcamInspectorTest, ASmartBlockCarryingTheCameraTakesShapeAndPlaceAndMaybeTheCrop) {
    installTwoPieces();
    // Two separate locks. Shape, size and position are locked as soon as a panel carries this
    // recording; zoom and crop are locked just when that panel explicitly keeps its own crop. An
    // unset followsWebcamCrop acts like true.
    const struct {
        const char* what;
        bool carriesTrack;
        std::optional<bool> followsCrop;
        bool block;
        bool cropLocked;
    } cases[] = {
        {"another group's panel", false, false, false, false},
        {"no crop setting", true, std::nullopt, true, false},
        {"follows the crop", true, true, true, false},
        {"keeps its own crop", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPanel hero;
        SmartPanel camera;
        // A fresh id stands for a different recording, so that panel must not affect this block at
        // all.
        camera.webcamGroupID = c.carriesTrack ? recording.id : QUuid::createUuid();
        camera.followsWebcamCrop = c.followsCrop;
        StackedLayout halves;
        halves.smart = SmartLayout::make({hero, camera});
        // The plan covers the full 60 s, so the layout applies wherever the playhead is.
        storePlan(VerticalReframe::stacked(0, 60, 160, 90, 720, halves));

        EXPECT_EQ(shown(QStringLiteral("webcam.block")), c.block);
        EXPECT_EQ(enabled(QStringLiteral("webcam.shape")), !c.block);
        EXPECT_EQ(enabled(QStringLiteral("webcam.size")), !c.block);
        EXPECT_EQ(enabled(QStringLiteral("webcam.position")), !c.block);
        EXPECT_EQ(enabled(QStringLiteral("webcam.zoom")), !c.cropLocked);
        EXPECT_EQ(enabled(QStringLiteral("webcam.crop")), !c.cropLocked);
        EXPECT_EQ(shown(QStringLiteral("webcam.cropNote")), c.cropLocked);
    }
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.blockNote")).text(),
              QStringLiteral("В этой сцене форму и положение камеры задаёт блок."));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.cropNote")).text(),
              QStringLiteral("У этого блока своё кадрирование. Измените его в настройках блока."));
    // The last case leaves the block shown, so its button can be clicked; it leads to the section
    // where the layout is edited.
    child<QPushButton>(QStringLiteral("webcam.configureBlock")).click();
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::vertical);
}

TEST_F(WebcamInspectorTest, TheBlockFollowsThePlayheadOnlyInAScenePlacingTheCamera) {
    installTwoPieces();
    SmartPanel camera;
    camera.webcamGroupID = recording.id;
    // Three scenes without gaps over the minute: 0–10, 10–20 and 20–60 s. The camera is in the
    // middle one, so the block must appear and disappear as the playhead enters and leaves it.
    SmartScene withCamera;
    withCamera.start = 10;
    withCamera.end = 20;
    withCamera.panels = {SmartPanel{}, camera};
    SmartScene without;
    without.start = 20;
    without.end = 60;
    without.panels = {SmartPanel{}};
    SmartScene before;
    before.start = 0;
    before.end = 10;
    before.panels = {SmartPanel{}};
    StackedLayout halves;
    halves.smart = SmartLayout::make({}, std::vector{before, withCamera, without});
    storePlan(VerticalReframe::stacked(0, 60, 160, 90, 720, halves));
    // The playhead is still in the first scene, which has no camera panel.
    EXPECT_FALSE(shown(QStringLiteral("webcam.block")));

    // The playhead alone moves, as a playing transport's tick moves it: the block hears the tick
    // and refreshes itself. The work the plan's store starts is over first, so that only the
    // tick is heard.
    settle();
    test::runEventsFor(500);
    // There is no explicit refresh from here on. The wait succeeds only if the inspector reacts to
    // the change of time itself.
    model.storeCurrentTime(15);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("webcam.block")); }, 5000));
    model.storeCurrentTime(40);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("webcam.block")); }, 5000));
}

// ---------------------------------------------------------------------------------------------
// Shape, crop, sound and picture

TEST_F(WebcamInspectorTest, TheCropPairShowsForRectanglesWithRangesLeftByTheOtherHalf) {
    // Each upper end is what the other margin leaves of 0.95, capped at 0.9. With top 0.3 and
    // bottom 0.1 the top may reach 0.95 − 0.1 = 0.85 and the bottom 0.95 − 0.3 = 0.65. With bottom
    // 0.98 nothing is left for the top, so its end is 0 and it is pinned.
    const struct {
        const char* what;
        std::optional<SubjectBox> crop;
        double top, bottom, topUpper, bottomUpper;
        bool topPinned, bottomPinned;
    } cases[] = {
        {"no crop", std::nullopt, 0, 0, 0.9, 0.9, false, false},
        {"top 0.2", SubjectBox{0, 0.2, 1, 0.8}, 0.2, 0, 0.9, 0.75, false, false},
        {"top 0.3, bottom 0.1", SubjectBox{0, 0.3, 1, 0.6}, 0.3, 0.1, 0.85, 0.65, false, false},
        {"bottom beyond 0.95", SubjectBox{0, 0, 1, 0.02}, 0, 0.98, 0, 0.9, true, false},
        {"top beyond 0.95", SubjectBox{0, 0.97, 1, 0.03}, 0.97, 0, 0.9, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recording.sourceCrop = c.crop;
        installTwoPieces();
        // The calculation is checked on its own first and then as the control carries it, which
        // tells a wrong range from one that was not passed on.
        const WebcamInspector::CropHalves halves = WebcamInspector::cropHalves(recording);
        EXPECT_NEAR(halves.topUpper, c.topUpper, 1e-12);
        EXPECT_NEAR(halves.bottomUpper, c.bottomUpper, 1e-12);
        EXPECT_EQ(halves.topPinned, c.topPinned);
        EXPECT_EQ(halves.bottomPinned, c.bottomPinned);
        auto& crop = child<PairedIconValueControl>(QStringLiteral("webcam.crop"));
        ASSERT_TRUE(shown(QStringLiteral("webcam.crop")));
        EXPECT_NEAR(crop.parameters().firstUpper, c.topUpper, 1e-12);
        EXPECT_NEAR(crop.parameters().secondUpper, c.bottomUpper, 1e-12);
        // A pinned half shows 0, the only value inside its empty range, and is disabled below; the
        // other half stays usable so that the crop can be reduced again.
        EXPECT_NEAR(crop.parameters().first, c.topPinned ? 0 : c.top, 1e-12);
        EXPECT_NEAR(crop.parameters().second, c.bottomPinned ? 0 : c.bottom, 1e-12);
        EXPECT_EQ(crop.firstControl().isEnabledTo(inspector.get()), !c.topPinned);
        EXPECT_EQ(crop.secondControl().isEnabledTo(inspector.get()), !c.bottomPinned);
    }
    // The ends of the top-0.2 case as shown.
    EXPECT_EQ(FilledValueInputView::formatted(0.75, 100, 0, QStringLiteral("%")),
              QStringLiteral("75 %"));

    recording.sourceCrop.reset();
    recording.shape = WebcamShape::circle;
    installTwoPieces();
    // The crop belongs to rectangles; the command behind it refuses a circle as well.
    EXPECT_FALSE(shown(QStringLiteral("webcam.crop")));
    std::vector<EditorIconChoice*> shapes = tiles(QStringLiteral("webcam.shape"));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_TRUE(shapes[0]->isSelected());
    EXPECT_FALSE(shapes[1]->isSelected());
    EXPECT_EQ(child<QWidget>(QStringLiteral("webcam.shape")).accessibleName(),
              QStringLiteral("Форма вебкамеры"));
    EXPECT_EQ(shapes[0]->accessibleName(), QStringLiteral("Круг"));
    EXPECT_EQ(shapes[1]->accessibleName(), QStringLiteral("Прямоугольник"));

    // The rectangle tile restyles the recording.
    shapes[1]->click();
    settle();
    EXPECT_EQ(model.webcamTrack.get()->shape, WebcamShape::rectangle);
    EXPECT_TRUE(shown(QStringLiteral("webcam.crop")));
    EXPECT_TRUE(shapes[1]->isSelected());
}

TEST_F(WebcamInspectorTest, TheSoundNoteShowsWithTheCamerasSoundOnly) {
    // Replaces the preparation of the audio preview with nothing, so changing the sound starts no
    // preview work that the test would have to wait for.
    model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
    installTwoPieces();
    std::vector<EditorIconChoice*> sources = tiles(QStringLiteral("webcam.audio"));
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(child<QWidget>(QStringLiteral("webcam.audio")).accessibleName(),
              QStringLiteral("Источник звука"));
    EXPECT_EQ(sources[0]->accessibleName(), QStringLiteral("Скринкаст"));
    EXPECT_EQ(sources[1]->accessibleName(), QStringLiteral("Вебкамера"));
    EXPECT_EQ(sources[0]->toolTip(), QStringLiteral("Звук основной записи экрана"));
    EXPECT_EQ(sources[1]->toolTip(),
              QStringLiteral("Звук записи автора; в пробелах используется скринкаст"));
    // A new recording uses the screencast's sound, so the note about gaps has nothing to explain
    // yet.
    EXPECT_TRUE(sources[0]->isSelected());
    EXPECT_FALSE(shown(QStringLiteral("webcam.audioNote")));

    sources[1]->click();
    settle();
    EXPECT_EQ(model.webcamTrack.get()->audioSource, WebcamAudioSource::camera);
    EXPECT_TRUE(sources[1]->isSelected());
    EXPECT_TRUE(shown(QStringLiteral("webcam.audioNote")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.audioNote")).text(),
              QStringLiteral("В пробелах остаётся звук скринкаста. Его системные звуки на "
                             "покрытых участках заменяются звуком камеры."));
}

TEST_F(WebcamInspectorTest, ThePictureToggleReadsTheTrackThenTheFirstPiece) {
    // The track's flag wins if it is set, then the flag of the first piece; with neither, the
    // picture counts as shown. The last two cases set both to opposite values to prove that order.
    const struct {
        const char* what;
        std::optional<bool> trackHidden;
        std::optional<bool> pieceHidden;
        bool on;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, true},
        {"the first piece hidden", std::nullopt, true, false},
        {"the first piece shown", std::nullopt, false, true},
        {"the track hidden over a shown piece", true, false, false},
        {"the track shown over a hidden piece", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recording.imageHidden = c.trackHidden;
        VideoMediaOverlay first = piece(2, 10);
        first.webcamImageHidden = c.pieceHidden;
        // The second piece has no flag of its own, so the result cannot come from it.
        install({first, piece(20, 30)});
        EXPECT_EQ(child<QCheckBox>(QStringLiteral("webcam.picture")).isChecked(), c.on);
    }
    auto& toggle = child<QCheckBox>(QStringLiteral("webcam.picture"));
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Скрытие изображения сохраняет выбранный звук."));
    // A click hides the picture of every piece.
    recording.imageHidden.reset();
    installTwoPieces();
    ASSERT_TRUE(toggle.isChecked());
    toggle.click();
    settle();
    EXPECT_FALSE(toggle.isChecked());
    // The click must reach both pieces and not just the first one that the toggle reads from.
    for (const VideoMediaOverlay& each : webcam().webcamPieces())
        EXPECT_EQ(each.webcamImageHidden, true);
}

// ---------------------------------------------------------------------------------------------
// Drags

TEST_F(WebcamInspectorTest, PositionAndCropDragsPausePlaybackSizeAndZoomDoNotEachOneStep) {
    model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
    installTwoPieces();
    PlaybackEditing& playback = model.playback();
    auto& position = child<PairedIconValueControl>(QStringLiteral("webcam.position"));
    auto& crop = child<PairedIconValueControl>(QStringLiteral("webcam.crop"));
    // Pairs each input with its effect on playback and a function that reads the stored result.
    // Reading from the model rather than the widget shows that the drag was really committed.
    const struct {
        const char* what;
        FilledValueInputView* input;
        bool pauses;
        std::function<double()> read;
    } cases[] = {
        {"size", &child<FilledValueControl>(QStringLiteral("webcam.size")).input(), false,
         [&] { return webcam().webcamPieces().front().webcamInset->width; }},
        {"zoom", &child<FilledValueControl>(QStringLiteral("webcam.zoom")).input(), false,
         [&] { return webcam().webcamPieces().front().sourceZoom; }},
        {"horizontal position", &position.firstControl().input(), true,
         [&] { return webcam().webcamPieces().front().webcamInset->x; }},
        {"vertical position", &position.secondControl().input(), true,
         [&] { return webcam().webcamPieces().front().webcamInset->y; }},
        {"top crop", &crop.firstControl().input(), true,
         [&] {
             // An uncropped track has no box; the full one stands in for it, which gives a
             // starting margin of 0.
             return model.webcamTrack.get()->sourceCrop.value_or(SubjectBox{0, 0, 1, 1}).y;
         }},
        {"bottom crop", &crop.secondControl().input(), true,
         [&] {
             const SubjectBox box =
                 model.webcamTrack.get()->sourceCrop.value_or(SubjectBox{0, 0, 1, 1});
             // The margin is derived, since the box stores top and height: y 0.1 and height 0.7
             // give 0.2. It grows as the bottom is cut further, so the common check for an
             // increase holds here as well.
             return 1 - box.y - box.height;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settle();
        // A case that pauses leaves the transport stopped, so it is started again for the next
        // one; a case that does not pause may find it still running.
        if (!playback.isTransportRunning())
            playback.togglePlaybackFromCursor();
        ASSERT_TRUE(waitUntil([&] { return playback.isTransportRunning() && !model.isBusy(); }));
        QCoreApplication::processEvents();
        const std::size_t undos = model.undoCount();
        const double before = c.read();
        FilledValueInputView& input = *c.input;
        // Starts at 30 % of the width to leave room for 30 pixels to the right. The vertical
        // position is dragged sideways too, because the input is a horizontal slider in each case.
        const QPointF from(input.width() * 0.3, input.height() / 2.0);
        test::press(input, from);
        // Two moves within one press: stored separately they would leave two undo steps and fail
        // the count below.
        test::move(input, from + QPointF(15, 0));
        test::move(input, from + QPointF(30, 0));
        // The flag spans the gesture from press to release, and must be down again afterwards.
        EXPECT_TRUE(media().isAdjustingVideoMedia);
        EXPECT_EQ(playback.isTransportRunning(), !c.pauses);
        test::release(input, from + QPointF(30, 0));
        EXPECT_FALSE(media().isAdjustingVideoMedia);
        settle();
        const double after = c.read();
        EXPECT_GT(after, before);
        EXPECT_EQ(model.undoCount(), undos + 1);
        model.undo();
        settle();
        // Undo has to return to the value before the press, not to one passed on the way.
        EXPECT_NEAR(c.read(), before, 1e-9);
        // The drag stays applied after this, so later cases start from the changed recording and
        // compare with their own starting value.
        model.redo();
        settle();
        EXPECT_NEAR(c.read(), after, 1e-9);
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u'\n').toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Coverage and the piece added by hand

TEST_F(WebcamInspectorTest, ListedGapsFillTheManualFieldsOpenTheGroupAndMoveThePlayhead) {
    installTwoPieces();
    // 0–2, 10–20 and 30–60 are uncovered: 42 s.
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.counts")).text(),
              QStringLiteral("Частей: 2 · Без камеры: 00:00:42.000"));
    EXPECT_EQ(WebcamInspector::countsText(3, 12.5),
              QStringLiteral("Частей: 3 · Без камеры: 00:00:12.500"));
    auto& gaps = child<DisclosureGroup>(QStringLiteral("webcam.gaps"));
    EXPECT_TRUE(shown(QStringLiteral("webcam.gaps")));
    EXPECT_FALSE(gaps.isExpanded());
    // The group starts closed; it is opened and refreshed before its rows are read and their
    // height is measured.
    gaps.setExpanded(true);
    inspector->refresh();
    std::vector<QPushButton*> listed = gapButtons();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]->text(), QStringLiteral("00:00:10.000 — 00:00:20.000"));
    // A null name matches any object, so this is the first scroll area found. Its height is
    // limited so that a long list of gaps scrolls instead of stretching the inspector.
    EXPECT_LE(child<QScrollArea>(QString()).height(), 110);

    // The rows stay while the gaps are unchanged.
    inspector->refresh();
    // Compares pointers: the same buttons must remain, not equal new ones, or a refresh could
    // replace a row while it is being clicked.
    EXPECT_EQ(gapButtons(), listed);

    auto& manual = child<DisclosureGroup>(QStringLiteral("webcam.manual"));
    EXPECT_FALSE(manual.isExpanded());
    auto& offset = child<ScrubbableTimeField>(QStringLiteral("webcam.manualOffset"));
    // Calls the commit handler directly, as if 7.5 had been entered. The click on a gap that
    // follows must fill start and end but leave this offset alone.
    offset.onCommit(7.5);
    listed[1]->click();
    EXPECT_TRUE(manual.isExpanded());
    EXPECT_TRUE(inspector->viewState().manualExpanded);
    EXPECT_DOUBLE_EQ(
        child<ScrubbableTimeField>(QStringLiteral("webcam.manualStart")).parameters().value, 10);
    EXPECT_DOUBLE_EQ(
        child<ScrubbableTimeField>(QStringLiteral("webcam.manualEnd")).parameters().value, 20);
    EXPECT_DOUBLE_EQ(offset.parameters().value, 7.5);
    // One frame of tolerance, since the playhead need not land exactly on the second.
    EXPECT_NEAR(model.currentTime.get(), 10, model.frameDuration());
    // The fields' bounds: the timeline and the camera recording.
    EXPECT_DOUBLE_EQ(offset.parameters().upper, 100);
    EXPECT_NEAR(child<ScrubbableTimeField>(QStringLiteral("webcam.manualEnd")).parameters().upper,
                model.duration(), 1e-9);
    EXPECT_DOUBLE_EQ(offset.parameters().step, model.frameDuration());
    // The view's own values take no part in undo.
    EXPECT_FALSE(model.canUndo.get());

    // "Открыть запись" asks for the camera file.
    child<QPushButton>(QStringLiteral("webcam.open")).click();
    // The fixture's callback receives the request, so no outside program is started.
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ(opened->front(), QUrl::fromLocalFile(recording.sourcePath));
}

TEST_F(WebcamInspectorTest, PiecesAreAddedInAGapAndSplitAtThePlayheadARefusalIsNoted) {
    model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
    installTwoPieces();
    auto& addPiece = child<QPushButton>(QStringLiteral("webcam.addPiece"));
    auto& start = child<ScrubbableTimeField>(QStringLiteral("webcam.manualStart"));
    auto& end = child<ScrubbableTimeField>(QStringLiteral("webcam.manualEnd"));
    auto& offset = child<ScrubbableTimeField>(QStringLiteral("webcam.manualOffset"));

    // 5–8 s lies inside the first piece: refused, and the reason shows under the counts.
    start.onCommit(5);
    // Entered by hand and not through a gap, which is how an occupied range can be requested at
    // all.
    end.onCommit(8);
    const std::size_t undos = model.undoCount();
    addPiece.click();
    settle();
    EXPECT_EQ(webcam().webcamPieces().size(), 2u);
    // The refusal records no step, so the counts below still start from the same number.
    EXPECT_EQ(model.undoCount(), undos);
    EXPECT_TRUE(shown(QStringLiteral("webcam.notice")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.notice")).text(),
              QStringLiteral("Выберите свободный интервал и участок внутри записи камеры."));

    // The gap 10–20 s, played from 40 s into the camera: one step; the fields keep their values.
    gapButtons().at(1)->click();
    offset.onCommit(40);
    addPiece.click();
    settle();
    ASSERT_EQ(webcam().webcamPieces().size(), 3u);
    EXPECT_EQ(model.undoCount(), undos + 1);
    // Index 1, because the pieces come back in timeline order: the new one lies between 2–10 s and
    // 20–30 s.
    const VideoMediaOverlay added = webcam().webcamPieces()[1];
    EXPECT_DOUBLE_EQ(added.start, 10);
    EXPECT_DOUBLE_EQ(added.end, 20);
    EXPECT_DOUBLE_EQ(added.sourceOffset, 40);
    EXPECT_DOUBLE_EQ(inspector->viewState().manualStart, 10);
    EXPECT_DOUBLE_EQ(inspector->viewState().manualOffset, 40);
    // The 42 s without a camera shrink by the 10 s just filled.
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.counts")).text(),
              QStringLiteral("Частей: 3 · Без камеры: 00:00:32.000"));

    // "Разделить на курсоре" cuts the piece under the playhead.
    model.transport().scrub(25);
    settle();
    child<QPushButton>(QStringLiteral("webcam.split")).click();
    settle();
    EXPECT_EQ(webcam().webcamPieces().size(), 4u);
    EXPECT_EQ(model.undoCount(), undos + 2);
    // A split adds a piece but covers no new time, so the 32 s stay.
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.counts")).text(),
              QStringLiteral("Частей: 4 · Без камеры: 00:00:32.000"));
}

TEST_F(WebcamInspectorTest, TheSizeMenuGivesTheInOutRangeAPresentation) {
    model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
    installTwoPieces();
    // The range of 4–8 s lies within the first piece, over 2–10 s, so the reveal is expected to
    // have exactly these limits.
    model.updateIn(4, false);
    model.updateOut(8, false);
    settle();
    auto& menu = child<QMenu>(QStringLiteral("webcam.presentationMenu"));
    std::vector<QString> titles;
    for (QAction* item : menu.actions())
        titles.push_back(item->text());
    // The titles are checked first because the items are triggered by index below: 2 is the full
    // screen and 0 the inset window.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("В окне"), QStringLiteral("80 %"),
                                            QStringLiteral("Весь экран")}));

    const std::size_t undos = model.undoCount();
    menu.actions().at(2)->trigger();
    settle();
    // Giving part of a piece another size creates one reveal over the range, in a single undo
    // step.
    ASSERT_EQ(webcam().webcamReveals().size(), 1u);
    EXPECT_NEAR(webcam().webcamReveals().front().start, 4, 1e-6);
    EXPECT_NEAR(webcam().webcamReveals().front().end, 8, 1e-6);
    EXPECT_EQ(model.undoCount(), undos + 1);

    menu.actions().at(0)->trigger();
    settle();
    // Returning the same range to the window removes the reveal, which is a step of its own.
    EXPECT_TRUE(webcam().webcamReveals().empty());
    EXPECT_EQ(model.undoCount(), undos + 2);
}

TEST_F(WebcamInspectorTest, BusyLocksTheTrackControlsAndTheBinRemovesTheRecording) {
    installTwoPieces();
    busy = true;
    inspector->refresh();
    // The lock sits on the group that holds the track's controls, so it reaches all of them
    // through their parent.
    EXPECT_FALSE(enabled(QStringLiteral("webcam.track")));
    busy = false;
    inspector->refresh();
    EXPECT_TRUE(enabled(QStringLiteral("webcam.track")));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("webcam.remove")).toolTip(),
              QStringLiteral("Удалить запись камеры и все её части"));
    child<QPushButton>(QStringLiteral("webcam.remove")).click();
    settle();
    // The recording is gone from the model, and the block falls back to its first state with the
    // add button.
    EXPECT_FALSE(model.hasWebcamTrack());
    EXPECT_TRUE(shown(QStringLiteral("webcam.add")));
}

} // namespace
} // namespace morvane
