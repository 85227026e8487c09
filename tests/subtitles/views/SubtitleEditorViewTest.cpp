/*
 * Drives the subtitle editor sheet against a live editor model and compares what the rows show
 * with what the track stores. The fixture opens a clip, stores a three-line track and keeps a copy
 * in `original`, which gives the tests their line ids and the state an undo must restore. Typed
 * text stays in a row as a draft until the row's own button, Escape, the done button or a
 * typography button tries to store it. The sheet gathers its refreshes, so tests call turn() after
 * a click or model change before they read the widgets.
 */
#include "subtitles/views/SubtitleEditorView.h"

#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/PointerEvents.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "subtitles/SubtitleCueFixture.h"
#include "subtitles/SubtitleViewClip.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleAppearanceToggles.h"
#include "subtitles/views/SubtitleCueRow.h"
#include "subtitles/views/SubtitleDisplayModeControl.h"
#include "subtitles/views/SubtitlePositionControl.h"
#include "subtitles/views/SubtitleSizeControl.h"
#include "subtitles/views/SubtitleStylePicker.h"
#include "subtitles/views/SubtitleWordTimingControl.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

const QString changedText = QStringLiteral("Есть неприменённые изменения");
// One text covers empty text, an unreadable time and an overlap alike, so the row does not say
// which rule was broken.
const QString refusedText =
    QStringLiteral("Текст не может быть пустым. Таймкоды должны быть внутри распознанного участка "
                   "и не пересекать соседние реплики.");

// Types `text` key by key (QTest's key clicks know only ASCII).
void keys(QWidget& widget, const QString& text) {
    // The loop sends one event pair for each UTF-16 unit, which is enough for the Cyrillic texts
    // used here. The key code is 0, so the event's text alone carries the character.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &release);
    }
}

// Replaces what a field holds the way a user does: everything selected, then typed.
template <class Field> void type(Field& field, const QString& text) {
    // Works for both the multi-line text field and the single-line time fields, since it needs
    // only setFocus() and selectAll() from them.
    field.setFocus();
    field.selectAll();
    // No key event can type an empty string, so the selection is deleted with Backspace instead.
    if (text.isEmpty())
        QTest::keyClick(&field, Qt::Key_Backspace);
    else
        keys(field, text);
}

