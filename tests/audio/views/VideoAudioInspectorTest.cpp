/*
 * Drives the real widgets of a VideoAudioInspector with clicks, keys and drags, then checks both
 * what the editor model stores and what the page shows. The fixture opens a copied video; a test
 * typically puts in its own clips with arrange, picks one with select, makes a gesture and reads
 * the result through stored, child and shown. Gestures that must form a single undo step go
 * through roundTrip, which also undoes and redoes them. The counts of preparations and posted
 * notifications run on through a test, so they are compared with a value taken before the gesture.
 */
#include "audio/views/VideoAudioInspector.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioClipRow.h"
#include "audio/views/VideoAudioDuckingSection.h"
#include "audio/views/VideoAudioInteraction.h"
#include "audio/views/VideoAudioRenamePopover.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/NotificationCenter.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane {
namespace {

using test::clipOf;
using test::waitUntil;

constexpr double frame = 1.0 / 30; // the standard fixture's frame

// The audio page on a real editor with the standard 3 s, 30 fps fixture (a 1 kHz tone as its
// sound) and the null audio output. The preparation's entry is counted instead of run, the
// open panels are answered by the test, and the finish-entry notification is counted.
class VideoAudioInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mp4"));
        // Each test opens its own copy in the temporary folder, so the shared fixture video is not
        // the file the editor works on.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        // The model must be idle before the hook below is replaced; work still running from the
        // load could otherwise end up in the count of preparations.
        settle();
        audio().prepareVideoAudioPreview = [this] { ++preparations; };
        model.playback().setVideoAudioPlayback(nullptr);
        // The lambda reads the member when the panel is asked for, not now, so a test can set its
        // answer any time before it clicks the import button.
        model.dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel&) { return chosen; };
        inspector = std::make_unique<VideoAudioInspector>(model, audio());
        // The page gets a fixed size and is shown because the drag tests work out their pointer
        // positions from the laid-out size of the controls.
        inspector->resize(320, 900);
        inspector->show();
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // Looked up in the model's registry on each call, so the tests and the page work on the same
    // editing component.
    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    std::vector<VideoAudioClip> clips() const {
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    }
    // Finds a clip by the fixture id made from n and returns a copy, so a value read before a
    // gesture does not follow later changes; call it again to see them.
    VideoAudioClip stored(int n) const {
        for (const VideoAudioClip& clip : clips())
            if (clip.id == test::clipID(n))
                return clip;
        // A missing clip fails the test without stopping it: the caller goes on with a default
        // clip, so further failed checks after this message may only be its consequence.
        ADD_FAILURE() << "no clip " << n;
        return {};
    }

    // Replaces the whole clip list directly in the model instead of going through an editing
    // command. Tests that count undo steps take their starting count after this call, so the setup
    // cannot be mistaken for the gesture's step.
    void arrange(std::vector<VideoAudioClip> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(std::move(list)));
        // The selected segment is brought in line with the new list before the page is redrawn
        // from the model.
        model.syncSelectedSegment();
        inspector->refresh();
    }
    // Goes through the editing command, which also closes an adjustment that is still open, unlike
    // a plain change of the selected id.
    void select(const QUuid& id) {
        audio().selectVideoAudio(id);
        inspector->refresh();
    }

    template <class T> T& child(const QString& name) {
        T* found = inspector->findChild<T*>(name);
        // The result is a reference and cannot express "not found", so a wrong object name or
        // widget type throws, with the name as the message, rather than dereferencing null.
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks for visibility relative to the page, so the answer depends on the widget and the
    // parents between it and the page, not on whether the page's own window is on screen.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }

    // Runs a gesture that must be one undo step, then checks undo and redo with `expect`.
    void roundTrip(const std::function<void()>& gesture,
                   const std::function<void(bool done)>& expect) {
        // The count is taken before the gesture, which therefore has to open and close its whole
        // edit inside the callback. A drag that stored one step per move would give more than one
        // and fail below.
        const std::size_t undos = model.undoCount();
        gesture();
        inspector->refresh();
        EXPECT_EQ(model.undoCount(), undos + 1);
        expect(true);
        EXPECT_EQ(model.checkInvariants(), QStringList());
        model.undo();
        inspector->refresh();
        // After the undo the callback must describe the state from before the gesture, so each
        // expectation needs both a "done" and a "not done" value. The model's invariants are
        // checked in all three states.
        expect(false);
        EXPECT_EQ(model.checkInvariants(), QStringList());
        model.redo();
        inspector->refresh();
        expect(true);
        EXPECT_EQ(model.checkInvariants(), QStringList());
    }

    QTemporaryDir folder;
    // Declared after the folder and before the page: members are destroyed in reverse order, so
    // the page goes first, then the model it refers to, and the folder with the opened file last.
    EditorViewModel model{test::editorOptions()};
    QString source;
    int preparations = 0;
    std::optional<QString> chosen;
    // Records every notification posted to the default center, not just the finish-entry one,
    // which is why tests compare the growth of the count around a single action.
    QSignalSpy finishes{&NotificationCenter::defaultCenter(), &NotificationCenter::posted};
    std::unique_ptr<VideoAudioInspector> inspector;
};

