/*
 * Exercises the editor model from end to end: opening videos and projects, moving the IN and OUT
 * points, editing fragments, undo and redo, saving, closing and the rules for a busy editor. The
 * fixture replaces the dialogs with recorded answers, so commands that would ask the user run
 * unattended. Loads and key frame analysis are asynchronous, hence tests wait for both before they
 * look at the result. Smaller tests after the fixture's check how project paths are resolved, what
 * is refused before loading, and how a load uses its tools.
 */
#include "editor/EditorViewModel.h"

#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/ProjectRestore.h"
#include "editor/EditorTestOptions.h"

#include "core/MorvaneError.h"
#include "document/ProjectRestore.h"
#include "editor/RecentDocuments.h"
#include "platform/av/PlayerItem.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "support/OddMedia.h"
#include "tools/ToolLocator.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;

using test::waitUntil;

// Holds one model, a temporary folder, the answers its dialogs will give and a record of what was
// asked. A test sets an answer before the command that needs it and reads the record afterwards.
class EditorViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Records "title|proposed name" and returns the prepared answer; an empty optional plays
        // the part of a cancelled panel.
        model.dialogs.chooseSaveFile = [this](const QString& title, const QString& proposed) {
            savePanelTitles.append(title + u'|' + proposed);
            return saveAnswer;
        };
        model.dialogs.chooseOpenFile = [this](const QString& title) {
            openPanelTitles.append(title);
            return openAnswer;
        };
        model.dialogs.askDiscardChanges = [this] {
            ++discardQuestions;
            return discardAnswer;
        };
        model.dialogs.showMessage = [this](const QString& message, const QString&) {
            messages.append(message);
        };
    }

    // Checks that the model's own rules hold at this moment and prints the broken ones. It does
    // not stop the test, so it can follow each step of a long sequence.
    void expectSound() {
        const QStringList broken = model.checkInvariants();
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u"; ").toStdString();
    }

    // Opens a file and waits until the load and the keyframe analysis have finished.
    void open(const QString& path) { ASSERT_TRUE(test::openAndLoad(model, path)); }

    // Makes a private copy that a test may move or overwrite without touching the shared fixture.
    // Missing subfolders are created, and an older copy is removed first because QFile::copy does
    // not overwrite.
    QString copyOf(const QString& fixture, const QString& name) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(fixture, path));
        return path;
    }

    void writeText(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Gives empty bytes both for an empty file and for one that cannot be opened, so a test that
    // relies on real content has to check for that first.
    QByteArray readText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/editor-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
    std::optional<QString> saveAnswer;
    std::optional<QString> openAnswer;
    // Cancel is the default, so an unsaved document stays open unless a test chooses otherwise.
    DiscardChangesAnswer discardAnswer = DiscardChangesAnswer::cancel;
    QStringList savePanelTitles;
    QStringList openPanelTitles;
    QStringList messages;
    int discardQuestions = 0;
};

TEST_F(EditorViewModelTest, StartsEmptyWithFileSectionAndNamedAudioFolder) {
    EXPECT_FALSE(model.sourceURL->has_value());
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::file);
    EXPECT_EQ(model.exportMode.get(), ExportMode::lossless);
    EXPECT_TRUE(model.playback().frameAudioEnabled.get());
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(model.videoAudioCacheDirectory().contains(QStringLiteral("/MorvaneAudio-")));
    // Two models in one process must not share the folder for prepared audio.
    EditorViewModel second{test::editorOptions()};
    EXPECT_NE(model.videoAudioCacheDirectory(), second.videoAudioCacheDirectory());
    expectSound();
}

TEST_F(EditorViewModelTest, OpeningAVideoSetsTheRangeAndReadsKeyframes) {
    open(test::MediaFixtures::standard());
    ASSERT_TRUE(model.sourceURL->has_value())
        << (model.alert->has_value() ? model.alert.get()->message.toStdString() : std::string());
    // The range covers the whole clip at first. The length is compared loosely with 3 s, as a
    // container may run slightly over, but OUT, duration() and the media information must agree
    // exactly.
    EXPECT_EQ(model.inPoint.get(), 0);
    EXPECT_NEAR(model.outPoint.get(), 3.0, 0.05);
    EXPECT_EQ(model.outPoint.get(), model.mediaInfo.get()->duration);
    EXPECT_EQ(model.duration(), model.mediaInfo.get()->duration);
    ASSERT_EQ(model.keyframes->size(), 8u); // a key frame every 0.4 s
    EXPECT_NEAR(model.keyframes.get()[1], 0.4, 1e-3);
    EXPECT_EQ(model.keyframeStatusText(), QStringLiteral("8 ключевых кадров"));
    EXPECT_TRUE(model.selectedAudioStreamIndex->has_value());
    // Loading is not an edit: it leaves nothing to undo and nothing to save.
    EXPECT_FALSE(model.isProjectDirty.get());
    EXPECT_FALSE(model.canUndo.get());
    EXPECT_FALSE(model.playback().previewFailed.get());
    EXPECT_NE(model.player().currentItem(), nullptr);
    EXPECT_FALSE(model.trackingSourceIdentity().isEmpty());
    expectSound();
}