// A 30 s video with a track over 0–29 s of three lines, and the editor sheet open over it.
class SubtitleEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLocale = QLocale();
        // The default locale is shared by the whole process, so TearDown puts the old one back.
        // The style test depends on it for texts with a decimal comma such as "5,0 %".
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // Registers a job whose state is the `working` flag, read anew at each query. A test can
        // thus make the editor refuse to store by flipping one bool.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return working; });
        model.openVideo(test::subtitleViewClip());
        // Opening the video goes on after openVideo() returns, so the track is built only once the
        // model is idle.
        settle();
        SubtitleTrack track;
        track.start = 0;
        track.end = 29;
        track.audioStreamIndex = model.selectedAudioStreamIndex->value_or(0);
        // The lines are in order of start and leave gaps at 4–12.3, 14–20 and 22–29 s. The tests
        // use these gaps for longer ends, a new line and a moved line.
        track.cues =
            CowVector<SubtitleCue>({test::subtitleCue(2, 4, QStringLiteral("первая реплика")),
                                    test::subtitleCue(12.3, 14, QStringLiteral("вторая")),
                                    test::subtitleCue(20, 22, QStringLiteral("третья"))});
        subtitles().setSubtitleTrack(track);
        // Confirms that the setter stored the track unchanged. Later comparisons with `original`
        // rest on this.
        ASSERT_EQ(subtitles().selectionSubtitles(), track);
        original = track;
    }
    void TearDown() override { QLocale::setDefault(savedLocale); }

    // An open sheet also keeps the model busy, so this wait can end only while no sheet is open.
    // With a sheet open, wait on isWorking() as the adding test does.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 20000));
    }
    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    // Needs a stored track. After the first recognition is undone the optional is empty, so that
    // test checks has_value() before coming here.
    const SubtitleTrack& track() { return *subtitles().selectionSubtitles(); }
    // The index counts lines in `original`, not in the current track. cue(0) stays the same line
    // after edits have moved it, and row() inherits this.
    const SubtitleCue& cue(int index) { return original.cues[std::size_t(index)]; }

    // Opens the sheet as the window does while the flag is set.
    SubtitleEditorView& open() {
        subtitles().openSubtitleEditor();
        // The flag is set before the sheet is built. A sheet from an earlier open() is destroyed
        // only after the new one has been constructed, because the assignment comes last.
        sheet = std::make_unique<SubtitleEditorView>(model, subtitles());
        sheet->show();
        QCoreApplication::processEvents();
        return *sheet;
    }
    SubtitleCueRow& row(int index) {
        SubtitleCueRow* found = sheet->row(cue(index).id);
        // EXPECT is used because ASSERT cannot return from a function with a result. Tests that
        // expect a missing row ask sheet->row() directly.
        EXPECT_NE(found, nullptr) << index;
        return *found;
    }
    // The coalesced refresh of this turn.
    void turn() { QCoreApplication::processEvents(); }
    // isVisibleTo() asks whether the label would show if its row did, so scrolling or a hidden
    // window does not change the answer.
    bool statusShown(SubtitleCueRow& shown) { return shown.status().isVisibleTo(&shown); }
    bool messageShown() {
        return sheet->findChild<QLabel*>(QStringLiteral("validationMessage"))
            ->isVisibleTo(sheet.get());
    }
    void done() {
        // Buttons and labels without an accessor are found by object name, so renaming one in the
        // sheet breaks these lookups.
        sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
        turn();
    }

    EditorViewModel model{test::editorOptions()};
    SubtitleTrack original;
    // Declared after `model`, so it is destroyed first: the sheet is built on references to the
    // model and its editing component.
    std::unique_ptr<SubtitleEditorView> sheet;
    bool working = false;
    QLocale savedLocale;
};

} // namespace

TEST_F(SubtitleEditorViewTest, RowsShowTheirLinesAndMarkTypedChanges) {
    open();
    // Times appear as hours, minutes, seconds and three decimals, so the stored 12.3 s must read
    // 00:00:12.300.
    const struct {
        QString text, start, end;
    } shown[] = {
        {QStringLiteral("первая реплика"), QStringLiteral("00:00:02.000"),
         QStringLiteral("00:00:04.000")},
        {QStringLiteral("вторая"), QStringLiteral("00:00:12.300"), QStringLiteral("00:00:14.000")},
        {QStringLiteral("третья"), QStringLiteral("00:00:20.000"), QStringLiteral("00:00:22.000")}};
    for (int i = 0; i < 3; ++i) {
        SubtitleCueRow& r = row(i);
        EXPECT_EQ(r.textField().toPlainText(), shown[i].text) << i;
        EXPECT_EQ(r.startField().text(), shown[i].start) << i;
        EXPECT_EQ(r.endField().text(), shown[i].end) << i;
        EXPECT_FALSE(statusShown(r)) << i;
        EXPECT_FALSE(r.applyButton().isEnabled()) << i;
        EXPECT_TRUE(r.typographyButton().isVisibleTo(&r));
    }
    EXPECT_FALSE(messageShown());
    // The range in the summary is that of the track, 0–29 s, and not the span of its lines, which
    // is 2–22 s.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("summary"))->text(),
              QStringLiteral("3 реплик · 00:00:00.000 — 00:00:29.000"));
    EXPECT_TRUE(sheet->drafts().empty());

    // Typing marks the row; typing the text back unmarks it.
    SubtitleCueRow& first = row(0);
    first.textField().setFocus();
    // The cursor goes to the end so that "!" is appended and the single Backspace below removes
    // exactly that character.
    first.textField().moveCursor(QTextCursor::End);
    keys(first.textField(), QStringLiteral("!"));
    EXPECT_TRUE(first.changed());
    EXPECT_TRUE(statusShown(first));
    EXPECT_EQ(first.status().text(), changedText);
    EXPECT_TRUE(first.applyButton().isEnabled());
    QTest::keyClick(&first.textField(), Qt::Key_Backspace);
    // The mark comes from comparing the fields with the stored line, not from remembering that a
    // key was pressed.
    EXPECT_FALSE(first.changed());
    EXPECT_FALSE(statusShown(first));
    EXPECT_FALSE(first.applyButton().isEnabled());

    // A model change elsewhere keeps the rows and what is being typed, with its cursor.
    SubtitleCueRow* second = &row(1);
    type(second->textField(), QStringLiteral("вторая правка"));
    second->textField().moveCursor(QTextCursor::Start);
    subtitles().setSubtitleBurnIn(true);
    turn();
    // Compares addresses: the refresh must keep the same row widget, since a rebuilt one would
    // lose focus and cursor even with equal text.
    EXPECT_EQ(&row(1), second);
    EXPECT_EQ(second->textField().toPlainText(), QStringLiteral("вторая правка"));
    EXPECT_EQ(second->textField().textCursor().position(), 0);
}

