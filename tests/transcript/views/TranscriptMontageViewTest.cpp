/*
 * Drives the transcript window as a user does, with clicks, drags and typing on the real widgets,
 * and compares the window's state, its labels and the edited model. A selection, made in the text
 * or reported through updateSelection, decides what is offered: a cut, a new length for a single
 * pause, or hand-marked boundaries when the words overlap. Cuts go to the model, so the tests
 * watch its duration and undo count, then settle and refresh before they read the labels again.
 * Waveform loading, playback, closing and saving finish later and are waited for.
 */
#include "TranscriptWindowFixture.h"

#include "playback/editing/PlaybackEditing.h"
#include "support/Gallery.h"
#include "transcript/views/TranscriptWaveformEditor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <map>

namespace morvane {
namespace {

using Selection = TranscriptMontageDocument::Selection;

// The tolerance for playhead places and for the cut of dragged words: one picture at 30 a second,
// about 0.033 s. Durations that must be exact use far smaller ones.
constexpr double frame = 1.0 / 30;

// Expected twice for an overlapping word: as the reason the cut is unavailable and as the notice
// over the text.
const QString manualOnly =
    QStringLiteral("Автоматические границы пересекаются или требуют проверки. Разметьте "
                   "выбранный участок вручную по видео и звуку.");
// The neutral hint, also expected while the field is empty: an empty field disables the button but
// is not shown as a mistake.
const QString pauseHint = QStringLiteral(
    "Укажите длительность после сокращения. Точность — 0,001 с; 0,000 удалит паузу целиком.");

class TranscriptMontageViewTest : public test::TranscriptWindowFixture {
protected:
    // The viewport point `dx` right of the caret place before character `at` of the text.
    QPoint beside(qsizetype at, int dx) {
        // A cursor of its own on the same document, so measuring a place moves neither the caret
        // nor the selection in the editor. The rectangle is in viewport coordinates, which is
        // where the clicks are sent.
        QTextCursor cursor(text().document());
        cursor.setPosition(int(at));
        return text().cursorRect(cursor).center() + QPoint(dx, 0);
    }
    // Inside the word or pause, just after its first character.
    QPoint inside(const TranscriptMontageToken::ID& id) {
        // Two pixels right of the caret place before the token's first character; with no shift
        // the point would lie on the border with the text before it.
        return beside(token(id).range.location, 2);
    }
    // A text editor takes mouse events on its viewport but key events on the widget itself, so the
    // two helpers have different targets.
    void click(QPoint at) { QTest::mouseClick(text().viewport(), Qt::LeftButton, {}, at); }
    void key(int code, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&text(), Qt::Key(code), modifiers);
    }

    // Replaces the field's text as typing does.
    void type(QLineEdit& field, const QString& typed) {
        // Real key presses, because setText would not emit textEdited. The field passes through an
        // empty text and each partial entry on the way, so the window reacts to those too; an
        // empty `typed` just leaves the field cleared.
        field.setFocus();
        QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, typed);
    }

    QString label(const QString& name) { return find<QLabel>(name).text(); }
    // Asks about visibility relative to the window, so the answer depends on the widgets between
    // them and not on whether the window itself is on screen.
    bool visible(const QString& name) { return find<QWidget>(name).isVisibleTo(&window()); }
    // The label expected for the document as it is now; a token that is not a word counts as a
    // pause. Useful after a cut, when the numbers are not fixed in the test.
    QString counts() {
        std::int64_t words = 0;
        std::int64_t pauses = 0;
        for (const TranscriptMontageToken& each : document().tokens)
            ++(each.kind() == TranscriptMontageToken::Kind::word ? words : pauses);
        return QStringLiteral("Слова: %1 · паузы: %2").arg(words).arg(pauses);
    }
};