TEST_F(EditorViewModelTest, RangeByTimeByTimecodeAndSnapping) {
    open(test::MediaFixtures::standard());
    const double length = model.duration();
    const double gap = model.frameDuration();

    model.updateIn(1.0);
    EXPECT_EQ(model.inPoint.get(), 1.0);
    // Moving IN takes the playhead along.
    EXPECT_EQ(model.currentTime.get(), 1.0);
    expectSound();
    // A comma is accepted as the decimal mark; false selects OUT.
    model.setTimecode(QStringLiteral("00:00:02,5"), false);
    EXPECT_EQ(model.outPoint.get(), 2.5);
    expectSound();

    // IN past OUT pushes OUT to the end; OUT before IN pushes IN to the start.
    model.updateIn(2.9);
    EXPECT_EQ(model.outPoint.get(), length);
    EXPECT_NEAR(model.inPoint.get(), 2.9, 1e-9);
    model.updateOut(0.5);
    EXPECT_EQ(model.inPoint.get(), 0);
    EXPECT_EQ(model.outPoint.get(), 0.5);
    // OUT cannot go below IN. With IN at 0, a request for -4 ends one frame after the start, which
    // is the shortest range left.
    model.updateOut(-4);
    EXPECT_NEAR(model.outPoint.get(), gap, 1e-12);
    expectSound();

    // Typed times outside the range show the alert and change nothing.
    const int steps = static_cast<int>(model.undoCount());
    // The first text is no time, and 99 lies past the end of the 3 s clip. An OUT of 0 would leave
    // no range after an IN of 0, and 1:75 would be past the end even if it were read as 135 s.
    for (const auto& [text, isIn] :
         std::vector<std::pair<QString, bool>>{{QStringLiteral("abc"), true},
                                               {QStringLiteral("99"), true},
                                               {QStringLiteral("0"), false},
                                               {QStringLiteral("1:75"), false}}) {
        // Removes the alert of the previous round, so each text has to raise its own.
        model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
        model.setTimecode(text, isIn);
        ASSERT_TRUE(model.alert->has_value()) << text.toStdString();
        EXPECT_EQ(model.alert.get()->title, QStringLiteral("Неверный таймкод"));
    }
    EXPECT_EQ(static_cast<int>(model.undoCount()), steps);

    model.setSnapToKeyframes(true);
    // With key frames every 0.4 s, 0.55 lies between 0.4 and 0.8 and lands on 0.4; the stored
    // point itself moves.
    model.updateIn(0.55);
    EXPECT_NEAR(model.inPoint.get(), 0.4, 1e-3);
    EXPECT_NEAR(model.effectiveInPoint(), 0.4, 1e-3);
    model.updateOut(1.5);
    model.setSnapToKeyframes(false);
    model.updateIn(1.0);
    // Without snapping IN stays at 1.0, but a lossless export has to begin at a key frame, here
    // the one at 0.8. The added prefix is the difference, 1.0 - 0.8 = 0.2.
    EXPECT_NEAR(model.effectiveInPoint(), 0.8, 1e-3);
    EXPECT_NEAR(model.addedPrefixDuration(), 0.2, 1e-3);
    model.storeExportMode(ExportMode::precise);
    // Precise export can begin anywhere, so the effective start equals IN again.
    EXPECT_EQ(model.effectiveInPoint(), 1.0);
    EXPECT_TRUE(model.isProjectDirty.get());
    expectSound();

    // Undo walks back through every step; the export mode is not part of the history.
    while (model.canUndo) {
        model.undo();
        expectSound();
    }
    EXPECT_EQ(model.inPoint.get(), 0);
    EXPECT_EQ(model.outPoint.get(), length);
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise);
    // The range is back as loaded, yet the export mode still differs from the saved state. Setting
    // it back makes the project clean without any undo, so dirty means "differs from what was
    // saved", not "was edited".
    EXPECT_TRUE(model.isProjectDirty.get());
    model.storeExportMode(ExportMode::lossless);
    EXPECT_FALSE(model.isProjectDirty.get());
    expectSound();
}