// Each case fills all three fields of one row, presses its button and checks the track, the undo
// count and the row's state. In the overlap case the end 13 lies past the second line's start at
// 12.3, so the first line stays as stored. In the last case "1,5" is read as 1.5 s and stored
// together with the new text as one step.
TEST_F(SubtitleEditorViewTest, ApplyingARowStoresItOrShowsTheRefusal) {
    const struct {
        const char* name;
        int row;
        QString text, start, end;
        std::size_t steps;  // undo steps the apply adds
        bool invalid;       // the orange message
        bool changedAfter;  // still marked after the apply
        QString storedText; // the line's text afterwards
        double storedStart;
    } cases[] = {
        // The same instant typed shorter: accepted, nothing new stored, still marked.
        {"same start typed shorter", 1, QStringLiteral("вторая"), QStringLiteral("12,3"),
         QStringLiteral("00:00:14.000"), 0, false, true, QStringLiteral("вторая"), 12.3},
        // Spaces around the text are trimmed away: accepted, nothing new, still marked.
        {"spaces around the text", 2, QStringLiteral("  третья "), QStringLiteral("00:00:20.000"),
         QStringLiteral("00:00:22.000"), 0, false, true, QStringLiteral("третья"), 20},
        {"empty text", 0, QString(), QStringLiteral("00:00:02.000"), QStringLiteral("00:00:04.000"),
         0, true, true, QStringLiteral("первая реплика"), 2},
        {"unreadable end", 0, QStringLiteral("первая реплика"), QStringLiteral("00:00:02.000"),
         QStringLiteral("abc"), 0, true, true, QStringLiteral("первая реплика"), 2},
        {"overlapping the next line", 0, QStringLiteral("первая реплика"),
         QStringLiteral("00:00:02.000"), QStringLiteral("13"), 0, true, true,
         QStringLiteral("первая реплика"), 2},
        // A real edit: one step, and the row shows the stored line unmarked.
        {"new text and start", 0, QStringLiteral("исправлено"), QStringLiteral("1,5"),
         QStringLiteral("00:00:04.000"), 1, false, false, QStringLiteral("исправлено"), 1.5},
    };
    for (const auto& c : cases) {
        subtitles().closeSubtitleEditor();
        // Puts back the original lines, because the previous case may have changed them. The undo
        // count is read later, after the typing, so whatever this call adds to it does not matter.
        subtitles().setSubtitleTrack(original);
        open();
        SubtitleCueRow& r = row(c.row);
        type(r.textField(), c.text);
        type(r.startField(), c.start);
        type(r.endField(), c.end);
        // The mark follows the typed characters, not the parsed value: "12,3" means the stored
        // instant but differs from 00:00:12.300, so the row counts as changed.
        ASSERT_TRUE(r.changed()) << c.name;
        const std::size_t steps = model.undoCount();
        r.applyButton().click();
        turn();
        EXPECT_EQ(model.undoCount(), steps + c.steps) << c.name;
        EXPECT_EQ(r.isInvalid(), c.invalid) << c.name;
        EXPECT_EQ(r.changed(), c.changedAfter) << c.name;
        EXPECT_EQ(statusShown(r), c.invalid || c.changedAfter) << c.name;
        // The text is checked even when the label is hidden. After the successful edit the status
        // is not shown, yet it must hold the text for changes again and not a refusal.
        EXPECT_EQ(r.status().text(), c.invalid ? refusedText : changedText) << c.name;
        const SubtitleCue& stored = track().cues[std::size_t(c.row)];
        EXPECT_EQ(stored.text, c.storedText) << c.name;
        EXPECT_DOUBLE_EQ(stored.start, c.storedStart) << c.name;
        // A refused draft is kept as typed.
        if (c.invalid) {
            // "abc" and "13" must stay as typed, neither reformatted nor replaced by the stored
            // time, so the user can correct them.
            EXPECT_EQ(r.endField().text(), c.end) << c.name;
        }
        // A refusal belongs to the row alone and must not raise the model's alert as well.
        EXPECT_FALSE(model.alert->has_value()) << c.name;
        EXPECT_EQ(model.checkInvariants(), QStringList()) << c.name;
    }
}