TEST_F(TranscriptMontageViewTest, OpensOnTheRecognisedWordsBesideTheEditorsPreview) {
    transcript().presentTranscriptEditor();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown);
    // Nothing recognised yet: the empty state and zero counts.
    EXPECT_EQ(find<QStackedWidget>(QString()).currentWidget()->objectName(),
              QStringLiteral("emptyState"));
    EXPECT_EQ(label(QStringLiteral("counts")), QStringLiteral("Слова: 0 · паузы: 0"));

    // An ASSERT that fails inside a helper only leaves the helper; this wrapper ends the test as
    // well, before it uses a window that did not open.
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(label(QStringLiteral("counts")), QStringLiteral("Слова: 16 · паузы: 5"));
    EXPECT_TRUE(text().isVisibleTo(&window()));
    // The raw text keeps special characters such as non-breaking spaces, and one separator becomes
    // one line break. Lengths therefore match, and token ranges can serve as cursor positions in
    // the editor.
    EXPECT_EQ(text().document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'),
              document().text);
    EXPECT_FALSE(visible(QStringLiteral("textNotice")));
    EXPECT_EQ(label(QStringLiteral("selectionNotice")),
              QStringLiteral("Удаление вырезает видео. Исправить написание можно в редакторе "
                             "субтитров."));
    EXPECT_EQ(footer().findChild<QLabel*>(QStringLiteral("summary"))->text(),
              QStringLiteral("Выделите слова или паузы"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("transcript.delete")).isEnabled());
    EXPECT_FALSE(visible(QStringLiteral("pauseRow")));
    EXPECT_FALSE(visible(QStringLiteral("manualEditor")));
    EXPECT_EQ(label(QStringLiteral("range")), QStringLiteral("00:00:00.000 — 00:00:20.000"));
    // A 4:3 picture fills the column's width.
    EXPECT_EQ(window().previewHolder()->size(), QSize(280, 210));
}

TEST_F(TranscriptMontageViewTest, TheSelectionStateFollowsWhatTheTextReports) {
    ASSERT_NO_FATAL_FAILURE(open());
    QLineEdit& length = find<QLineEdit>(QStringLiteral("transcript.pause.duration"));
    // A reference to the live state, so the checks below see what each updateSelection has
    // changed.
    const TranscriptMontageView::State& state = window().state();

    // One pause alone: the pause row, with at most a quarter of a second to keep.
    window().updateSelection({pause(2)});
    // The pause lasts 0.734 s, more than the quarter of a second offered, so the draft is 0,250. A
    // draft with a decimal comma and three digits is what the field shows too.
    ASSERT_TRUE(state.selectedPause);
    EXPECT_EQ(state.selectedPause->id, pause(2));
    EXPECT_EQ(state.pauseDurationDraft, QStringLiteral("0,250"));
    EXPECT_EQ(length.text(), QStringLiteral("0,250"));
    EXPECT_EQ(state.selectedPauseCount, 1);
    EXPECT_NEAR(state.selectedDuration, 0.734, 1e-9);
    EXPECT_TRUE(visible(QStringLiteral("pauseRow")));
    EXPECT_EQ(footer().findChild<QLabel*>(QStringLiteral("summary"))->text(),
              QStringLiteral("Выбрано — слова: 0, паузы: 1 · 0,734 с"));

    // The same pause reported again keeps what was typed.
    type(length, QStringLiteral("0,4"));
    EXPECT_EQ(state.pauseDurationDraft, QStringLiteral("0,4"));
    window().updateSelection({pause(2)});
    EXPECT_EQ(state.pauseDurationDraft, QStringLiteral("0,4"));

    // A word with it: no pause row, and the field starts again from a quarter of a second.
    window().updateSelection({pause(2), word(3)});
    EXPECT_FALSE(state.selectedPause);
    EXPECT_EQ(state.pauseDurationDraft, QStringLiteral("0,250"));
    EXPECT_FALSE(visible(QStringLiteral("pauseRow")));
    EXPECT_EQ(state.selectedWordCount, 1);
    EXPECT_EQ(state.selectedPauseCount, 1);
    EXPECT_FALSE(state.selectionError);
    // The pause and the word beside it form one stretch from 3.2 to 4.9 s: 1.7 s, of which the
    // pause is 0.734.
    EXPECT_NEAR(state.selectedDuration, 4.9 - 3.2, 1e-9);
    EXPECT_TRUE(window().canDelete());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("transcript.delete")).isEnabled());

    // Nothing selected.
    window().updateSelection({});
    EXPECT_EQ(state.selectedWordCount, 0);
    EXPECT_EQ(state.selectedPauseCount, 0);
    EXPECT_EQ(state.selectedDuration, 0);
    EXPECT_FALSE(state.selectionError);
    EXPECT_FALSE(window().canDelete());
    EXPECT_EQ(footer().findChild<QLabel*>(QStringLiteral("summary"))->text(),
              QStringLiteral("Выделите слова или паузы"));
}