// ---------------------------------------------------------------------------------------------
// Rows

TEST(VideoAudioInspectorWithoutSource, ShowsNoPrimaryRowButTheHint) {
    EditorViewModel model{test::editorOptions()};
    VideoAudioInspector inspector(model, model.componentRegistry().get<VideoAudioEditing>());
    // isVisible is true only when all parents are shown too, so without this call the check for
    // the hint could not pass.
    inspector.show();
    EXPECT_FALSE(inspector.findChild<QWidget*>(QStringLiteral("videoAudio.primary"))->isVisible());
    EXPECT_TRUE(inspector.findChild<QWidget*>(QStringLiteral("videoAudio.hint"))->isVisible());
    EXPECT_FALSE(inspector.findChild<QWidget*>(QStringLiteral("videoAudio.gain"))->isVisible());
}

TEST_F(VideoAudioInspectorTest, TheAddButtonStaysUsableUpTo127Clips) {
    // Both sides of the limit: with 127 clips there is room for one more and the button is
    // enabled, with 128 it is not.
    for (const int count : {127, 128}) {
        SCOPED_TRACE(count);
        std::vector<VideoAudioClip> list;
        for (int n = 1; n <= count; ++n)
            list.push_back(clipOf(n, 0, 1));
        arrange(list);
        EXPECT_EQ(child<QPushButton>(QStringLiteral("videoAudio.import")).isEnabled(),
                  count == 127);
    }
}

TEST_F(VideoAudioInspectorTest, ABlankNameShowsTheFileNameEverywhere) {
    VideoAudioClip clip = clipOf(1, 0.5, 1.5);
    // Spaces rather than an empty string, so the fallback has to treat a name of white space alone
    // as blank. The title then comes from the last part of the path, here Песня.wav.
    clip.name = QStringLiteral("   ");
    clip.sourcePath = QStringLiteral("/nowhere/Песня.wav");
    arrange({clip});
    VideoAudioClipRow& row = *inspector->row(clip.id);
    EXPECT_EQ(VideoAudioClipRow::displayTitle(clip), QStringLiteral("Песня.wav"));
    EXPECT_EQ(row.selectButton().accessibleName(), QStringLiteral("Выбрать аудио: Песня.wav"));
    EXPECT_EQ(row.renameButton().toolTip(), QStringLiteral("Переименовать «Песня.wav»"));
    EXPECT_EQ(row.renameButton().accessibleName(),
              QStringLiteral("Переименовать аудио: Песня.wav"));
    EXPECT_EQ(row.removeButton().toolTip(), QStringLiteral("Удалить «Песня.wav»"));
    EXPECT_EQ(row.removeButton().accessibleName(), QStringLiteral("Удалить аудио: Песня.wav"));
}