TEST_F(SubtitleEditorViewTest, DoneAppliesEveryRowAsOneStepOrKeepsTheDrafts) {
    open();
    type(row(0).textField(), QStringLiteral("первая правка"));
    // Only this row is faulty. The first row's valid edit must be held back with it, because the
    // sheet stores either all drafts or none.
    type(row(1).endField(), QStringLiteral("14:xx"));
    const std::size_t steps = model.undoCount();

    // One unreadable time: nothing applied, both drafts kept, the message under the list.
    done();
    // The test owns the sheet, so a request to close shows in this flag and not in the widget
    // going away.
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(track(), original);
    EXPECT_EQ(model.undoCount(), steps);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(row(0).textField().toPlainText(), QStringLiteral("первая правка"));
    EXPECT_EQ(row(1).endField().text(), QStringLiteral("14:xx"));

    // Escape is "Готово" with the same checks: still refused.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    turn();
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    // A refused Escape must not hide the widget by itself while the flag still says it is open.
    EXPECT_TRUE(sheet->isVisible());

    // Both valid: one step for both, and the sheet closes.
    type(row(1).endField(), QStringLiteral("14,5"));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    turn();
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    // Two rows were edited but one step was added, so the single undo below must restore both
    // lines.
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_EQ(track().cues[0].text, QStringLiteral("первая правка"));
    EXPECT_DOUBLE_EQ(track().cues[1].end, 14.5);
    model.undo();
    EXPECT_EQ(track(), original);
    EXPECT_EQ(model.checkInvariants(), QStringList());

    // No edits: closes without a step.
    open();
    // Taken after reopening, so the comparison covers only the press on a sheet without edits.
    const std::size_t before = model.undoCount();
    done();
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(model.undoCount(), before);
}