TEST_F(EditorViewModelTest, FragmentsAddRenameMoveRemoveWithUndoAndRedo) {
    open(test::MediaFixtures::standard());
    const auto names = [&] {
        QStringList list;
        for (const ClipSegment& segment : model.segments.get())
            list.append(segment.name);
        return list;
    };
    model.updateIn(0.0);
    model.updateOut(1.0);
    model.addSegment();
    // A new fragment is selected at once, but the next boundary change lets go of it, so the
    // following range can be set up without altering it.
    EXPECT_EQ(model.selectedSegmentID.get(), model.segments.get()[0].id);
    model.updateIn(1.0); // detaches from the added fragment and leaves it as it was
    EXPECT_FALSE(model.selectedSegmentID->has_value());
    EXPECT_EQ(model.segments.get()[0].start, 0.0);
    model.updateOut(2.0);
    model.addSegment();
    model.updateIn(2.0);
    model.updateOut(3.0);
    model.addSegment();
    EXPECT_EQ(names(), (QStringList{"Фрагмент 1", "Фрагмент 2", "Фрагмент 3"}));
    expectSound();

    const QUuid first = model.segments.get()[0].id;
    const QUuid second = model.segments.get()[1].id;
    const QUuid third = model.segments.get()[2].id;
    model.removeSegment(second);
    EXPECT_EQ(model.selectedSegmentID.get(), third); // no boundary moved since it was added
    model.addSegment();
    // With two fragments left, the new one is numbered 3 again. Names can therefore repeat, and
    // the code has to tell fragments apart by id.
    EXPECT_EQ(names(), (QStringList{"Фрагмент 1", "Фрагмент 3", "Фрагмент 3"}));
    // One undo for the added fragment and one for the removed one.
    model.undo();
    model.undo();
    EXPECT_EQ(names(), (QStringList{"Фрагмент 1", "Фрагмент 2", "Фрагмент 3"}));
    expectSound();

    // Typing letter by letter in one renaming is one step; spaces only are refused.
    const std::size_t before = model.undoCount();
    model.beginSegmentRename(first);
    for (const char* text : {"В", "Вс", "Вст", "Вступление"})
        model.renameSegment(first, QString::fromUtf8(text));
    // Refused without ending the renaming, so the name typed before it stays.
    model.renameSegment(first, QStringLiteral("   "));
    model.endSegmentRename();
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_EQ(model.segments.get()[0].name, QStringLiteral("Вступление"));

    // The target is the index after the move: 1, 2, 3 becomes 2, 3, 1.
    model.moveSegment(first, 2);
    EXPECT_EQ(model.segments.get()[2].id, first);
    model.moveSegment(first, 3);          // past the end: nothing
    // The second fragment now stands first, so dropping the first one onto it puts it in front and
    // restores 1, 2, 3.
    model.moveSegmentOnto(first, second); // onto an earlier fragment: before it
    EXPECT_EQ(model.segments.get()[0].id, first);
    EXPECT_EQ(model.segments.get()[1].id, second);
    expectSound();

    // Selecting a fragment loads its bounds into IN and OUT, moves the playhead to its start and
    // attaches it, unlike the selection that follows adding.
    model.selectSegment(third);
    EXPECT_EQ(model.inPoint.get(), 2.0);
    EXPECT_EQ(model.outPoint.get(), 3.0);
    EXPECT_EQ(model.currentTime.get(), 2.0);
    model.updateOut(2.5); // attached: the fragment follows
    EXPECT_EQ(model.segments.get()[2].end, 2.5);
    // Removing the selected fragment clears the selection but leaves the range it had set, so OUT
    // stays at 2.5.
    model.removeSegment(third);
    EXPECT_FALSE(model.selectedSegmentID->has_value());
    EXPECT_EQ(model.outPoint.get(), 2.5);
    expectSound();

    // Undo everything back to the loaded state: clean again; redo everything: same list.
    const CowVector<ClipSegment> edited = model.segments;
    // Counts the steps so that exactly as many are redone; the final list must then equal the one
    // kept before the first undo.
    std::size_t undone = 0;
    while (model.canUndo) {
        model.undo();
        ++undone;
        expectSound();
    }
    EXPECT_TRUE(model.segments->empty());
    EXPECT_FALSE(model.isProjectDirty.get());
    for (std::size_t i = 0; i < undone; ++i) {
        model.redo();
        expectSound();
    }
    EXPECT_EQ(model.segments.get(), edited);
    EXPECT_TRUE(model.isProjectDirty.get());

    // A new edit after an undo drops the redo history.
    model.undo();
    EXPECT_TRUE(model.canRedo.get());
    model.updateIn(0.2);
    EXPECT_FALSE(model.canRedo.get());
    expectSound();
}

TEST_F(EditorViewModelTest, HistoryKeepsTheLatestHundredStepsAndADragIsOneStep) {
    open(test::MediaFixtures::standard());
    for (int i = 1; i <= 101; ++i)
        model.updateIn(i * 0.01);
    // 101 edits against a limit of 100 steps push out the oldest one, which held IN at 0. Undoing
    // all the rest therefore stops at 0.01, the result of the first edit.
    EXPECT_EQ(model.undoCount(), EditorViewModel::undoLimit);
    while (model.canUndo)
        model.undo();
    EXPECT_NEAR(model.inPoint.get(), 0.01, 1e-12); // the first edit's own state is gone
    // The saved state can no longer be reached by undo, so the project stays dirty with an empty
    // history.
    EXPECT_TRUE(model.isProjectDirty.get());
    expectSound();

    model.updateIn(0.5);
    model.updateOut(2.0);
    const std::size_t before = model.undoCount();
    // Moves between begin and end share one undo step.
    model.beginBoundaryDrag();
    for (double t : {1.0, 1.5, 1.99, 2.5})
        model.updateIn(t);
    model.endBoundaryDrag();
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_EQ(model.outPoint.get(), 2.0); // no push while dragging
    // The last drag position, 2.5, lies past OUT at 2.0. A single updateIn would push OUT to the
    // end; during a drag IN stops one frame before OUT instead.
    EXPECT_NEAR(model.inPoint.get(), 2.0 - model.frameDuration(), 1e-9);
    // One undo skips the positions in between and returns to the point before the drag.
    model.undo();
    EXPECT_EQ(model.inPoint.get(), 0.5);
    expectSound();
}

TEST_F(EditorViewModelTest, BusyRulesGateCommandsAndUndo) {
    open(test::MediaFixtures::standard());
    bool modalOpen = false;
    // The predicate reads the local variable by reference, so flipping it makes the model busy or
    // free without another call.
    model.activity().add(EditorActivity::Kind::modal, QStringLiteral("test sheet"),
                         [&] { return modalOpen; });
    modalOpen = true;
    EXPECT_TRUE(model.isBusy());
    // An open sheet blocks commands but is not work in progress, hence the two separate questions.
    EXPECT_FALSE(model.isWorking());
    // While busy, commands are dropped silently: neither the range nor the list changes.
    model.updateIn(1.0);
    model.addSegment();
    EXPECT_EQ(model.inPoint.get(), 0);
    EXPECT_TRUE(model.segments->empty());
    modalOpen = false;

    model.updateIn(1.0);
    // A running export holds back undo as well; the step is kept and works once the flag is down.
    model.storeExporting(true);
    EXPECT_TRUE(model.isWorking());
    model.undo();
    EXPECT_EQ(model.inPoint.get(), 1.0);
    model.storeExporting(false);
    model.undo();
    EXPECT_EQ(model.inPoint.get(), 0);
    expectSound();
}