TEST_F(VideoAudioInspectorTest, ASwitchedOffClipIsDimmedAndItsMenuSwitchesItOn) {
    VideoAudioClip clip = clipOf(1, 0.5, 1.5);
    clip.enabled = false;
    // The second clip stays on as the control: it shows that the dimming follows the clip's own
    // switch and is not applied to the whole list.
    arrange({clip, clipOf(2, 1, 2)});
    VideoAudioClipRow& off = *inspector->row(clip.id);
    VideoAudioClipRow& on = *inspector->row(test::clipID(2));
    EXPECT_TRUE(off.showsPause());
    EXPECT_DOUBLE_EQ(off.selectOpacity(), 0.55);
    EXPECT_FALSE(on.showsPause());
    EXPECT_DOUBLE_EQ(on.selectOpacity(), 1.0);
    // The menu is held here for the rest of the test because the gesture below triggers one of its
    // actions.
    const std::unique_ptr<QMenu> menu = off.makeContextMenu();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Переименовать…"), QStringLiteral("Заменить аудиофайл…"),
                           QStringLiteral("Включить дорожку")}));
    // The third action is the switch, as the list of texts above confirms. The row references stay
    // usable through the undo and redo because rows are kept by clip id across redraws.
    roundTrip([&] { menu->actions().at(2)->trigger(); },
              [&](bool done) {
                  EXPECT_EQ(stored(1).enabled, done);
                  EXPECT_EQ(off.showsPause(), !done);
              });
}

TEST_F(VideoAudioInspectorTest, RowsAreKeptByClipIdAcrossRedraws) {
    arrange({clipOf(1, 0, 1), clipOf(2, 1, 2)});
    VideoAudioClipRow* second = inspector->row(test::clipID(2));
    // Clip 1 leaves, clip 3 arrives and clip 2 moves from the second place to the first. Comparing
    // pointers shows that clip 2's row is the same widget, not an equal new one, so references to
    // it survive a redraw.
    arrange({clipOf(2, 1, 2), clipOf(3, 2, 3)});
    EXPECT_EQ(inspector->row(test::clipID(2)), second);
    EXPECT_EQ(inspector->row(test::clipID(1)), nullptr);
    ASSERT_NE(inspector->row(test::clipID(3)), nullptr);
}

TEST_F(VideoAudioInspectorTest, ThePrimaryRowShowsItsTextAndDuckingButNoClipSettings) {
    // The primary sound has no entry in the clip list; it is selected through a reserved id, which
    // is why the clip's own file name, gain and start stay hidden while ducking is offered.
    inspector->findChild<QPushButton*>(QStringLiteral("videoAudio.primary"))->click();
    inspector->refresh();
    EXPECT_EQ(audio().selectedVideoAudioID(), VideoAudioClip::primaryMixID());
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.primaryText")));
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.ducking")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.fileName")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.gain")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.start")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.hint")));
}

// ---------------------------------------------------------------------------------------------
// Rename

TEST_F(VideoAudioInspectorTest, ATypedNameClearedAndDoneStaysAndUndoesInOneStep) {
    arrange({clipOf(1, 0.5, 1.5)});
    const int prepared = preparations;
    roundTrip(
        [&] {
            inspector->row(test::clipID(1))->renameButton().click();
            VideoAudioRenamePopover& popover = inspector->renamePopover();
            ASSERT_TRUE(popover.isVisible());
            EXPECT_EQ(popover.field().text(), QStringLiteral("Клип 1"));
            // Selecting the text first makes the typed letters replace the old name instead of
            // extending it.
            popover.field().selectAll();
            QTest::keyClicks(&popover.field(), QStringLiteral("Intro"));
            EXPECT_EQ(stored(1).name, QStringLiteral("Intro")) << "stored while typing";
            // The field is now emptied, but an empty text is not stored: the last name that was
            // typed, "Intro", has to survive the Done button.
            popover.field().selectAll();
            QTest::keyClick(&popover.field(), Qt::Key_Backspace);
            popover.doneButton().click();
            EXPECT_FALSE(popover.isVisible());
            EXPECT_FALSE(inspector->renamingID());
            EXPECT_FALSE(audio().isAdjustingVideoAudio);
        },
        [&](bool done) {
            // Undo goes straight back to the name from before the popover opened, not to "Intr" or
            // another state between key presses, because all the typing belongs to one adjustment.
            EXPECT_EQ(stored(1).name, done ? QStringLiteral("Intro") : QStringLiteral("Клип 1"));
        });
    // Read after roundTrip has also undone and redone the rename, so the count shows that neither
    // key presses nor undo and redo call for a preparation here.
    EXPECT_EQ(preparations, prepared + 1) << "prepared once, when the rename ended";
}