TEST_F(SubtitleEditorViewTest, DoneAppliesLinesThatItsEditsReorder) {
    open();
    // The first line moves behind the third: walking the list by position while it re-sorts
    // would skip the second line's draft.
    type(row(0).startField(), QStringLiteral("25"));
    type(row(0).endField(), QStringLiteral("26"));
    type(row(1).textField(), QStringLiteral("вторая правка"));
    type(row(2).endField(), QStringLiteral("21,5"));
    const std::size_t steps = model.undoCount();
    done();
    ASSERT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(model.undoCount(), steps + 1);
    const auto& cues = track().cues;
    ASSERT_EQ(cues.size(), 3U);
    // The stored order follows the starts 12.3, 20 and 25, which makes the original indices 1, 2,
    // 0. Ids are compared because positions no longer identify a line.
    EXPECT_EQ(cues[0].id, cue(1).id);
    EXPECT_EQ(cues[0].text, QStringLiteral("вторая правка"));
    EXPECT_EQ(cues[1].id, cue(2).id);
    EXPECT_DOUBLE_EQ(cues[1].end, 21.5);
    EXPECT_EQ(cues[2].id, cue(0).id);
    EXPECT_DOUBLE_EQ(cues[2].start, 25);
    EXPECT_DOUBLE_EQ(cues[2].end, 26);
    EXPECT_EQ(model.checkInvariants(), QStringList());
}

TEST_F(SubtitleEditorViewTest, DoneKeepsTheSheetWhileTheEditorRefusesToStore) {
    open();
    type(row(2).textField(), QStringLiteral("третья правка"));
    // The draft itself is valid, so only the running job can be the reason why nothing is stored.
    working = true;
    done();
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(track(), original);
    EXPECT_EQ(row(2).textField().toPlainText(), QStringLiteral("третья правка"));
    working = false;
    // The second press stores the kept draft without any retyping, so the refusal must leave the
    // row ready to apply.
    done();
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(track().cues[2].text, QStringLiteral("третья правка"));
}

TEST_F(SubtitleEditorViewTest, TheTypographyButtonAppliesEveryRowFirst) {
    open();
    // The bad time is in the first row while the button pressed is in the third. Any refused draft
    // blocks the way to typography, not just that of the pressed row.
    type(row(0).endField(), QStringLiteral("x"));
    type(row(1).textField(), QStringLiteral("вторая правка"));
    row(2).typographyButton().click();
    turn();
    EXPECT_TRUE(subtitles().showsSubtitleEditor);
    EXPECT_TRUE(messageShown());
    EXPECT_FALSE(subtitles().subtitleTypographyCueID->has_value());

    // 4.2 s is readable and ends before the second line's start at 12.3, so both drafts can now be
    // stored.
    type(row(0).endField(), QStringLiteral("4,2"));
    row(2).typographyButton().click();
    turn();
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(track().cues[1].text, QStringLiteral("вторая правка"));
    EXPECT_DOUBLE_EQ(track().cues[0].end, 4.2);
    // Leaving for typography takes more than closing the sheet: the chosen line's id is set, the
    // inspector switches to subtitles and the line has a typography value.
    EXPECT_EQ(subtitles().subtitleTypographyCueID.get(), cue(2).id);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::subtitles);
    EXPECT_TRUE(track().cues[2].typography.has_value());
}

TEST_F(SubtitleEditorViewTest, UndoReplacesOnlyTheDraftOfTheLineItChanges) {
    open();
    type(row(0).textField(), QStringLiteral("применённая"));
    row(0).applyButton().click();
    turn();
    ASSERT_EQ(track().cues[0].text, QStringLiteral("применённая"));
    // The first line now has a stored edit with a newer draft over it. Undo will take back the
    // stored edit, and the draft based on it must go too.
    type(row(0).textField(), QStringLiteral("ещё не применённая"));
    type(row(1).textField(), QStringLiteral("вторая правка"));
    type(row(1).endField(), QStringLiteral("zz"));
    // apply() is called directly and its result read without turn(), so a refusal marks the row at
    // once.
    row(1).apply();
    ASSERT_TRUE(row(1).isInvalid());

    auto* undo = sheet->findChild<QPushButton*>(QStringLiteral("undo"));
    ASSERT_TRUE(undo->isEnabled());
    undo->click();
    turn();
    EXPECT_EQ(track(), original);
    EXPECT_EQ(row(0).textField().toPlainText(), QStringLiteral("первая реплика"));
    EXPECT_FALSE(row(0).changed());
    // The undo did not touch the second line as stored, so its draft and even its refusal mark
    // stay.
    EXPECT_EQ(row(1).textField().toPlainText(), QStringLiteral("вторая правка"));
    EXPECT_TRUE(row(1).isInvalid());
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("redo"))->isEnabled());
}