TEST_F(EditorViewModelTest, SelectionChangesEndTheGestureOfTheOldKindOnly) {
    std::map<Kind, int> ended;
    // Each handler counts how often the selection of its kind is ended. Kind::speed gets none, as
    // it is only used below to clear a kind that is not selected.
    for (Kind kind : {Kind::text, Kind::blur, Kind::media, Kind::webcamReveal})
        model.activity().setSelectionEnd(kind, [&ended, kind] { ++ended[kind]; });
    int notifications = 0;
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] { ++notifications; });
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    model.setSelectedTimelineID(a, Kind::text); // nothing selected before: no end
    EXPECT_TRUE(ended.empty());
    // Starts the count afresh, because the first selection may have notified.
    notifications = 0;
    model.setSelectedTimelineID(a, Kind::text); // the same item: no change, no notification
    EXPECT_EQ(notifications, 0);
    model.setSelectedTimelineID(b, Kind::text); // another item of the same kind
    EXPECT_TRUE(ended.empty());
    model.setSelectedTimelineID(std::nullopt, Kind::speed); // clearing another kind: nothing
    EXPECT_EQ(model.selectedTimelineID(Kind::text), b);
    // Moving from text to blur ends the text gesture once, even though another text item had been
    // selected in between.
    model.setSelectedTimelineID(a, Kind::blur);
    EXPECT_EQ(ended[Kind::text], 1);
    model.setSelectedTimelineID(a, Kind::media);
    model.setSelectedTimelineID(b, Kind::webcamReveal);
    EXPECT_EQ(ended[Kind::blur], 1);
    EXPECT_EQ(ended[Kind::media], 1);
    // Clearing ends the gesture of the last kind, just as switching to another kind does.
    model.clearTimelineSelection();
    EXPECT_EQ(ended[Kind::webcamReveal], 1);
    EXPECT_FALSE(model.hasTimelineSelection());
}

TEST_F(EditorViewModelTest, SavedProjectReopensEqual) {
    const QString source = copyOf(test::MediaFixtures::standard(), QStringLiteral("a/талк.mp4"));
    open(source);
    model.updateIn(0.4);
    model.updateOut(2.0);
    model.addSegment();
    model.renameSegment(model.segments.get()[0].id, QStringLiteral("Начало"));
    model.updateIn(1.0);
    model.updateOut(2.5);
    // These three settings are changed from their usual values so that the reopened project can
    // show that they were stored.
    model.storeSelectionOriginalAudioMuted(true);
    model.storeExportMode(ExportMode::precise);
    model.storeFragmentExportMode(FragmentExportMode::joined);
    EXPECT_TRUE(model.isProjectDirty.get());

    const QString project = folder.filePath(QStringLiteral("a/talk.morvane"));
    saveAnswer = project;
    model.saveProject(false);
    // The proposed name comes from the source's base name, with its non-Latin letters kept, and
    // not from the path that is finally chosen.
    EXPECT_EQ(savePanelTitles, QStringList{QStringLiteral("Сохранить проект|талк.morvane")});
    EXPECT_EQ(model.projectURL.get(), project);
    EXPECT_FALSE(model.isProjectDirty.get());
    // No temporary file may remain beside the project after a save. The names begin with a dot, so
    // the listing has to include hidden files.
    EXPECT_TRUE(
        QDir(folder.filePath(QStringLiteral("a")))
            .entryList(QStringList{QStringLiteral(".Morvane-*")}, QDir::Hidden | QDir::Files)
            .isEmpty());
    expectSound();

    // A change and its undo: dirty, then clean against the saved state.
    model.updateIn(1.2);
    EXPECT_TRUE(model.isProjectDirty.get());
    model.undo();
    EXPECT_FALSE(model.isProjectDirty.get());

    const CowVector<ClipSegment> savedSegments = model.segments;
    model.closeVideo();
    EXPECT_FALSE(model.sourceURL->has_value());
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise); // survives clearing
    // Unlike the export mode, the fragment mode goes back to its default when the document is
    // closed.
    EXPECT_EQ(model.fragmentExportMode.get(), FragmentExportMode::separate);
    expectSound();

    // Moves the mode away from the saved one; otherwise the value that survived closing would hide
    // a project that fails to restore it.
    model.storeExportMode(ExportMode::lossless);
    open(project);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_EQ(model.sourceURL.get(), source);
    EXPECT_EQ(model.projectURL.get(), project);
    EXPECT_EQ(model.inPoint.get(), 1.0);
    EXPECT_EQ(model.outPoint.get(), 2.5);
    EXPECT_EQ(model.segments.get(), savedSegments);
    EXPECT_TRUE(model.selectionOriginalAudioMuted.get());
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise);
    EXPECT_EQ(model.fragmentExportMode.get(), FragmentExportMode::joined);
    EXPECT_FALSE(model.isProjectDirty.get());
    // Reopening starts a fresh history, and the selected fragment is not part of what is restored.
    EXPECT_FALSE(model.canUndo.get());
    EXPECT_FALSE(model.selectedSegmentID->has_value());
    expectSound();

    // Saving again writes to the same file without asking; saving onto the source is refused.
    model.updateIn(0.8);
    model.saveProject(false);
    EXPECT_EQ(savePanelTitles.size(), 1);
    EXPECT_FALSE(model.isProjectDirty.get());
    const QByteArray videoBytes = readText(source);
    // The true argument asks for a destination even though the project already has one. Choosing
    // the source video must leave its bytes, the project path and the dirty state as they were.
    saveAnswer = source;
    model.updateIn(0.4);
    model.saveProject(true);
    EXPECT_EQ(readText(source), videoBytes);
    EXPECT_EQ(model.projectURL.get(), project);
    EXPECT_TRUE(model.isProjectDirty.get());
}