TEST_F(VideoAudioInspectorTest, SelectingAnotherRowWhileRenamingKeepsTheNameAndEndsTheRename) {
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.5, 2.5)});
    const std::size_t undos = model.undoCount();
    inspector->beginRename(test::clipID(1));
    // The text is appended to the old name, giving "Клип 1 B", so the rename must open with the
    // cursor at the end and nothing selected.
    QTest::keyClicks(&inspector->renamePopover().field(), QStringLiteral(" B"));
    ASSERT_TRUE(audio().isAdjustingVideoAudio);
    const qsizetype posted = finishes.count();
    // One click has to do two things in order: finish the rename through the notification, with
    // its adjustment closed, and then select the other clip. Only the rename adds an undo step.
    inspector->row(test::clipID(2))->selectButton().click();
    EXPECT_EQ(finishes.count(), posted + 1);
    EXPECT_EQ(stored(1).name, QStringLiteral("Клип 1 B"));
    EXPECT_FALSE(inspector->renamePopover().isVisible());
    EXPECT_FALSE(inspector->renamingID());
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(2));
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(model.checkInvariants(), QStringList());
}

TEST_F(VideoAudioInspectorTest, ADuckingAdjustmentEndsTheNameEditFirst) {
    VideoAudioClip clip = clipOf(1, 0.5, 1.5);
    clip.ducking.enabled = true;
    clip.ducking.source = VideoAudioDuckingSource::primaryMix();
    arrange({clip});
    const std::size_t undos = model.undoCount();
    inspector->beginRename(clip.id);
    QTest::keyClicks(&inspector->renamePopover().field(), QStringLiteral("!"));
    // Starting the card's adjustment must first close the one for the name, since both use the
    // same adjusting flag; left open, the two edits would share an undo step. Both steps are
    // already counted here, while the card's adjustment is still open.
    inspector->duckingSection().cardEditingChanged(true);
    EXPECT_FALSE(inspector->isNameEditing());
    EXPECT_FALSE(inspector->renamePopover().isVisible());
    EXPECT_TRUE(audio().isAdjustingVideoAudio) << "the card's own adjustment";
    EXPECT_EQ(model.undoCount(), undos + 2) << "the rename's step, then the card's";
    inspector->duckingSection().cardEditingChanged(false);
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
}

TEST_F(VideoAudioInspectorTest, ASelectionChangeLeavesTheRenameButNotItsAdjustment) {
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.5, 2.5)});
    inspector->beginRename(test::clipID(1));
    // Puts the cursor at the end without selecting, so the letter typed next extends the name.
    inspector->renamePopover().field().end(false);
    QTest::keyClicks(&inspector->renamePopover().field(), QStringLiteral("x"));
    // The timeline's selection moves to another clip.
    audio().setSelectedVideoAudioID(test::clipID(2));
    // The selected id was changed directly, without the command that closes adjustments. The
    // redraw therefore only takes down the popover and the rename state, and the adjustment stays
    // open with the typed name already stored.
    inspector->refresh();
    EXPECT_FALSE(inspector->renamingID());
    EXPECT_FALSE(inspector->renamePopover().isVisible());
    EXPECT_FALSE(inspector->isNameEditing());
    EXPECT_TRUE(audio().isAdjustingVideoAudio) << "left for the next command to close";
    EXPECT_EQ(stored(1).name, QStringLiteral("Клип 1x"));
    // Selecting through the command closes the adjustment left over from the rename, so it does
    // not run on into a later edit.
    audio().selectVideoAudio(test::clipID(1));
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    EXPECT_EQ(model.checkInvariants(), QStringList());
}