TEST_F(TranscriptMontageViewTest, PauseLengthsAreCheckedAsTheyAreTyped) {
    ASSERT_NO_FATAL_FAILURE(open());
    window().updateSelection({pause(2)});
    QLineEdit& length = find<QLineEdit>(QStringLiteral("transcript.pause.duration"));
    QPushButton& shorten = find<QPushButton>(QStringLiteral("transcript.pause.shorten"));
    const QString refused =
        QStringLiteral("Введите число от 0,000 до 0,734 с, меньше исходной паузы.");
    // Lengths count in milliseconds and must end up below 0.734 s. 0,733 is the longest accepted
    // here; 0,7339 is below the pause as typed but comes to 0,734 when rounded, so it is refused.
    // Spaces around the number and a decimal point are allowed, and 1e999 is too large for a
    // double. The hints are held by reference, so both strings must outlive the table.
    const struct {
        const char* typed;
        bool accepted;
        const QString& hint;
    } cases[] = {
        {"0", true, pauseHint},      {"0,000", true, pauseHint},  {" 0.0 ", true, pauseHint},
        {"0,1234", true, pauseHint}, {"0,0005", true, pauseHint}, {"0,733", true, pauseHint},
        {"0,734", false, refused},   {"0,7345", false, refused},  {"0,7339", false, refused},
        {"pause", false, refused},   {"-0,1", false, refused},    {"1e999", false, refused},
        {"", false, pauseHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(length, QString::fromUtf8(c.typed));
        // The draft keeps the entry exactly as typed, spaces included; reading it as a number does
        // not rewrite it.
        EXPECT_EQ(window().state().pauseDurationDraft, QString::fromUtf8(c.typed));
        EXPECT_EQ(shorten.isEnabled(), c.accepted);
        EXPECT_EQ(label(QStringLiteral("transcript.pause.hint")), c.hint);
        // Return with a refused length changes nothing.
        if (!c.accepted) {
            // Only refused entries get Return. An accepted one would shorten the pause and end its
            // selection, leaving the later cases nothing to work on.
            QTest::keyClick(&length, Qt::Key_Return);
            EXPECT_TRUE(window().state().selectedPause);
        }
    }
}

// "раз" and "два" overlap in time: the cut rule cannot cut one without the other, so the
// delete keys open the hand-marking editor instead.
TEST_F(TranscriptMontageViewTest, AWordOverlappingItsNeighbourIsCutByHandOnTheWaveform) {
    // Set before the window opens, since open() builds the text from it. "раз" ends at 8.1 s, 0.2
    // s after "два" has begun.
    recognised = {test::timedCue({{QStringLiteral("раз"), 7.5, 8.1},
                                  {QStringLiteral("два"), 7.9, 8.9},
                                  {QStringLiteral("три"), 9.1, 9.7},
                                  {QStringLiteral("четыре"), 11.0, 11.8}})};
    ASSERT_NO_FATAL_FAILURE(open());
    const TranscriptMontageView::State& state = window().state();
    text().setFocus();
    click(inside(word(0)));
    ASSERT_EQ(state.selected, Selection{word(0)});
    ASSERT_TRUE(state.selectionError);
    EXPECT_EQ(window().unavailableReason(), manualOnly);
    EXPECT_EQ(find<QWidget>(QStringLiteral("textNotice"))
                  .findChild<QLabel*>(QStringLiteral("text"))
                  ->text(),
              manualOnly);
    EXPECT_TRUE(visible(QStringLiteral("transcript.manual.begin")));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("transcript.delete")).isEnabled());
    // The summary leaves out the duration of a refused selection.
    EXPECT_EQ(footer().findChild<QLabel*>(QStringLiteral("summary"))->text(),
              QStringLiteral("Выбрано — слова: 1, паузы: 0"));

    // Compared after the delete keys, to show that they opened the editor without cutting
    // anything.
    const std::size_t steps = model.undoCount();
    key(Qt::Key_Backspace);
    ASSERT_TRUE(state.showsManualBoundaries);
    // The drafts start from the word's own times, 7.5 and 8.1 s, overlap included; their
    // difference is the 0.6 s named in the range label.
    EXPECT_EQ(state.manualStartDraft, QStringLiteral("00:00:07.500"));
    EXPECT_EQ(state.manualEndDraft, QStringLiteral("00:00:08.100"));
    ASSERT_TRUE(state.manualFocus);
    ASSERT_TRUE(state.manualWaveformContext);
    EXPECT_TRUE(footer().strip()->isVisibleTo(&window()));
    EXPECT_FALSE(visible(QStringLiteral("transcript.manual.begin")));
    ASSERT_TRUE(window().manualRange());
    EXPECT_EQ(label(QStringLiteral("transcript.manual.range")),
              QStringLiteral("К удалению 00:00:00.600 · выбранные слова удалятся из текста."));
    // Open, the delete keys do nothing; the same selection reported again keeps it open.
    key(Qt::Key_Delete);
    window().updateSelection({word(0)});
    EXPECT_TRUE(state.showsManualBoundaries);
    EXPECT_EQ(model.undoCount(), steps);

    // The strip shows the sound of the words; a look at the window with it.
    ASSERT_TRUE(test::waitUntil([&] { return window().manualWaveform().waveform->has_value(); }));
    // Opens the fields for typing exact times, which the entries below need.
    find<QToolButton>(QStringLiteral("transcript.manual.precise")).click();
    EXPECT_TRUE(visible(QStringLiteral("transcript.manual.start")));
    // Lets the window lay out the fields just shown before its picture is saved.
    QCoreApplication::processEvents();
    test::saveToGallery(window(), QStringLiteral("transcript-window-manual"));

    // An end typed before the start is no range.
    type(find<QLineEdit>(QStringLiteral("transcript.manual.end")), QStringLiteral("00:00:07.4"));
    EXPECT_FALSE(window().manualRange());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("transcript.manual.delete")).isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("transcript.manual.preview")).isEnabled());
    // A valid range again, 7.5…7.95 s, left in place so that the next steps can show it is
    // forgotten.
    type(find<QLineEdit>(QStringLiteral("transcript.manual.end")), QStringLiteral("00:00:07.95"));

    // Another selection closes the editor and forgets the strip.
    window().updateSelection({word(2)});
    EXPECT_FALSE(state.showsManualBoundaries);
    EXPECT_FALSE(state.manualFocus);
    EXPECT_FALSE(window().manualWaveform().context());

    // Marked again through the button and cut: the selection empties and the counts describe
    // the new text.
    window().updateSelection({word(0)});
    find<QPushButton>(QStringLiteral("transcript.manual.begin")).click();
    ASSERT_TRUE(state.showsManualBoundaries);
    // Reopening starts from the word's times once more: the cut takes 8.1 − 7.5 = 0.6 s, where the
    // end typed earlier would have given 0.45 s.
    const double before = model.duration();
    find<QPushButton>(QStringLiteral("transcript.manual.delete")).click();
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(model.duration(), before - 0.6, 1e-6);
    EXPECT_TRUE(state.selected.empty());
    EXPECT_FALSE(state.showsManualBoundaries);
    // The counts are read after the work that follows the cut has ended and the window has taken
    // up the new text.
    settle();
    window().refresh();
    EXPECT_EQ(label(QStringLiteral("counts")), counts());
}