TEST_F(SubtitleEditorViewTest, AddingAndRemovingLinesKeepTheOtherRows) {
    open();
    type(row(2).textField(), QStringLiteral("третья правка"));
    // 6 s lies between the first line's end at 4 and the second's start at 12.3, so the new line
    // lands at index 1.
    model.transport().seek(6);
    // The open sheet keeps the editor busy: wait for the seek's work alone.
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 20000));
    sheet->findChild<QPushButton*>(QStringLiteral("addCue"))->click();
    turn();
    ASSERT_EQ(track().cues.size(), 4U);
    const SubtitleCue& added = track().cues[1];
    EXPECT_EQ(added.text, QStringLiteral("Новая реплика"));
    ASSERT_NE(sheet->row(added.id), nullptr);
    // row(2) looks up the original third line by id, although the added line has moved it to index
    // 3.
    EXPECT_EQ(row(2).textField().toPlainText(), QStringLiteral("третья правка"));

    // A removed line's draft waits: undoing the removal shows it again.
    type(row(0).textField(), QStringLiteral("удаляемая"));
    row(0).removeButton().click();
    turn();
    EXPECT_EQ(track().cues.size(), 3U);
    EXPECT_EQ(sheet->row(cue(0).id), nullptr);
    EXPECT_EQ(row(2).textField().toPlainText(), QStringLiteral("третья правка"));
    // Undoes through the model instead of the sheet's button, so the sheet has to notice the
    // returning line from the model change alone.
    model.undo();
    turn();
    ASSERT_NE(sheet->row(cue(0).id), nullptr);
    EXPECT_EQ(row(0).textField().toPlainText(), QStringLiteral("удаляемая"));
    EXPECT_TRUE(row(0).changed());
}

TEST_F(SubtitleEditorViewTest, UndoingTheFirstRecognitionEmptiesTheSheetAndRedoRefillsIt) {
    // Removes the fixture's track, so that the recognition below creates the first one and undoing
    // it leaves none.
    subtitles().setSubtitleTrack(std::nullopt);
    // The selection from 1 to 3 s sets the range of the request, and the line at 1.2–2 s returned
    // below fits inside it.
    model.updateIn(1, false);
    model.updateOut(3, false);
    // Replaces the engine with one that is always ready and returns a single line for the
    // requested range, so the test needs no speech model.
    subtitles().subtitleRecognition = {
        .isReady = [](const std::optional<QString>&) { return true; },
        .recognize = [](SubtitleRecognitionRequest request, SubtitleRecognitionEngine::Progress,
                        CancellationTokenPtr) -> QCoro::Task<SubtitleTrack> {
            SubtitleTrack recognised;
            recognised.start = request.start;
            recognised.end = request.end;
            recognised.audioStreamIndex = request.audioStreamIndex;
            recognised.cues =
                CowVector<SubtitleCue>({test::subtitleCue(1.2, 2, QStringLiteral("привет"))});
            co_return recognised;
        },
    };
    subtitles().generateSubtitles();
    // Recognition finishes asynchronously and sets the flag itself. The sheet is therefore built
    // by hand below, without open(), which would set the flag again.
    ASSERT_TRUE(waitUntil([&] { return subtitles().showsSubtitleEditor.get(); }, 10000));
    sheet = std::make_unique<SubtitleEditorView>(model, subtitles());
    sheet->show();
    turn();
    // The empty-state label and the track area take turns: exactly one is visible, depending on
    // whether there is a track.
    auto* emptyState = sheet->findChild<QLabel*>(QStringLiteral("emptyState"));
    auto* trackArea = sheet->findChild<QWidget*>(QStringLiteral("trackArea"));
    EXPECT_FALSE(emptyState->isVisible());

    sheet->findChild<QPushButton*>(QStringLiteral("undo"))->click();
    turn();
    EXPECT_FALSE(subtitles().selectionSubtitles().has_value());
    EXPECT_TRUE(emptyState->isVisible());
    EXPECT_EQ(emptyState->text(), QStringLiteral("Субтитры удалены. Отмена вернёт их."));
    EXPECT_FALSE(trackArea->isVisible());
    auto* redo = sheet->findChild<QPushButton*>(QStringLiteral("redo"));
    ASSERT_TRUE(redo->isEnabled());
    redo->click();
    turn();
    EXPECT_TRUE(trackArea->isVisible());
    ASSERT_TRUE(subtitles().selectionSubtitles().has_value());
    EXPECT_NE(sheet->row(track().cues[0].id), nullptr);

    // "Готово" without a track closes the sheet.
    sheet->findChild<QPushButton*>(QStringLiteral("undo"))->click();
    turn();
    done();
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
}