TEST_F(VideoAudioInspectorTest, FinishNameEntryPostsOnceAndAsksForTheTimelinesFocusOnce) {
    // The focus request is a counter, not a flag, so a request shows as an increase of one and a
    // second request would be noticed.
    const int focus = model.playback().timelineFocusRequest;
    const qsizetype posted = finishes.count();
    VideoAudioInteraction::finishNameEntry(model.transport());
    EXPECT_EQ(finishes.count(), posted + 1);
    EXPECT_EQ(finishes.last().at(0).toString(), QStringLiteral("Morvane.VideoAudio.finishEntry"));
    EXPECT_EQ(model.playback().timelineFocusRequest, focus + 1);
}

TEST_F(VideoAudioInspectorTest, HidingThePageDuringARenameEndsItsAdjustmentOnce) {
    arrange({clipOf(1, 0.5, 1.5)});
    const std::size_t undos = model.undoCount();
    inspector->beginRename(test::clipID(1));
    QTest::keyClicks(&inspector->renamePopover().field(), QStringLiteral("x"));
    const int prepared = preparations;
    // Hiding skips both the Done button and the notification, so the page itself has to close the
    // adjustment. The single extra preparation and undo step show that it is not closed a second
    // time along another path.
    inspector->hide();
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
    EXPECT_FALSE(inspector->renamingID());
    EXPECT_EQ(preparations, prepared + 1);
    EXPECT_EQ(model.undoCount(), undos + 1);
}

// ---------------------------------------------------------------------------------------------
// Volume

TEST_F(VideoAudioInspectorTest, AVolumeDragIsOneUndoStepAndOnePreparation) {
    arrange({clipOf(1, 0.5, 1.5)});
    select(test::clipID(1));
    FilledValueInputView& input =
        child<FilledValueControl>(QStringLiteral("videoAudio.gain")).input();
    const int prepared = preparations;
    double dragged = 0;
    roundTrip(
        [&] {
            const double y = input.height() / 2.0;
            // 0…4 over the bar's width: from a quarter of it (100 %) to four fifths (320 %).
            const double from = input.width() * 0.25;
            test::press(input, {from, y});
            // Ten moves of 0.055 of the width add up to 0.55, so the last move and the release are
            // at the same place. On a scale of 0 to 4 that is 0.55 × 4 = 2.2 more than the
            // starting gain of 1, or 3.2.
            for (int step = 1; step <= 10; ++step)
                test::move(input, {from + input.width() * 0.055 * step, y});
            EXPECT_EQ(preparations, prepared) << "nothing is prepared during the drag";
            test::release(input, {from + input.width() * 0.55, y});
            // The value reached is kept so that redo can be compared with it exactly; the distance
            // from the ideal 3.2 is checked separately below, with a tolerance for the pointer
            // position.
            dragged = stored(1).gain;
        },
        [&](bool done) { EXPECT_DOUBLE_EQ(stored(1).gain, done ? dragged : 1.0); });
    EXPECT_NEAR(dragged, 3.2, 0.05);
    EXPECT_EQ(preparations, prepared + 1);
}

TEST_F(VideoAudioInspectorTest, ATypedVolumeInPercentSetsTheGain) {
    arrange({clipOf(1, 0.5, 1.5)});
    select(test::clipID(1));
    FilledValueInputView& input =
        child<FilledValueControl>(QStringLiteral("videoAudio.gain")).input();
    const QPointF number = input.numberArea().center();
    // A press and release at the same point, with no move between them, opens the number for
    // typing instead of starting a drag.
    test::press(input, number);
    test::release(input, number);
    ASSERT_TRUE(input.isTyping());
    input.entry()->setText(QStringLiteral("180"));
    QTest::keyClick(input.entry(), Qt::Key_Return);
    // The field works in percent while the clip stores a factor: 180 / 100 = 1.8.
    EXPECT_DOUBLE_EQ(stored(1).gain, 1.8);
    EXPECT_FALSE(audio().isAdjustingVideoAudio);
}

// ---------------------------------------------------------------------------------------------
// Timing