TEST_F(TranscriptMontageViewTest, WhileAJobRunsTheWindowTakesNoInputAndStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A cut first, so that there is something to undo.
    text().setFocus();
    // Without this cut the undo button would be disabled anyway, and finding it so during the job
    // would prove nothing.
    click(inside(word(0)));
    key(Qt::Key_Backspace);
    settle();
    window().refresh();
    QPushButton& done = find<QPushButton>(QStringLiteral("done"));
    ASSERT_TRUE(find<QPushButton>(QStringLiteral("undo")).isEnabled());
    ASSERT_TRUE(done.isEnabled());

    // The text names the job and the flag makes the model busy; the window takes up both at the
    // refresh.
    model.reportOperation(QStringLiteral("Сохраняю кадр…"));
    model.storeSavingFrame(true);
    window().refresh();
    EXPECT_FALSE(done.isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("undo")).isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("redo")).isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("play")).isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("back")).isEnabled());
    EXPECT_FALSE(text().interactionEnabled());
    EXPECT_TRUE(visible(QStringLiteral("progress")));
    EXPECT_TRUE(window()
                    .findChild<QWidget*>(QStringLiteral("progress"))
                    ->findChildren<QLabel*>()
                    .constFirst()
                    ->text() == QStringLiteral("Сохраняю кадр…"));
    // Undo from the keyboard, Escape and a direct reject() are three ways past the disabled
    // buttons. None may change the project or close the window while the job runs.
    const std::size_t steps = model.undoCount();
    key(Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&window(), Qt::Key_Escape);
    window().reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(transcript().showsTranscriptEditor);
    EXPECT_TRUE(shown);
    EXPECT_EQ(model.undoCount(), steps);

    // With the job over, the same Escape closes the editor, now sent to the text instead of the
    // window. The flag clears at once, while the window itself goes a little later, hence the
    // wait.
    model.storeSavingFrame(false);
    window().refresh();
    EXPECT_TRUE(done.isEnabled());
    QTest::keyClick(&text(), Qt::Key_Escape);
    EXPECT_FALSE(transcript().showsTranscriptEditor);
    EXPECT_TRUE(test::waitUntil([&] { return !shown; }));
}