TEST_F(EditorViewModelTest, AFailedSaveKeepsTheOldFileAndTheDirtyState) {
    open(test::MediaFixtures::standard());
    const QString project = folder.filePath(QStringLiteral("keep.morvane"));
    saveAnswer = project;
    // Puts a good file on disk first, so that the failed save has something it could destroy.
    model.saveProject(false);
    const QByteArray saved = readText(project);
    ASSERT_FALSE(saved.isEmpty());

    // A number that is not finite cannot be written.
    ClipSegment broken;
    broken.name = QStringLiteral("x");
    // JSON has no number for infinity, so the project cannot be encoded. The save must report this
    // and leave the earlier file byte for byte the same.
    broken.end = std::numeric_limits<double>::infinity();
    model.storeSegments(CowVector<ClipSegment>({broken}));
    model.markDirty();
    model.saveProject(false);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось сохранить проект"));
    EXPECT_EQ(readText(project), saved);
    EXPECT_TRUE(model.isProjectDirty.get());

    // A destination inside a regular file cannot be written either.
    model.storeSegments(CowVector<ClipSegment>());
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
    // Treats the project file as if it were a folder, so nothing can be created there. The project
    // must keep its old path, not adopt the one that failed.
    saveAnswer = project + QStringLiteral("/inside.morvane");
    model.updateIn(1.0);
    model.saveProject(true);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.projectURL.get(), project);
    EXPECT_TRUE(model.isProjectDirty.get());
}

TEST_F(EditorViewModelTest, SavingIsRefusedWhileBusyExceptForAudioPreparationAlone) {
    open(test::MediaFixtures::standard());
    const QString project = folder.filePath(QStringLiteral("busy.morvane"));
    saveAnswer = project;
    model.updateIn(1.0);
    // With both flags up the export blocks saving before a panel is even shown; with audio
    // preparation alone the save goes through.
    model.storePreparingVideoAudio(true);
    model.storeExporting(true);
    model.saveProject(false);
    EXPECT_FALSE(QFile::exists(project));
    EXPECT_TRUE(savePanelTitles.isEmpty());
    model.storeExporting(false);
    model.saveProject(false);
    EXPECT_TRUE(QFile::exists(project));
    EXPECT_FALSE(model.isProjectDirty.get());
    model.storePreparingVideoAudio(false);

    model.closeVideo();
    model.saveProject(false); // no source: nothing
    // Still one title, from the successful save above: without a source the panel is not opened.
    EXPECT_EQ(savePanelTitles.size(), 1);
}

TEST_F(EditorViewModelTest, CloseAndQuitQuestions) {
    open(test::MediaFixtures::standard());
    EXPECT_TRUE(model.requestClose()); // clean: no question
    EXPECT_EQ(discardQuestions, 0);

    open(test::MediaFixtures::standard());
    model.updateIn(1.0);
    discardAnswer = DiscardChangesAnswer::cancel;
    model.closeVideo();
    EXPECT_TRUE(model.sourceURL->has_value());
    // Save is chosen, but saveAnswer is empty, so the panel counts as cancelled. Closing must not
    // go on as if the project had been saved.
    discardAnswer = DiscardChangesAnswer::save; // the save panel is cancelled: kept
    model.closeVideo();
    EXPECT_TRUE(model.sourceURL->has_value());
    EXPECT_EQ(savePanelTitles.size(), 1);
    // Quitting asks the same question, and the cancelled panel stops it too.
    EXPECT_FALSE(model.requestClose());

    model.storeExporting(true);
    // Work in progress is checked before unsaved changes: the user is told to wait and is not
    // asked about discarding.
    EXPECT_FALSE(model.requestClose());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Дождитесь завершения операции")});
    model.closeVideo(); // busy: nothing, no question
    EXPECT_TRUE(model.sourceURL->has_value());
    model.storeExporting(false);

    // Discard closes the document without saving and clears its history and dirty state along with
    // it.
    discardAnswer = DiscardChangesAnswer::discard;
    model.closeVideo();
    EXPECT_FALSE(model.sourceURL->has_value());
    EXPECT_FALSE(model.canUndo.get());
    EXPECT_FALSE(model.isProjectDirty.get());
    expectSound();
}

TEST_F(EditorViewModelTest, ProjectWhoseSourceMovedBesideIt) {
    const QString source = copyOf(test::MediaFixtures::standard(), QStringLiteral("old/clip.mp4"));
    open(source);
    model.updateIn(0.8);
    saveAnswer = folder.filePath(QStringLiteral("old/clip.morvane"));
    model.saveProject(false);
    model.closeVideo();
    // Renames the folder that holds both files. The absolute source path in the project is now
    // wrong, while its place beside the project is still right.
    ASSERT_TRUE(QDir(folder.path()).rename(QStringLiteral("old"), QStringLiteral("new")));

    open(folder.filePath(QStringLiteral("new/clip.morvane")));
    EXPECT_EQ(model.sourceURL.get(), folder.filePath(QStringLiteral("new/clip.mp4")));
    EXPECT_EQ(model.inPoint.get(), 0.8);
    // The source was found without asking the user for it.
    EXPECT_TRUE(openPanelTitles.isEmpty());
    expectSound();
}

TEST_F(EditorViewModelTest, RefusedProjectsLeaveThePreviousDocument) {
    const QString source = copyOf(test::MediaFixtures::standard(), QStringLiteral("v.mp4"));
    open(source);
    saveAnswer = folder.filePath(QStringLiteral("good.morvane"));
    model.saveProject(false);
    const QByteArray good = readText(*saveAnswer);
    // Gives the open document a state that the file does not have, so the checks below can tell
    // whether it was really kept.
    model.updateIn(1.0); // unsaved change of the open document
    // Lets the load get past the question about unsaved changes; what protects the document then
    // is that a refused project commits nothing.
    discardAnswer = DiscardChangesAnswer::discard;

    QByteArray newer = QString::fromUtf8(good)
                           .replace(QRegularExpression(QStringLiteral("\"version\"\\s*:\\s*23")),
                                    QStringLiteral("\"version\": 24"))
                           .toUtf8();
    // Makes sure that the version was really replaced; with unchanged text the loop would open a
    // good project.
    ASSERT_NE(newer, good);
    const QString invalid = MorvaneError(MorvaneError::Case::invalidProject).errorDescription();
    // One project is intact apart from its version, the other is cut off in the middle. No exact
    // message is demanded for the second.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases{
        {newer, invalid},
        {good.left(good.size() / 2), std::nullopt},
    };
    for (const auto& [text, message] : cases) {
        const QString path = folder.filePath(QStringLiteral("bad.morvane"));
        writeText(path, text);
        model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
        open(path);
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось открыть проект"));
        if (message) {
            EXPECT_EQ(model.alert.get()->message, *message);
        }
        EXPECT_EQ(model.sourceURL.get(), source);
        EXPECT_EQ(model.inPoint.get(), 1.0);
        EXPECT_TRUE(model.isProjectDirty.get());
        expectSound();
    }
}