TEST_F(VideoAudioInspectorTest, TimeFieldBoundsFollowTheClipAndNeverInvert) {
    struct Case {
        const char* what;
        VideoAudioClip clip;
        const char* field;
        double lower, upper;
    };
    // The clip lasts 0.01 s, less than a frame of about 0.033 s. Keeping one frame between start
    // and end would put the start's upper bound near 0.977, below its lower bound of 1, so the
    // range must shrink to a single point.
    VideoAudioClip tiny = clipOf(1, 1, 1.01);
    tiny.ducking.enabled = true;
    tiny.ducking.source = VideoAudioDuckingSource::primaryMix();
    tiny.ducking.interval = VideoAudioDuckingInterval{1, 1.01};
    const Case cases[] = {
        {"a clip under one frame: the interval's start", tiny, "videoAudio.duckingStart", 1, 1},
        {"a clip under one frame: the interval's end", tiny, "videoAudio.duckingEnd", 1.01, 1.01},
        {"\"В видео\" with the end under one frame", clipOf(1, 0, 0.02), "videoAudio.start", 0, 0},
        {"\"Конец\"", clipOf(1, 1, 2), "videoAudio.end", 1 + frame, 3},
        {"\"Из файла\" on a clip using the whole file", clipOf(1, 0.5, 2.5, 2), "videoAudio.offset",
         0, 0},
        {"\"Из файла\" with room in the file", clipOf(1, 0.5, 1.5, 4, 1), "videoAudio.offset", 0,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({c.clip});
        select(c.clip.id);
        // Looked up again for each case, after the clip has been arranged and selected, so the
        // bounds read are those of the current clip.
        const ScrubbableTimeField& field = child<ScrubbableTimeField>(QString::fromUtf8(c.field));
        EXPECT_TRUE(field.isVisibleTo(inspector.get()));
        EXPECT_NEAR(field.parameters().lower, c.lower, 1e-9);
        EXPECT_NEAR(field.parameters().upper, c.upper, 1e-9);
        EXPECT_LE(field.parameters().lower, field.parameters().upper);
    }
}

TEST_F(VideoAudioInspectorTest, ACommittedEndMovesOnlyTheEnd) {
    arrange({clipOf(1, 1, 2, 4, 0.5)});
    select(test::clipID(1));
    const int prepared = preparations;
    roundTrip(
        [&] {
            // The accessibility action commits a step of one frame without pointer or keyboard,
            // moving the end from 2 to 2 + 1/30.
            child<ScrubbableTimeField>(QStringLiteral("videoAudio.end")).accessibilityIncrement();
        },
        [&](bool done) {
            const VideoAudioClip clip = stored(1);
            EXPECT_DOUBLE_EQ(clip.start, 1);
            EXPECT_NEAR(clip.end, done ? 2 + frame : 2, 1e-9);
            EXPECT_DOUBLE_EQ(clip.sourceOffset, 0.5);
        });
    EXPECT_EQ(preparations, prepared + 1);
    // The clip now runs from 1 to about 2.033, so its length is 1.033 s when shown in
    // milliseconds.
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoAudio.clipLength")).text(),
              QStringLiteral("00:00:01.033"));
}

// ---------------------------------------------------------------------------------------------
// Ducking

TEST_F(VideoAudioInspectorTest, SwitchingDuckingOnPicksTheFirstSourceAndKeepsAChosenOne) {
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1, 2)});
    select(test::clipID(1));
    QCheckBox& on = child<QCheckBox>(QStringLiteral("videoAudio.ducking"));
    roundTrip([&] { on.click(); },
              [&](bool done) {
                  // The undone state must have no source at all, not just the switch turned off:
                  // picking the first source belongs to the same undo step as switching on.
                  EXPECT_EQ(stored(1).ducking.enabled, done);
                  EXPECT_EQ(stored(1).ducking.source,
                            done ? std::optional(VideoAudioDuckingSource::primaryMix())
                                 : std::nullopt);
                  EXPECT_EQ(on.isChecked(), done);
              });
    // Another source, then off and on again: the chosen one stays.
    VideoAudioDuckingSection& section = inspector->duckingSection();
    const auto& tags = section.sourceTags();
    // The tags stand in the same order as the entries of the combo box, so the position found here
    // serves as the index of the entry to choose.
    const auto track = std::find(tags.begin(), tags.end(),
                                 std::optional(VideoAudioDuckingSource::track(test::clipID(2))));
    ASSERT_NE(track, tags.end());
    QComboBox& sources = child<QComboBox>(QStringLiteral("videoAudio.duckingSource"));
    // QComboBox sends activated only for a choice by the user, not when the index is set from
    // code, so the test emits it itself.
    Q_EMIT sources.activated(int(track - tags.begin()));
    inspector->refresh();
    // roundTrip ends with the redo, so ducking is on here: this click turns it off and the next
    // one turns it on again. The source must outlast the time in between.
    on.click();
    inspector->refresh();
    on.click();
    inspector->refresh();
    EXPECT_TRUE(stored(1).ducking.enabled);
    EXPECT_EQ(stored(1).ducking.source, VideoAudioDuckingSource::track(test::clipID(2)));
    EXPECT_EQ(sources.currentText(), QStringLiteral("Клип 2 · вся дорожка"));
}