TEST_F(TranscriptMontageViewTest, AHandMarkedRangePlaysToItsEndOrStopsWhereItIs) {
    ASSERT_NO_FATAL_FAILURE(open());
    PlaybackEditing& playback = model.playback();
    const TranscriptMontageView::State& state = window().state();
    // Two neighbouring words that overlap make one range, from the start of the first at 7.5 s to
    // the end of the second at 8.9 s.
    window().updateSelection({word(6), word(7)});
    footer().beginManualBoundaries();
    ASSERT_TRUE(state.showsManualBoundaries);
    const std::optional<BaseTimelineRange> range = window().manualRange();
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->start, 7.5, 1e-9);
    EXPECT_NEAR(range->end, 8.9, 1e-9);
    QPushButton& listen = find<QPushButton>(QStringLiteral("transcript.manual.preview"));

    // Pressed twice: it stops where the playhead is.
    listen.click();
    EXPECT_TRUE(state.isPreviewingManualRange);
    EXPECT_TRUE(state.manualPlaybackObserver);
    EXPECT_EQ(listen.text(), QStringLiteral("Остановить"));
    // Waits for 0.1 s of playback, so the second press falls inside the range. A playhead sent
    // back to the start on stopping would then fail the check that it is past 7.6 s.
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 7.6; }));
    listen.click();
    EXPECT_FALSE(state.isPreviewingManualRange);
    // The observer that follows the playhead lives only as long as the preview; one left behind
    // could act on later playback.
    EXPECT_FALSE(state.manualPlaybackObserver);
    EXPECT_FALSE(playback.isTransportRunning());
    EXPECT_GT(model.currentTime, 7.6);
    EXPECT_LT(model.currentTime, 8.9);
    EXPECT_EQ(listen.text(), QStringLiteral("Прослушать"));

    // A new entry while it plays stops it.
    find<QToolButton>(QStringLiteral("transcript.manual.precise")).click();
    listen.click();
    ASSERT_TRUE(state.isPreviewingManualRange);
    // Plain seconds with a decimal comma are read here as well as the full clock form. The preview
    // was started for the old range, so a new entry ends it.
    type(find<QLineEdit>(QStringLiteral("transcript.manual.start")), QStringLiteral("7,6"));
    EXPECT_FALSE(state.isPreviewingManualRange);
    EXPECT_FALSE(playback.isTransportRunning());
    // Puts the start back, so that the last run covers 7.5…8.9 s again.
    type(find<QLineEdit>(QStringLiteral("transcript.manual.start")), QStringLiteral("7,5"));

    // Played through: the playhead rests at the end of the range.
    listen.click();
    // Nobody presses stop this time: the preview has to end by itself when it reaches 8.9 s.
    ASSERT_TRUE(test::waitUntil([&] { return !state.isPreviewingManualRange; }));
    settle();
    EXPECT_FALSE(playback.isTransportRunning());
    EXPECT_FALSE(state.manualPlaybackObserver);
    EXPECT_NEAR(model.currentTime, 8.9, frame);
}