TEST_F(EditorViewModelTest, AProjectFailingItsChecksAfterTheVideoLoadedLeavesAClosedDocument) {
    const QString source = copyOf(test::MediaFixtures::standard(), QStringLiteral("w.mp4"));
    open(source);
    saveAnswer = folder.filePath(QStringLiteral("long.morvane"));
    model.saveProject(false);
    // A fragment two seconds past the end of the three-second source.
    QString text = QString::fromUtf8(readText(*saveAnswer));
    // Allows for any spacing in the written JSON, and the check below stops the test if the saved
    // project has no empty list to replace.
    const QRegularExpression emptyList(QStringLiteral("\"segments\"\\s*:\\s*\\[\\s*\\]"));
    ASSERT_TRUE(text.contains(emptyList));
    // The fragment runs from 1 to 5, which is a valid range in itself. That it is too long shows
    // only once the duration of the video is known, so the refusal comes late in the load.
    text.replace(emptyList,
                 QStringLiteral("\"segments\": [{\"id\": \"00000000-0000-4000-8000-000000000001\", "
                                "\"name\": \"x\", \"start\": 1, \"end\": 5}]"));
    writeText(*saveAnswer, text.toUtf8());
    model.closeVideo();

    open(*saveAnswer);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message,
              MorvaneError(MorvaneError::Case::invalidProject).errorDescription());
    // By then the video has been loaded, so the model must end empty; a half-restored document
    // could be saved over the project.
    EXPECT_FALSE(model.sourceURL->has_value());
    EXPECT_FALSE(model.projectURL->has_value());
    EXPECT_FALSE(model.isProjectDirty.get());
    EXPECT_TRUE(model.segments->empty());
    saveAnswer = folder.filePath(QStringLiteral("over.morvane"));
    model.saveProject(true); // nothing to save over the original
    EXPECT_FALSE(QFile::exists(*saveAnswer));
    expectSound();
}

TEST_F(EditorViewModelTest, AMissingSourceIsAskedFor) {
    const QString source = copyOf(test::MediaFixtures::standard(), QStringLiteral("gone/s.mp4"));
    open(source);
    model.updateIn(0.4);
    const QString project = folder.filePath(QStringLiteral("p.morvane"));
    saveAnswer = project;
    model.saveProject(false);
    model.closeVideo();
    const QString moved = folder.filePath(QStringLiteral("found.mp4"));
    // The new name and folder keep the source from being found beside the project, so only the
    // user can point to it.
    ASSERT_TRUE(QFile::rename(source, moved));

    openAnswer = std::nullopt; // cancelled: nothing shown, nothing opened
    open(project);
    EXPECT_EQ(openPanelTitles, QStringList{QStringLiteral("Укажите исходное видео для проекта")});
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(model.sourceURL->has_value());

    // The chosen file replaces the stored source, while the range and the project path still come
    // from the project.
    openAnswer = moved;
    open(project);
    EXPECT_EQ(model.sourceURL.get(), moved);
    EXPECT_EQ(model.inPoint.get(), 0.4);
    EXPECT_EQ(model.projectURL.get(), project);
    expectSound();
}

// A stored path is replaced only when no file is there and the map names it; media take the
// standardised candidate even when it is missing, added audio only when it exists, and the
// webcam recording takes the candidate as written.
TEST(ProjectRestoreTest, MissingPathsAreFoundAgainByTheRuleOfTheirKind) {
    // Maps a stored absolute path to one relative to the project folder. The detour through ".."
    // shows which rules standardise the result: /p/m/../m/a.mov or /p/m/a.mov.
    const std::map<QString, QString> map{
        {QStringLiteral("/gone/a.mov"), QStringLiteral("m/../m/a.mov")}};
    // The set stands in for the disk: a path exists if it is listed there.
    const auto resolve = [&](ProjectRestore::PathRule rule, std::set<QString> files,
                             const QString& stored) {
        return ProjectRestore::resolvedPath(
            stored, map, QStringLiteral("/p"), rule,
            [&](const QString& path) { return files.contains(path); });
    };
    const QString gone = QStringLiteral("/gone/a.mov");
    const QString candidate = QStringLiteral("/p/m/a.mov");
    struct Case {
        ProjectRestore::PathRule rule;
        std::set<QString> files;
        QString expected;
    };
    // Read each row as rule, existing files, result. In the second row both files exist and the
    // stored path wins; in the third the audio candidate is missing, so the stored path is kept
    // even though it is missing too.
    const std::vector<Case> cases{
        {ProjectRestore::mediaPaths, {}, candidate},
        {ProjectRestore::mediaPaths, {gone, candidate}, gone},
        {ProjectRestore::audioPaths, {}, gone},
        {ProjectRestore::audioPaths, {candidate}, candidate},
        {ProjectRestore::webcamPath, {}, QStringLiteral("/p/m/../m/a.mov")},
    };
    for (const Case& each : cases)
        EXPECT_EQ(resolve(each.rule, each.files, gone), each.expected)
            << each.expected.toStdString();
    // This path is missing but has no entry in the map, so it comes back unchanged.
    EXPECT_EQ(resolve(ProjectRestore::mediaPaths, {}, QStringLiteral("/other.mov")),
              QStringLiteral("/other.mov"));
}