TEST_F(VideoAudioInspectorTest, ThePrimarySoundtrackTakesTheFirstTrackOrShowsWhatToChoose) {
    struct Case {
        const char* what;
        std::vector<VideoAudioClip> clips;
        std::optional<VideoAudioDuckingSource> source;
        QString shown;
        bool issue;
    };
    const Case cases[] = {
        {"with an added clip",
         {clipOf(1, 0.5, 1.5)},
         VideoAudioDuckingSource::track(test::clipID(1)),
         QStringLiteral("Клип 1 · вся дорожка"),
         false},
        {"without choices", {}, std::nullopt, QStringLiteral("Выберите другую дорожку"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases run on one model, so the primary sound's stored ducking is cleared first;
        // otherwise the second case would start with the source picked in the first.
        model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), std::nullopt);
        arrange(c.clips);
        select(VideoAudioClip::primaryMixID());
        child<QCheckBox>(QStringLiteral("videoAudio.ducking")).click();
        inspector->refresh();
        const std::optional<VideoAudioClip> primary = audio().primaryAudioControlClip();
        ASSERT_TRUE(primary);
        // Ducking is switched on even when there is nothing to duck by. The source then stays
        // empty, and the page shows the text that asks for one.
        EXPECT_TRUE(primary->ducking.enabled);
        EXPECT_EQ(primary->ducking.source, c.source);
        EXPECT_EQ(child<QComboBox>(QStringLiteral("videoAudio.duckingSource")).currentText(),
                  c.shown);
        EXPECT_EQ(shown(QStringLiteral("videoAudio.duckingIssue")), c.issue);
        if (c.issue) {
            EXPECT_EQ(child<QLabel>(QStringLiteral("videoAudio.duckingIssue")).text(),
                      QStringLiteral("Выберите другую дорожку, по которой приглушать основной "
                                     "звук."));
        }
        EXPECT_TRUE(child<QWidget>(QStringLiteral("videoAudio.primary"))
                        .findChildren<QLabel*>()
                        .last()
                        ->isVisibleTo(inspector.get()))
            << "the row's ducking symbol";
        EXPECT_EQ(model.checkInvariants(), QStringList());
    }
}