TEST_F(SubtitleEditorViewTest, StyleControlsShowTheStyleAndStoreOneFieldAtATime) {
    open();
    SubtitleSizeControl& size = sheet->sizeControl();
    SubtitlePositionControl& position = sheet->positionControl();
    SubtitleWordTimingControl& timing = sheet->wordTimingControl();
    EXPECT_EQ(size.input().input().displayedNumber(), QStringLiteral("5,0 %"));
    EXPECT_EQ(timing.minimumDuration().input().displayedNumber(), QStringLiteral("200 мс"));
    EXPECT_FALSE(timing.isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->colorPicker().popup().currentText(), QStringLiteral("Белый"));
    EXPECT_TRUE(sheet->findChild<QCheckBox*>(QStringLiteral("outline"))->isChecked());

    // Three values are presets. Any other value adds a fourth entry whose label drops the
    // decimals: 55.5 shows as 55 % and 15.99 as 15 %. The last case follows another custom value
    // and still counts 4 entries, so the custom entry is replaced, not added to.
    const struct {
        double value;
        QString shown;
        int entries;
    } positions[] = {{88, QStringLiteral("Снизу"), 3},
                     {25, QStringLiteral("Сверху"), 3},
                     {55, QStringLiteral("По центру"), 3},
                     {55.5, QStringLiteral("Своё · 55 %"), 4},
                     {15.99, QStringLiteral("Своё · 15 %"), 4}};
    for (const auto& p : positions) {
        SubtitleStyle style = track().style;
        style.position = p.value;
        subtitles().setSubtitleStyle(style);
        turn();
        QComboBox& popup = position.picker().popup();
        EXPECT_EQ(popup.currentText(), p.shown) << p.value;
        EXPECT_EQ(popup.count(), p.entries) << p.value;
        // Picking the custom entry keeps the value.
        EXPECT_DOUBLE_EQ(popup.currentData().toDouble(), p.value) << p.value;
    }
    // A pick from the keyboard stores the preset.
    QComboBox& popup = position.picker().popup();
    popup.setCurrentIndex(0);
    // Down moves from the first entry to the second, which carries the centre preset 55.
    QTest::keyClick(&popup, Qt::Key_Down);
    turn();
    EXPECT_EQ(track().style.position, 55);

    // Ticking the plate changes only that field.
    const SubtitleStyle before = track().style;
    sheet->appearanceToggles().plate().click();
    turn();
    SubtitleStyle expected = before;
    expected.background = true;
    EXPECT_EQ(track().style, expected);

    // Highlighting lines without word times: the sheet's note, also in the sentence mode.
    auto* timingNote = sheet->findChild<QLabel*>(QStringLiteral("timingNote"));
    EXPECT_FALSE(timingNote->isVisibleTo(sheet.get()));
    sheet->appearanceToggles().highlight().click();
    turn();
    EXPECT_TRUE(track().style.highlightWords);
    EXPECT_TRUE(timingNote->isVisibleTo(sheet.get()));

    // The colour and the mode pickers; word mode shows the word timing.
    QComboBox& colors = sheet->colorPicker().popup();
    QTest::keyClick(&colors, Qt::Key_Down);
    turn();
    // The style stores a colour key, while the list shows a translated name such as "Белый".
    EXPECT_EQ(track().style.color, QStringLiteral("yellow"));
    QTest::keyClick(&sheet->displayModeControl().picker().popup(), Qt::Key_Down);
    turn();
    EXPECT_EQ(track().style.displayMode, SubtitleDisplayMode::word);
    EXPECT_TRUE(timing.isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->displayModeControl().picker().popup().currentText(),
              QStringLiteral("По одному слову"));
}