TEST(ProjectRestoreTest, ChecksBeforeLoading) {
    // True only for the invalidProject error. A project that passes or fails with another
    // MorvaneError gives false, and an exception of another type reaches the test framework as a
    // failure.
    const auto refused = [](const EditorProject& project) {
        try {
            ProjectRestore::checkBeforeLoading(project);
            return false;
        } catch (const MorvaneError& error) {
            return error.errorCase() == MorvaneError::Case::invalidProject;
        }
    };
    EditorProject good;
    good.outPoint = 2;
    EXPECT_FALSE(refused(good));
    // The nearest versions outside the accepted range, one below and one above.
    for (std::int64_t version : {std::int64_t{0}, EditorProject::currentVersion + 1}) {
        EditorProject project = good;
        project.version = version;
        EXPECT_TRUE(refused(project)) << version;
    }
    EditorProject empty = good;
    // An OUT of 0 leaves nothing to show and is refused, but the same project passes once it
    // carries a base timeline.
    empty.outPoint = 0;
    EXPECT_TRUE(refused(empty));
    empty.baseTimeline = BaseTimeline{};
    EXPECT_FALSE(refused(empty));
    EditorProject negative = good;
    negative.inPoint = -1;
    EXPECT_TRUE(refused(negative));
    ClipSegment segment;
    segment.name = QStringLiteral("a");
    // Start equals end, so the fragment has no length.
    segment.start = 1;
    segment.end = 1;
    EditorProject emptyFragment = good;
    emptyFragment.segments = CowVector<ClipSegment>({segment});
    EXPECT_TRUE(refused(emptyFragment));
    // The fragment is valid now, from 1 to 2. Putting it in twice repeats its id, and that alone
    // causes the refusal.
    segment.end = 2;
    EditorProject twins = good;
    twins.segments = CowVector<ClipSegment>({segment, segment});
    EXPECT_TRUE(refused(twins));
}

TEST(EditorLoadTest, ASupersededLoadCommitsNothingAndShowsNoAlert) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/slow-XXXXXX"));
    test::FakeProgram slowProbe;
    // The probe fails only after 1.5 s, which leaves time to cancel the load while it is still
    // waiting for the answer.
    slowProbe.sleepSeconds = 1.5;
    slowProbe.exitCode = 1;
    slowProbe.standardError = QStringLiteral("probe failed");
    const QString probe = slowProbe.write(folder.path(), QStringLiteral("ffprobe"));
    EditorViewModel model{test::editorOptions([probe] {
        MediaTools tools = ToolLocator::locateMediaTools();
        tools.ffprobe = probe;
        return tools;
    })};

    // The load runs on its own token, so only the document identity tells it that it is stale.
    QCoro::Task<void> load =
        model.loadVideo(test::MediaFixtures::standard(), std::nullopt, CancellationToken::create());
    // The task runs up to its first wait as soon as it is created, so the flag is up before the
    // event loop turns.
    EXPECT_TRUE(model.isLoadingVideo.get());
    model.cancelLoading();
    EXPECT_FALSE(model.isLoadingVideo.get());
    // Waits until the late failure has come back to the cancelled load, which must then neither
    // raise an alert nor touch the loading flag.
    test::waitForTask(std::move(load));
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(model.isLoadingVideo.get());
    EXPECT_FALSE(model.sourceURL->has_value());

    // The same probe for the current document does raise the alert.
    test::waitForTask(model.loadVideo(test::MediaFixtures::standard(), std::nullopt,
                                      CancellationToken::create()));
    // Shows that the silence above came from the cancelling and not from a probe failure that goes
    // unreported.
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось открыть видео"));
    EXPECT_FALSE(model.isLoadingVideo.get());
}

TEST(EditorLoadTest, TheEngineReadsTheFileWhileItIsProbed) {
    // The probe answers only once the engine's item for the file is ready (or after 5 s), and
    // notes whether it had to wait that long.
    QTemporaryDir folder;
    // The engine's side creates the first file. The probe script creates the second, and only if
    // it saw the first in time.
    const QString ready = folder.filePath(QStringLiteral("item-ready"));
    const QString answered = folder.filePath(QStringLiteral("answered-after-item"));
    const QString probe = folder.filePath(QStringLiteral("ffprobe"));
    const std::optional<QString> realProbe = ToolLocator::locateMediaTools().ffprobe;
    ASSERT_TRUE(realProbe.has_value());
    QFile script(probe);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Polls 100 times with pauses of 0.05 s, about 5 s in all, then hands its arguments to the
    // real ffprobe. If the model opened the engine's item only after probing, the loop would run
    // out and the second file would be missing.
    script.write(QStringLiteral("#!/bin/bash\n"
                                "for i in $(seq 1 100); do\n"
                                "  if [ -e '%1' ]; then touch '%2'; break; fi\n"
                                "  sleep 0.05\n"
                                "done\n"
                                "exec '%3' \"$@\"\n")
                     .arg(ready, answered, *realProbe)
                     .toUtf8());
    // Closed before the load, since the script must be complete on disk and Linux refuses to
    // execute a file that is open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    EditorViewModel::Options options = test::editorOptions([probe] {
        MediaTools tools = ToolLocator::locateMediaTools();
        tools.ffprobe = probe;
        return tools;
    });
    std::shared_ptr<av::PlayerItem> made;
    // Wraps the creation of the item to keep a pointer to it and to signal the script once it is
    // ready to play; opening the file for writing is enough to create it.
    options.playerItemForFile = [&made, ready](const QString& path) {
        made = av::PlayerItem::forFile(path);
        QObject::connect(made.get(), &av::PlayerItem::statusChanged, [ready](auto status) {
            if (status == av::PlayerItem::Status::readyToPlay)
                QFile(ready).open(QIODevice::WriteOnly);
        });
        return made;
    };
    EditorViewModel model{std::move(options)};
    test::waitForTask(model.loadVideo(test::MediaFixtures::standard(), std::nullopt,
                                      CancellationToken::create()));
    EXPECT_TRUE(QFile::exists(answered));
    ASSERT_TRUE(model.sourceURL->has_value());
    ASSERT_TRUE(made);
    // The item opened during the probe is the one the player ends up with, so the file is not
    // opened a second time.
    EXPECT_EQ(model.player().currentItem(), made);
    EXPECT_FALSE(model.alert->has_value());
    // Key frame analysis may go on after the load task has ended. Waiting lets it finish before
    // the model and the folder with the probe script are destroyed.
    waitUntil([&] { return !model.isAnalyzingKeyframes; });
}