// A user's way through the window: two words dragged over and deleted, undone, and a pause
// shortened by typing its new length; the project saved after it keeps the shortened pause.
TEST_F(TranscriptMontageViewTest, CuttingTwoWordsUndoingAndShorteningAPause) {
    ASSERT_NO_FATAL_FAILURE(open());
    text().setFocus();
    const double full = model.duration();
    const std::size_t steps = model.undoCount();

    // "раз" and "два" dragged over.
    const QPoint from = inside(word(6));
    // The drag ends two characters into "два", yet the whole word must be selected: a selection is
    // made of whole tokens.
    const QPoint to = beside(token(word(7)).range.location + 2, 0);
    QTest::mousePress(text().viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(text().viewport(), to);
    QTest::mouseRelease(text().viewport(), Qt::LeftButton, {}, to);
    ASSERT_EQ(window().state().selected, (Selection{word(6), word(7)}));
    // Selecting also moves the playhead to the start of the selection.
    EXPECT_NEAR(model.currentTime, 7.5, frame);
    key(Qt::Key_Backspace);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // The cut takes 8.9 − 7.5 = 1.4 s. The words go from 16 to 14 and the five pauses stay.
    EXPECT_NEAR(model.duration(), full - (8.9 - 7.5), frame);
    EXPECT_TRUE(window().state().selected.empty());
    settle();
    window().refresh();
    EXPECT_EQ(label(QStringLiteral("counts")), QStringLiteral("Слова: 14 · паузы: 5"));

    key(Qt::Key_Z, Qt::ControlModifier);
    // Undo must bring back the full length exactly, so the tolerance of a frame is not used here.
    EXPECT_NEAR(model.duration(), full, 1e-9);
    settle();
    window().refresh();
    EXPECT_EQ(label(QStringLiteral("counts")), QStringLiteral("Слова: 16 · паузы: 5"));

    // The chip after "проверка", shortened to what was typed.
    click(text().pauseChipBounds(token(pause(2))).front().center().toPoint());
    ASSERT_EQ(window().state().selectedPause->id, pause(2));
    QLineEdit& length = find<QLineEdit>(QStringLiteral("transcript.pause.duration"));
    type(length, QStringLiteral("0,1234"));
    QTest::keyClick(&length, Qt::Key_Return);
    EXPECT_FALSE(window().state().selectedPause);
    // 0,1234 is taken as 0.123 s, so the track gets shorter by 0.734 − 0.123 = 0.611 s.
    EXPECT_NEAR(model.duration(), full - (0.734 - 0.123), 1e-6);
    settle();

    // "Готово", then the project is saved.
    find<QPushButton>(QStringLiteral("done")).click();
    ASSERT_TRUE(test::waitUntil([&] { return !shown; }));
    const QString project = folder.filePath(QStringLiteral("монтаж.morvane"));
    // Answers the file question with a fixed path, so no dialog opens during the test.
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) { return project; };
    model.saveProject(true);
    // The file may exist before the saving has ended, so the test also waits until the model is
    // idle.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(project) && !model.isWorking(); }));
    QFile saved(project);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved words of the live selection: the first place each one is written.
    std::map<QString, QJsonObject> words;
    // Walks the whole JSON tree without relying on its layout: an object with both "text" and
    // "start" is taken as a word. try_emplace keeps the first object found for a text and ignores
    // repeats. It is a std::function because the lambda has to call itself.
    const std::function<void(const QJsonValue&)> collect = [&](const QJsonValue& value) {
        if (value.isArray())
            for (const QJsonValue& each : value.toArray())
                collect(each);
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        if (object.contains(QStringLiteral("text")) && object.contains(QStringLiteral("start")))
            words.try_emplace(object.value(QStringLiteral("text")).toString(), object);
        for (const QJsonValue& member : object)
            collect(member);
    };
    collect(QJsonDocument::fromJson(saved.readAll()).object());
    // Checked first, because operator[] on the map would add an empty object for a missing word
    // and the times would read as 0.
    ASSERT_TRUE(words.contains(QStringLiteral("проверка")));
    ASSERT_TRUE(words.contains(QStringLiteral("монтажа")));
    const double previousEnd = words[QStringLiteral("проверка")][QStringLiteral("end")].toDouble();
    const double nextStart = words[QStringLiteral("монтажа")][QStringLiteral("start")].toDouble();
    // The gap between the two words is the shortened pause as saved: 0.123 s, give or take a
    // millisecond.
    EXPECT_NEAR(nextStart - previousEnd, 0.123, 0.001);
}

} // namespace
} // namespace morvane