TEST_F(SubtitleEditorViewTest, ASizeScrubIsOneGestureThatStoresEveryValueItPasses) {
    open();
    FilledValueControl& input = sheet->sizeControl().input();
    FilledValueInputView& bar = input.input();
    test::EditingLog brackets;
    // The sheet's own handler is kept and called from the wrapper. Replacing it outright would cut
    // the control off from the model.
    const auto bracket = input.onEditingChanged;
    input.onEditingChanged = [&](bool began) {
        brackets(began);
        bracket(began);
        // Checked after the original handler has run, since that call switches the dragging state
        // on and off.
        EXPECT_EQ(subtitles().draggingSubtitleStyle(), began);
    };
    std::vector<double> passed;
    const auto change = input.onChange;
    input.onChange = [&](double value) {
        change(value);
        passed.push_back(value);
        // Stored at once, the other fields untouched.
        SubtitleStyle expected = original.style;
        expected.size = value;
        EXPECT_EQ(track().style, expected);
    };
    const std::size_t steps = model.undoCount();
    const double y = bar.height() / 2.0;
    test::press(bar, {20, y});
    // Moves run from x = 24 to 396 in steps of 6, and the release comes at 400. Calling turn()
    // after each move lets refreshes run in mid-drag, which must not split the gesture.
    for (int x = 24; x <= 400; x += 6) {
        test::move(bar, {double(x), y});
        turn();
    }
    test::release(bar, {400, y});
    turn();
    EXPECT_EQ(brackets.began, 1);
    EXPECT_EQ(brackets.ended, 1);
    // Several values must have passed for the single undo step to mean anything, and back() below
    // needs a list that is not empty.
    ASSERT_GT(passed.size(), 3U);
    // The scrub stops at the upper end.
    EXPECT_DOUBLE_EQ(track().style.size, 10);
    EXPECT_EQ(passed.back(), 10);
    // Every value was stored as it passed, yet the gesture counts as one step, so one undo returns
    // to the style before the press.
    EXPECT_EQ(model.undoCount(), steps + 1);
    model.undo();
    EXPECT_EQ(track().style, original.style);
}

TEST_F(SubtitleEditorViewTest, PictureOfTheSheetWithAChangedAndARefusedRow) {
    open();
    type(row(0).textField(), QStringLiteral("первая реплика, исправленная"));
    type(row(1).endField(), QStringLiteral("13:99"));
    row(1).apply();
    turn();
    // Stops here if the second row is not refused, so a picture without the state it should show
    // is not saved.
    ASSERT_TRUE(row(1).isInvalid());
    EXPECT_EQ(sheet->size(), QSize(850, 650));
    test::saveToGallery(*sheet, QStringLiteral("subtitle-editor"));
}

} // namespace morvane