TEST_F(VideoAudioInspectorTest, AVanishedSourceIsListedAsUnavailableWithTheOrangeText) {
    VideoAudioClip clip = clipOf(1, 0.5, 1.5);
    clip.ducking.enabled = true;
    // No clip with id 9 is in the list, so the stored source points at nothing. The combo box
    // still has to show a current entry for it next to the real choices.
    clip.ducking.source = VideoAudioDuckingSource::audioClip(test::clipID(9));
    arrange({clip});
    select(clip.id);
    QComboBox& sources = child<QComboBox>(QStringLiteral("videoAudio.duckingSource"));
    EXPECT_EQ(sources.currentText(), QStringLiteral("Источник недоступен"));
    EXPECT_EQ(sources.itemText(0), QStringLiteral("Исходный звук скринкаста"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoAudio.duckingIssue")).text(),
              QStringLiteral("Источник сайдчейна удалён или отключён. Дорожка играет без "
                             "приглушения; выберите другой источник."));
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.duckingIssue")));
    EXPECT_EQ(stored(1).ducking.source, clip.ducking.source) << "never removed by the page";
}

TEST_F(VideoAudioInspectorTest, TheChosenPlaceOutsideTheClipStartsInsideIt) {
    VideoAudioClip clip = clipOf(1, 1, 2.5);
    clip.ducking.enabled = true;
    clip.ducking.source = VideoAudioDuckingSource::primaryMix();
    arrange({clip});
    select(clip.id);
    // The playhead at 0.2 lies before the clip, which runs from 1 to 2.5. An interval begun at the
    // playhead would be outside the clip, so it has to start at 1; it ends with the clip at 2.5.
    model.transport().seek(0.2);
    QComboBox& scope = child<QComboBox>(QStringLiteral("videoAudio.duckingScope"));
    roundTrip([&] { Q_EMIT scope.activated(1); },
              [&](bool done) {
                  const std::optional<VideoAudioDuckingInterval> interval =
                      stored(1).ducking.interval;
                  // Ducking over the whole clip is stored as no interval, which is entry 0 of the
                  // combo box; entry 1 stores one and brings up its time fields.
                  EXPECT_EQ(interval.has_value(), done);
                  if (interval) {
                      EXPECT_DOUBLE_EQ(interval->start, 1);
                      EXPECT_DOUBLE_EQ(interval->end, 2.5);
                  }
                  EXPECT_EQ(scope.currentIndex(), done ? 1 : 0);
                  EXPECT_EQ(shown(QStringLiteral("videoAudio.duckingStart")), done);
              });
}

// ---------------------------------------------------------------------------------------------
// Busy and preparation

TEST_F(VideoAudioInspectorTest, ARunningPreparationDisablesTheContentAndHidesThePrepareButton) {
    arrange({clipOf(1, 0.5, 1.5)}); // its file is not there: the export has an audio issue
    audio().refreshVideoAudioSourceStatus(true);
    inspector->refresh();
    ASSERT_TRUE(shown(QStringLiteral("videoAudio.exportIssue")));
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.prepare")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.progress")));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("videoAudio.content")).isEnabled());

    // The flag is set by hand, with no preparation behind it, so the busy state lasts until the
    // test clears it at the end.
    model.storePreparingVideoAudio(true);
    inspector->refresh();
    EXPECT_FALSE(child<QWidget>(QStringLiteral("videoAudio.content")).isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.progress")));
    EXPECT_TRUE(shown(QStringLiteral("videoAudio.exportIssue")));
    EXPECT_FALSE(shown(QStringLiteral("videoAudio.prepare")));

    // A speed preview's preparation is reported elsewhere.
    audio().isPreparingSpeedPreview = [] { return true; };
    // The preparing flag is still set here, so it is the speed preview's answer alone that turns
    // the progress off.
    EXPECT_FALSE(audio().showsAudioPreparationProgress());
    model.storePreparingVideoAudio(false);
}

TEST_F(VideoAudioInspectorTest, AnImportedFileBecomesARowThatCanBeSelected) {
    chosen = test::MediaFixtures::make(
        QStringLiteral("inspector-tone-2s.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2")});
    child<QPushButton>(QStringLiteral("videoAudio.import")).click();
    // The clip arrives some time after the click, so the test waits for both the clip in the list
    // and an idle model before it looks for the row.
    ASSERT_TRUE(waitUntil([&] { return clips().size() == 1 && !model.isBusy(); }));
    inspector->refresh();
    VideoAudioClipRow* row = inspector->row(clips()[0].id);
    ASSERT_NE(row, nullptr);
    row->selectButton().click();
    inspector->refresh();
    EXPECT_EQ(audio().selectedVideoAudioID(), clips()[0].id);
    // The label shows only the file's name, while the tool tip gives the full stored path.
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoAudio.fileName")).toolTip(),
              clips()[0].sourcePath);
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoAudio.fileName")).text(),
              QStringLiteral("inspector-tone-2s.wav"));
}

} // namespace
} // namespace morvane