TEST(EditorLoadTest, RemoteAddressesAreRefusedAndRecentDocumentsAreNoted) {
    // The list belongs to no single model, so entries from earlier runs have to go before the
    // first place is checked.
    RecentDocuments::clear();
    EditorViewModel::Options options = test::editorOptions();
    options.recordRecentDocuments = true;
    EditorViewModel model{std::move(options)};
    test::waitForTask(model.loadVideo(QStringLiteral("https://example.com/v.mp4"), std::nullopt,
                                      CancellationToken::create()));
    ASSERT_TRUE(model.alert->has_value());
    // A remote address gets a title of its own, about a file and not about a video.
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось открыть файл"));
    // Asks for audio stream 7 in a file without sound: the load succeeds and the selection stays
    // empty instead of keeping an index that does not exist.
    test::waitForTask(
        model.loadVideo(test::MediaFixtures::noAudio(), 7, CancellationToken::create()));
    EXPECT_EQ(RecentDocuments::paths().value(0), test::MediaFixtures::noAudio());
    EXPECT_FALSE(model.selectedAudioStreamIndex->has_value());
    waitUntil([&] { return !model.isAnalyzingKeyframes; });
}

TEST(EditorLoadTest, KeyFramesComeFromTheVideosOwnIndexWithoutFfprobe) {
    EditorViewModel model{test::editorOptions([] {
        MediaTools tools = ToolLocator::locateMediaTools();
        // Without ffprobe the key frames must come from another reader, and the results have to
        // match those of the test with all tools.
        tools.ffprobe.reset();
        return tools;
    })};
    test::waitForTask(model.loadVideo(test::MediaFixtures::standard(), std::nullopt,
                                      CancellationToken::create()));
    ASSERT_TRUE(waitUntil([&] { return !model.isAnalyzingKeyframes; }));
    ASSERT_TRUE(model.sourceURL->has_value());
    ASSERT_EQ(model.keyframes->size(), 8u);
    // The eighth key frame: 7 × 0.4 = 2.8.
    EXPECT_NEAR(model.keyframes.get()[7], 2.8, 1e-3);
    EXPECT_EQ(model.keyframeStatusText(), QStringLiteral("8 ключевых кадров"));
    EXPECT_FALSE(model.alert->has_value());
}

TEST(EditorLoadTest, ACutDownloadOpensWithTheLengthItHolds) {
    EditorViewModel model{test::editorOptions()};
    test::waitForTask(
        model.loadVideo(test::OddMedia::cutMp4(), std::nullopt, CancellationToken::create()));
    ASSERT_TRUE(waitUntil([&] { return !model.isAnalyzingKeyframes; }));
    ASSERT_TRUE(model.sourceURL->has_value());
    // The header says 10 s; the first 30 % of the bytes hold about 3 s.
    EXPECT_GT(model.duration(), 2.0);
    // The bounds are wide around 3 s, but they rule out the 10 s from the header.
    EXPECT_LT(model.duration(), 4.5);
    EXPECT_EQ(model.outPoint.get(), model.duration());
    ASSERT_FALSE(model.keyframes->empty());
    // Key frames past the cut would point to pictures that the file does not hold.
    EXPECT_LT(model.keyframes->back(), model.duration());
}

TEST(EditorLoadTest, FilesStartingLateOpenWithTheLengthOfTheirMedia) {
    // Timestamps from 1.46 s (a transport stream) and from 10 s and 1000 s (Matroska, whose
    // duration counts from timestamp 0): each holds 10 s of picture and a little more sound.
    for (const QString& file :
         {test::OddMedia::transportStream(), test::OddMedia::matroskaOffsetBy(10),
          test::OddMedia::matroskaOffsetBy(1000)}) {
        // Names the file in any failure, as the three share the same checks.
        SCOPED_TRACE(file.toStdString());
        EditorViewModel model{test::editorOptions()};
        test::waitForTask(model.loadVideo(file, std::nullopt, CancellationToken::create()));
        ASSERT_TRUE(waitUntil([&] { return !model.isAnalyzingKeyframes; }));
        ASSERT_TRUE(model.sourceURL->has_value());
        // The same length for all three files, so the start offset is taken out even when it is
        // 1000 s.
        EXPECT_NEAR(model.duration(), 10.02, 0.01);
        EXPECT_EQ(model.outPoint.get(), model.duration());
        // Key frames every 2 s from the picture's first frame, on the same axis.
        ASSERT_EQ(model.keyframes->size(), 5u);
        // The picture begins about 0.02 s into the media, so the second key frame is at 0.02 + 2 =
        // 2.02 and the fifth at about 8.02.
        EXPECT_NEAR(model.keyframes->at(1), 2.02, 0.01);
    }
}

} // namespace
} // namespace morvane
